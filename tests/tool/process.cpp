/*
 * Starts a command with its standard streams on pipes and gathers what it prints. The ChildProcess
 * constructor forks and keeps the parent's three pipe ends; Pump moves whatever is ready into
 * result_, and both WaitForOutput and Wait call it in a loop until a steady-clock deadline. A
 * descriptor of -1 means closed and a pid_ of -1 means reaped, which the destructor and the
 * closing methods test for. RunProcess chains construction, input and Wait for tests that need no
 * steps in between, and TempDir gives a test its own folder.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace orbeltest {

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::string &directory) {
  // Without this, writing to a child that has closed its input would kill the test program; with
  // the signal ignored, write fails and WriteInput stops. The setting is process-wide and passes
  // through fork and exec to the child.
  signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2], errPipe[2];
  // dup2 clears close-on-exec on its copies, so the command keeps 0, 1 and 2 but none of these
  // six. If it inherited inPipe[1] too, it would never see the end of its input.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  // out_ and err_ reach end of file only when no write end is left open, so the parent must drop
  // its copies or Wait would run to its deadline.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

void ChildProcess::WriteInput(const std::string &text) {
  size_t done = 0;
  while (in_ >= 0 && done < text.size()) {
    ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void ChildProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void ChildProcess::CloseOutput() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}

void ChildProcess::Pump(int timeoutMs) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) <= 0) return;
  char buffer[65536];
  for (int k = 0; k < 2; ++k) {
    int &fd = k == 0 ? out_ : err_;
    if (fd < 0 || fds[k].revents == 0) continue;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      (k == 0 ? result_.out : result_.err).append(buffer, static_cast<size_t>(n));
    } else {
      close(fd);
      fd = -1;
    }
  }
}

bool ChildProcess::WaitForOutput(const std::string &text, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (result_.out.find(text) == std::string::npos) {
    if (out_ < 0 || std::chrono::steady_clock::now() >= deadline) return false;
    Pump(10);
  }
  return true;
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

ProcessResult ChildProcess::Wait(double seconds, bool closeInput) {
  if (closeInput) CloseInput();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (out_ >= 0 || err_ >= 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      result_.killedByHarness = true;
      break;
    }
    Pump(20);
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  // The child is reaped, so the destructor must not signal a pid the system may have given to
  // another process.
  pid_ = -1;
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result_;
}

ProcessResult RunProcess(const std::vector<std::string> &argv, const std::string &input, double seconds,
                         const std::string &directory) {
  ChildProcess child(argv, directory);
  child.WriteInput(input);
  return child.Wait(seconds);
}

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/orbel-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string &name, const std::string &content) const {
  std::string path = File(name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

}  // namespace orbeltest
