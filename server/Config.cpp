/*
 * Turns the settings file, the environment and the command line into one checked Config, or into a
 * single error text. LoadConfig parses the file, lets ApplyEnvironment change the parsed JSON,
 * reads the "server" section through Section and then lays the command line over the result, so
 * the later source wins. ParseCommandLine has to run before it, because its result names the file
 * to read. Faults in the values are thrown as Bad and caught inside LoadConfig, which puts the
 * file name in front.
 */
#include "Config.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#ifndef QUILLO_VERIFY_BINARY
// Used only when the build does not define the name; a bare name like this one carries no folder.
#define QUILLO_VERIFY_BINARY "quillo-verify"
#endif

// The POSIX list of "NAME=value" strings, ended by a null pointer. It is declared outside the
// namespace so that it refers to the C library's variable.
extern char** environ;

namespace qserver {
namespace {

using nlohmann::json;

// Carries a fault from the readers out to LoadConfig, its only catcher; throw it only from code
// that runs inside that try block.
struct Bad {
  std::string why;
};

// An absolute p is returned as it is. With base /srv/config, "../data/server" becomes
// /srv/config/../data/server and is then normalized, by text alone, to /srv/data/server.
std::filesystem::path Resolve(const std::filesystem::path& base, const std::filesystem::path& p) {
  return p.is_absolute() ? p : (base / p).lexically_normal();
}

// Readers of one member of the "server" section; an absent member keeps the default.
class Section {
 public:
  // Keeps a reference, so the JSON must outlive the Section and stay unchanged while it is read.
  explicit Section(const json& j) : j_(j) {}

  // Pass allowEmpty for settings where an empty text has a meaning of its own, such as "none" or
  // "use the default".
  void Text(const char* name, std::string& out, bool allowEmpty = false) const {
    const json* v = Find(name);
    if (!v) return;
    if (!v->is_string() || (!allowEmpty && v->get_ref<const std::string&>().empty()))
      throw Bad{Name(name) + " must be a non-empty text"};
    out = v->get<std::string>();
  }
  // Both bounds are inclusive and must fit Int, since the final cast does not check again. 8787.0
  // is refused: the JSON library holds it as a floating-point number.
  template <class Int>
  void Integer(const char* name, Int& out, int64_t min, int64_t max) const {
    const json* v = Find(name);
    if (!v) return;
    if (!v->is_number_integer()) throw Bad{Name(name) + " must be an integer"};
    // An unsigned value above max becomes max + 1 before it can wrap in the signed conversion, so
    // the range check refuses it: for a port, 2^64 - 1 turns into 65536. This needs a max that is
    // not negative and lies below the largest int64_t.
    const int64_t x = v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(max) ? max + 1 : v->get<int64_t>();
    if (x < min || x > max)
      throw Bad{Name(name) + " must be between " + std::to_string(min) + " and " + std::to_string(max)};
    out = static_cast<Int>(x);
  }
  void Flag(const char* name, bool& out) const {
    const json* v = Find(name);
    if (!v) return;
    if (!v->is_boolean()) throw Bad{Name(name) + " must be true or false"};
    out = v->get<bool>();
  }
  void TextList(const char* name, std::vector<std::string>& out) const {
    const json* v = Find(name);
    if (!v) return;
    if (!v->is_array()) throw Bad{Name(name) + " must be a list of texts"};
    // The list in the file replaces the default instead of extending it; an empty list is accepted
    // here, unlike in IntegerList.
    out.clear();
    for (const auto& item : *v) {
      if (!item.is_string() || item.get_ref<const std::string&>().empty())
        throw Bad{Name(name) + " must be a list of non-empty texts"};
      out.push_back(item.get<std::string>());
    }
  }
  void IntegerList(const char* name, std::vector<int32_t>& out) const {
    const json* v = Find(name);
    if (!v) return;
    if (!v->is_array() || v->empty()) throw Bad{Name(name) + " must be a non-empty list of integers"};
    out.clear();
    for (const auto& item : *v) {
      if (!item.is_number_integer() || item.get<int64_t>() < std::numeric_limits<int32_t>::min() ||
          item.get<int64_t>() > std::numeric_limits<int32_t>::max())
        throw Bad{Name(name) + " must be a list of 32-bit integers"};
      out.push_back(item.get<int32_t>());
    }
  }

 private:
  // Returns a pointer into the document, or null when the member is absent. A member that is
  // present with the JSON value null is not absent, so it fails the caller's kind check.
  const json* Find(const char* name) const {
    auto it = j_.find(name);
    return it == j_.end() ? nullptr : &*it;
  }
  static std::string Name(const char* name) { return std::string("server.") + name; }
  const json& j_;
};

// The whole text must be a number: "80a" stops before the end, "" and "+80" do not parse, and
// 70000 is beyond the range.
std::optional<int> ParsePort(std::string_view s) {
  int port = -1;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), port);
  if (ec != std::errc() || end != s.data() + s.size() || port < 0 || port > 65535) return std::nullopt;
  return port;
}

