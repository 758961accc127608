#pragma once
// The embedded store: one SQLite file in WAL mode with synchronous=FULL, so a change the server
// has answered as done is on disk (the WAL is synced at every commit) and survives a crash of
// the process or of the machine. Readers use a pool of connections and never wait for the
// writer. Every write goes to one writer thread, which runs the writes waiting at that moment
// one after the other in a single transaction (each in a savepoint of its own, so one that
// fails leaves the others) and commits them together: a burst of submits shares one sync
// instead of queueing for the write lock, and a read-then-write check such as the role limit
// cannot race another write.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Store.h"

namespace qserver {

class SqliteStore final : public Store {
 public:
  /// Opens or creates the file (and its folder) with `connections` pooled connections, and
  /// brings the schema up to date. Throws StoreError.
  SqliteStore(const std::filesystem::path& file, int connections);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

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
  struct Job {
    std::function<void(Connection&)> run;
    std::promise<void> done;
  };
  /// Runs f(Connection&) on the writer and returns its result once it is committed.
  template <class F>
  auto Write(F&& f);
  void WriterLoop();

  std::unique_ptr<Connection> writer_;
  std::mutex writeMutex_;
  std::condition_variable writeWake_;
  std::vector<Job*> queue_;
  bool stopWriter_ = false;
  std::thread writerThread_;

  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::unique_ptr<Connection>> all_;
  std::vector<Connection*> idle_;
};

}  // namespace qserver
