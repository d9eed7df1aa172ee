// How the tool takes its input: sources through pipes and '-', the
// program's console input with --input, files that are not sources, dis on a
// source, check, and where an argument error points.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "read_file.h"
#include "tool_runner.h"

namespace {

using orbeltest::ProcessResult;
using orbeltest::ReadFile;

// 104 and 105 are the codes of h and i, and port 3 prints characters, so a run prints hi with no
// line feed after it.
constexpr const char *kHello =
    "var {[c]}\n"
    "siop 3\n"
    "set u[c] 104\n"
    "out u[c]\n"
    "set u[c] 105\n"
    "out u[c]\n";

// Reads one number (port 4), prints it (port 0) with the end flag (port 6).
constexpr const char *kEcho =
    "var {[n], [end]}\n"
    "siop 4\n"
    "in i[n]\n"
    "siop 6\n"
    "in u[end]\n"
    "siop 0\n"
    "out u[n] u[end]\n";

class ToolInputTest : public ::testing::Test, protected orbeltest::ToolRunner {
 protected:
  // A shell line, with $ORBEL for the tool, run in the folder.
  ProcessResult Shell(const std::string &line, const std::string &input = "") {
    return orbeltest::RunProcess({"bash", "-c", "ORBEL='" ORBEL_TOOL "'; " + line}, input, 60, dir.path());
  }
};

TEST_F(ToolInputTest, SourceThroughAPipeCompilesFromTheBytesRead) {
  dir.Write("hello.orb", kHello);
  dir.Write("bad.orb", "frob u[a]\n");
  // A pipe can be read only once. The first two lines name a pipe as a path and the third reads
  // one through '-'; the last has an ordinary file on standard input.
  for (const char *line : {"$ORBEL run <(cat hello.orb)", "cat hello.orb | $ORBEL run /dev/stdin",
                           "cat hello.orb | $ORBEL run -", "$ORBEL run - < hello.orb"}) {
    ProcessResult result = Shell(line);
    EXPECT_EQ(result.status, 0) << line << ": " << result.err;
    EXPECT_EQ(result.out, "hi") << line;
  }
  for (const char *line : {"$ORBEL build <(printf 'frob u[a]\\n') -o bad.obx", "$ORBEL build - -o bad.obx < bad.orb",
                           "$ORBEL list - < bad.orb", "$ORBEL run <(cat bad.orb)"}) {
    ProcessResult result = Shell(line);
    EXPECT_EQ(result.status, 1) << line;
    // The message quotes the source line. For a pipe that text can come only from the bytes
    // already read, since reading the source a second time would find nothing left.
    EXPECT_NE(result.err.find("frob u[a]"), std::string::npos) << line << ": " << result.err;
    EXPECT_TRUE(ReadFile(dir.File("bad.obx")).empty()) << line;
  }
  ProcessResult fromStdin = Orbel({"run", "-"}, "frob u[a]\n");
  // rfind with position 0 matches only at the start, so this tests that the message begins with
  // <stdin> as the file name.
  EXPECT_EQ(fromStdin.err.rfind("<stdin>:1:", 0), 0u) << fromStdin.err;
}

TEST_F(ToolInputTest, BuildListAndDisReadStandardInput) {
  dir.Write("hello.orb", kHello);
  ProcessResult build = Shell("$ORBEL build - -o piped.obx < hello.orb");
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(Orbel({"run", "piped.obx"}).out, "hi");
  EXPECT_EQ(Orbel({"list", "-"}, kHello).out, Orbel({"list", "hello.orb"}).out);
  ASSERT_EQ(Orbel({"build", "hello.orb"}).status, 0);
  ProcessResult dis = Shell("$ORBEL dis - < hello.obx");
  EXPECT_EQ(dis.status, 0) << dis.err;
  EXPECT_EQ(dis.out, Orbel({"dis", "hello.obx"}).out);
  ProcessResult image = Shell("$ORBEL run - < hello.obx");  // an image is recognised on standard input too
  EXPECT_EQ(image.out, "hi") << image.err;

  // Without -o there is no name to derive the image's from.
  ProcessResult unnamed = Orbel({"build", "-"}, kHello);
  // Status 2 marks a wrong command line, as opposed to a failed compilation, which gives 1.
  EXPECT_EQ(unnamed.status, 2);
  EXPECT_NE(unnamed.err.find("-o"), std::string::npos) << unnamed.err;
}

TEST_F(ToolInputTest, ByteOrderMarksAreSkippedAsWhenTheLibraryReadsTheFile) {
  // The first mark is UTF-8's, the others are UTF-16's in both byte orders. The text after them
  // stays one byte a character, so the tool must drop the mark and must not decode the rest as
  // UTF-16.
  const std::string marks[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
  for (const std::string &mark : marks) {
    dir.Write("marked.orb", mark + kHello);
    ProcessResult result = Orbel({"run", "marked.orb"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "hi");
    EXPECT_EQ(Orbel({"run", "-"}, mark + kHello).out, "hi");
  }
  // The explicit length is needed because the mark begins with two NULs, and a plain C string
  // would end at the first.
  dir.Write("utf32.orb", std::string("\0\0\xFE\xFF", 4) + kHello);
  EXPECT_EQ(Orbel({"run", "utf32.orb"}).out, "hi");
}

TEST_F(ToolInputTest, ConsoleInputComesFromInputFile) {
  dir.Write("echo.orb", kEcho);
  dir.Write("numbers.txt", "42\n");
  // A program from a file reads standard input, or --input FILE instead.
  EXPECT_EQ(Orbel({"run", "echo.orb"}, "7").out, "7 0\n");
  // Standard input still holds 7 here, so 42 shows that --input takes its place.
  EXPECT_EQ(Orbel({"run", "echo.orb", "--input", "numbers.txt"}, "7").out, "42 0\n");
  // A program from standard input reads --input FILE, or sees the end at once.
  EXPECT_EQ(Orbel({"run", "-", "--input", "numbers.txt"}, kEcho).out, "42 0\n");
  // The source has used up standard input. The read leaves n at 0 and the end flag reads 1, which
  // prints as 0 1, and the program still ends with status 0.
  ProcessResult noInput = Orbel({"run", "-"}, kEcho);
  EXPECT_EQ(noInput.status, 0) << noInput.err;
  EXPECT_EQ(noInput.out, "0 1\n");
  EXPECT_EQ(Shell("cat echo.orb | $ORBEL run /dev/stdin --input numbers.txt").out, "42 0\n");

  // One name does not exist and the other is a folder; either way the program must print nothing.
  // The message is compared up to the colon after the name, and the reason behind it is left open.
  for (const char *unreadable : {"nowhere.txt", "."}) {
    ProcessResult missing = Orbel({"run", "echo.orb", "--input", unreadable});
    EXPECT_EQ(missing.status, 3) << unreadable;
    EXPECT_EQ(missing.err.rfind(std::string("orbel: cannot read ") + unreadable + ": ", 0), 0u) << missing.err;
    EXPECT_EQ(missing.out, "");
  }
  ProcessResult both = Orbel({"run", "-", "--input", "-"}, kEcho);
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("orbel run --help"), std::string::npos) << both.err;
}

TEST_F(ToolInputTest, BinaryFileGivenAsASourceIsRefused) {
  dir.Write("hello.orb", kHello);
  ASSERT_EQ(Orbel({"build", "hello.orb"}).status, 0);
  const std::string image = ReadFile(dir.File("hello.obx"));
  struct BinaryCase {
    const char *name;
    std::string bytes;
    const char *at;
    // What run and check, which take images too, say instead; nullptr: the same.
    const char *asImage = nullptr;
  };
  const BinaryCase cases[] = {
      // A cut image under no extension: run and check validate it as an image.
      {"trunc", image.substr(0, 20), "0", "orbel: trunc: malformed image: payload does not inflate to exactly 48 bytes\n"},
      {"image.orb", image, "0"},                                    // an image under a source's name
      {"nul.orb", std::string("var {[a]}\nset u[a] 1\0\n", 22), "20"},  // the text ends at no NUL
      {"control.orb", "var {[a]}\n\x1b[31mset u[a] 1\n", "10"},     // terminal escapes
      {"marked.orb", std::string("\xEF\xBB\xBF" "ab\x01", 6), "5"},  // offsets count the mark
  };
  for (const BinaryCase &c : cases) {
    dir.Write(c.name, c.bytes);
    for (const char *command : {"run", "build", "list", "check"}) {
      std::vector<std::string> args = {command, c.name};
      if (std::string(command) == "build") args.insert(args.end(), {"-o", "out.obx"});
      ProcessResult result = Orbel(args);
      const bool takesImages = std::string(command) == "run" || std::string(command) == "check";
      if (takesImages && c.asImage) {
        EXPECT_EQ(result.status, 4) << command << " " << c.name << ": " << result.err;
        EXPECT_EQ(result.err, c.asImage) << command;
      } else {
        EXPECT_EQ(result.status, 1) << command << " " << c.name << ": " << result.err;
        EXPECT_EQ(result.err, std::string(c.name) + ": not a source file (binary data at byte " + c.at + ")\n")
            << command;
      }
      EXPECT_EQ(result.out, "");
    }
  }
  EXPECT_TRUE(ReadFile(dir.File("out.obx")).empty());
  // Reading stops at the first binary byte for a source, and beyond the
  // largest image the runtime takes for a file that may be an image.
  ProcessResult endlessSource = Orbel({"list", "/dev/zero"});
  EXPECT_EQ(endlessSource.status, 1);
  EXPECT_EQ(endlessSource.err, "/dev/zero: not a source file (binary data at byte 0)\n");
  ProcessResult endless = Orbel({"run", "/dev/zero"});
  EXPECT_EQ(endless.status, 4);
  EXPECT_EQ(endless.err.rfind("orbel: /dev/zero: malformed image: ", 0), 0u) << endless.err;
}

TEST_F(ToolInputTest, DisOnASourcePointsAtList) {
  dir.Write("hello.orb", kHello);
  dir.Write("hello.txt", kHello);
  // Both names hold the same text, so dis must tell a source from an image under .txt as well as
  // .orb.
  for (const char *name : {"hello.orb", "hello.txt"}) {
    ProcessResult result = Orbel({"dis", name});
    EXPECT_EQ(result.status, 2) << name;
    EXPECT_EQ(result.err, std::string("orbel: ") + name + " is a source, not an image; 'orbel list " + name +
                              "' prints its assembly\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(ToolInputTest, CheckCompilesWithoutRunningOrWriting) {
  dir.Write("hello.orb", kHello);
  dir.Write("bad.orb", "var {[a]}\nfrob u[a]\n");
  // An endless loop: check would hang here if it ran the program.
  dir.Write("forever.orb", "@@:\njmp l[@b]\n");
  ProcessResult good = Orbel({"check", "hello.orb", "forever.orb"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "");
  EXPECT_EQ(good.err, "");
  EXPECT_TRUE(ReadFile(dir.File("hello.obx")).empty());

  // The failures differ: a source that does not compile gives 1 and a file that cannot be read
  // gives 3, so status 1 shows that bad.orb decided.
  ProcessResult bad = Orbel({"check", "bad.orb", "hello.orb", "missing.orb"});
  EXPECT_EQ(bad.status, 1);  // the first failure decides; every file is still looked at
  EXPECT_NE(bad.err.find("bad.orb:2:"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("missing.orb"), std::string::npos) << bad.err;
  EXPECT_TRUE(ReadFile(dir.File("bad.obx")).empty());

  ASSERT_EQ(Orbel({"build", "hello.orb"}).status, 0);
  // These five bytes are not a valid image; status 4 is also what run and dis give for them.
  dir.Write("broken.obx", std::string("\0\1\0\0\0", 5));
  EXPECT_EQ(Orbel({"check", "hello.obx"}).status, 0);
  EXPECT_EQ(Orbel({"check", "broken.obx"}).status, 4);
  EXPECT_EQ(Orbel({"check", "-"}, kHello).status, 0);
}

TEST_F(ToolInputTest, ArgumentErrorsPointAtTheCommandsHelp) {
  dir.Write("hello.orb", kHello);
  // a.orb and b.orb are never written: the arguments must be refused before a file is opened, or
  // the status would be 3.
  const std::vector<std::vector<std::string>> cases = {
      {"run"}, {"run", "hello.orb", "--bogus"}, {"build", "a.orb", "b.orb"}, {"dis"},
      {"list", "hello.orb", "-x"}, {"check"}, {"run", "hello.orb", "--timeout", "soon"},
      {"run", "hello.orb", "--timeout", "-1"}, {"run", "hello.orb", "--trace=0"},
  };
  for (const auto &args : cases) {
    ProcessResult result = Orbel(args);
    EXPECT_EQ(result.status, 2) << args[0];
    EXPECT_NE(result.err.find("(see 'orbel " + args[0] + " --help')"), std::string::npos) << result.err;
  }
  EXPECT_NE(Orbel({"--bogus"}).err.find("(see 'orbel --help')"), std::string::npos);
}

}  // namespace
