#include "PgStore.h"

#include <libpq-fe.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <unordered_map>

namespace qserver {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Schema versions, applied in order; quillo_schema says how far a database has come.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE accounts (
  id BIGSERIAL PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_ms BIGINT NOT NULL
);
CREATE TABLE regions (
  id BIGSERIAL PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  region_no TEXT NOT NULL,
  introduce TEXT NOT NULL,
  create_time TEXT NOT NULL,
  where_open TEXT NOT NULL,
  status INTEGER NOT NULL,
  type INTEGER NOT NULL
);
CREATE TABLE roles (
  id BIGSERIAL PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id),
  region_id BIGINT NOT NULL REFERENCES regions(id),
  nickname TEXT NOT NULL DEFAULT '',
  gender INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 1,
  created_ms BIGINT NOT NULL
);
CREATE INDEX roles_by_account ON roles(account_id, region_id);
CREATE TABLE tokens (
  hash TEXT PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id),
  role_id BIGINT REFERENCES roles(id),
  expires_ms BIGINT NOT NULL
);
CREATE INDEX tokens_by_expiry ON tokens(expires_ms);
CREATE TABLE custom (
  id BIGSERIAL PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id),
  type INTEGER NOT NULL,
  info TEXT NOT NULL,
  name TEXT NOT NULL,
  UNIQUE (account_id, type)
);
CREATE TABLE system_custom (
  type INTEGER PRIMARY KEY,
  info TEXT NOT NULL,
  name TEXT NOT NULL
);
CREATE TABLE ranking (
  id BIGSERIAL PRIMARY KEY,
  board INTEGER NOT NULL,
  outside_id TEXT NOT NULL,
  name TEXT NOT NULL,
  value BIGINT NOT NULL,
  reached_ms BIGINT NOT NULL,
  UNIQUE (board, outside_id)
);
CREATE INDEX ranking_order ON ranking(board, value DESC, reached_ms, id);
)sql",
    // Verified runs: every submitted run with its state, the install key each player id is bound
    // to, the scores claimed on the leaderboard's own path, and the day's boards.
    R"sql(
CREATE TABLE runs (
  id BIGSERIAL PRIMARY KEY,
  board INTEGER NOT NULL,
  outside_id TEXT NOT NULL,
  name TEXT NOT NULL,
  day TEXT NOT NULL,
  mode INTEGER NOT NULL,
  claimed BIGINT NOT NULL,
  key_hash TEXT NOT NULL,
  state TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  first_diff BIGINT NOT NULL DEFAULT -1,
  replay_sha TEXT NOT NULL UNIQUE,
  replay TEXT,
  created_ms BIGINT NOT NULL,
  decided_ms BIGINT
);
CREATE INDEX runs_by_entry ON runs(outside_id, day, id);
CREATE INDEX runs_pending ON runs(state, id);
CREATE TABLE entry_keys (
  outside_id TEXT PRIMARY KEY,
  key_hash TEXT NOT NULL,
  bound_ms BIGINT NOT NULL
);
CREATE TABLE claims (
  board INTEGER NOT NULL,
  outside_id TEXT NOT NULL,
  value BIGINT NOT NULL,
  name TEXT NOT NULL,
  created_ms BIGINT NOT NULL,
  PRIMARY KEY (board, outside_id, value)
);
CREATE TABLE daily (
  day TEXT NOT NULL,
  mode INTEGER NOT NULL,
  outside_id TEXT NOT NULL,
  name TEXT NOT NULL,
  value BIGINT NOT NULL,
  reached_ms BIGINT NOT NULL,
  PRIMARY KEY (day, mode, outside_id)
);
CREATE INDEX daily_order ON daily(day, mode, value DESC, reached_ms);
ALTER TABLE ranking ADD COLUMN verified INTEGER NOT NULL DEFAULT 0;
)sql",
};

// Any number that only this program takes as its migration lock.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7361820155)";

using Param = std::optional<std::string>;
Param P(int64_t v) { return std::to_string(v); }
Param P(std::string_view v) { return std::string(v); }

