// Whole-file reading and writing with one-line error texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbeltool {

// The path that names standard input on the command line.
inline constexpr const char *kStandardInput = "-";

// The name of a file in messages: "<stdin>" for "-", else the path itself.
std::string DisplayName(const std::string &path);

// Whether the path reads the tool's own standard input ("-", /dev/stdin and
// its aliases), so that the program's console cannot read it too.
bool IsStandardInput(const std::string &path);

// The bytes of the file ("-": standard input, read once), or nullopt with
// *error set ("cannot read FILE: reason"). When `stopAt` is given, reading
// ends early once it returns true for the bytes read so far (a source that
// is already known to be binary, such as /dev/zero, is read no further).
std::optional<std::vector<uint8_t>> ReadWholeFile(
    const std::string &path, std::string *error,
    const std::function<bool(const std::vector<uint8_t> &)> &stopAt = nullptr);

// Creates or replaces the file; false with *error set when any step fails
// (a regular file then keeps its old content).
bool WriteWholeFile(const std::string &path, const uint8_t *data, size_t size, std::string *error);

// Writes the text to standard output and flushes it; on failure prints
// "orbel: cannot write standard output: REASON" and returns false.
bool WriteStandardOutput(const std::string &text);

// "dir/prog.orb" -> ".orb"; "" when the last path element has no extension.
std::string Extension(const std::string &path);

// The path with its extension replaced (or, without one, extended) by `extension`.
std::string ReplaceExtension(const std::string &path, const std::string &extension);

}  // namespace orbeltool
