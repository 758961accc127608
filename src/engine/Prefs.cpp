#include "engine/Prefs.h"

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <system_error>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "engine/Log.h"

namespace qe {
namespace {

struct Value {
  int type = PlayerPrefs::kInt;
  int i = 0;
  float f = 0;
  std::string s;
};

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
};

// Keys changed or deleted since the last flush. The strings are kept across flushes and
// overwritten, so the score written on every hit does not allocate after each flush.
struct DirtyKeys {
  // Room made up front for more keys than a game changes between two flushes, each as long as
  // a key name gets, so the first change of a key in a match allocates nothing either.
  DirtyKeys() : keys(kSlots) {
    for (auto& k : keys) k.reserve(kKeyRoom);
  }
  static constexpr size_t kSlots = 64, kKeyRoom = 40;
  std::vector<std::string> keys;
  size_t used = 0;
  void Mark(std::string_view key) {
    for (size_t i = 0; i < used; ++i)
      if (keys[i] == key) return;
    if (used < keys.size()) keys[used].assign(key);
    else keys.emplace_back(key);
    ++used;
  }
  void clear() { used = 0; }
  bool empty() const { return used == 0; }
};

using Cache = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

struct Store {
  std::filesystem::path file;
  sqlite3* db = nullptr;
  Cache cache;
  // Entries made before play, taken by keys written for the first time (the first coin of a
  // new player), so that such a write does not allocate either.
  std::vector<Cache::node_type> spare;
  static constexpr size_t kSpares = 16;
  DirtyKeys dirty;
  bool wipe = false;                                                   // DeleteAll pending
  std::chrono::steady_clock::time_point lastFlush = std::chrono::steady_clock::now();
};

Store& S() {
  static Store store;
  return store;
}

bool Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    Log::Error(std::string("stored keys: ") + (err ? err : "sqlite error"));
    sqlite3_free(err);
    return false;
  }
  return true;
}

// Opens the file and reads every row into the cache; false when the file is not a usable store.
bool TryLoad(Store& st) {
  if (sqlite3_open_v2(st.file.string().c_str(), &st.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    return false;
  sqlite3_busy_timeout(st.db, 2000);
  if (!Exec(st.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                   "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, type INTEGER NOT NULL,"
                   " ival INTEGER, fval REAL, sval TEXT);"))
    return false;
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(st.db, "SELECT key, type, ival, fval, sval FROM prefs", -1, &q, nullptr) != SQLITE_OK)
    return false;
  int rc;
  while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
    const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    Value v;
    v.type = sqlite3_column_int(q, 1);
    v.i = sqlite3_column_int(q, 2);
    v.f = static_cast<float>(sqlite3_column_double(q, 3));
    if (const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(q, 4))) v.s = t;
    if (k && v.type >= PlayerPrefs::kInt && v.type <= PlayerPrefs::kString) st.cache[k] = std::move(v);
  }
  sqlite3_finalize(q);
  return rc == SQLITE_DONE;
}

Value* Lookup(std::string_view key) {
  auto& c = S().cache;
  auto it = c.find(key);
  return it == c.end() ? nullptr : &it->second;
}

// Makes the spare entries and room for them in the cache's buckets.
void KeepSpares(Store& st) {
  st.spare.reserve(Store::kSpares);
  while (st.spare.size() < Store::kSpares) {
    Cache made;
    auto it = made.emplace(std::string(DirtyKeys::kKeyRoom, ' '), Value{}).first;
    Cache::node_type node = made.extract(it);
    node.key().clear();
    st.spare.push_back(std::move(node));
  }
  st.cache.reserve(st.cache.size() + Store::kSpares);
}

void Put(std::string_view key, Value v) {
  auto& st = S();
  auto it = st.cache.find(key);
  if (it == st.cache.end()) {
    if (st.spare.empty()) {
      st.cache.emplace(std::string(key), std::move(v));
    } else {
      Cache::node_type node = std::move(st.spare.back());
      st.spare.pop_back();
      node.key().assign(key);
      node.mapped() = std::move(v);
      st.cache.insert(std::move(node));
    }
  } else {
    Value& old = it->second;
    if (old.type == v.type && old.i == v.i && old.f == v.f && old.s == v.s) return;  // most per-frame writes
    old = std::move(v);
  }
  st.dirty.Mark(key);
}

// Opens st.file, or when it is damaged sets it aside and starts a new one; false when no file
// could be opened (keys then live in memory only).
bool OpenOrReplace(Store& st) {
  const std::filesystem::path& file = st.file;
  if (TryLoad(st)) return true;

  // Damaged or unreadable: keep it aside for a human to look at and start over on defaults.
  if (st.db) sqlite3_close(st.db);
  st.db = nullptr;
  st.cache.clear();
  std::error_code ec;
  auto aside = file;
  aside += ".damaged-" + std::to_string(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
  std::filesystem::rename(file, aside, ec);
  for (const char* suffix : {"-wal", "-shm"}) {
    auto extra = file;
    extra += suffix;
    std::filesystem::remove(extra, ec);
  }
  Log::Warn("stored keys: " + file.string() + " is damaged; moved to " + aside.string() + ", starting with defaults");
  if (TryLoad(st)) return true;
  if (st.db) sqlite3_close(st.db);
  st.db = nullptr;
  st.cache.clear();
  Log::Error("stored keys: cannot open " + file.string() + "; keys live in memory only this run");
  return false;
}

}  // namespace

