#pragma once
// Everything the back end keeps, behind one small interface so that the handlers never see SQL.
// SqliteStore is the embedded store a fresh checkout runs on; a PostgreSQL store can implement
// the same calls (see README.md). Each call is one transaction: when it returns, the change is
// durable; when it throws StoreError, nothing of it was kept.
//
// Thread safety: every call may come from any request thread at the same time.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qserver {

/// The storage failed (disk, lock time-out, damaged file). The message is safe to log: it names
/// the operation and the storage's own error text, never a stored value.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct AccountRecord {
  int64_t id = 0;
  std::string passwordHash;  ///< as made by PasswordHasher
};

/// A login: which account, and which role when the token was handed out on entering one.
struct TokenGrant {
  int64_t accountId = 0;
  std::optional<int64_t> roleId;
};

struct RegionRecord {
  int64_t id = 0;
  std::string name;
  std::string regionNo;
  std::string introduce;
  std::string createTime;  ///< ISO 8601, UTC
  std::string whereOpen;
  int32_t status = 1;
  int32_t type = 1;
};

struct RoleRecord {
  int64_t id = 0;
  int64_t accountId = 0;
  int64_t regionId = 0;
  std::string nickname;  ///< empty until the player names the role
  int32_t gender = 0;
  int32_t status = 1;
};

struct RegionWithRoles {
  RegionRecord region;
  std::vector<RoleRecord> roles;  ///< the asking account's roles, oldest first
};

struct CustomRecord {
  int64_t id = 0;
  int32_t type = 0;
  std::string info;
  std::string name;
};

struct RankingEntry {
  int64_t id = 0;
  int32_t board = 0;
  std::string outsideId;
  std::string name;
  int64_t value = 0;
};

/// A submitted run (its replay is checked by a worker before its score counts).
struct RunClaim {
  int32_t board = 0;
  std::string outsideId;
  std::string name;
  std::string day;  ///< "YYYY-MM-DD" for that day's board, empty for the normal board
  int32_t mode = 0;
  int64_t claimed = 0;     ///< the score the game says the run ended with
  std::string keyHash;     ///< SHA-256 (hex) of the install key
  std::string replaySha;   ///< SHA-256 (hex) of the inflated replay text
  std::string replay;      ///< the replay as sent (Base64 of zlib), kept while the run is pending
};

struct RunRecord : RunClaim {
  int64_t id = 0;
  std::string state;  ///< "pending", "verified" or "refused"
  std::string reason;  ///< why it was refused, as the player may read it
  int64_t firstDiff = -1;
};

struct RunVerdict {
  int64_t runId = 0;
  bool verified = false;
  std::string reason;
  int64_t firstDiff = -1;
};

/// Where an entry stands on a board.
struct Standing {
  int64_t rank = 0;  ///< 1 for the best
  int64_t value = 0;
};

/// Why a creating call did nothing.
enum class Refusal { None, Duplicate, NotFound, LimitReached, Forbidden };

template <class T>
struct Created {
  std::optional<T> value;
  Refusal refusal = Refusal::None;
};

class Store {
 public:
  virtual ~Store() = default;

  // Accounts ---------------------------------------------------------------------------------
  /// A new account; Duplicate when the name is taken (names compare exactly).
  virtual Created<AccountRecord> CreateAccount(std::string_view account, std::string_view passwordHash) = 0;
  virtual std::optional<AccountRecord> FindAccount(std::string_view account) = 0;
  /// Replaces the hash (a login that re-hashed the password with more rounds).
  virtual void UpdatePasswordHash(int64_t accountId, std::string_view passwordHash) = 0;

  // Tokens: kept by the SHA-256 of the token, never the token itself -------------------------------
  /// Stores a token and drops tokens that expired before nowMs.
  virtual void IssueToken(std::string_view tokenHash, const TokenGrant& grant, int64_t expiresAtMs,
                          int64_t nowMs) = 0;
  /// The grant of a token that has not expired at nowMs.
  virtual std::optional<TokenGrant> FindToken(std::string_view tokenHash, int64_t nowMs) = 0;

