#pragma once
// Running quillo-server as a child process on loopback: a free port, starting the binary with
// its output in a log file, waiting (bounded) until it listens, and stopping it. Header-only and
// free of the test framework, so the benchmarks use it as well as the tests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace test {

/// A loopback port nobody listens on: the kernel picks one for port 0, it is read back and let go.
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

/// Whether something accepts connections on the loopback port.
inline bool AcceptsOnLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

/// One server child process, known by its pid. Killed (SIGKILL) when the object goes while it
/// still runs.
class ServerChild {
 public:
  enum class Ready { Listening, Exited, TimedOut };

  ServerChild() = default;
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;
  ~ServerChild() {
    if (pid_ > 0) Stop(SIGKILL);
  }

  /// Starts binary with args (not counting the program name); its standard output and error go
  /// to log, appended or truncated. False when no process could be made.
  bool Start(const std::string& binary, const std::vector<std::string>& args, const std::filesystem::path& log,
             bool appendLog) {
    std::vector<std::string> copy = args;
    std::string program = binary;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string logPath = log.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | (appendLog ? O_APPEND : O_TRUNC), 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    return pid_ > 0;
  }

  /// Waits until the port accepts connections, the process ends (it is then reaped) or the
  /// timeout passes.
  Ready WaitListening(int port, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!AcceptsOnLoopback(port)) {
      int status = 0;
      if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != 0) {
        pid_ = -1;
        return Ready::Exited;
      }
      if (std::chrono::steady_clock::now() >= deadline) return Ready::TimedOut;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Ready::Listening;
  }

  /// Sends the signal and waits (bounded; SIGKILL after the timeout) for the process; its wait
  /// status, or -1 when there was none or it had to be killed.
  int Stop(int signal = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        status = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return status;
  }

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace test
