// Labels and anonymous labels: definition, lookup and the resolution of
// forward references at the end of a load.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "command.h"
#include "error_record.h"
#include "flat_text_map.h"

namespace orbelc {

struct LoadState;

inline constexpr std::string_view kAnonymousLabelPrefix = "___annon__label__num_";

// Defines `name` (the text before ":", "@@" for the next anonymous label) at
// `address` and turns the Command into a label command. Returns None,
// VariableName or LabelTwice. `defined`, when given, receives the label's
// key in the label map (its generated name for "@@").
ErrorCode DefineLabel(LoadState &state, std::string_view name, Command &command, int32_t address,
                      std::string_view *defined = nullptr);

// Room for a generated anonymous label name.
struct LabelNameBuffer {
  char text[48];
};

// The generated name of anonymous label `number`, built in `buffer`.
std::string_view AnonymousLabelName(int32_t number, LabelNameBuffer &buffer);

// The name a label reference stands for: "@f" and "@b" become the generated
// name of the next or the last anonymous label (built in `buffer`).
// `anonymousLabelCounter` is the number of the next "@@".
std::string_view ReferencedLabelName(int32_t anonymousLabelCounter, std::string_view name, LabelNameBuffer &buffer);

// Looks up a label reference (lower-cased, "@f"/"@b" replaced). Returns None
// and sets `address` (-1 when the label is not defined yet), or VariableName.
ErrorCode LookupLabel(const FlatTextMap<int32_t> &labels, std::string_view name, int32_t &address);

// Patches every pending label reference; on a missing label fills `error`
// and returns false. Does not empty the fixups.
bool ResolveLabels(LoadState &state, ErrorRecord &error);

}  // namespace orbelc