  // Regions and roles ---------------------------------------------------------------------------
  /// Adds the region when no region has its name; returns the stored region either way.
  virtual RegionRecord EnsureRegion(const RegionRecord& region) = 0;
  /// Every region in id order, each with this account's roles.
  virtual std::vector<RegionWithRoles> RegionsWithRoles(int64_t accountId) = 0;
  /// A nameless role; NotFound for an unknown region, LimitReached when the account already has
  /// maxRoles roles there.
  virtual Created<RoleRecord> CreateRole(int64_t accountId, int64_t regionId, int maxRoles) = 0;
  /// The role when it belongs to this account and region.
  virtual std::optional<RoleRecord> FindRole(int64_t accountId, int64_t regionId, int64_t roleId) = 0;
  /// False when the role is gone.
  virtual bool SetNickname(int64_t roleId, std::string_view nickname, int32_t gender) = 0;

  // Custom data -------------------------------------------------------------------------------
  /// Creates or replaces the account's record of that type; LimitReached when it would be the
  /// account's (maxRecords + 1)th type.
  virtual Created<CustomRecord> PutCustom(int64_t accountId, int32_t type, std::string_view info,
                                          std::string_view name, int maxRecords) = 0;
  virtual std::optional<CustomRecord> GetCustom(int64_t accountId, int32_t type) = 0;
  /// Shared records of the game, written by the operator (at start, from a file).
  virtual void PutSystemCustom(int32_t type, std::string_view info, std::string_view name) = 0;
  virtual std::optional<CustomRecord> GetSystemCustom(int32_t type) = 0;

  // Leaderboard -------------------------------------------------------------------------------
  /// One entry per board and outside id: a submit sets the name, and the value only when it is
  /// higher than the stored one (also when two submits of one entry race), so a lower or replayed
  /// score never replaces a best. Equal values rank by who reached the value first. Returns the
  /// entry as stored.
  virtual RankingEntry SubmitRanking(int32_t board, std::string_view outsideId, std::string_view name,
                                     int64_t value, int64_t nowMs) = 0;
  /// The best `limit` entries of a board, highest value first; with verifiedOnly, only entries
  /// raised by a verified run (older entries made before runs were verified are left out).
  virtual std::vector<RankingEntry> TopRanking(int32_t board, int limit, bool verifiedOnly) = 0;

  // Verified runs ------------------------------------------------------------------------------
  /// Keeps a pending run. Duplicate when a run with the same replay exists; Forbidden when its
  /// player id is bound to another install key.
  virtual Created<RunRecord> AddRun(const RunClaim& run, int64_t nowMs) = 0;
  /// Every pending run, oldest first, with its replay (re-queued at start).
  virtual std::vector<RunRecord> PendingRuns() = 0;
  /// Decides a pending run (nothing when it is not pending). A verified run binds its player id
  /// to its key when the id is unbound (refused when it is bound to another), enters the day's
  /// board, and on the normal board raises the ranking when `claimNeeded` is false or a claim of
  /// its score exists. Returns the run as decided.
  virtual std::optional<RunRecord> DecideRun(const RunVerdict& verdict, bool claimNeeded, int64_t nowMs) = 0;
  /// A score sent on the leaderboard's own path, kept as a claim; when a verified run of that
  /// entry and score exists, the ranking is raised with it. Returns the ranking entry as it stands
  /// (id 0 and the claim's value and name when the entry is not ranked).
  virtual RankingEntry SubmitClaim(int32_t board, std::string_view outsideId, std::string_view name, int64_t value,
                                   int64_t nowMs) = 0;
  /// The key hash a player id is bound to.
  virtual std::optional<std::string> BoundKey(std::string_view outsideId) = 0;
  /// The newest run of a player id on the day's board (empty: the normal board); board and mode
  /// -1 match any. The replay is not read.
  virtual std::optional<RunRecord> NewestRun(std::string_view outsideId, std::string_view day, int32_t board,
                                             int32_t mode) = 0;
  /// Renames a bound player id's entries; Forbidden for another key, NotFound when unbound.
  virtual Refusal RenameEntry(std::string_view outsideId, std::string_view keyHash, std::string_view name) = 0;
  virtual std::optional<Standing> RankingStanding(int32_t board, std::string_view outsideId) = 0;
  virtual std::optional<Standing> DailyStanding(std::string_view day, int32_t mode, std::string_view outsideId) = 0;
  /// The best `limit` verified entries of the day's board of a mode (`board` holds the mode).
  virtual std::vector<RankingEntry> DailyTop(std::string_view day, int32_t mode, int limit) = 0;

  /// The storage answers (a cheap round trip); for the readiness check.
  virtual bool Ready() { return true; }
};

}  // namespace qserver
