// Running a command as a child process with pipes on its standard streams,
// for tests that use the orbel tool as a user would.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orbeltest {

struct ProcessResult {
  int status = -1;         // exit status, or 128 + signal number when killed by a signal
  bool killedByHarness = false;  // it outlived the harness's time limit and was killed
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  // Starts argv[0] (looked up in PATH when it has no slash) in `directory`
  // ("" for the current one).
  ChildProcess(const std::vector<std::string> &argv, const std::string &directory = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  void WriteInput(const std::string &text);
  void CloseInput();
  // Stops reading the child's standard output, as `| head` does.
  void CloseOutput();
  // Reads standard output until it contains `text` or the time runs out; true
  // when found.
  bool WaitForOutput(const std::string &text, double seconds);
  void Signal(int signal);
  // Collects both outputs until the child ends (closing its input first
  // unless told not to), and kills it when it runs longer than `seconds`.
  ProcessResult Wait(double seconds, bool closeInput = true);

 private:
  void Pump(int timeoutMs);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  ProcessResult result_;
};

// Runs to the end with `input` on standard input.
ProcessResult RunProcess(const std::vector<std::string> &argv, const std::string &input = "",
                         double seconds = 60, const std::string &directory = "");

// A fresh folder under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }
  // Writes a file in the folder and returns its path.
  std::string Write(const std::string &name, const std::string &content) const;

 private:
  std::string path_;
};

}  // namespace orbeltest
