/*
 * Stores accounts, login tokens, roles, custom records, rankings and submitted runs in one SQLite
 * file. Lookups borrow a connection from a fixed pool and run on the calling thread, while changes
 * are queued to one writer thread that commits many of them together and wakes each caller only
 * after the commit. Because that thread runs one change at a time, a check and the insert that
 * depends on it cannot interleave with another change. A run is added as pending, decided once,
 * and then raises either a day's board or the lasting ranking. Refusals the caller can act on come
 * back as values, and other database errors are thrown as StoreError.
 */
#include "SqliteStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace qserver {
namespace {

// Wall-clock milliseconds, used for the created_ms of accounts and roles. The methods whose result
// depends on the time take nowMs from their caller instead.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Schema versions, applied in order inside one transaction each; PRAGMA user_version says how
// far a file has come.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_ms INTEGER NOT NULL
);
CREATE TABLE regions (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  region_no TEXT NOT NULL,
  introduce TEXT NOT NULL,
  create_time TEXT NOT NULL,
  where_open TEXT NOT NULL,
  status INTEGER NOT NULL,
  type INTEGER NOT NULL
);
CREATE TABLE roles (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  region_id INTEGER NOT NULL REFERENCES regions(id),
  nickname TEXT NOT NULL DEFAULT '',
  gender INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 1,
  created_ms INTEGER NOT NULL
);
CREATE INDEX roles_by_account ON roles(account_id, region_id);
CREATE TABLE tokens (
  hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  role_id INTEGER REFERENCES roles(id),
  expires_ms INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX tokens_by_expiry ON tokens(expires_ms);
CREATE TABLE custom (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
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
  id INTEGER PRIMARY KEY,
  board INTEGER NOT NULL,
  outside_id TEXT NOT NULL,
  name TEXT NOT NULL,
  value INTEGER NOT NULL,
  reached_ms INTEGER NOT NULL,
  UNIQUE (board, outside_id)
);
CREATE INDEX ranking_order ON ranking(board, value DESC, reached_ms, id);
)sql",
    // Verified runs: every submitted run with its state, the install key each player id is bound
    // to, the scores claimed on the leaderboard's own path, and the day's boards.
    R"sql(
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  board INTEGER NOT NULL,
  outside_id TEXT NOT NULL,
  name TEXT NOT NULL,
  day TEXT NOT NULL,
  mode INTEGER NOT NULL,
  claimed INTEGER NOT NULL,
  key_hash TEXT NOT NULL,
  state TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  first_diff INTEGER NOT NULL DEFAULT -1,
  replay_sha TEXT NOT NULL UNIQUE,
  replay TEXT,
  created_ms INTEGER NOT NULL,
  decided_ms INTEGER
);
CREATE INDEX runs_by_entry ON runs(outside_id, day, id);
CREATE INDEX runs_pending ON runs(state, id);
CREATE TABLE entry_keys (
  outside_id TEXT PRIMARY KEY,
  key_hash TEXT NOT NULL,
  bound_ms INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE claims (
  board INTEGER NOT NULL,
  outside_id TEXT NOT NULL,
  value INTEGER NOT NULL,
  name TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  PRIMARY KEY (board, outside_id, value)
) WITHOUT ROWID;
CREATE TABLE daily (
  day TEXT NOT NULL,
  mode INTEGER NOT NULL,
  outside_id TEXT NOT NULL,
  name TEXT NOT NULL,
  value INTEGER NOT NULL,
  reached_ms INTEGER NOT NULL,
  PRIMARY KEY (day, mode, outside_id)
);
CREATE INDEX daily_order ON daily(day, mode, value DESC, reached_ms);
ALTER TABLE ranking ADD COLUMN verified INTEGER NOT NULL DEFAULT 0;
)sql",
};

// sqlite3_errmsg describes the latest call on the handle, so this has to run before anything else
// uses the connection. A null handle is what sqlite3_open_v2 leaves when it could not allocate
// one.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw StoreError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Claims kept per entry: enough for every score a player may publish between two runs.
constexpr int64_t kClaimsPerEntry = 32;

}  // namespace

// One open database handle and its prepared statements, used by one request at a time.
struct SqliteStore::Connection {
  // Can be set even when opening failed, since SQLite usually hands back a handle that carries the
  // error. It still has to be closed.
  sqlite3* db = nullptr;
  // The pointer is compared, not the text. SQL passed to Prepare must therefore stay at its
  // address unchanged for the life of the connection: a temporary string's address could be reused
  // for other SQL, which would then get the wrong statement.
  std::unordered_map<const char*, sqlite3_stmt*> statements;  // keyed by the literal's address

  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // statements.
  ~Connection() {
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    if (db) sqlite3_close(db);
  }

  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      // The message is allocated by SQLite and is copied before it is freed. It can be null, and
      // then the handle's own error text is used.
      const std::string why = message ? message : sqlite3_errmsg(db);
      sqlite3_free(message);
      throw StoreError(std::string("statement failed: ") + why);
    }
  }

  // Hands the same statement to every caller with the same literal, so two Query objects for one
  // literal must not be alive at once on a connection: they would share bindings and position.
  sqlite3_stmt* Prepare(const char* sql) {
    auto it = statements.find(sql);
    if (it != statements.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
      Fail(db, "prepare");
    statements.emplace(sql, stmt);
    return stmt;
  }
};

