// Whole-file reading and writing with one-line error texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbeltool {

// The bytes of the file, or nullopt with *error set ("cannot read FILE: reason").
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string &path, std::string *error);

// Creates or replaces the file; false with *error set when any step fails
// (a regular file then keeps its old content).
bool WriteWholeFile(const std::string &path, const uint8_t *data, size_t size, std::string *error);

// "dir/prog.orb" -> ".orb"; "" when the last path element has no extension.
std::string Extension(const std::string &path);

// The path with its extension replaced (or, without one, extended) by `extension`.
std::string ReplaceExtension(const std::string &path, const std::string &extension);

}  // namespace orbeltool
