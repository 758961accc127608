#pragma once
// The shared store: PostgreSQL through libpq, for several servers serving the same players.
// Everything that matters (accounts, tokens, roles, custom records, the ranking) is in the
// database, so any server can answer any request. Each call is one statement or one
// transaction, committed before it returns (with the server's default synchronous commit, an
// answered write is on the database's disk). Check-then-insert steps (role and record limits)
// lock the account's row first, so two servers cannot both pass the check; the ranking's best
// score is kept by one upsert. The schema is created and brought up to date at start, under an
// advisory lock, so servers starting together do not race.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Store.h"

namespace qserver {

class PgStore final : public Store {
 public:
  /// Connects `connections` times to the URI and migrates the schema. Throws StoreError (whose
  /// message never holds the URI: it may carry a password).
  PgStore(const std::string& uri, int connections);
  ~PgStore() override;
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;

  Created<AccountRecord> CreateAccount(std::string_view account, std::string_view passwordHash) override;
  std::optional<AccountRecord> FindAccount(std::string_view account) override;
  void UpdatePasswordHash(int64_t accountId, std::string_view passwordHash) override;

  void IssueToken(std::string_view tokenHash, const TokenGrant& grant, int64_t expiresAtMs, int64_t nowMs) override;
  std::optional<TokenGrant> FindToken(std::string_view tokenHash, int64_t nowMs) override;

  RegionRecord EnsureRegion(const RegionRecord& region) override;
  std::vector<RegionWithRoles> RegionsWithRoles(int64_t accountId) override;
  Created<RoleRecord> CreateRole(int64_t accountId, int64_t regionId, int maxRoles) override;
  std::optional<RoleRecord> FindRole(int64_t accountId, int64_t regionId, int64_t roleId) override;
  bool SetNickname(int64_t roleId, std::string_view nickname, int32_t gender) override;

  Created<CustomRecord> PutCustom(int64_t accountId, int32_t type, std::string_view info, std::string_view name,
                                  int maxRecords) override;
  std::optional<CustomRecord> GetCustom(int64_t accountId, int32_t type) override;
  void PutSystemCustom(int32_t type, std::string_view info, std::string_view name) override;
  std::optional<CustomRecord> GetSystemCustom(int32_t type) override;

  RankingEntry SubmitRanking(int32_t board, std::string_view outsideId, std::string_view name, int64_t value,
                             int64_t nowMs) override;
  std::vector<RankingEntry> TopRanking(int32_t board, int limit, bool verifiedOnly) override;

  Created<RunRecord> AddRun(const RunClaim& run, int64_t nowMs) override;
  std::vector<RunRecord> PendingRuns() override;
  std::optional<RunRecord> DecideRun(const RunVerdict& verdict, bool claimNeeded, int64_t nowMs) override;
  RankingEntry SubmitClaim(int32_t board, std::string_view outsideId, std::string_view name, int64_t value,
                           int64_t nowMs) override;
  std::optional<std::string> BoundKey(std::string_view outsideId) override;
  std::optional<RunRecord> NewestRun(std::string_view outsideId, std::string_view day, int32_t board,
                                     int32_t mode) override;
  Refusal RenameEntry(std::string_view outsideId, std::string_view keyHash, std::string_view name) override;
  std::optional<Standing> RankingStanding(int32_t board, std::string_view outsideId) override;
  std::optional<Standing> DailyStanding(std::string_view day, int32_t mode, std::string_view outsideId) override;
  std::vector<RankingEntry> DailyTop(std::string_view day, int32_t mode, int limit) override;
  bool Ready() override;

  struct Connection;

 private:
  class Lease;
  std::string uri_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::unique_ptr<Connection>> all_;
  std::vector<Connection*> idle_;
};

}  // namespace qserver
