// The line map file that `orbel build -g` writes next to an image
// (IMAGE.lines), and that `run` and `debug` read for an image. It is text:
//
//   orbel line map 2
//   image SIZE CRC32              size in bytes and CRC-32 (8 hex digits) of the image
//   source PATH                   the source, relative to the image's folder
//   variable REGISTER NAME LETTERS one per variable; LETTERS: those of u, i, f the
//                                 source reads it with, "-" for none
//   temporary REGISTER NAME       one per compiler temporary
//   optimized NAME                one per variable the optimizer removed
//   gap REGISTER BEGIN END        the register does not hold its variable's value
//                                 while the pc is in [BEGIN, END)
//   label ADDRESS LINE NAME       one per label (LINE: where it is defined)
//   procedure ADDRESS LINE NAME   one per procedure
//   ADDRESS LINE                  one per instruction, ascending address
//
// Version 1 files ("orbel line map 1": no letters, temporaries or labels)
// still read. Addresses must lie inside the image's code (a label's or a
// gap's end may be the end of the code) and registers inside its register
// file.
//
// docs/cli.md ("Debugging") describes it for users.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debug_info.h"

namespace orbeltool {

// "prog.obx" -> "prog.obx.lines".
std::string LineMapPath(const std::string &imagePath);

// The file's text for an image and its debug information; the source path
// is written relative to the image's folder.
std::string FormatLineMap(const std::vector<uint8_t> &image, const std::string &imagePath, const DebugInfo &info);

// Parses a line map file and checks it against the image. On success the
// source path is resolved against the image's folder. On failure returns
// nullopt with *error set ("line 3: bad address", "made for another image").
std::optional<DebugInfo> ParseLineMap(const std::string &text, const std::vector<uint8_t> &image,
                                      const std::string &imagePath, std::string *error);

// After a build: writes IMAGE.lines for `info`, or removes an old one when
// there is no info (it would describe the image the build replaced).
// Returns the exit status, with any message printed.
int WriteOrRemoveLineMap(const std::string &imagePath, const std::vector<uint8_t> &image,
                         const std::optional<DebugInfo> &info);

// Reads IMAGE.lines when it exists. nullopt without a message when there is
// none; nullopt with *warning set when it is unreadable, malformed or stale.
std::optional<DebugInfo> ReadLineMapFor(const std::string &imagePath, const std::vector<uint8_t> &image,
                                        std::string *warning);

}  // namespace orbeltool