// QUILLO_SET_<path>=value, as the game reads them: "__" stands for "."; a value keeps the kind
// the file gave (a number stays a number) unless the file had text there.
void ApplyEnvironment(json& doc) {
  constexpr std::string_view kPrefix = "QUILLO_SET_";
  for (char** env = environ; env && *env; ++env) {
    const std::string_view entry(*env);
    const size_t eq = entry.find('=');
    if (!entry.starts_with(kPrefix) || eq == std::string_view::npos) continue;
    std::string path(entry.substr(kPrefix.size(), eq - kPrefix.size()));
    // Each replacement shortens the path by one character, so the loop ends; "server__port"
    // becomes "server.port".
    for (size_t p; (p = path.find("__")) != std::string::npos;) path.replace(p, 2, ".");
    json* node = &doc;
    for (size_t start = 0;;) {
      const size_t dot = path.find('.', start);
      // Walks down one name per round, creating absent members. Anything on the way that is not an
      // object is replaced by one, and its old value is lost.
      if (!node->is_object()) *node = json::object();
      node = &(*node)[path.substr(start, dot == std::string::npos ? std::string::npos : dot - start)];
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    const std::string_view value = entry.substr(eq + 1);
    // Parsing without exceptions: plain words are not JSON and come back as discarded, which sends
    // them to the text branch below.
    json parsed = json::parse(value, nullptr, false);
    // The test looks at what the member held before. Over a number or an absent member, 9000 is
    // stored as a number; over a text it stays the text "9000". Objects and lists are stored as
    // text.
    if (!node->is_string() && !parsed.is_discarded() && !parsed.is_string() && !parsed.is_object() &&
        !parsed.is_array()) {
      *node = std::move(parsed);
    } else {
      *node = std::string(value);
    }
  }
}

}  // namespace

std::filesystem::path DefaultSettingsFile() { return std::filesystem::path("config") / "settings.json"; }

// An option given twice keeps its last value. Parsing goes on after --help, so a bad option behind
// it still fails.
std::optional<CommandLine> ParseCommandLine(int argc, char** argv, std::string* error) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      continue;
    }
    if (arg != "--settings" && arg != "--data-dir" && arg != "--port" && arg != "--host" && arg != "--store") {
      *error = "unknown option " + std::string(arg);
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      *error = std::string(arg) + " needs a value";
      return std::nullopt;
    }
    // Takes the next argument whatever it looks like, even one that starts with dashes, and moves
    // i past it.
    const std::string value = argv[++i];
    if (arg == "--settings") {
      line.settings = value;
    } else if (arg == "--data-dir") {
      line.dataDir = value;
    } else if (arg == "--host") {
      line.host = value;
    } else if (arg == "--store") {
      line.store = value;
    } else {
      line.port = ParsePort(value);
      if (!line.port) {
        *error = "--port must be a number from 0 to 65535";
        return std::nullopt;
      }
    }
  }
  return line;
}

