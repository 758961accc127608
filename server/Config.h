#pragma once
// What the server is told at start: the "server" section of the settings file shared with the
// game (address, storage, accounts, leaderboard, limits), the cipher values of its "online"
// section, and the command-line overrides. Relative paths in the file are taken from the file's
// own folder, so the server finds its files wherever it is started from; paths on the command
// line are taken from the current folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "online/Aes128.h"

namespace qserver {

struct Config {
  std::string host = "127.0.0.1";
  int port = 8787;                     ///< 0: any free port (the listening line names it)
  std::filesystem::path dataDir;       ///< holds the database
  std::filesystem::path database;      ///< the SQLite file (relative: below dataDir)
  std::filesystem::path staticDir;     ///< the more-games list and its icons
  std::filesystem::path systemCustomFile;  ///< shared records loaded at start; empty: none

  std::string regionName;                ///< the region the game enters (must equal the game's)
  std::vector<std::string> otherRegions;  ///< listed after it

  int64_t tokenLifetimeSeconds = 7 * 24 * 3600;
  int passwordIterations = 600000;  ///< PBKDF2-HMAC-SHA256 rounds for new hashes
  int maxRolesPerRegion = 1;
  int maxCustomRecords = 64;  ///< per account
  int rankingMax = 100;       ///< longest list a fetch returns
  std::vector<int32_t> rankingBoards{1, 2};
  size_t maxBodyBytes = 64 * 1024;
  int threads = 8;   ///< pooled database connections
  int workers = 64;  ///< threads that run the calls; most of their time is spent waiting on the store

  /// The store: "sqlite" (the file above) or a PostgreSQL connection URI (postgresql://...).
  std::string store = "sqlite";

  // The HTTP engine.
  int ioThreads = 0;              ///< I/O threads; 0: one per core
  int hashThreads = 0;            ///< password hashing threads; 0: half the cores, at least 1
  int hashQueue = 64;             ///< logins and registrations queued or hashing; more get 503
  int requestTimeoutSeconds = 10;  ///< head and body of one request, from its first byte
  int idleTimeoutSeconds = 5;     ///< a connection waiting for its next request
  int drainSeconds = 5;           ///< how long a stop lets the requests in flight finish
  int maxConnections = 20000;
  int maxConnectionsPerAddress = 512;  ///< 0: no limit (behind a load balancer)
  std::string publicUrl;          ///< base URL the more-games list names; empty: http://host:port
  bool accessLog = true;          ///< one line per request

  // Login and registration attempts: after a few failures, each further one must wait a growing
  // delay (base doubled per failure, capped), per account and per address.
  int loginFreeFailures = 5;             ///< per account
  int loginFreeFailuresPerAddress = 30;  ///< per address
  int loginDelayBaseMs = 1000;
  int loginDelayMaxMs = 30000;

  // Verified runs: submitted replays are replayed by quillo-verify in worker processes.
  bool verifyRuns = true;                ///< the leaderboard lists only runs whose replay verified
  std::filesystem::path verifyBinary;    ///< quillo-verify; empty: the one built beside the server
  std::vector<std::string> verifyBuilds;  ///< builds whose replays are verified; empty: the verifier's own
  int verifyWorkers = 2;
  int verifyQueue = 64;                  ///< runs waiting for a worker; more get 503
  int verifyCpuSeconds = 60;
  int verifyMemoryMb = 1024;             ///< address space of one verifier (a long run needs about 100)
  int verifyWallSeconds = 120;
  int64_t maxReplayBytes = 2 << 20;      ///< compressed
  int64_t maxReplayInflatedBytes = 32 << 20;
  int maxReplaySeconds = 4 * 3600;       ///< play time a replay may hold

  online::CipherKeys keys;

  /// The lowest iteration count we accept from a settings file.
  static constexpr int kMinPasswordIterations = 100000;
};

struct CommandLine {
  std::optional<std::filesystem::path> settings, dataDir;
  std::optional<int> port;
  std::optional<std::string> host, store;
  bool help = false;
};

/// Parses argv; on a bad option returns nothing and fills *error.
std::optional<CommandLine> ParseCommandLine(int argc, char** argv, std::string* error);

/// Reads and checks the settings file, applies the QUILLO_SET_<path> environment overrides that
/// the game honours too ("__" for "."; e.g. QUILLO_SET_server__port=9000) and then the command
/// line; on any fault returns nothing
/// and says which key is wrong in *error (never a key's value).
std::optional<Config> LoadConfig(const CommandLine& line, std::string* error);

/// The settings file used when --settings is not given: config/settings.json below the current
/// folder.
std::filesystem::path DefaultSettingsFile();

}  // namespace qserver
