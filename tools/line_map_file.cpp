/*
 * Turns debug information into the text of a line map and back, and keeps that text in a file
 * beside the image. The size and CRC-32 of the image go into the text, and parsing compares them
 * with the image at hand, so a map left over from another build is refused. Parsing also checks
 * registers and addresses against the image, so the DebugInfo it returns stays within that image's
 * limits. WriteOrRemoveLineMap and ReadLineMapFor wrap the two directions with file access and
 * messages.
 */
#include "line_map_file.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "exit_status.h"
#include "file_io.h"
#include "runtime/image.h"

namespace orbeltool {
namespace {

// The first line names the format's version; version 1 files (no labels, no
// letters, no temporaries) still read.
constexpr const char *kFirstLine = "orbel line map 2";
constexpr const char *kFirstLineVersion1 = "orbel line map 1";

namespace fs = std::filesystem;

// zlib takes the length as a uInt, which may be narrower than size_t, so the bytes go in by chunks
// of at most 1 GiB, each call continuing from the previous crc. An image of 2.5 GiB takes three
// calls; an empty one returns the starting value.
uint32_t Crc32(const std::vector<uint8_t> &bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const uint8_t *p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    crc = crc32(crc, p, chunk);
    p += chunk;
    left -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

// A bare "prog.obx" has an empty parent path; "." stands in for it so that the result can be made
// absolute or joined with a relative path.
fs::path FolderOf(const std::string &path) {
  fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// Parses an unsigned decimal that fills the whole text.
template <typename Number>
bool ParseNumber(std::string_view text, Number *value, int base = 10) {
  // from_chars skips no blanks and takes no "+", and the final pointer test refuses trailing
  // characters. With a signed Number a leading "-" still parses, so callers that read into an int
  // check the range themselves.
  if (text.empty()) return false;
  auto result = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Splits "KEY REST" at the first blank.
std::pair<std::string_view, std::string_view> SplitFirst(std::string_view line) {
  // Only one blank is consumed. Without a blank the second part is empty, which callers rely on to
  // notice missing fields; after a doubled blank it starts with a blank, which ParseNumber
  // refuses.
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {line, {}};
  return {line.substr(0, blank), line.substr(blank + 1)};
}

}  // namespace

std::string LineMapPath(const std::string &imagePath) { return imagePath + ".lines"; }

std::string FormatLineMap(const std::vector<uint8_t> &image, const std::string &imagePath, const DebugInfo &info) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", Crc32(image));
  std::string text = std::string(kFirstLine) + "\n";
  text += "image " + std::to_string(image.size()) + " " + crc + "\n";
  if (!info.sourcePath.empty()) {
    std::error_code error;
    // Both paths are made absolute first, since a relative path can only be worked out between
    // paths with the same root. Source /w/src/a.orb with image /w/out/a.obx gives "../src/a.orb".
    // Where no relative path exists the result is empty, and the path is written as it was given.
    fs::path source = fs::absolute(info.sourcePath, error);
    fs::path relative = error ? fs::path(info.sourcePath)
                              : source.lexically_relative(fs::absolute(FolderOf(imagePath), error));
    if (relative.empty()) relative = info.sourcePath;
    text += "source " + relative.generic_string() + "\n";
  }
  for (const VariableName &variable : info.variables) {
    // A removed variable has no register to write, so its line carries the name alone.
    if (variable.optimizedOut) {
      text += "optimized " + variable.name + "\n";
      continue;
    }
    // "-" holds the place of an empty letter list; a temporary's line ends after its name.
    text += std::string(variable.temporary ? "temporary " : "variable ") + std::to_string(variable.registerNumber) +
            " " + variable.name + (variable.temporary ? "" : " " + (variable.letters.empty() ? "-" : variable.letters)) +
            "\n";
  }
  for (const ValueGap &gap : info.gaps)
    text += "gap " + std::to_string(gap.registerNumber) + " " + std::to_string(gap.begin) + " " +
            std::to_string(gap.end) + "\n";
  for (const LabelName &label : info.labels)
    text += std::string(label.procedure ? "procedure " : "label ") + std::to_string(label.address) + " " +
            std::to_string(label.line) + " " + label.name + "\n";
  // Written in the order given: info.lines must already ascend by address without duplicates, or
  // ParseLineMap will refuse the file.
  for (const auto &[address, line] : info.lines) text += std::to_string(address) + " " + std::to_string(line) + "\n";
  return text;
}

std::optional<DebugInfo> ParseLineMap(const std::string &text, const std::vector<uint8_t> &image,
                                      const std::string &imagePath, std::string *error) {
  DebugInfo info;
  // What the image allows: addresses inside its code, registers inside its
  // register file.
  orbelrt::LoadedImage loaded = orbelrt::ReadImage(image.data(), image.size());
  // An image that cannot be read counts as having no code, so every address line and every gap is
  // then refused.
  const uint64_t codeLength = loaded.status == orbelrt::ImageStatus::Ok ? loaded.stream.size() : 0;
  // The register count is stored in bytes 1 to 4, lowest byte first: 00 01 00 00 means 256. A
  // shorter image gives 0, which puts every register out of range.
  const uint64_t registerCount =
      image.size() < 5 ? 0
                       : (uint32_t(image[1]) | uint32_t(image[2]) << 8 | uint32_t(image[3]) << 16 |
                          uint32_t(image[4]) << 24);
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool imageChecked = false;
  // Captures by reference, so the message carries the number of the line being parsed at the time
  // of the call.
  auto fail = [&](const std::string &what) {
    *error = "line " + std::to_string(number) + ": " + what;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    ++number;
    // getline removes only the LF; this lets a file with CR LF line ends parse as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1) {
      // Both versions go through the same parsing below; only this line tells them apart.
      if (line != kFirstLine && line != kFirstLineVersion1) return fail("not an orbel line map");
      continue;
    }
    if (line.empty()) continue;
    auto [key, rest] = SplitFirst(line);
    if (key == "image") {
      auto [size, crc] = SplitFirst(rest);
      uint64_t sizeValue = 0;
      uint32_t crcValue = 0;
      if (!ParseNumber(size, &sizeValue) || !ParseNumber(crc, &crcValue, 16)) return fail("bad image line");
      // Checked before anything else is made of a stale map: its message has no line number,
      // because the file itself may be well formed.
      if (sizeValue != image.size() || crcValue != Crc32(image)) {
        *error = "made for another image (rebuild with -g)";
        return std::nullopt;
      }
      imageChecked = true;
    } else if (key == "source") {
      if (rest.empty()) return fail("empty source path");
      fs::path source(rest);
      // Undoes what FormatLineMap did: image out/a.obx with source "../src/a.orb" gives
      // "out/../src/a.orb", normalized to "src/a.orb". An absolute path is not joined to the
      // folder.
      info.sourcePath = (source.is_absolute() ? source : FolderOf(imagePath) / source).lexically_normal().string();
    } else if (key == "variable" || key == "temporary") {
      auto [reg, nameAndLetters] = SplitFirst(rest);
      auto [name, letters] = SplitFirst(nameAndLetters);
      uint32_t registerNumber = 0;
      // Letters may be missing altogether, as in version 1 files and on temporary lines; an empty
      // text passes both searches.
      if (!ParseNumber(reg, &registerNumber) || name.empty() || letters.find(' ') != std::string_view::npos ||
          letters.find_first_not_of("uif-") != std::string_view::npos)
        return fail("bad variable line");
      if (registerNumber >= registerCount) return fail("register " + std::string(reg) + " is outside the register file");
      // "-" and missing letters both become an empty string. The name can mark a temporary too, so
      // a "variable" line may yield one.
      info.variables.push_back({std::string(name), registerNumber, letters == "-" ? "" : std::string(letters),
                                key == "temporary" || IsTemporaryName(name)});
    } else if (key == "optimized") {
      if (rest.empty() || rest.find(' ') != std::string_view::npos) return fail("bad optimized line");
      VariableName variable;
      variable.name = std::string(rest);
      variable.optimizedOut = true;
      info.variables.push_back(variable);
    } else if (key == "gap") {
      auto [reg, range] = SplitFirst(rest);
      auto [begin, end] = SplitFirst(range);
      ValueGap gap;
      // The range is half-open, so begin equal to end would cover nothing and is refused.
      if (!ParseNumber(reg, &gap.registerNumber) || !ParseNumber(begin, &gap.begin) || !ParseNumber(end, &gap.end) ||
          gap.begin >= gap.end)
        return fail("bad gap line");
      if (gap.registerNumber >= registerCount)
        return fail("register " + std::string(reg) + " is outside the register file");
      // The end is exclusive and may therefore equal the code length.
      if (gap.end > codeLength) return fail("address " + std::string(end) + " is outside the image");
      info.gaps.push_back(gap);
    } else if (key == "label" || key == "procedure") {
      auto [address, lineAndName] = SplitFirst(rest);
      auto [sourceLine, name] = SplitFirst(lineAndName);
      LabelName label{std::string(name), 0, 0, key == "procedure"};
      if (!ParseNumber(address, &label.address) || !ParseNumber(sourceLine, &label.line) || label.line < 0 ||
          name.empty() || name.find(' ') != std::string_view::npos)
        return fail("bad label line");
      // A label may name the end of the code (a "done:" last line): a jump there ends the program.
      if (label.address > codeLength) return fail("address " + std::string(address) + " is outside the image");
      info.labels.push_back(label);
    } else if (!key.empty() && key[0] >= '0' && key[0] <= '9') {
      uint32_t address = 0;
      int sourceLine = 0;
      if (!ParseNumber(key, &address) || !ParseNumber(rest, &sourceLine) || sourceLine < 1)
        return fail("bad address line");
      // An instruction has to start inside the code, so here the code length itself is refused:
      // with 100 bytes of code, 99 passes and 100 does not, while a label at 100 does.
      if (address >= codeLength) return fail("address " + std::string(key) + " is outside the image");
      // Strictly ascending, so a repeated address fails as well.
      if (!info.lines.empty() && address <= info.lines.back().first) return fail("addresses out of order");
      info.lines.emplace_back(address, sourceLine);
    }
    // Lines with other keywords are skipped: later versions may add some.
  }
  if (number == 0) return fail("empty file");
  // The image line may stand anywhere after the first, so its absence shows only once all lines
  // are read.
  if (!imageChecked) {
    *error = "no image line";
    return std::nullopt;
  }
  // The file need not list labels by address. The stable sort keeps labels that share an address
  // in file order.
  std::stable_sort(info.labels.begin(), info.labels.end(),
                   [](const LabelName &a, const LabelName &b) { return a.address < b.address; });
  return info;
}

int WriteOrRemoveLineMap(const std::string &imagePath, const std::vector<uint8_t> &image,
                         const std::optional<DebugInfo> &info) {
  const std::string path = LineMapPath(imagePath);
  std::string error;
  if (!info) {
    // The error_code overload keeps remove from throwing.
    std::error_code code;
    fs::remove(path, code);  // nothing there is the usual case
    return kExitOk;
  }
  const std::string text = FormatLineMap(image, imagePath, *info);
  if (!WriteWholeFile(path, reinterpret_cast<const uint8_t *>(text.data()), text.size(), &error)) {
    std::fprintf(stderr, "orbel: %s\n", error.c_str());
    return kExitFileError;
  }
  return kExitOk;
}

std::optional<DebugInfo> ReadLineMapFor(const std::string &imagePath, const std::vector<uint8_t> &image,
                                        std::string *warning) {
  const std::string path = LineMapPath(imagePath);
  std::error_code code;
  // Asked first so that a missing map stays silent, while one that exists but cannot be read sets
  // the warning.
  if (!fs::exists(path, code)) return std::nullopt;
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, &error);
  if (!bytes) {
    *warning = error;
    return std::nullopt;
  }
  std::optional<DebugInfo> info = ParseLineMap(std::string(bytes->begin(), bytes->end()), image, imagePath, &error);
  if (!info) *warning = path + ": " + error;
  return info;
}

}  // namespace orbeltool
