// `orbel debug` at a terminal: the commands are read with line editing and
// history. The session runs on a pseudo-terminal, typed at key by key.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "process.h"

namespace {

class Terminal {
 public:
  Terminal(const std::string &folder, const std::string &program) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      execl(ORBEL_TOOL, ORBEL_TOOL, "debug", program.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool Started() const { return pid_ > 0; }
  void Type(const std::string &keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  // Reads until `text` has appeared `times` times in all output, or 20 s.
  bool WaitFor(const std::string &text, int times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count(text) < times) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return Count(text) >= times;
      output_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  int Count(const std::string &text) const {
    int count = 0;
    for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++count;
    return count;
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string &output() const { return output_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
};

TEST(DebugTerminalTest, CommandsAreEditedAndRecalledFromHistory) {
  orbeltest::TempDir dir;
  dir.Write("count.orb", "var {[n]}\n    set u[n] 41\n    inc u[n]\n    out u[n]\n");
  Terminal terminal(dir.path(), "count.orb");
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitFor("(orbel) ")) << terminal.output();
  // A typed command, then the up arrow brings it back.
  terminal.Type("print 40 + 2\r");
  ASSERT_TRUE(terminal.WaitFor("40 + 2 = 42")) << terminal.output();
  terminal.Type("\x1b[A\r");
  ASSERT_TRUE(terminal.WaitFor("40 + 2 = 42", 2)) << terminal.output();
  // Editing within the line: backspace, and Ctrl-A to its start.
  terminal.Type("print 17\x7f" "8\r");
  ASSERT_TRUE(terminal.WaitFor("18 = 18")) << terminal.output();
  terminal.Type("rint 7 * 3\x01p\r");
  ASSERT_TRUE(terminal.WaitFor("7 * 3 = 21")) << terminal.output();
  // Two steps back in the history, past the most recent command.
  terminal.Type("\x1b[A\x1b[A\r");
  ASSERT_TRUE(terminal.WaitFor("18 = 18", 2)) << terminal.output();
  // Ctrl-C at the prompt does nothing; the session goes on.
  terminal.Type("\x03");
  terminal.Type("print 6 * 7\r");
  ASSERT_TRUE(terminal.WaitFor("6 * 7 = 42")) << terminal.output();
  // The arrow keys never reach a command as text.
  EXPECT_EQ(terminal.Count("unknown command"), 0) << terminal.output();
  terminal.Type("quit\r");
  EXPECT_EQ(terminal.Wait(), 0);
}

}  // namespace