// The message of a failed command: libpq's primary text and the SQL state, never the DETAIL
// line, which quotes the values.
std::string Why(PGconn* conn, PGresult* r) {
  if (!r) return PQerrorMessage(conn);
  const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  std::string why = primary ? primary : PQerrorMessage(conn);
  if (state) why += std::string(" (") + state + ")";
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  return why;
}

class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int Rows() const { return PQntuples(r_); }
  bool Null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  std::string Text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
  }
  int64_t Int(int row, int col) const { return std::stoll(PQgetvalue(r_, row, col)); }
  int Changed() const {
    const char* n = PQcmdTuples(r_);
    return n && *n ? std::stoi(n) : 0;
  }

 private:
  PGresult* r_;
};

}  // namespace

// One server connection with its prepared statements, used by one request at a time.
struct PgStore::Connection {
  PGconn* conn = nullptr;
  std::unordered_map<const char*, std::string> prepared;  // keyed by the literal's address

  ~Connection() {
    if (conn) PQfinish(conn);
  }

  void Exec(const char* sql) {
    Result r(Check(PQexec(conn, sql), "statement"));
  }

  Result Run(const char* sql, std::initializer_list<Param> params) {
    auto it = prepared.find(sql);
    if (it == prepared.end()) {
      std::string name = std::to_string(prepared.size()).insert(0, 1, 'q');
      Result made(Check(PQprepare(conn, name.c_str(), sql, static_cast<int>(params.size()), nullptr), "prepare"));
      it = prepared.emplace(sql, std::move(name)).first;
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    return Result(Check(PQexecPrepared(conn, it->second.c_str(), static_cast<int>(values.size()), values.data(),
                                       nullptr, nullptr, 0),
                        "query"));
  }

  PGresult* Check(PGresult* r, const char* what) {
    const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
    const std::string why = Why(conn, r);
    PQclear(r);
    throw StoreError(std::string(what) + " failed: " + why);
  }
};

namespace {

std::unique_ptr<PgStore::Connection> Connect(const std::string& uri) {
  auto c = std::make_unique<PgStore::Connection>();
  // A database that does not answer must not hold a call for ever: a connect time-out unless
  // the URI gives its own (values of the URI, expanded from dbname, override those before it).
  const char* keys[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {"5", uri.c_str(), nullptr};
  c->conn = PQconnectdbParams(keys, values, 1);
  if (!c->conn || PQstatus(c->conn) != CONNECTION_OK) {
    std::string why = c->conn ? PQerrorMessage(c->conn) : "out of memory";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    throw StoreError("cannot connect to PostgreSQL: " + why);
  }
  c->Exec("SET client_min_messages = warning");
  return c;
}

// A transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(PgStore::Connection& c, const char* begin = "BEGIN") : c_(c) { c_.Exec(begin); }
  ~Transaction() {
    if (!done_) PQclear(PQexec(c_.conn, "ROLLBACK"));
  }
  void Commit() {
    c_.Exec("COMMIT");
    done_ = true;
  }

 private:
  PgStore::Connection& c_;
  bool done_ = false;
};

void Migrate(PgStore::Connection& c) {
  Transaction tx(c);
  c.Exec(kMigrationLock);
  c.Exec("CREATE TABLE IF NOT EXISTS quillo_schema (version INTEGER NOT NULL)");
  Result r = c.Run("SELECT version FROM quillo_schema", {});
  int version = 0;
  if (r.Rows() > 0) {
    version = static_cast<int>(r.Int(0, 0));
  } else {
    c.Exec("INSERT INTO quillo_schema(version) VALUES (0)");
  }
  const int latest = static_cast<int>(std::size(kMigrations));
  if (version > latest)
    throw StoreError("the database was made by a newer server (schema " + std::to_string(version) + ")");
  for (int v = version; v < latest; ++v) c.Exec(kMigrations[v]);
  c.Run("UPDATE quillo_schema SET version = $1", {P(latest)});
  tx.Commit();
}

RoleRecord ReadRole(const Result& r, int row) {
  RoleRecord role;
  role.id = r.Int(row, 0);
  role.accountId = r.Int(row, 1);
  role.regionId = r.Int(row, 2);
  role.nickname = r.Text(row, 3);
  role.gender = static_cast<int32_t>(r.Int(row, 4));
  role.status = static_cast<int32_t>(r.Int(row, 5));
  return role;
}

RegionRecord ReadRegion(const Result& r, int row) {
  return RegionRecord{r.Int(row, 0),  r.Text(row, 1), r.Text(row, 2), r.Text(row, 3), r.Text(row, 4),
                      r.Text(row, 5), static_cast<int32_t>(r.Int(row, 6)), static_cast<int32_t>(r.Int(row, 7))};
}

constexpr const char* kRunColumns =
    "SELECT id, board, outside_id, name, day, mode, claimed, key_hash, state, reason, first_diff, "
    "COALESCE(replay, '') FROM runs ";

RunRecord ReadRun(const Result& r, int row) {
  RunRecord run;
  run.id = r.Int(row, 0);
  run.board = static_cast<int32_t>(r.Int(row, 1));
  run.outsideId = r.Text(row, 2);
  run.name = r.Text(row, 3);
  run.day = r.Text(row, 4);
  run.mode = static_cast<int32_t>(r.Int(row, 5));
  run.claimed = r.Int(row, 6);
  run.keyHash = r.Text(row, 7);
  run.state = r.Text(row, 8);
  run.reason = r.Text(row, 9);
  run.firstDiff = r.Int(row, 10);
  run.replay = r.Text(row, 11);
  return run;
}

RankingEntry ReadEntry(const Result& r, int row) {
  RankingEntry e;
  e.id = r.Int(row, 0);
  e.board = static_cast<int32_t>(r.Int(row, 1));
  e.outsideId = r.Text(row, 2);
  e.name = r.Text(row, 3);
  e.value = r.Int(row, 4);
  return e;
}

}  // namespace

// Hands out one idle connection (reconnected when the server dropped it) and puts it back.
class PgStore::Lease {
 public:
  explicit Lease(PgStore& s) : s_(s) {
    std::unique_lock lock(s_.mutex_);
    s_.released_.wait(lock, [&] { return !s_.idle_.empty(); });
    c_ = s_.idle_.back();
    s_.idle_.pop_back();
    lock.unlock();
    if (PQstatus(c_->conn) != CONNECTION_OK) {
      PQreset(c_->conn);
      c_->prepared.clear();
      if (PQstatus(c_->conn) != CONNECTION_OK) {
        Release();
        throw StoreError("lost the connection to PostgreSQL and could not connect again");
      }
    }
  }
  ~Lease() {
    if (c_) Release();
  }
  Connection& operator*() { return *c_; }
  Connection* operator->() { return c_; }