std::optional<Config> LoadConfig(const CommandLine& line, std::string* error) {
  const std::filesystem::path file = line.settings.value_or(DefaultSettingsFile());
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = "cannot read the settings file " + file.string();
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  json doc = json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *error = "the settings file " + file.string() + " is not a JSON object";
    return std::nullopt;
  }
  // Must come before the Section reads, so that values from the environment pass the same checks
  // as those in the file.
  ApplyEnvironment(doc);
  // Made absolute first, because the parent of a bare file name would be an empty path.
  const std::filesystem::path base = std::filesystem::absolute(file).parent_path();

  Config c;
  try {
    // Stands in for an absent section. It is static and bound by reference, so the Section never
    // points at a temporary.
    static const json kEmpty = json::object();
    auto serverIt = doc.find("server");
    if (serverIt != doc.end() && !serverIt->is_object()) throw Bad{"server must be an object"};
    const Section s(serverIt != doc.end() ? *serverIt : kEmpty);

    // These paths stay plain texts until all members are read, because they are resolved against
    // different folders further down.
    std::string dataDir = "../data/server", database = "quillo.db", staticDir = "../server/static";
    std::string systemCustom;
    s.Text("host", c.host);
    s.Integer("port", c.port, 0, 65535);
    s.Text("dataDir", dataDir);
    s.Text("database", database);
    s.Text("staticDir", staticDir);
    s.Text("systemCustomFile", systemCustom, true);
    s.Text("regionName", c.regionName);
    s.TextList("otherRegions", c.otherRegions);
    s.Integer("tokenLifetimeSeconds", c.tokenLifetimeSeconds, 1, int64_t{366} * 24 * 3600);
    s.Integer("passwordIterations", c.passwordIterations, Config::kMinPasswordIterations, 100000000);
    s.Integer("maxRolesPerRegion", c.maxRolesPerRegion, 1, 100);
    s.Integer("maxCustomRecords", c.maxCustomRecords, 1, 100000);
    s.Integer("rankingMax", c.rankingMax, 1, 10000);
    s.IntegerList("rankingBoards", c.rankingBoards);
    s.Integer("maxBodyBytes", c.maxBodyBytes, 1024, 16 << 20);
    s.Integer("threads", c.threads, 1, 256);
    s.Integer("workers", c.workers, 1, 1024);
    s.Text("store", c.store);
    s.Integer("ioThreads", c.ioThreads, 0, 256);
    s.Integer("hashThreads", c.hashThreads, 0, 256);
    s.Integer("hashQueue", c.hashQueue, 1, 100000);
    s.Integer("requestTimeoutSeconds", c.requestTimeoutSeconds, 1, 600);
    s.Integer("idleTimeoutSeconds", c.idleTimeoutSeconds, 1, 600);
    s.Integer("drainSeconds", c.drainSeconds, 0, 600);
    s.Integer("maxConnections", c.maxConnections, 1, 1000000);
    s.Integer("maxConnectionsPerAddress", c.maxConnectionsPerAddress, 0, 1000000);
    s.Text("publicUrl", c.publicUrl, true);
    s.Flag("accessLog", c.accessLog);
    s.Integer("loginFreeFailures", c.loginFreeFailures, 1, 1000);
    s.Integer("loginFreeFailuresPerAddress", c.loginFreeFailuresPerAddress, 1, 100000);
    s.Integer("loginDelayBaseMs", c.loginDelayBaseMs, 1, 600000);
    s.Integer("loginDelayMaxMs", c.loginDelayMaxMs, 1, 3600000);
    std::string verifyBinary;
    s.Flag("verifyRuns", c.verifyRuns);
    s.Text("verifyBinary", verifyBinary, true);
    s.TextList("verifyBuilds", c.verifyBuilds);
    s.Integer("verifyWorkers", c.verifyWorkers, 1, 256);
    s.Integer("verifyQueue", c.verifyQueue, 1, 100000);
    s.Integer("verifyCpuSeconds", c.verifyCpuSeconds, 1, 3600);
    s.Integer("verifyMemoryMb", c.verifyMemoryMb, 64, 65536);
    s.Integer("verifyWallSeconds", c.verifyWallSeconds, 1, 7200);
    s.Integer("maxReplayBytes", c.maxReplayBytes, 1024, int64_t{64} << 20);
    s.Integer("maxReplayInflatedBytes", c.maxReplayInflatedBytes, 1024, int64_t{1} << 30);
    s.Integer("maxReplaySeconds", c.maxReplaySeconds, 1, 48 * 3600);
    // Only a path from the settings is resolved against the file's folder; the built-in one is
    // used as it stands.
    c.verifyBinary = verifyBinary.empty() ? std::filesystem::path(QUILLO_VERIFY_BINARY) : Resolve(base, verifyBinary);
    // Text already refuses an empty name, so this catches the absent member, for which there is no
    // default.
    if (c.regionName.empty()) throw Bad{"server.regionName is missing"};
    for (const auto& other : c.otherRegions)
      if (other == c.regionName) throw Bad{"server.otherRegions repeats server.regionName"};

    // dataDir must be settled before database, which is resolved below it, so --data-dir moves a
    // relative database file too.
    c.dataDir = line.dataDir ? std::filesystem::absolute(*line.dataDir) : Resolve(base, dataDir);
    c.database = Resolve(c.dataDir, database);
    c.staticDir = Resolve(base, staticDir);
    if (!systemCustom.empty()) c.systemCustomFile = Resolve(base, systemCustom);
    if (line.host) c.host = *line.host;
    if (line.port) c.port = *line.port;
    if (line.store) c.store = *line.store;
    // Checked after the command line is applied, so one test covers the store from each source.
    if (c.store != "sqlite" && c.store.rfind("postgresql://", 0) != 0 && c.store.rfind("postgres://", 0) != 0)
      throw Bad{"server.store must be \"sqlite\" or a postgresql:// connection URI"};
    // hardware_concurrency may return 0 when the count is unknown. With 8 cores, zeros in the
    // settings give 8 I/O and 4 hashing threads; with 1 core, 1 and 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (c.ioThreads == 0) c.ioThreads = static_cast<int>(cores);
    if (c.hashThreads == 0) c.hashThreads = static_cast<int>(std::max(1u, cores / 2));

    auto onlineIt = doc.find("online");
    std::string why;
    // An absent "online" section is passed on as an empty object, leaving it to FromJson to accept
    // or explain.
    auto keys = online::CipherKeys::FromJson(onlineIt != doc.end() ? *onlineIt : kEmpty, &why);
    if (!keys) throw Bad{why};
    c.keys = *keys;
  } catch (const Bad& bad) {
    *error = file.string() + ": " + bad.why;
    return std::nullopt;
  }
  return c;
}

}  // namespace qserver
