#pragma once
// Scores that count only once the back end has replayed them. Beside every leaderboard submit
// the game sends the run's own recording (match::RunSave::ReplayFile) on our own paths; the
// server replays it and ranks the score only when the replay ends with it. The entry is bound to
// a key that only this install holds (made once, kept in an encrypted local file, never logged),
// so a raise or a rename of a bound entry needs the same key.
//
// Every call is the leaderboard's envelope without a token header; the answer carries `success`,
// `code` (why not), `msg` and `data`. Transport failures stay quiet (one log line), like the
// leaderboard's own; a busy server (503) is asked again a few times, later; a build the server
// cannot verify (422) tips the server's message.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Coroutine.h"
#include "online/BackEnd.h"

namespace online {

inline constexpr std::string_view kRunSubmitPath = "/quillo/v1/run-submit";
inline constexpr std::string_view kRunStatePath = "/quillo/v1/run-state";
inline constexpr std::string_view kRunRenamePath = "/quillo/v1/run-rename";
inline constexpr std::string_view kDailyBoardPath = "/quillo/v1/daily-board";
inline constexpr std::string_view kInstallKeyFile = "installKey.txt";

// Records ----------------------------------------------------------------------------------------

struct RunSubmitData {
  int32_t customType = 2;
  std::string outsideId;
  std::string info;
  std::string rankingValue;
  std::string installKey;
  int32_t mode = 0;
  std::string daily;   ///< "" for the normal board, else "YYYY-MM-DD"
  std::string replay;  ///< Base64 of the zlib-compressed recording
};
QUILLO_WIRE_RECORD(RunSubmitData, customType, outsideId, info, rankingValue, installKey, mode, daily, replay)

struct RunStateRequest {
  int32_t customType = 2;
  std::string outsideId;
  std::string installKey;
  std::string daily;
};
QUILLO_WIRE_RECORD(RunStateRequest, customType, outsideId, installKey, daily)

struct RunRenameData {
  int32_t customType = 2;
  std::string outsideId;
  std::string installKey;
  std::string info;
};
QUILLO_WIRE_RECORD(RunRenameData, customType, outsideId, installKey, info)

struct DailyBoardRequest {
  std::string day;
  int32_t mode = 0;
  std::string outsideId;
  int32_t limit = 10;
};
QUILLO_WIRE_RECORD(DailyBoardRequest, day, mode, outsideId, limit)

/// About the newest run of an entry. state: "none", "pending", "verified" or "refused".
struct RunState {
  std::string state = "none";
  int64_t score = 0;
  int64_t verifiedScore = 0;
  int32_t rank = 0;
  std::string reason;
};
QUILLO_WIRE_RECORD(RunState, state, score, verifiedScore, rank, reason)

struct DailyEntry {
  int32_t rank = 0;
  std::string name;
  int64_t score = 0;
};
QUILLO_WIRE_RECORD(DailyEntry, rank, name, score)

struct DailyMine {
  int32_t rank = 0;
  int64_t score = 0;
  std::string state = "none";
};
QUILLO_WIRE_RECORD(DailyMine, rank, score, state)

struct DailyBoard {
  std::string day;
  std::vector<DailyEntry> entries;
  DailyMine mine;
};
QUILLO_WIRE_RECORD(DailyBoard, day, entries, mine)

// The install key ---------------------------------------------------------------------------------

/// 64 lowercase hex characters: 32 bytes from the system's random source, made on first use
/// and kept in "installKey.txt". A damaged file is set aside (installKey.txt.damaged) and a new
/// key made, with one log line.
std::string InstallKey();
/// Forgets the key held in memory (tests; a new data folder).
void ForgetInstallKey();
/// 32 fresh random bytes as hex.
std::string NewInstallKey();

// Replays on the wire ------------------------------------------------------------------------------

/// zlib stream (RFC 1950) of bytes, and back; Inflate gives nothing for a damaged stream or
/// one that inflates past limit bytes.
std::string Deflate(std::string_view bytes);
std::optional<std::string> Inflate(std::string_view stream, size_t limit);
/// Base64 of the zlib-compressed file, or nothing when it is missing or empty (one log line).
std::optional<std::string> PackReplay(const std::filesystem::path& file);
/// The day a recording says it is the run of ("daily YYYY-MM-DD" in its header), or "".
std::string ReplayDay(const std::filesystem::path& file);

// Calls ------------------------------------------------------------------------------------------

/// How one of our calls ended.
struct VerifyReply {
  bool answered = false;  ///< an answer of the expected shape came
  bool success = false;   ///< the answer's success (or, when it has none, code 0)
  int code = 0;           ///< the answer's code: 400, 403, 409, 413, 422, 503 tell why not
  long status = 0;        ///< HTTP status
  std::string msg;
  nlohmann::json data;
  bool ok() const { return answered && success; }
};

/// Posts json on path and reads the answer (never throws).
qe::Task<VerifyReply> PostVerified(std::string_view path, std::string json);

struct VerifiedRuns {
  /// What became of the last run-submit, for "dump": none, sent, accepted, busy, refused, failed.
  static inline std::string lastSubmit = "none";
  static inline int lastCode = 0;
  static inline int submitsSent = 0;

  /// Sends the recording of mode's last run with the score; runs by itself (it outlives the
  /// scene), asks again after a 503 (online.verifyRetrySeconds, doubled each time, at most
  /// online.verifyRetries times) and tips a 422's message. Nothing is sent when there is no
  /// recording. daily: "" or the day of the board.
  /// done hears the final reply (after the retries of a busy server); it does not run when
  /// nothing was sent.
  static bool SubmitRun(int board, int mode, const std::string& score, const std::string& name,
                        const std::string& outsideId, const std::string& daily,
                        std::function<void(const VerifyReply&)> done = {});
  /// Confirms the leaderboard's rename of a bound entry with this install's key.
  static void Rename(int board, const std::string& name, const std::string& outsideId);
  /// The state of this install's newest run on the board; nothing when no answer came.
  static qe::Task<std::optional<RunState>> FetchState(int board, std::string outsideId, std::string daily);
  /// Today's (day's) board of a mode with this player's place; nothing when no answer came.
  static qe::Task<std::optional<DailyBoard>> FetchDailyBoard(std::string day, int mode, std::string outsideId,
                                                            int limit);
  /// The player-facing word of a state: "待验证", "已验证", "未通过", or "" for none.
  static std::string StateText(std::string_view state);
  /// The "verified" section of "dump".
  static nlohmann::json Describe();
};

}  // namespace online