 private:
  void Release() {
    {
      std::lock_guard lock(s_.mutex_);
      s_.idle_.push_back(c_);
    }
    c_ = nullptr;
    s_.released_.notify_one();
  }
  PgStore& s_;
  Connection* c_;
};

PgStore::PgStore(const std::string& uri, int connections) : uri_(uri) {
  for (int i = 0; i < std::max(1, connections); ++i) {
    all_.push_back(Connect(uri_));
    if (i == 0) Migrate(*all_.front());
    idle_.push_back(all_.back().get());
  }
}

PgStore::~PgStore() = default;

Created<AccountRecord> PgStore::CreateAccount(std::string_view account, std::string_view passwordHash) {
  Lease c(*this);
  Result r = c->Run(
      "INSERT INTO accounts(name, password_hash, created_ms) VALUES ($1, $2, $3) "
      "ON CONFLICT (name) DO NOTHING RETURNING id",
      {P(account), P(passwordHash), P(NowMs())});
  if (r.Rows() == 0) return {std::nullopt, Refusal::Duplicate};
  return {AccountRecord{r.Int(0, 0), std::string(passwordHash)}, Refusal::None};
}

std::optional<AccountRecord> PgStore::FindAccount(std::string_view account) {
  Lease c(*this);
  Result r = c->Run("SELECT id, password_hash FROM accounts WHERE name = $1", {P(account)});
  if (r.Rows() == 0) return std::nullopt;
  return AccountRecord{r.Int(0, 0), r.Text(0, 1)};
}

void PgStore::UpdatePasswordHash(int64_t accountId, std::string_view passwordHash) {
  Lease c(*this);
  c->Run("UPDATE accounts SET password_hash = $1 WHERE id = $2", {P(passwordHash), P(accountId)});
}

void PgStore::IssueToken(std::string_view tokenHash, const TokenGrant& grant, int64_t expiresAtMs, int64_t nowMs) {
  Lease c(*this);
  Transaction tx(*c);
  c->Run("DELETE FROM tokens WHERE expires_ms <= $1", {P(nowMs)});
  c->Run("INSERT INTO tokens(hash, account_id, role_id, expires_ms) VALUES ($1, $2, $3, $4)",
         {P(tokenHash), P(grant.accountId), grant.roleId ? P(*grant.roleId) : Param{}, P(expiresAtMs)});
  tx.Commit();
}

std::optional<TokenGrant> PgStore::FindToken(std::string_view tokenHash, int64_t nowMs) {
  Lease c(*this);
  Result r = c->Run("SELECT account_id, role_id FROM tokens WHERE hash = $1 AND expires_ms > $2",
                    {P(tokenHash), P(nowMs)});
  if (r.Rows() == 0) return std::nullopt;
  TokenGrant g;
  g.accountId = r.Int(0, 0);
  if (!r.Null(0, 1)) g.roleId = r.Int(0, 1);
  return g;
}

RegionRecord PgStore::EnsureRegion(const RegionRecord& region) {
  Lease c(*this);
  c->Run(
      "INSERT INTO regions(name, region_no, introduce, create_time, where_open, status, type) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (name) DO NOTHING",
      {P(region.name), P(region.regionNo), P(region.introduce), P(region.createTime), P(region.whereOpen),
       P(region.status), P(region.type)});
  Result r = c->Run(
      "SELECT id, name, region_no, introduce, create_time, where_open, status, type FROM regions WHERE name = $1",
      {P(region.name)});
  if (r.Rows() == 0) throw StoreError("the region just stored is missing");
  return ReadRegion(r, 0);
}

std::vector<RegionWithRoles> PgStore::RegionsWithRoles(int64_t accountId) {
  Lease c(*this);
  Transaction tx(*c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");  // one snapshot for both
  std::vector<RegionWithRoles> out;
  Result regions =
      c->Run("SELECT id, name, region_no, introduce, create_time, where_open, status, type FROM regions ORDER BY id", {});
  for (int i = 0; i < regions.Rows(); ++i) out.push_back({ReadRegion(regions, i), {}});
  Result roles = c->Run(
      "SELECT id, account_id, region_id, nickname, gender, status FROM roles WHERE account_id = $1 ORDER BY id",
      {P(accountId)});
  for (int i = 0; i < roles.Rows(); ++i) {
    RoleRecord role = ReadRole(roles, i);
    for (auto& r : out)
      if (r.region.id == role.regionId) r.roles.push_back(role);
  }
  tx.Commit();
  return out;
}

Created<RoleRecord> PgStore::CreateRole(int64_t accountId, int64_t regionId, int maxRoles) {
  Lease c(*this);
  Transaction tx(*c);
  if (c->Run("SELECT 1 FROM regions WHERE id = $1", {P(regionId)}).Rows() == 0) return {std::nullopt, Refusal::NotFound};
  // The account's row is the lock: a second server's creation waits here until this one is done.
  c->Run("SELECT 1 FROM accounts WHERE id = $1 FOR UPDATE", {P(accountId)});
  Result count = c->Run("SELECT count(*) FROM roles WHERE account_id = $1 AND region_id = $2", {P(accountId), P(regionId)});
  if (count.Int(0, 0) >= maxRoles) return {std::nullopt, Refusal::LimitReached};
  Result made = c->Run("INSERT INTO roles(account_id, region_id, created_ms) VALUES ($1, $2, $3) RETURNING id",
                       {P(accountId), P(regionId), P(NowMs())});
  RoleRecord role;
  role.id = made.Int(0, 0);
  role.accountId = accountId;
  role.regionId = regionId;
  tx.Commit();
  return {role, Refusal::None};
}

std::optional<RoleRecord> PgStore::FindRole(int64_t accountId, int64_t regionId, int64_t roleId) {
  Lease c(*this);
  Result r = c->Run(
      "SELECT id, account_id, region_id, nickname, gender, status FROM roles "
      "WHERE id = $1 AND account_id = $2 AND region_id = $3",
      {P(roleId), P(accountId), P(regionId)});
  if (r.Rows() == 0) return std::nullopt;
  return ReadRole(r, 0);
}

bool PgStore::SetNickname(int64_t roleId, std::string_view nickname, int32_t gender) {
  Lease c(*this);
  return c->Run("UPDATE roles SET nickname = $1, gender = $2 WHERE id = $3", {P(nickname), P(gender), P(roleId)})
             .Changed() > 0;
}

Created<CustomRecord> PgStore::PutCustom(int64_t accountId, int32_t type, std::string_view info, std::string_view name,
                                         int maxRecords) {
  Lease c(*this);
  Transaction tx(*c);
  c->Run("SELECT 1 FROM accounts WHERE id = $1 FOR UPDATE", {P(accountId)});
  const bool exists =
      c->Run("SELECT 1 FROM custom WHERE account_id = $1 AND type = $2", {P(accountId), P(type)}).Rows() > 0;
  if (!exists && c->Run("SELECT count(*) FROM custom WHERE account_id = $1", {P(accountId)}).Int(0, 0) >= maxRecords)
    return {std::nullopt, Refusal::LimitReached};
  Result r = c->Run(
      "INSERT INTO custom(account_id, type, info, name) VALUES ($1, $2, $3, $4) "
      "ON CONFLICT (account_id, type) DO UPDATE SET info = EXCLUDED.info, name = EXCLUDED.name RETURNING id",
      {P(accountId), P(type), P(info), P(name)});
  CustomRecord record{r.Int(0, 0), type, std::string(info), std::string(name)};
  tx.Commit();
  return {record, Refusal::None};
}

std::optional<CustomRecord> PgStore::GetCustom(int64_t accountId, int32_t type) {
  Lease c(*this);
  Result r = c->Run("SELECT id, info, name FROM custom WHERE account_id = $1 AND type = $2", {P(accountId), P(type)});
  if (r.Rows() == 0) return std::nullopt;
  return CustomRecord{r.Int(0, 0), type, r.Text(0, 1), r.Text(0, 2)};
}

void PgStore::PutSystemCustom(int32_t type, std::string_view info, std::string_view name) {
  Lease c(*this);
  c->Run(
      "INSERT INTO system_custom(type, info, name) VALUES ($1, $2, $3) "
      "ON CONFLICT (type) DO UPDATE SET info = EXCLUDED.info, name = EXCLUDED.name",
      {P(type), P(info), P(name)});
}

std::optional<CustomRecord> PgStore::GetSystemCustom(int32_t type) {
  Lease c(*this);
  Result r = c->Run("SELECT info, name FROM system_custom WHERE type = $1", {P(type)});
  if (r.Rows() == 0) return std::nullopt;
  return CustomRecord{type, type, r.Text(0, 0), r.Text(0, 1)};
}

RankingEntry PgStore::SubmitRanking(int32_t board, std::string_view outsideId, std::string_view name, int64_t value,
                                    int64_t nowMs) {
  Lease c(*this);
  // One statement: the row lock of the upsert orders racing submits, and the higher value stays.
  Result r = c->Run(
      "INSERT INTO ranking AS r (board, outside_id, name, value, reached_ms) VALUES ($1, $2, $3, $4, $5) "
      "ON CONFLICT (board, outside_id) DO UPDATE SET name = EXCLUDED.name, "
      "value = GREATEST(r.value, EXCLUDED.value), "
      "reached_ms = CASE WHEN EXCLUDED.value > r.value THEN EXCLUDED.reached_ms ELSE r.reached_ms END "
      "RETURNING id, board, outside_id, name, value",
      {P(board), P(outsideId), P(name), P(value), P(nowMs)});
  if (r.Rows() == 0) throw StoreError("the ranking entry just stored is missing");
  return ReadEntry(r, 0);
}

std::vector<RankingEntry> PgStore::TopRanking(int32_t board, int limit, bool verifiedOnly) {
  Lease c(*this);
  Result r = c->Run(
      "SELECT id, board, outside_id, name, value FROM ranking WHERE board = $1 AND verified >= $3 "
      "ORDER BY value DESC, reached_ms, id LIMIT $2",
      {P(board), P(limit), P(verifiedOnly ? 1 : 0)});
  std::vector<RankingEntry> out;
  out.reserve(static_cast<size_t>(r.Rows()));
  for (int i = 0; i < r.Rows(); ++i) out.push_back(ReadEntry(r, i));
  return out;
}

bool PgStore::Ready() {
  Lease c(*this);
  return c->Run("SELECT 1", {}).Rows() == 1;
}

}  // namespace qserver

namespace qserver {
namespace {

// Claims kept per entry: enough for every score a player may publish between two runs.
constexpr int64_t kClaimsPerEntry = 32;

// The ranking's rule in one statement, shared by both ways an entry is raised.
// An entry kept from before runs were verified is replaced, never raised on.
constexpr const char* kRaiseRanking =
    "INSERT INTO ranking AS r (board, outside_id, name, value, reached_ms, verified) VALUES ($1, $2, $3, $4, $5, 1) "
    "ON CONFLICT (board, outside_id) DO UPDATE SET name = EXCLUDED.name, "
    "value = CASE WHEN r.verified = 0 THEN EXCLUDED.value ELSE GREATEST(r.value, EXCLUDED.value) END, "
    "reached_ms = CASE WHEN r.verified = 0 OR EXCLUDED.value > r.value THEN EXCLUDED.reached_ms "
    "ELSE r.reached_ms END, verified = 1";

std::optional<std::string> KeyOf(PgStore::Connection& c, std::string_view outsideId) {
  Result r = c.Run("SELECT key_hash FROM entry_keys WHERE outside_id = $1", {P(outsideId)});
  if (r.Rows() == 0) return std::nullopt;
  return r.Text(0, 0);
}

}  // namespace

Created<RunRecord> PgStore::AddRun(const RunClaim& run, int64_t nowMs) {
  Lease c(*this);
  Transaction tx(*c);
  if (auto key = KeyOf(*c, run.outsideId); key && *key != run.keyHash) return {std::nullopt, Refusal::Forbidden};
  Result r = c->Run(
      "INSERT INTO runs(board, outside_id, name, day, mode, claimed, key_hash, state, replay_sha, replay, created_ms) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, 'pending', $8, $9, $10) ON CONFLICT (replay_sha) DO NOTHING RETURNING id",
      {P(run.board), P(run.outsideId), P(run.name), P(run.day), P(run.mode), P(run.claimed), P(run.keyHash),
       P(run.replaySha), P(run.replay), P(nowMs)});
  if (r.Rows() == 0) return {std::nullopt, Refusal::Duplicate};
  RunRecord out;
  static_cast<RunClaim&>(out) = run;
  out.id = r.Int(0, 0);
  out.state = "pending";
  tx.Commit();
  return {out, Refusal::None};
}

std::vector<RunRecord> PgStore::PendingRuns() {
  Lease c(*this);
  static const std::string sql = std::string(kRunColumns) + "WHERE state = 'pending' ORDER BY id";
  Result r = c->Run(sql.c_str(), {});
  std::vector<RunRecord> out;
  for (int i = 0; i < r.Rows(); ++i) out.push_back(ReadRun(r, i));
  return out;
}

std::optional<RunRecord> PgStore::DecideRun(const RunVerdict& v, bool claimNeeded, int64_t nowMs) {
  Lease c(*this);
  Transaction tx(*c);
  Result found = c->Run(
      "SELECT id, board, outside_id, name, day, mode, claimed, key_hash, state, reason, first_diff, '' FROM runs "
      "WHERE id = $1 FOR UPDATE",
      {P(v.runId)});
  if (found.Rows() == 0) return std::nullopt;
  RunRecord run = ReadRun(found, 0);
  if (run.state != "pending") return std::nullopt;
  run.state = v.verified ? "verified" : "refused";
  run.reason = v.reason;
  run.firstDiff = v.firstDiff;
  if (v.verified) {
    // The first verified run binds the id; a second server binding it at once loses the insert.
    c->Run("INSERT INTO entry_keys(outside_id, key_hash, bound_ms) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
           {P(run.outsideId), P(run.keyHash), P(nowMs)});
    if (KeyOf(*c, run.outsideId) != run.keyHash) {
      run.state = "refused";
      run.reason = "这个成绩来自另一台设备";
    }
  }
  c->Run("UPDATE runs SET state = $1, reason = $2, first_diff = $3, decided_ms = $4, replay = NULL WHERE id = $5",
         {P(run.state), P(run.reason), P(run.firstDiff), P(nowMs), P(run.id)});
  if (run.state == "verified" && !run.day.empty()) {
    c->Run(
        "INSERT INTO daily AS d (day, mode, outside_id, name, value, reached_ms) VALUES ($1, $2, $3, $4, $5, $6) "
        "ON CONFLICT (day, mode, outside_id) DO UPDATE SET name = EXCLUDED.name, "
        "value = GREATEST(d.value, EXCLUDED.value), "
        "reached_ms = CASE WHEN EXCLUDED.value > d.value THEN EXCLUDED.reached_ms ELSE d.reached_ms END",
        {P(run.day), P(run.mode), P(run.outsideId), P(run.name), P(run.claimed), P(nowMs)});
  } else if (run.state == "verified") {
    const bool claimed =
        !claimNeeded || c->Run("SELECT 1 FROM claims WHERE board = $1 AND outside_id = $2 AND value = $3",
                               {P(run.board), P(run.outsideId), P(run.claimed)})
                                .Rows() > 0;
    if (claimed) c->Run(kRaiseRanking, {P(run.board), P(run.outsideId), P(run.name), P(run.claimed), P(nowMs)});
  }
  tx.Commit();
  return run;
}

RankingEntry PgStore::SubmitClaim(int32_t board, std::string_view outsideId, std::string_view name, int64_t value,
                                  int64_t nowMs) {
  Lease c(*this);
  Transaction tx(*c);
  c->Run(
      "INSERT INTO claims(board, outside_id, value, name, created_ms) VALUES ($1, $2, $3, $4, $5) "
      "ON CONFLICT (board, outside_id, value) DO UPDATE SET name = EXCLUDED.name, created_ms = EXCLUDED.created_ms",
      {P(board), P(outsideId), P(value), P(name), P(nowMs)});
  c->Run(
      "DELETE FROM claims WHERE board = $1 AND outside_id = $2 AND value NOT IN "
      "(SELECT value FROM claims WHERE board = $1 AND outside_id = $2 ORDER BY created_ms DESC LIMIT $3)",
      {P(board), P(outsideId), P(kClaimsPerEntry)});
  // The name that ranks is the one the run came with: a claim alone renames nothing.
  Result run = c->Run(
      "SELECT name FROM runs WHERE board = $1 AND outside_id = $2 AND day = '' AND claimed = $3 "
      "AND state = 'verified' ORDER BY id DESC LIMIT 1",
      {P(board), P(outsideId), P(value)});
  const char* kEntry =
      "SELECT id, board, outside_id, name, value FROM ranking WHERE board = $1 AND outside_id = $2 AND verified = 1";
  if (run.Rows() > 0) {
    Result current = c->Run(kEntry, {P(board), P(outsideId)});
    if (current.Rows() == 0 || current.Int(0, 4) < value)
      c->Run(kRaiseRanking, {P(board), P(outsideId), P(run.Text(0, 0)), P(value), P(nowMs)});
  }
  Result entry = c->Run(kEntry, {P(board), P(outsideId)});
  tx.Commit();
  if (entry.Rows() > 0) return ReadEntry(entry, 0);
  return RankingEntry{0, board, std::string(outsideId), std::string(name), value};
}

std::optional<std::string> PgStore::BoundKey(std::string_view outsideId) {
  Lease c(*this);
  return KeyOf(*c, outsideId);
}

std::optional<RunRecord> PgStore::NewestRun(std::string_view outsideId, std::string_view day, int32_t board,
                                            int32_t mode) {
  Lease c(*this);
  Result r = c->Run(
      "SELECT id, board, outside_id, name, day, mode, claimed, key_hash, state, reason, first_diff, '' FROM runs "
      "WHERE outside_id = $1 AND day = $2 AND ($3::integer < 0 OR board = $3) AND ($4::integer < 0 OR mode = $4) "
      "ORDER BY id DESC LIMIT 1",
      {P(outsideId), P(day), P(board), P(mode)});
  if (r.Rows() == 0) return std::nullopt;
  return ReadRun(r, 0);
}

Refusal PgStore::RenameEntry(std::string_view outsideId, std::string_view keyHash, std::string_view name) {
  Lease c(*this);
  Transaction tx(*c);
  const auto key = KeyOf(*c, outsideId);
  if (!key) return Refusal::NotFound;
  if (*key != keyHash) return Refusal::Forbidden;
  c->Run("UPDATE ranking SET name = $1 WHERE outside_id = $2", {P(name), P(outsideId)});
  c->Run("UPDATE daily SET name = $1 WHERE outside_id = $2", {P(name), P(outsideId)});
  tx.Commit();
  return Refusal::None;
}

std::optional<Standing> PgStore::RankingStanding(int32_t board, std::string_view outsideId) {
  Lease c(*this);
  Result r = c->Run(
      "SELECT r.value, (SELECT count(*) FROM ranking o WHERE o.board = r.board AND o.verified >= r.verified AND "
          "(o.value > r.value OR "
      "(o.value = r.value AND (o.reached_ms < r.reached_ms OR (o.reached_ms = r.reached_ms AND o.id < r.id))))) "
      "FROM ranking r WHERE r.board = $1 AND r.outside_id = $2",
      {P(board), P(outsideId)});
  if (r.Rows() == 0) return std::nullopt;
  return Standing{r.Int(0, 1) + 1, r.Int(0, 0)};
}

std::optional<Standing> PgStore::DailyStanding(std::string_view day, int32_t mode, std::string_view outsideId) {
  Lease c(*this);
  Result r = c->Run(
      "SELECT d.value, (SELECT count(*) FROM daily o WHERE o.day = d.day AND o.mode = d.mode AND "
      "(o.value > d.value OR (o.value = d.value AND (o.reached_ms < d.reached_ms OR "
      "(o.reached_ms = d.reached_ms AND o.outside_id < d.outside_id))))) "
      "FROM daily d WHERE d.day = $1 AND d.mode = $2 AND d.outside_id = $3",
      {P(day), P(mode), P(outsideId)});
  if (r.Rows() == 0) return std::nullopt;
  return Standing{r.Int(0, 1) + 1, r.Int(0, 0)};
}

std::vector<RankingEntry> PgStore::DailyTop(std::string_view day, int32_t mode, int limit) {
  Lease c(*this);
  Result r = c->Run(
      "SELECT 0, mode, outside_id, name, value FROM daily WHERE day = $1 AND mode = $2 "
      "ORDER BY value DESC, reached_ms, outside_id LIMIT $3",
      {P(day), P(mode), P(limit)});
  std::vector<RankingEntry> out;
  for (int i = 0; i < r.Rows(); ++i) out.push_back(ReadEntry(r, i));
  return out;
}

}  // namespace qserver
