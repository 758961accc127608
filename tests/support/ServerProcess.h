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

#include <pwd.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

/// A server started with a settings file of its own in dir: `settings` gives the file's text for
/// the free port chosen here. Its data go below dir/data and its output to dir/server.log; it is
/// stopped (SIGTERM) when the object goes.
class ConfiguredServer {
 public:
  ConfiguredServer(const std::filesystem::path& binary, const std::filesystem::path& dir,
                   const std::function<std::string(int port)>& settings)
      : port_(FreeLoopbackPort()) {
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "settings.json";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
      const std::string text = settings(port_);
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    child_.Start(binary.string(), {"--settings", file.string(), "--data-dir", (dir / "data").string()},
                 dir / "server.log", false);
    ok_ = child_.WaitListening(port_, std::chrono::seconds(30)) == ServerChild::Ready::Listening;
  }
  ~ConfiguredServer() { child_.Stop(SIGTERM); }
  ConfiguredServer(const ConfiguredServer&) = delete;
  ConfiguredServer& operator=(const ConfiguredServer&) = delete;
  bool ok() const { return ok_; }
  int port() const { return port_; }

 private:
  int port_;
  bool ok_ = false;
  ServerChild child_;
};

/// A PostgreSQL cluster of our own: initdb and pg_ctl of the system's PostgreSQL in a temporary
/// folder, listening on a loopback port nobody else uses (no Unix socket outside the folder),
/// trusting loopback logins, stopped and removed when the object goes. PostgreSQL refuses to run
/// as root, so as root the cluster runs as the `postgres` system user (through runuser) in a
/// folder that user owns.
class PostgresCluster {
 public:
  PostgresCluster() = default;
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;
  ~PostgresCluster() { Stop(); }

  /// Empty when the cluster runs, else why it does not. durable=false turns fsync off (tests
  /// that never crash the database need no sync, and run faster on a busy machine).
  std::string Start(bool durable = false) {
    bin_ = FindBinaries();
    if (bin_.empty())
      return "PostgreSQL's initdb and pg_ctl were not found under /usr/lib/postgresql/*/bin: install the "
             "postgresql package (scripts/setup.sh does)";
    char pattern[] = "/tmp/quillo-pg-XXXXXX";
    if (!::mkdtemp(pattern)) return "cannot make a temporary folder for the cluster";
    dir_ = pattern;
    if (::geteuid() == 0) {
      const passwd* pg = ::getpwnam("postgres");
      if (!pg) return "running as root, but there is no postgres user to run the cluster as";
      if (::chown(dir_.c_str(), pg->pw_uid, pg->pw_gid) != 0) return "cannot give the cluster folder to postgres";
      as_ = "runuser -u postgres -- ";
    }
    port_ = FreeLoopbackPort();
    const std::string data = dir_.string() + "/data";
    if (Shell(bin_ + "/initdb -D " + data + " -A trust -U postgres -E UTF8 --locale=C.UTF-8 --no-sync > " +
              dir_.string() + "/initdb.log 2>&1") != 0)
      return "initdb failed:\n" + ReadAll(dir_ / "initdb.log");
    std::string options = "-p " + std::to_string(port_) + " -k " + dir_.string() +
                          " -c listen_addresses=127.0.0.1 -c max_connections=200";
    if (!durable) options += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    if (Shell(bin_ + "/pg_ctl -D " + data + " -l " + dir_.string() + "/server.log -w -t 60 -o '" + options +
              "' start > /dev/null 2>&1") != 0)
      return "pg_ctl start failed:\n" + ReadAll(dir_ / "server.log");
    running_ = true;
    return {};
  }

  /// Makes an empty database; its connection URI.
  std::string CreateDatabase(const std::string& name) {
    Psql("postgres", "CREATE DATABASE " + name);
    return Uri(name);
  }
  std::string Uri(const std::string& database) const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + database;
  }
  /// Rows of a query, one line each, columns joined by '|'.
  std::vector<std::string> Psql(const std::string& database, const std::string& sql) const {
    const std::string command = as_ + bin_ + "/psql -X -q -At -h 127.0.0.1 -p " + std::to_string(port_) +
                                " -U postgres -d " + database + " -c \"" + sql + "\" 2>&1";
    std::vector<std::string> rows;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return rows;
    char line[4096];
    while (std::fgets(line, sizeof line, out)) {
      std::string row(line);
      if (!row.empty() && row.back() == '\n') row.pop_back();
      rows.push_back(row);
    }
    ::pclose(out);
    return rows;
  }

  void Stop() {
    if (running_) {
      Shell(bin_ + "/pg_ctl -D " + dir_.string() + "/data -m immediate -w -t 30 stop > /dev/null 2>&1");
      running_ = false;
    }
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      dir_.clear();
    }
  }
  int port() const { return port_; }

 private:
  static std::string FindBinaries() {
    std::string best;
    std::error_code ec;
    for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      const auto bin = version.path() / "bin";
      if (std::filesystem::exists(bin / "initdb") && std::filesystem::exists(bin / "pg_ctl") &&
          (best.empty() || std::stoi(version.path().filename().string()) > std::stoi(std::filesystem::path(best).parent_path().filename().string())))
        best = bin.string();
    }
    return best;
  }
  int Shell(const std::string& command) const { return std::system((as_ + command).c_str()); }
  static std::string ReadAll(const std::filesystem::path& file) {
    std::string text;
    if (FILE* f = std::fopen(file.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      std::fclose(f);
    }
    return text;
  }

  std::string bin_, as_;
  std::filesystem::path dir_;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace test