namespace {

// A prepared statement in use: values are bound by position, and it is reset when it goes, so
// the cached statement is ready for the next caller.
class Query {
 public:
  // Relies on the previous user having reset the statement, because SQLite refuses to bind to one
  // that is still being stepped.
  Query(SqliteStore::Connection& c, const char* sql) : db_(c.db), stmt_(c.Prepare(sql)) {}
  ~Query() {
    // The result is ignored because sqlite3_reset only repeats the error of the last step, which
    // Step already handled. Resetting also ends the read that an unfinished SELECT would keep
    // open.
    sqlite3_reset(stmt_);
    // A reset keeps the bound values, so they are cleared separately. Otherwise the cached
    // statement would hold on to its copies of the last caller's text.
    sqlite3_clear_bindings(stmt_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // SQLite numbers parameters from 1, hence the increment before use. Calls must follow the order
  // of the question marks in the SQL.
  Query& Bind(int64_t v) {
    Check(sqlite3_bind_int64(stmt_, ++bound_, v));
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the view only has to be valid during
  // this call.
  Query& Bind(std::string_view v) {
    Check(sqlite3_bind_text64(stmt_, ++bound_, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
  }
  Query& BindNull() {
    Check(sqlite3_bind_null(stmt_, ++bound_));
    return *this;
  }

  /// True while there is a row to read.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Kept for Constraint(). A constraint failure looks like "no row" to the caller, so an INSERT
    // that may hit one must ask Constraint() afterwards or go through Run().
    lastError_ = rc;
    if (rc == SQLITE_CONSTRAINT) return false;  // the caller asks Constraint()
    Fail(db_, "step");
  }
  /// The last Step() stopped on a UNIQUE or other constraint.
  bool Constraint() const { return lastError_ == SQLITE_CONSTRAINT; }
  /// Lets go of the row being read (before a commit).
  void Reset() { sqlite3_reset(stmt_); }
  // For statements that return no rows and whose constraints are not expected to fail. A violation
  // becomes a StoreError here instead of a refusal.
  void Run() {
    Step();
    if (Constraint()) Fail(db_, "constraint");
  }

  // Columns count from 0, unlike parameters. A NULL reads as 0, so a column that may be NULL needs
  // IsNull first.
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  // Copies the text, since SQLite's pointer is only good until the next step or reset. NULL
  // becomes an empty string, which is how the replay of a decided run reads. The text is fetched
  // before its size so that the size is that of the UTF-8 form.
  std::string Text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) Fail(db_, "bind");
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int bound_ = 0;
  int lastError_ = SQLITE_OK;
};

// A transaction that rolls back unless committed. Writers take the write lock at once, so two
// checks-then-inserts never interleave.
class Transaction {
 public:
  // If BEGIN fails the constructor throws and the destructor does not run, so no ROLLBACK is sent
  // for a transaction that never started. A plain BEGIN takes its snapshot at the first read, not
  // here.
  Transaction(SqliteStore::Connection& c, bool write) : c_(c) { c_.Exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  ~Transaction() {
    // Calls SQLite directly instead of Exec, which would throw out of a destructor.
    if (!done_) sqlite3_exec(c_.db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    c_.Exec("COMMIT");
    // Set only after COMMIT succeeded, so a failed commit is still rolled back by the destructor.
    done_ = true;
  }

 private:
  SqliteStore::Connection& c_;
  bool done_ = false;
};

// Opens a connection and applies the settings it needs. WAL mode stays with the file, but
// synchronous, foreign_keys, the mapping size (256 MiB) and the busy timeout belong to the
// connection, so each connection has to be made here. The unique_ptr closes the handle if any step
// throws.
std::unique_ptr<SqliteStore::Connection> Open(const std::filesystem::path& file) {
  // Memory statistics put one process-wide mutex around every allocation of every connection;
  // we never read them. Only takes effect before SQLite's first use (else it is refused, harmlessly).
  static const bool statisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)statisticsOff;
  auto c = std::make_unique<SqliteStore::Connection>();
  // NOMUTEX turns off SQLite's lock around the connection. That is allowed because a connection is
  // used by one thread at a time: the holder of its Lease, or the writer thread.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &c->db, flags, nullptr) != SQLITE_OK)
    Fail(c->db, "cannot open " + file.string());
  // With extended codes off, a broken UNIQUE rule arrives as plain SQLITE_CONSTRAINT, the value
  // Query::Step compares with.
  sqlite3_extended_result_codes(c->db, 0);
  // A statement that finds the database locked retries for up to 10 seconds before it fails as
  // busy.
  sqlite3_busy_timeout(c->db, 10000);
  // WAL: readers do not block the writer. FULL: the WAL is synced at every commit, so an
  // answered write survives a power cut too (NORMAL would only survive a crash of the process).
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(c->db, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr) != SQLITE_OK)
    Fail(c->db, "journal mode");
  std::string mode;
  if (sqlite3_step(stmt) == SQLITE_ROW) mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  if (mode != "wal") throw StoreError("the database does not accept WAL mode (" + mode + ")");
  // Readers map the file instead of copying each page they read.
  c->Exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; PRAGMA mmap_size=268435456;");
  return c;
}

// Brings the file to the newest schema. user_version is the number of entries of kMigrations
// already applied: a new file is at 0 and runs both, a file at 1 runs only the second. New schema
// steps must be appended, since an edited or reordered entry would not reach files that are past
// it.
void Migrate(SqliteStore::Connection& c) {
  Transaction tx(c, true);
  int version = 0;
  {
    // The version is read after the write lock is taken, so a second process starting at the same
    // time waits and then sees the finished schema. The inner scope resets this statement before
    // the schema changes.
    Query q(c, "PRAGMA user_version");
    if (q.Step()) version = static_cast<int>(q.Int(0));
  }
  const int latest = static_cast<int>(std::size(kMigrations));
  if (version > latest)
    throw StoreError("the database was made by a newer server (schema " + std::to_string(version) + ")");
  for (int v = version; v < latest; ++v) c.Exec(kMigrations[v]);
  c.Exec(("PRAGMA user_version=" + std::to_string(latest)).c_str());
  tx.Commit();
}

// The columns from `first` on must be id, account_id, region_id, nickname, gender, status, in that
// order.
RoleRecord ReadRole(const Query& q, int first) {
  RoleRecord r;
  r.id = q.Int(first);
  r.accountId = q.Int(first + 1);
  r.regionId = q.Int(first + 2);
  r.nickname = q.Text(first + 3);
  r.gender = static_cast<int32_t>(q.Int(first + 4));
  r.status = static_cast<int32_t>(q.Int(first + 5));
  return r;
}

// The column order is the one ReadRun expects, and the trailing space lets a WHERE clause be
// appended. DecideRun and NewestRun spell out the same list with '' as the last column, which
// avoids loading the replay text.
constexpr const char* kRunColumns =
    "SELECT id, board, outside_id, name, day, mode, claimed, key_hash, state, reason, first_diff, replay FROM runs ";

// Reads by position, so any change here has to be made in kRunColumns and in the two written-out
// column lists as well.
RunRecord ReadRun(const Query& q) {
  RunRecord r;
  r.id = q.Int(0);
  r.board = static_cast<int32_t>(q.Int(1));
  r.outsideId = q.Text(2);
  r.name = q.Text(3);
  r.day = q.Text(4);
  r.mode = static_cast<int32_t>(q.Int(5));
  r.claimed = q.Int(6);
  r.keyHash = q.Text(7);
  r.state = q.Text(8);
  r.reason = q.Text(9);
  r.firstDiff = q.Int(10);
  r.replay = q.Text(11);
  return r;
}

// Expects id, board, outside_id, name, value. DailyTop uses it too, with 0 in the place of the id
// and the mode in the place of the board.
RankingEntry ReadEntry(const Query& q) {
  RankingEntry e;
  e.id = q.Int(0);
  e.board = static_cast<int32_t>(q.Int(1));
  e.outsideId = q.Text(2);
  e.name = q.Text(3);
  e.value = q.Int(4);
  return e;
}

}  // namespace

// Hands out one idle connection and puts it back when it goes.
class SqliteStore::Lease {
 public:
  // Waits without a time limit until a connection is idle. A thread that already holds a Lease
  // must not take a second one: with a pool of one it would wait for itself forever.
  explicit Lease(SqliteStore& s) : s_(s) {
    std::unique_lock lock(s_.mutex_);
    s_.released_.wait(lock, [&] { return !s_.idle_.empty(); });
    c_ = s_.idle_.back();
    s_.idle_.pop_back();
  }
  // Declare the Lease before any Query or Transaction that uses it. They are then destroyed first,
  // so the statement is reset and the transaction ended before another thread can receive the
  // connection.
  ~Lease() {
    {
      std::lock_guard lock(s_.mutex_);
      s_.idle_.push_back(c_);
    }
    // Notifies after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    s_.released_.notify_one();
  }
  Connection& operator*() { return *c_; }

 private:
  SqliteStore& s_;
  // Borrowed: all_ owns the connection and keeps it whether or not it is idle.
  Connection* c_;
};

// Prepares the folder and file modes, then opens the pool, and starts the writer last. A failure
// at any step before that throws without a running thread to stop.
SqliteStore::SqliteStore(const std::filesystem::path& file, int connections) {
  std::error_code ec;
  // A bare file name has no parent path and needs no folder. Only a folder made here gets
  // owner-only permissions; one that already exists keeps its mode.
  if (file.has_parent_path() && !std::filesystem::exists(file.parent_path(), ec)) {
    std::filesystem::create_directories(file.parent_path(), ec);
    if (!ec) std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all, ec);
  }
  if (ec) throw StoreError("cannot make the folder " + file.parent_path().string() + ": " + ec.message());
  // Accounts and tokens are in there: only the server's user may read the file. SQLite gives its
  // WAL and shared-memory files the database file's mode.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The mode given to open counts only when the file is created, so the fchmod brings an existing
  // file to 0600 too. The descriptor must be closed before SQLite opens the file: closing any
  // descriptor of a file drops the process's POSIX locks on it.
  if (fd < 0) throw StoreError("cannot open " + file.string() + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  ::close(fd);
  // Covers files left behind by a server that did not stop cleanly. The result is ignored because
  // normally neither file exists yet.
  for (const char* suffix : {"-wal", "-shm"}) ::chmod((file.string() + suffix).c_str(), 0600);
  // A count of zero or less still gives one connection, since lookups would otherwise wait
  // forever.
  for (int i = 0; i < std::max(1, connections); ++i) {
    all_.push_back(Open(file));
    // Runs on the first connection before the others are opened, so no lookup can meet an old
    // schema.
    if (i == 0) Migrate(*all_.front());
    idle_.push_back(all_.back().get());
  }
  // This connection is never put into idle_, so lookups cannot lease it, and long reads cannot
  // keep the writer from getting one.
  writer_ = Open(file);
  // Started last because WriterLoop uses writer_ at once, and because an exception thrown after
  // this point would destroy a running thread object, which ends the process.
  writerThread_ = std::thread([this] { WriterLoop(); });
}

// Lets the writer finish what is queued and joins it before the connections are destroyed. The
// flag is set under the mutex so the writer cannot miss it between checking its condition and
// going to sleep.
SqliteStore::~SqliteStore() {
  {
    std::lock_guard lock(writeMutex_);
    stopWriter_ = true;
  }
  writeWake_.notify_one();
  writerThread_.join();
}

// Group commit: the writes that queued up during one transaction share the next one, and so share
// one disk sync. Each job runs in its own savepoint, so a job that throws is undone without losing
// its neighbours, and no promise is fulfilled before the commit.
void SqliteStore::WriterLoop() {
  constexpr size_t kMaxBatch = 512;
  Connection& c = *writer_;
  std::vector<Job*> batch;
  while (true) {
    {
      std::unique_lock lock(writeMutex_);
      writeWake_.wait(lock, [&] { return stopWriter_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to write
      // The lock is held only while job pointers are taken, so callers can queue more during the
      // transaction. With 600 jobs waiting, one round takes 512 and the next the remaining 88.
      const size_t n = std::min(queue_.size(), kMaxBatch);
      batch.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // One slot per job, in batch order; a null entry means the job has not failed.
    std::vector<std::exception_ptr> errors(batch.size());
    try {
      c.Exec("BEGIN IMMEDIATE");
      for (size_t i = 0; i < batch.size(); ++i) {
        c.Exec("SAVEPOINT job");
        try {
          // A job that returns a Refusal counts as done and whatever it wrote is committed. Jobs
          // must therefore refuse before they write, or throw to have their changes undone.
          batch[i]->run(c);
          c.Exec("RELEASE job");
        } catch (...) {
          errors[i] = std::current_exception();
          // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE has to follow.
          // If the error already ended the whole transaction, this statement fails as well, and
          // its StoreError takes the outer catch and fails the batch.
          c.Exec("ROLLBACK TO job");
          c.Exec("RELEASE job");
        }
      }
      c.Exec("COMMIT");
    } catch (const StoreError& e) {
      // The batch as a whole failed (begin or commit): none of it was kept.
      sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
      // Jobs that failed by themselves keep their own error; those that had succeeded learn that
      // their work was not kept.
      for (auto& error : errors)
        if (!error) error = std::make_exception_ptr(StoreError(std::string("commit failed: ") + e.what()));
    }
    // The Job lives on its caller's stack, and the caller may return as soon as its promise is
    // set, so batch[i] must not be touched after that.
    for (size_t i = 0; i < batch.size(); ++i) {
      if (errors[i]) {
        batch[i]->done.set_exception(errors[i]);
      } else {
        batch[i]->done.set_value();
      }
    }
  }
}

// Runs f once on the writer thread and blocks until its batch is committed, then returns f's
// result or rethrows its exception. f may capture the caller's locals by reference because the
// caller waits. Calling Write from inside f would hang, since the writer thread would be waiting
// for itself.
template <class F>
auto SqliteStore::Write(F&& f) {
  using Result = decltype(f(std::declval<Connection&>()));
  constexpr bool kVoid = std::is_void_v<Result>;
  // An optional lets Result be a type without a default constructor. It cannot hold void, so bool
  // takes its place there.
  std::optional<std::conditional_t<kVoid, bool, Result>> result;
  Job job;
  job.run = [&](Connection& c) {
    if constexpr (kVoid) {
      f(c);
      result.emplace(true);
    } else {
      result.emplace(f(c));
    }
  };
  auto done = job.done.get_future();
  {
    std::lock_guard lock(writeMutex_);
    queue_.push_back(&job);
  }
  writeWake_.notify_one();
  // Must come before any return: the queue holds a pointer to the local job. After a failed commit
  // the result may be filled, but this line throws, so it never reaches the caller.
  done.get();  // rethrows the write's StoreError
  if constexpr (!kVoid) return std::move(*result);
}

// Leaves the check for a taken name to the UNIQUE constraint, so no separate lookup is needed.
Created<AccountRecord> SqliteStore::CreateAccount(std::string_view account, std::string_view passwordHash) {
  return Write([&](Connection& conn) -> Created<AccountRecord> {
    Connection* c = &conn;
    Query q(*c, "INSERT INTO accounts(name, password_hash, created_ms) VALUES (?, ?, ?)");
    q.Bind(account).Bind(passwordHash).Bind(NowMs());
    q.Step();
    if (q.Constraint()) return {std::nullopt, Refusal::Duplicate};
    // An INTEGER PRIMARY KEY is the rowid, so the last rowid on this connection is the account's
    // id. No other insert can slip in between, as only the writer thread uses the connection.
    AccountRecord a{sqlite3_last_insert_rowid((*c).db), std::string(passwordHash)};
    return {a, Refusal::None};
  });
}

// Names are compared byte for byte, so they are case-sensitive. The hash is returned for the
// caller to check; no password is looked at here.
std::optional<AccountRecord> SqliteStore::FindAccount(std::string_view account) {
  Lease c(*this);
  Query q(*c, "SELECT id, password_hash FROM accounts WHERE name = ?");
  q.Bind(account);
  if (!q.Step()) return std::nullopt;
  return AccountRecord{q.Int(0), q.Text(1)};
}

// An unknown account id updates no row and is not reported.
void SqliteStore::UpdatePasswordHash(int64_t accountId, std::string_view passwordHash) {
  return Write([&](Connection& conn) -> void {
    Connection* c = &conn;
    Query(*c, "UPDATE accounts SET password_hash = ? WHERE id = ?").Bind(passwordHash).Bind(accountId).Run();
  });
}

void SqliteStore::IssueToken(std::string_view tokenHash, const TokenGrant& grant, int64_t expiresAtMs,
                             int64_t nowMs) {
  return Write([&](Connection& conn) -> void {
    Connection* c = &conn;
    // Each issue clears out expired tokens, helped by the index on expires_ms. The <= here and the
    // > in FindToken agree on the boundary: a token expiring at 1000 works at 999 and is gone at
    // 1000.
    Query(*c, "DELETE FROM tokens WHERE expires_ms <= ?").Bind(nowMs).Run();
    Query q(*c, "INSERT INTO tokens(hash, account_id, role_id, expires_ms) VALUES (?, ?, ?, ?)");
    q.Bind(tokenHash).Bind(grant.accountId);
    // A grant without a role is stored as NULL, which also passes the foreign key on roles; 0
    // would not mean "no role" there.
    if (grant.roleId) {
      q.Bind(*grant.roleId);
    } else {
      q.BindNull();
    }
    q.Bind(expiresAtMs).Run();
  });
}

// Tests the expiry itself, because expired rows stay in the table until the next token is issued.
// An unknown token and an expired one give the same empty result.
std::optional<TokenGrant> SqliteStore::FindToken(std::string_view tokenHash, int64_t nowMs) {
  Lease c(*this);
  Query q(*c, "SELECT account_id, role_id FROM tokens WHERE hash = ? AND expires_ms > ?");
  q.Bind(tokenHash).Bind(nowMs);
  if (!q.Step()) return std::nullopt;
  TokenGrant g;
  g.accountId = q.Int(0);
  if (!q.IsNull(1)) g.roleId = q.Int(1);
  return g;
}

// Inserts the region if its name is new. An existing one keeps its stored fields, even where
// `region` differs, and the stored row is what comes back.
RegionRecord SqliteStore::EnsureRegion(const RegionRecord& region) {
  return Write([&](Connection& conn) -> RegionRecord {
    Connection* c = &conn;
    Query(*c,
          "INSERT INTO regions(name, region_no, introduce, create_time, where_open, status, type) "
          "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(name) DO NOTHING")
        .Bind(region.name)
        .Bind(region.regionNo)
        .Bind(region.introduce)
        .Bind(region.createTime)
        .Bind(region.whereOpen)
        .Bind(region.status)
        .Bind(region.type)
        .Run();
    // Looks the row up by name because an insert that hit DO NOTHING does not update the last
    // rowid.
    Query q(*c,
            "SELECT id, name, region_no, introduce, create_time, where_open, status, type FROM regions "
            "WHERE name = ?");
    q.Bind(region.name);
    if (!q.Step()) throw StoreError("the region just stored is missing");
    RegionRecord r{q.Int(0), q.Text(1), q.Text(2), q.Text(3), q.Text(4), q.Text(5),
                   static_cast<int32_t>(q.Int(6)), static_cast<int32_t>(q.Int(7))};
    q.Reset();
    return r;
  });
}

// Returns every region, those without a role of this account included, with regions and roles each
// in id order.
std::vector<RegionWithRoles> SqliteStore::RegionsWithRoles(int64_t accountId) {
  Lease c(*this);
  Transaction tx(*c, false);  // one snapshot for both queries
  std::vector<RegionWithRoles> out;
  {
    Query q(*c,
            "SELECT id, name, region_no, introduce, create_time, where_open, status, type FROM regions ORDER BY id");
    while (q.Step())
      out.push_back({RegionRecord{q.Int(0), q.Text(1), q.Text(2), q.Text(3), q.Text(4), q.Text(5),
                                  static_cast<int32_t>(q.Int(6)), static_cast<int32_t>(q.Int(7))},
                     {}});
  }
  Query q(*c,
          "SELECT id, account_id, region_id, nickname, gender, status FROM roles WHERE account_id = ? "
          "ORDER BY id");
  q.Bind(accountId);
  while (q.Step()) {
    RoleRecord role = ReadRole(q, 0);
    // A role whose region is not in the list would be dropped silently. The shared snapshot and
    // the foreign key on region_id rule that out.
    for (auto& r : out)
      if (r.region.id == role.regionId) r.roles.push_back(role);
  }
  tx.Commit();
  return out;
}

// The count and the insert run in one writer job, so two requests at the same moment cannot both
// take the last free place.
Created<RoleRecord> SqliteStore::CreateRole(int64_t accountId, int64_t regionId, int maxRoles) {
  return Write([&](Connection& conn) -> Created<RoleRecord> {
    Connection* c = &conn;
    {
      Query q(*c, "SELECT 1 FROM regions WHERE id = ?");
      // Checked first so that an unknown region becomes NotFound instead of a foreign key error.
      if (!q.Bind(regionId).Step()) return {std::nullopt, Refusal::NotFound};
    }
    {
      Query q(*c, "SELECT count(*) FROM roles WHERE account_id = ? AND region_id = ?");
      q.Bind(accountId).Bind(regionId).Step();
      // With maxRoles 3, counts of 0 to 2 go through and a count of 3 is refused. count(*) always
      // gives a row, so the result of Step needs no check.
      if (q.Int(0) >= maxRoles) return {std::nullopt, Refusal::LimitReached};
    }
    Query(*c, "INSERT INTO roles(account_id, region_id, created_ms) VALUES (?, ?, ?)")
        .Bind(accountId)
        .Bind(regionId)
        .Bind(NowMs())
        .Run();
    // Nickname, gender and status are not read back: the caller gets RoleRecord's initial values
    // while the row has the column defaults '', 0 and 1, so the two have to stay in step.
    RoleRecord role;
    role.id = sqlite3_last_insert_rowid((*c).db);
    role.accountId = accountId;
    role.regionId = regionId;
    return {role, Refusal::None};
  });
}

// All three ids must match, so a role of another account or region looks the same as one that does
// not exist.
std::optional<RoleRecord> SqliteStore::FindRole(int64_t accountId, int64_t regionId, int64_t roleId) {
  Lease c(*this);
  Query q(*c,
          "SELECT id, account_id, region_id, nickname, gender, status FROM roles "
          "WHERE id = ? AND account_id = ? AND region_id = ?");
  q.Bind(roleId).Bind(accountId).Bind(regionId);
  if (!q.Step()) return std::nullopt;
  return ReadRole(q, 0);
}

// Selects by role id alone, so the caller has to know already that the role belongs to the
// account. The result is false only when no such role exists: SQLite counts a matched row as
// changed even if the new values equal the old ones.
bool SqliteStore::SetNickname(int64_t roleId, std::string_view nickname, int32_t gender) {
  return Write([&](Connection& conn) -> bool {
    Connection* c = &conn;
    Query(*c, "UPDATE roles SET nickname = ?, gender = ? WHERE id = ?").Bind(nickname).Bind(gender).Bind(roleId).Run();
    const bool changed = sqlite3_changes((*c).db) > 0;
    return changed;
  });
}

// Stores one record per account and type, overwriting an earlier one and keeping its id.
Created<CustomRecord> SqliteStore::PutCustom(int64_t accountId, int32_t type, std::string_view info,
                                             std::string_view name, int maxRecords) {
  return Write([&](Connection& conn) -> Created<CustomRecord> {
    Connection* c = &conn;
    bool exists = false;
    {
      Query q(*c, "SELECT 1 FROM custom WHERE account_id = ? AND type = ?");
      exists = q.Bind(accountId).Bind(type).Step();
    }
    // The limit applies only to new types. With maxRecords 10 and 10 records stored, overwriting
    // one of them works while an eleventh type is refused.
    if (!exists) {
      Query q(*c, "SELECT count(*) FROM custom WHERE account_id = ?");
      q.Bind(accountId).Step();
      if (q.Int(0) >= maxRecords) return {std::nullopt, Refusal::LimitReached};
    }
    Query(*c,
          "INSERT INTO custom(account_id, type, info, name) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(account_id, type) DO UPDATE SET info = excluded.info, name = excluded.name")
        .Bind(accountId)
        .Bind(type)
        .Bind(info)
        .Bind(name)
        .Run();
    // The id is read back because the update branch of the upsert does not set the last rowid.
    Query q(*c, "SELECT id FROM custom WHERE account_id = ? AND type = ?");
    q.Bind(accountId).Bind(type);
    if (!q.Step()) throw StoreError("the custom record just stored is missing");
    CustomRecord r{q.Int(0), type, std::string(info), std::string(name)};
    q.Reset();
    return {r, Refusal::None};
  });
}

std::optional<CustomRecord> SqliteStore::GetCustom(int64_t accountId, int32_t type) {
  Lease c(*this);
  Query q(*c, "SELECT id, info, name FROM custom WHERE account_id = ? AND type = ?");
  q.Bind(accountId).Bind(type);
  if (!q.Step()) return std::nullopt;
  return CustomRecord{q.Int(0), type, q.Text(1), q.Text(2)};
}

void SqliteStore::PutSystemCustom(int32_t type, std::string_view info, std::string_view name) {
  return Write([&](Connection& conn) -> void {
    Connection* c = &conn;
    Query(*c,
          "INSERT INTO system_custom(type, info, name) VALUES (?, ?, ?) "
          "ON CONFLICT(type) DO UPDATE SET info = excluded.info, name = excluded.name")
        .Bind(type)
        .Bind(info)
        .Bind(name)
        .Run();
  });
}

std::optional<CustomRecord> SqliteStore::GetSystemCustom(int32_t type) {
  Lease c(*this);
  Query q(*c, "SELECT info, name FROM system_custom WHERE type = ?");
  q.Bind(type);
  if (!q.Step()) return std::nullopt;
  // The table has no id of its own; type is its primary key and fills both fields.
  return CustomRecord{type, type, q.Text(0), q.Text(1)};
}

// Suppose 500 was reached at time 10. Submitting 400 at 20 changes only the name, 500 at 30 still
// keeps time 10, and 600 at 40 stores 600 with time 40. A new row gets verified 0 from the column
// default, so verified-only lists leave it out.
RankingEntry SqliteStore::SubmitRanking(int32_t board, std::string_view outsideId, std::string_view name,
                                        int64_t value, int64_t nowMs) {
  return Write([&](Connection& conn) -> RankingEntry {
    Connection* c = &conn;
    // Only a higher value replaces the stored one (one statement, so racing submits keep the
    // higher); a rename keeps the moment the value was first reached, so it does not lose a tie.
    Query(*c,
          "INSERT INTO ranking(board, outside_id, name, value, reached_ms) VALUES (?, ?, ?, ?, ?) "
          "ON CONFLICT(board, outside_id) DO UPDATE SET name = excluded.name, "
          "value = MAX(ranking.value, excluded.value), "
          "reached_ms = CASE WHEN excluded.value > ranking.value THEN excluded.reached_ms ELSE ranking.reached_ms END")
        .Bind(board)
        .Bind(outsideId)
        .Bind(name)
        .Bind(value)
        .Bind(nowMs)
        .Run();
    Query q(*c, "SELECT id, board, outside_id, name, value FROM ranking WHERE board = ? AND outside_id = ?");
    q.Bind(board).Bind(outsideId);
    if (!q.Step()) throw StoreError("the ranking entry just stored is missing");
    RankingEntry e = ReadEntry(q);
    q.Reset();
    return e;
  });
}

// Waits for an idle connection like any lookup, so it answers only once the pool has one free. A
// failing step throws instead of returning false.
bool SqliteStore::Ready() {
  Lease c(*this);
  Query q(*c, "SELECT 1");
  return q.Step();
}

std::vector<RankingEntry> SqliteStore::TopRanking(int32_t board, int limit, bool verifiedOnly) {
  Lease c(*this);
  Query q(*c,
          "SELECT id, board, outside_id, name, value FROM ranking WHERE board = ? AND verified >= ? "
          "ORDER BY value DESC, reached_ms, id LIMIT ?");
  // verified is 0 or 1, so >= 0 lets every entry through and >= 1 only the verified ones. One
  // statement thus serves both lists.
  q.Bind(board).Bind(verifiedOnly ? 1 : 0).Bind(limit);
  std::vector<RankingEntry> out;
  while (q.Step()) out.push_back(ReadEntry(q));
  return out;
}

}  // namespace qserver

namespace qserver {
namespace {

// The ranking's rule in one statement, shared by both ways an entry is raised.
// An entry kept from before runs were verified is replaced, never raised on.
constexpr const char* kRaiseRanking =
    "INSERT INTO ranking(board, outside_id, name, value, reached_ms, verified) VALUES (?, ?, ?, ?, ?, 1) "
    "ON CONFLICT(board, outside_id) DO UPDATE SET name = excluded.name, "
    "value = CASE WHEN ranking.verified = 0 THEN excluded.value ELSE MAX(ranking.value, excluded.value) END, "
    "reached_ms = CASE WHEN ranking.verified = 0 OR excluded.value > ranking.value THEN excluded.reached_ms "
    "ELSE ranking.reached_ms END, verified = 1";

// Takes a connection instead of leasing one, so it works both in a lookup and inside a writer job,
// where it sees that job's own changes. Empty means no run of this id has been verified yet.
std::optional<std::string> KeyOf(SqliteStore::Connection& c, std::string_view outsideId) {
  Query q(c, "SELECT key_hash FROM entry_keys WHERE outside_id = ?");
  q.Bind(outsideId);
  if (!q.Step()) return std::nullopt;
  return q.Text(0);
}

// Like KeyOf, usable in a lookup or a writer job. With verifiedOnly, an entry that exists but is
// unverified counts as absent.
std::optional<RankingEntry> EntryOf(SqliteStore::Connection& c, int32_t board, std::string_view outsideId,
                                    bool verifiedOnly = false) {
  Query q(c, "SELECT id, board, outside_id, name, value FROM ranking WHERE board = ? AND outside_id = ? AND verified >= ?");
  q.Bind(board).Bind(outsideId).Bind(verifiedOnly ? 1 : 0);
  if (!q.Step()) return std::nullopt;
  return ReadEntry(q);
}

}  // namespace

Created<RunRecord> SqliteStore::AddRun(const RunClaim& run, int64_t nowMs) {
  return Write([&](Connection& c) -> Created<RunRecord> {
    // An id that is not bound yet accepts a run with any key; DecideRun settles which key it
    // belongs to.
    if (auto key = KeyOf(c, run.outsideId); key && *key != run.keyHash) return {std::nullopt, Refusal::Forbidden};
    Query q(c,
            "INSERT INTO runs(board, outside_id, name, day, mode, claimed, key_hash, state, replay_sha, replay, "
            "created_ms) VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?, ?)");
    // The state is a literal in the SQL, so it takes no parameter: the eighth bound value is
    // replay_sha, not the state.
    q.Bind(run.board).Bind(run.outsideId).Bind(run.name).Bind(run.day).Bind(run.mode).Bind(run.claimed);
    q.Bind(run.keyHash).Bind(run.replaySha).Bind(run.replay).Bind(nowMs);
    q.Step();
    // replay_sha is unique across all players and stays in the row after the decision, so the same
    // replay cannot be submitted again later or under another id.
    if (q.Constraint()) return {std::nullopt, Refusal::Duplicate};
    RunRecord r;
    // Copies only the RunClaim part of the record; id and state are filled in below.
    static_cast<RunClaim&>(r) = run;
    r.id = sqlite3_last_insert_rowid(c.db);
    r.state = "pending";
    return {r, Refusal::None};
  });
}

std::vector<RunRecord> SqliteStore::PendingRuns() {
  Lease c(*this);
  // Static so that the text keeps its address: Prepare caches by pointer, and a local string would
  // leave a dangling key behind.
  static const std::string sql = std::string(kRunColumns) + "WHERE state = 'pending' ORDER BY id";
  Query q(*c, sql.c_str());
  std::vector<RunRecord> out;
  while (q.Step()) out.push_back(ReadRun(q));
  return out;
}

// Applies a verdict exactly once, in one job: settles the id's key, stores the outcome, then
// raises the daily board or the ranking. Returns empty for an unknown run or one already decided,
// so a repeated verdict changes nothing. The state in the returned run may differ from the
// verdict.
std::optional<RunRecord> SqliteStore::DecideRun(const RunVerdict& v, bool claimNeeded, int64_t nowMs) {
  return Write([&](Connection& c) -> std::optional<RunRecord> {
    RunRecord run;
    {
      Query q(c, "SELECT id, board, outside_id, name, day, mode, claimed, key_hash, state, reason, first_diff, '' "
                 "FROM runs WHERE id = ?");
      q.Bind(v.runId);
      if (!q.Step()) return std::nullopt;
      run = ReadRun(q);
    }
    if (run.state != "pending") return std::nullopt;
    run.state = v.verified ? "verified" : "refused";
    run.reason = v.reason;
    run.firstDiff = v.firstDiff;
    if (v.verified) {
      // Asked again although AddRun checked, because another run may have bound the id since. If
      // two runs with different keys wait for an unbound id, the first to be verified binds its
      // key and the other is refused here.
      const auto key = KeyOf(c, run.outsideId);
      if (key && *key != run.keyHash) {
        run.state = "refused";
        run.reason = "这个成绩来自另一台设备";
      } else if (!key) {
        // Only a verified run binds a key, so a refused one cannot claim an id.
        Query(c, "INSERT INTO entry_keys(outside_id, key_hash, bound_ms) VALUES (?, ?, ?)")
            .Bind(run.outsideId)
            .Bind(run.keyHash)
            .Bind(nowMs)
            .Run();
      }
    }
    // The replay is dropped because it is not needed after the decision, while replay_sha stays to
    // catch a second submission.
    Query(c, "UPDATE runs SET state = ?, reason = ?, first_diff = ?, decided_ms = ?, replay = NULL WHERE id = ?")
        .Bind(run.state)
        .Bind(run.reason)
        .Bind(run.firstDiff)
        .Bind(nowMs)
        .Bind(run.id)
        .Run();
    if (run.state != "verified") return run;
    // A run with a day counts only on that day's board: it needs no claim and never touches the
    // ranking.
    if (!run.day.empty()) {
      Query(c,
            "INSERT INTO daily(day, mode, outside_id, name, value, reached_ms) VALUES (?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(day, mode, outside_id) DO UPDATE SET name = excluded.name, "
            "value = MAX(daily.value, excluded.value), "
            "reached_ms = CASE WHEN excluded.value > daily.value THEN excluded.reached_ms ELSE daily.reached_ms END")
          .Bind(run.day)
          .Bind(run.mode)
          .Bind(run.outsideId)
          .Bind(run.name)
          .Bind(run.claimed)
          .Bind(nowMs)
          .Run();
      return run;
    }
    // When a claim is needed, the ranking waits until the same value has also been claimed. Run
    // and claim may come in either order: if the claim is missing here, SubmitClaim raises the
    // entry when it arrives.
    bool claimed = !claimNeeded;
    if (!claimed) {
      Query q(c, "SELECT 1 FROM claims WHERE board = ? AND outside_id = ? AND value = ?");
      claimed = q.Bind(run.board).Bind(run.outsideId).Bind(run.claimed).Step();
    }
    // The raise treats an unverified entry as replaceable: with 9000 unverified stored, a verified
    // 1200 makes it 1200. After that only higher values count, so a later 1000 leaves 1200 but
    // still updates the name.
    if (claimed)
      Query(c, kRaiseRanking).Bind(run.board).Bind(run.outsideId).Bind(run.name).Bind(run.claimed).Bind(nowMs).Run();
    return run;
  });
}

// The counterpart of DecideRun: records that a player claims a value, and ranks it at once if a
// verified run with exactly that value is already there.
RankingEntry SqliteStore::SubmitClaim(int32_t board, std::string_view outsideId, std::string_view name, int64_t value,
                                      int64_t nowMs) {
  return Write([&](Connection& c) -> RankingEntry {
    // Claiming the same value again refreshes its time, so it counts as recent when old claims are
    // trimmed below.
    Query(c,
          "INSERT INTO claims(board, outside_id, value, name, created_ms) VALUES (?, ?, ?, ?, ?) "
          "ON CONFLICT(board, outside_id, value) DO UPDATE SET name = excluded.name, created_ms = excluded.created_ms")
        .Bind(board)
        .Bind(outsideId)
        .Bind(value)
        .Bind(name)
        .Bind(nowMs)
        .Run();
    // Keeps the newest 32 claims of this player on this board, so a 33rd distinct value pushes out
    // the oldest. Board and id are bound twice, once for the outer statement and once for the
    // subquery.
    Query(c,
          "DELETE FROM claims WHERE board = ? AND outside_id = ? AND value NOT IN "
          "(SELECT value FROM claims WHERE board = ? AND outside_id = ? ORDER BY created_ms DESC LIMIT ?)")
        .Bind(board)
        .Bind(outsideId)
        .Bind(board)
        .Bind(outsideId)
        .Bind(kClaimsPerEntry)
        .Run();
    // The name that ranks is the one the run came with: a claim alone renames nothing.
    std::optional<std::string> runName;
    {
      // An empty day picks runs made for the lasting ranking, not a daily board. If several
      // verified runs have this value, the newest one gives the name.
      Query q(c,
              "SELECT name FROM runs WHERE board = ? AND outside_id = ? AND day = '' AND claimed = ? "
              "AND state = 'verified' ORDER BY id DESC LIMIT 1");
      q.Bind(board).Bind(outsideId).Bind(value);
      if (q.Step()) runName = q.Text(0);
    }
    if (runName) {
      // Without this check, repeating a claim for an equal or lower value would still put that old
      // run's name on the entry.
      const auto current = EntryOf(c, board, outsideId, true);
      if (!current || current->value < value)
        Query(c, kRaiseRanking).Bind(board).Bind(outsideId).Bind(*runName).Bind(value).Bind(nowMs).Run();
    }
    // Without a verified entry the caller gets its own claim back with id 0, an id no
    // automatically numbered row has. The value returned may be higher than the one claimed.
    if (auto entry = EntryOf(c, board, outsideId, true)) return *entry;
    return RankingEntry{0, board, std::string(outsideId), std::string(name), value};
  });
}

std::optional<std::string> SqliteStore::BoundKey(std::string_view outsideId) {
  Lease c(*this);
  return KeyOf(*c, outsideId);
}

// A negative board or mode means "any", which is why each is bound twice: once for the sign test
// and once for the comparison. An empty day finds runs outside the daily boards. The replay is
// left empty in the result.
std::optional<RunRecord> SqliteStore::NewestRun(std::string_view outsideId, std::string_view day, int32_t board,
                                                int32_t mode) {
  Lease c(*this);
  Query q(*c,
          "SELECT id, board, outside_id, name, day, mode, claimed, key_hash, state, reason, first_diff, '' FROM runs "
          "WHERE outside_id = ? AND day = ? AND (? < 0 OR board = ?) AND (? < 0 OR mode = ?) ORDER BY id DESC LIMIT 1");
  q.Bind(outsideId).Bind(day).Bind(board).Bind(board).Bind(mode).Bind(mode);
  if (!q.Step()) return std::nullopt;
  return ReadRun(q);
}

// Only the holder of the bound key may rename, so an id needs a verified run first. The name
// changes on all boards and days at once, while runs and claims keep the name they came with.
Refusal SqliteStore::RenameEntry(std::string_view outsideId, std::string_view keyHash, std::string_view name) {
  return Write([&](Connection& c) -> Refusal {
    const auto key = KeyOf(c, outsideId);
    if (!key) return Refusal::NotFound;
    if (*key != keyHash) return Refusal::Forbidden;
    Query(c, "UPDATE ranking SET name = ? WHERE outside_id = ?").Bind(name).Bind(outsideId).Run();
    Query(c, "UPDATE daily SET name = ? WHERE outside_id = ?").Bind(name).Bind(outsideId).Run();
    return Refusal::None;
  });
}

// Counts the entries ahead and adds one. With 900, 700 reached at time 5 and 700 reached at time
// 8, the last has two ahead and stands third. The tie order must stay the same as in TopRanking. A
// verified entry is compared only with verified ones, an unverified one with all.
std::optional<Standing> SqliteStore::RankingStanding(int32_t board, std::string_view outsideId) {
  Lease c(*this);
  Query q(*c,
          "SELECT r.value, (SELECT count(*) FROM ranking o WHERE o.board = r.board AND o.verified >= r.verified AND "
          "(o.value > r.value OR "
          "(o.value = r.value AND (o.reached_ms < r.reached_ms OR (o.reached_ms = r.reached_ms AND o.id < r.id))))) "
          "FROM ranking r WHERE r.board = ? AND r.outside_id = ?");
  q.Bind(board).Bind(outsideId);
  if (!q.Step()) return std::nullopt;
  return Standing{q.Int(1) + 1, q.Int(0)};
}

// Works like RankingStanding within one day and mode, but the last tie is broken by outside_id, as
// in DailyTop. The two orders have to change together, or a player's standing would not match the
// list.
std::optional<Standing> SqliteStore::DailyStanding(std::string_view day, int32_t mode, std::string_view outsideId) {
  Lease c(*this);
  Query q(*c,
          "SELECT d.value, (SELECT count(*) FROM daily o WHERE o.day = d.day AND o.mode = d.mode AND "
          "(o.value > d.value OR (o.value = d.value AND (o.reached_ms < d.reached_ms OR "
          "(o.reached_ms = d.reached_ms AND o.outside_id < d.outside_id))))) "
          "FROM daily d WHERE d.day = ? AND d.mode = ? AND d.outside_id = ?");
  q.Bind(day).Bind(mode).Bind(outsideId);
  if (!q.Step()) return std::nullopt;
  return Standing{q.Int(1) + 1, q.Int(0)};
}

std::vector<RankingEntry> SqliteStore::DailyTop(std::string_view day, int32_t mode, int limit) {
  Lease c(*this);
  Query q(*c,
          "SELECT 0, mode, outside_id, name, value FROM daily WHERE day = ? AND mode = ? "
          "ORDER BY value DESC, reached_ms, outside_id LIMIT ?");
  // Parameters go in the order day, mode, limit. SQLite treats a negative LIMIT as no limit, so
  // the caller has to pass the bound it wants.
  q.Bind(day).Bind(mode).Bind(limit);
  std::vector<RankingEntry> out;
  while (q.Step()) out.push_back(ReadEntry(q));
  return out;
}

}  // namespace qserver