bool PlayerPrefs::Open(const std::filesystem::path& file) {
  Close();
  auto& st = S();
  st.cache.clear();
  st.dirty.clear();
  st.wipe = false;
  st.file = file;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const bool opened = OpenOrReplace(st);
  KeepSpares(st);
  return opened;
}

void PlayerPrefs::Close() {
  auto& st = S();
  if (!st.db) return;
  Save();
  sqlite3_close(st.db);
  st.db = nullptr;
}

const std::filesystem::path& PlayerPrefs::File() { return S().file; }

int PlayerPrefs::GetInt(std::string_view key, int fallback) {
  const Value* v = Lookup(key);
  return v && v->type == kInt ? v->i : fallback;
}
float PlayerPrefs::GetFloat(std::string_view key, float fallback) {
  const Value* v = Lookup(key);
  return v && v->type == kFloat ? v->f : fallback;
}
std::string PlayerPrefs::GetString(std::string_view key, std::string_view fallback) {
  const Value* v = Lookup(key);
  return v && v->type == kString ? v->s : std::string(fallback);
}
void PlayerPrefs::SetInt(std::string_view key, int value) { Put(key, {kInt, value, 0, {}}); }
void PlayerPrefs::SetFloat(std::string_view key, float value) { Put(key, {kFloat, 0, value, {}}); }
void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
  Put(key, {kString, 0, 0, std::string(value)});
}
bool PlayerPrefs::HasKey(std::string_view key) { return Lookup(key) != nullptr; }

void PlayerPrefs::DeleteKey(std::string_view key) {
  auto& st = S();
  auto it = st.cache.find(key);
  if (it == st.cache.end()) return;
  st.cache.erase(it);
  st.dirty.Mark(key);
}

void PlayerPrefs::DeleteAll() {
  auto& st = S();
  st.cache.clear();
  st.dirty.clear();
  st.wipe = true;
}

void PlayerPrefs::Save() {
  auto& st = S();
  st.lastFlush = std::chrono::steady_clock::now();
  if (!st.db || (st.dirty.empty() && !st.wipe)) return;
  if (!Exec(st.db, "BEGIN IMMEDIATE")) return;
  bool ok = true;
  if (st.wipe) ok = Exec(st.db, "DELETE FROM prefs");
  sqlite3_stmt* up = nullptr;
  sqlite3_stmt* del = nullptr;
  ok = ok &&
       sqlite3_prepare_v2(st.db, "INSERT OR REPLACE INTO prefs(key,type,ival,fval,sval) VALUES(?,?,?,?,?)", -1, &up,
                          nullptr) == SQLITE_OK &&
       sqlite3_prepare_v2(st.db, "DELETE FROM prefs WHERE key=?", -1, &del, nullptr) == SQLITE_OK;
  for (size_t d = 0; ok && d < st.dirty.used; ++d) {
    const std::string& key = st.dirty.keys[d];
    const Value* v = Lookup(key);
    sqlite3_stmt* q = v ? up : del;
    sqlite3_reset(q);
    sqlite3_bind_text(q, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (v) {
      sqlite3_bind_int(q, 2, v->type);
      sqlite3_bind_int(q, 3, v->i);
      sqlite3_bind_double(q, 4, v->f);
      sqlite3_bind_text(q, 5, v->s.data(), static_cast<int>(v->s.size()), SQLITE_TRANSIENT);
    }
    ok = sqlite3_step(q) == SQLITE_DONE;
  }
  sqlite3_finalize(up);
  sqlite3_finalize(del);
  if (ok && Exec(st.db, "COMMIT")) {
    st.dirty.clear();
    st.wipe = false;
  } else {
    // Keep the changes in the cache and the dirty set; the next flush tries again.
    Log::Error(std::string("stored keys: write failed: ") + sqlite3_errmsg(st.db));
    Exec(st.db, "ROLLBACK");
  }
}

void PlayerPrefs::FlushIfDue() {
  auto& st = S();
  if (st.dirty.empty() && !st.wipe) return;
  if (std::chrono::steady_clock::now() - st.lastFlush >= std::chrono::seconds(1)) Save();
}

void PlayerPrefs::ForEach(
    const std::function<void(const std::string&, int, int, float, const std::string&)>& visit) {
  std::map<std::string, const Value*> sorted;
  for (auto& [k, v] : S().cache) sorted.emplace(k, &v);
  for (auto& [k, v] : sorted) visit(k, v->type, v->i, v->f, v->s);
}

}  // namespace qe
