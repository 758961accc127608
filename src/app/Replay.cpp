/*
 * Writes a run to a line-based text file and plays such a file back while checking that the game
 * reaches the same state. An open recorder is registered for input, taps, typed text and commands,
 * which land in the file as they happen; Frame then closes them off with an f line holding the
 * frame's length and checks. ParseReplay turns the lines into flat lists of events and frames and
 * cuts away what a later resume superseded. The player sets up with PrepareStart, calls
 * BeforeFrame and AfterFrame around each simulated frame, and judges the result in CheckEnd.
 */
#include "app/Replay.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "app/Script.h"
#include "engine/Controls.h"
#include "engine/Diagnostics.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/World.h"
#include "engine/Time.h"
#include "elements/BoardElements.h"
#include "engine/Physics.h"
#include "engine/Text.h"
#include "l10n/LanguageManager.h"
#include "match/DailySeed.h"
#include "match/EnemyController.h"
#include "match/LevelCreate.h"
#include "match/LevelMove.h"
#include "shooter/BallController.h"
#include "match/RunRecord.h"
#include "match/RunSave.h"
#include "platform/AdsDesktop.h"

#ifndef QUILLO_VERSION
#define QUILLO_VERSION "dev"
#endif

namespace app {
namespace {

constexpr const char* kMagic = "quillo-replay 1";
// Frames between flushes: a crash loses at most this many.
constexpr long long kFlushFrames = 30;
// Longer lines or paths than these are damage, not a recording.
constexpr size_t kMaxPathDepth = 64;
// A run's own recording stops here.
constexpr long kMaxMatchBytes = 32L << 20;

// XORs each byte in before multiplying, with the product wrapping at 64 bits; an empty text
// returns the start value. Recordings store results of this function, so a change to the constants
// or the order makes existing files mismatch.
uint64_t Fnv1a64(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}
// Dumps without line breaks, which the one-line records of the file need, and replaces invalid
// UTF-8 where the default handler would throw. Object keys come out sorted, so equal documents
// give equal text whatever order they were filled in.
std::string Text(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }
uint32_t Fold(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }
// Removes members called id at every depth, in place, so MatchHash does not depend on them. The
// erase comes before the loop because erasing during the iteration would invalidate it.
void StripIds(nlohmann::json& j) {
  if (j.is_object()) {
    j.erase("id");
    for (auto& [k, v] : j.items()) StripIds(v);
  } else if (j.is_array()) {
    for (auto& v : j) StripIds(v);
  }
}
// Reduces one diagnostics section to 32 bits. The static buffer keeps its capacity from call to
// call, which saves allocations on recorded frames but means that two calls must not run at the
// same time.
uint32_t SectionHash(const char* name) {
  // A section with a text writer is hashed from the same text without building its document.
  static std::string text;
  text.clear();
  if (!qe::Diagnostics::WriteSection(name, text)) text = Text(qe::Diagnostics::DumpSection(name));
  return Fold(Fnv1a64(text));
}

// Accepts s only if the whole of it is one number in range: an empty word, a leading plus sign or
// space, and trailing characters fail. from_chars may already have stored a value when this
// returns false, as 12 for "12x", so callers must not use *out then.
template <class T>
bool Number(std::string_view s, T* out, int base = 10) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, base);
  return ec == std::errc() && p == s.data() + s.size();
}
bool Float(std::string_view s, float* out) {
  // from_chars for floats reads plain decimal, which is what %.9g writes.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  // from_chars also reads inf and nan, which would spoil positions and frame lengths, so
  // finiteness is checked separately.
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(*out);
}

bool RandomWords(const std::vector<std::string_view>& w, size_t at, qe::Random::State* st) {
  if (w.size() < at + 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (!Number(w[at + i], &(*st)[i])) return false;
  return *st != qe::Random::State{};
}
// Reads the five words that ClockText writes, from w[at] on. The limits matter because Apply puts
// the values straight into the engine's clocks: nothing negative, a remainder below 1 and a time
// scale of at most 100.
bool ClockWords(const std::vector<std::string_view>& w, size_t at, MatchClock* c) {
  if (w.size() < at + 5) return false;
  auto dbl = [](std::string_view s, double* out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && p == s.data() + s.size() && std::isfinite(*out) && *out >= 0;
  };
  return Number(w[at], &c->frame) && c->frame >= 0 && dbl(w[at + 1], &c->time) && dbl(w[at + 2], &c->realtime) &&
         dbl(w[at + 3], &c->fixedRemainder) && c->fixedRemainder < 1 && Float(w[at + 4], &c->timeScale) &&
         c->timeScale >= 0 && c->timeScale <= 100;
}
// Seventeen significant digits bring a double back bit for bit and nine do so for a float, so a
// clock read from the file equals the one written. The longest text is 111 characters, which fits
// the buffer.
std::string ClockText(const MatchClock& c) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%lld %.17g %.17g %.17g %.9g", static_cast<long long>(c.frame), c.time, c.realtime,
                c.fixedRemainder, c.timeScale);
  return buf;
}
std::string RandomText(const qe::Random::State& st) {
  std::string out;
  for (uint64_t v : st) out += (out.empty() ? "" : " ") + std::to_string(v);
  return out;
}

// The views point into the line, so they are valid only as long as the replay text is. Runs of
// spaces give no empty words, and a tab counts as part of a word.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

const char* BuildVersion() { return QUILLO_VERSION; }

MatchClock MatchClock::Now() {
  MatchClock c;
  c.frame = qe::Time::frameCount;
  c.time = qe::Time::time;
  c.realtime = qe::Time::realtimeSinceStartup;
  c.fixedRemainder = qe::World::Get().fixedRemainder();
  c.timeScale = qe::Time::timeScale;
  return c;
}

void MatchClock::Apply() const {
  qe::Time::frameCount = frame;
  qe::Time::time = time;
  qe::Time::realtimeSinceStartup = realtime;
  qe::World::Get().SetFixedRemainder(fixedRemainder);
  qe::Time::timeScale = timeScale;
}

nlohmann::json StoredKeys() {
  nlohmann::json keys = nlohmann::json::object();
  qe::PlayerPrefs::ForEach([&](const std::string& k, int type, int i, float f, const std::string& t) {
    if (type == qe::PlayerPrefs::kInt) keys[k] = i;
    else if (type == qe::PlayerPrefs::kFloat) keys[k] = f;
    else keys[k] = t;
  });
  return keys;
}

// The store is emptied first, so a key the recording lacks is missing in the replay as well
// instead of keeping this machine's value.
void ApplyKeys(const nlohmann::json& keys) {
  qe::PlayerPrefs::DeleteAll();
  for (auto& [k, v] : keys.items()) {
    // Integers are tested first because is_number holds for them too. A stored float of 1 is
    // dumped as 1.0, so it parses as a float again and keeps its type.
    if (v.is_number_integer()) qe::PlayerPrefs::SetInt(k, v.get<int>());
    else if (v.is_number()) qe::PlayerPrefs::SetFloat(k, v.get<float>());
    else if (v.is_string()) qe::PlayerPrefs::SetString(k, v.get<std::string>());
  }
}

// Call this after the frame has been simulated. It is the check for recordings without the match
// line; those that start at a match use TakeMatchCheck, and the two hash the same board
// differently, so recorder and player must pick alike.
FrameCheck TakeFrameCheck() {
  FrameCheck c;
  c.score = qe::PlayerPrefs::GetInt("fenshu");
  c.board = SectionHash("board");
  c.balls = SectionHash("balls");
  return c;
}

// Hashes the board and the balls straight from the objects: a run's own recording checks them in
// every match, so this builds nothing (the dump's sections would allocate all over).
struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void Bytes(const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 0x100000001b3ull;
  }
  // The extra byte is the literal's terminating zero; it marks where a text ends, so "ab" then "c"
  // hashes unlike "a" then "bc".
  void Text(std::string_view s) { Bytes(s.data(), s.size()), Bytes("", 1); }
  template <class T>
  void Value(T v) {
    // Hashes the raw bytes, so floats must match bit for bit (0.0 and -0.0 differ), and T must
    // have no padding, whose content is unspecified.
    Bytes(&v, sizeof v);
  }
  void Xy(qe::Vec2 v) { Value(v.x), Value(v.y); }
  uint32_t Done() const { return Fold(h); }
};

// Walks rows, slots and pieces in child order, so the same pieces in another order give another
// hash. With no board or no ball container that hash stays at its start value, and two frames
// lacking one agree.
FrameCheck TakeMatchCheck() {
  FrameCheck c;
  c.score = qe::PlayerPrefs::GetInt("fenshu");
  Fnv board;
  if (LevelMove* lm = qe::World::Get().FindObjectOfType<LevelMove>()) {
    for (qe::GameObject* row : lm->lineList) {
      board.Text(row->name());
      board.Xy(row->position());
      for (size_t i = 0; i < row->childCount(); ++i) {
        qe::GameObject* slot = row->GetChild(i);
        if (slot->destroyPending()) continue;
        board.Text(slot->name());
        for (size_t k = 0; k < slot->childCount(); ++k) {
          qe::GameObject* p = slot->GetChild(k);
          if (!p->activeInHierarchy() || p->destroyPending()) continue;
          board.Text(p->name());
          if (auto* ec = p->GetComponent<EnemyController>(); ec && ec->v) board.Text(ec->v->text());
          break;
        }
      }
    }
    board.Value(lm->levelCreate ? lm->levelCreate->lvlCount : 0);
    board.Value(lm->startflag);
    board.Value(lm->flag);
  }
  c.board = board.Done();
  Fnv balls;
  if (qe::GameObject* container = qe::World::Get().FindWithTag("balls")) {
    static std::vector<BallController*> scratch;
    scratch.clear();
    container->GetComponentsInChildren<BallController>(scratch);
    for (BallController* b : scratch) {
      balls.Text(elements::BallKind(b->gameObject()));
      balls.Value(b->state);
      balls.Value(b->gameObject()->layer());
      balls.Xy(b->gameObject()->position());
      // A ball without a body adds a default vector, so each ball contributes the same fields and
      // the next one's bytes cannot take their place.
      balls.Xy(b->rg2d ? b->rg2d->velocity() : qe::Vec2{});
    }
  }
  c.balls = balls.Done();
  return c;
}

uint64_t MatchHash() {
  nlohmann::json j = nlohmann::json::object();
  j["score"] = qe::PlayerPrefs::GetInt("fenshu");
  // Coins buy card redraws: a run that had more of them than it earned is not the same run.
  j["coins"] = qe::PlayerPrefs::GetInt("coinCount");
  for (const char* s : {"board", "balls", "launcher", "upgrades", "tools", "boss"}) j[s] = qe::Diagnostics::DumpSection(s);
  StripIds(j);
  return Fnv1a64(Text(j));
}

uint64_t DumpHash() {
  nlohmann::json d = qe::Diagnostics::Dump();
  // The leaderboard's player id comes from the system's random source the first time it is
  // needed, not from the seed: a replay that starts without one draws another.
  if (d.contains("keys")) d["keys"].erase("id");
  return Fnv1a64(d.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Climbs from the object to its root collecting sibling indices, then reverses them: child 2 of
// child 0 of root 3 is collected as 2, 0, 3 and returned as 3, 0, 2. FindByIndexPath reads the
// result back and needs the same sceneRoots value.
std::vector<uint32_t> ObjectIndexPath(const qe::GameObject& obj, bool sceneRoots) {
  std::vector<uint32_t> path;
  const qe::GameObject* at = &obj;
  while (at->parent()) {
    path.push_back(static_cast<uint32_t>(at->GetSiblingIndex()));
    at = at->parent();
  }
  qe::World& w = qe::World::Get();
  uint32_t root = 0;
  // With sceneRoots set, roots that survive scene loads are not counted: for the roots overlay, A,
  // B, the index of B is 1, and 2 otherwise. The number then holds whether or not an overlay
  // exists.
  for (size_t i = 0; i < w.rootCount() && w.GetRoot(i) != at; ++i) root += !sceneRoots || !w.GetRoot(i)->survivesSceneLoad();
  path.push_back(root);
  return {path.rbegin(), path.rend()};
}

// Returns null as soon as an index has no object, which is how a replay that has diverged can show
// itself to the caller.
qe::GameObject* FindByIndexPath(const std::vector<uint32_t>& path, bool sceneRoots) {
  qe::World& w = qe::World::Get();
  if (path.empty()) return nullptr;
  qe::GameObject* at = nullptr;
  for (size_t i = 0, n = 0; i < w.rootCount() && !at; ++i) {
    if (sceneRoots && w.GetRoot(i)->survivesSceneLoad()) continue;
    if (n++ == path[0]) at = w.GetRoot(i);
  }
  if (!at) return nullptr;
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] >= at->childCount()) return nullptr;
    at = at->GetChild(path[i]);
  }
  return at;
}

namespace {
// The object under the surviving root of that name at path[1..], or null.
qe::GameObject* FindSurviving(const std::string& name, const std::vector<uint32_t>& path) {
  qe::World& w = qe::World::Get();
  qe::GameObject* at = nullptr;
  for (size_t i = 0; i < w.rootCount() && !at; ++i)
    if (w.GetRoot(i)->survivesSceneLoad() && w.GetRoot(i)->name() == name) at = w.GetRoot(i);
  // Starts at 1 because path[0] is only the placeholder pushed by the parser; a path of length 1
  // names the root itself, and an index out of range ends the loop with null.
  for (size_t i = 1; at && i < path.size(); ++i) at = path[i] < at->childCount() ? at->GetChild(path[i]) : nullptr;
  return at;
}
}  // namespace

// Parsing -------------------------------------------------------------------------------------

std::optional<ReplayFile> ParseReplay(const std::string& text, std::string* error) {
  // Reads line by line: header lines in free order up to begin, then events and frames. Event
  // lines come before the f line they belong to. On failure *error gets the line number and the
  // reason, and nullopt is returned in place of a partly read file.
  ReplayFile f;
  std::string_view all(text);
  size_t pos = 0;
  long long number = 0;
  bool begun = false, ended = false;
  std::string_view line;
  auto fail = [&](const std::string& why) -> std::optional<ReplayFile> {
    *error = "replay line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  uint32_t pendingFirst = 0;
  float lastDt = -1;
  // Turn boundaries: (frames played up to it, turn).
  std::vector<std::pair<size_t, int>> boundaries;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    // A run that crashed can leave its last line half written.
    if (end == std::string_view::npos && number > 0) break;
    if (end == std::string_view::npos) end = all.size();
    line = all.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1) {
      if (line != kMagic) return fail("not a replay of this format (expected \"" + std::string(kMagic) + "\")");
      continue;
    }
    auto w = Words(line);
    if (w.empty()) continue;  // a blank line, spaces included
    if (ended) return fail("text after the end");
    std::string_view verb = w[0];
    size_t space = line.find(' ');
    std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (!begun) {
      ReplayHeader& h = f.header;
      if (verb == "version") {
        h.version = rest;
      } else if (verb == "match") {
        if (w.size() != 1) return fail("match takes nothing");
        h.fromMatch = true;
      } else if (verb == "clock") {
        if (w.size() != 6 || !ClockWords(w, 1, &h.clock)) return fail("clock needs FRAME TIME REALTIME REMAINDER SCALE");
      } else if (verb == "lang") {
        if (w.size() != 2 || (w[1] != "jt" && w[1] != "yy")) return fail("lang needs jt or yy");
        h.lang = w[1];
      } else if (verb == "random") {
        qe::Random::State st{};
        if (w.size() != 5 || !RandomWords(w, 1, &st)) return fail("random needs four numbers, not all 0");
        h.random = st;
      } else if (verb == "seed") {
        if (w.size() != 2 || !Number(w[1], &h.seed)) return fail("seed needs a number");
      } else if (verb == "mode") {
        if (w.size() != 2 || !Number(w[1], &h.mode) || (h.mode != 0 && h.mode != 1)) return fail("mode needs 0 or 1");
      } else if (verb == "scene") {
        if (w.size() != 2 || !Number(w[1], &h.scene) || h.scene < 0) return fail("scene needs an index");
      } else if (verb == "daily") {
        if (w.size() != 2 || !match::IsDay(w[1])) return fail("daily needs a date YYYY-MM-DD");
        h.daily = w[1];
      } else if (verb == "language") {
        if (w.size() != 2 || w[1].size() > 32) return fail("language needs a locale");
        h.language = w[1];
      } else if (verb == "grow") {
        if (w.size() != 2 || !Number(w[1], &h.grow) || h.grow < 0 || h.grow > 10000) return fail("grow needs 0 to 10000");
      } else if (verb == "size") {
        size_t x = w.size() == 2 ? w[1].find('x') : std::string_view::npos;
        if (x == std::string_view::npos || !Number(w[1].substr(0, x), &h.width) ||
            !Number(w[1].substr(x + 1), &h.height) || h.width < 64 || h.height < 64 || h.width > 16384 ||
            h.height > 16384)
          return fail("size needs WIDTHxHEIGHT");
      } else if (verb == "keys") {
        auto j = nlohmann::json::parse(rest, nullptr, false);
        if (j.is_discarded() || !j.is_object()) return fail("keys needs a JSON object");
        for (auto& [k, v] : j.items())
          if (!v.is_number() && !v.is_string()) return fail("stored key \"" + k + "\" is neither a number nor text");
        h.keys = std::move(j);
      } else if (verb == "save") {
        int m = -1;
        size_t sp = rest.find(' ');
        if (sp == std::string_view::npos || !Number(rest.substr(0, sp), &m) || (m != 0 && m != 1))
          return fail("save needs a mode and JSON");
        auto j = nlohmann::json::parse(rest.substr(sp + 1), nullptr, false);
        if (j.is_discarded() || !j.is_object()) return fail("save needs a JSON object");
        h.saves.emplace_back(m, std::move(j));
      } else if (verb == "set") {
        size_t eq = rest.find('=');
        if (eq == std::string_view::npos || eq == 0) return fail("set needs PATH=VALUE");
        h.overrides.emplace_back(std::string(rest.substr(0, eq)), std::string(rest.substr(eq + 1)));
      } else if (verb == "begin") {
        // Header lines may come in any order, so conditions across several of them are checked
        // here. PrepareStart reads the random state without testing it and relies on this check.
        if (h.scene < 0) return fail("no scene before begin");
        if (h.fromMatch && h.daily.empty() && !h.random) return fail("a match's recording needs its random stream");
        // A day's run starts from the date's seed, whatever else the file says.
        if (h.fromMatch && !h.daily.empty() && h.seed != *match::DailySeed(h.daily))
          return fail("the seed is not the seed of the day " + h.daily);
        begun = true;
      } else {
        return fail("unknown header line \"" + std::string(verb) + "\"");
      }
      continue;
    }
    ReplayEvent e;
    if (verb == "d" || verb == "m" || verb == "u") {
      e.input.kind = verb == "d" ? qe::InputEvent::Down : verb == "m" ? qe::InputEvent::Move : qe::InputEvent::Up;
      if (w.size() != 3 || !Float(w[1], &e.input.pos.x) || !Float(w[2], &e.input.pos.y))
        return fail("a pointer event needs X Y");
      f.events.push_back(e);
    } else if (verb == "k" || verb == "K") {
      e.input.kind = verb == "k" ? qe::InputEvent::KeyDown : qe::InputEvent::KeyUp;
      if (w.size() != 2 || !qe::Input::ParseKey(w[1], &e.input.key)) return fail("unknown key");
      f.events.push_back(e);
    } else if (verb == "t" || verb == "T") {
      e.kind = ReplayEvent::Tap;
      if (w.size() != 2) return fail("a tap needs an index path");
      std::string_view p = w[1];
      if (verb == "T") {
        // A surviving root by name, then child indices.
        size_t slash = p.find('/');
        e.root = std::string(p.substr(0, slash));
        if (e.root.empty()) return fail("bad tap path");
        // Holds the place of the root's index, since the name replaces it; FindSurviving starts at
        // path[1].
        e.path.push_back(0);
        p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
      }
      while (!p.empty()) {
        size_t slash = p.find('/');
        uint32_t i;
        if (!Number(p.substr(0, slash), &i) || e.path.size() >= kMaxPathDepth) return fail("bad tap path");
        e.path.push_back(i);
        if (slash == std::string_view::npos) break;
        p = p.substr(slash + 1);
        if (p.empty()) return fail("bad tap path");
      }
      if (e.path.empty()) return fail("bad tap path");
      f.events.push_back(std::move(e));
    } else if (verb == "y") {
      e.kind = ReplayEvent::Typed;
      // Taken from the line and not from the words, so leading and repeated spaces in the text
      // survive; a bare y is empty text.
      e.text = line.size() > 2 ? std::string(line.substr(2)) : std::string();
      f.events.push_back(std::move(e));
    } else if (verb == "c") {
      e.kind = ReplayEvent::Command;
      if (w.size() < 2) return fail("c needs a command");
      e.text = w[1];
      size_t at = line.find(w[1]) + w[1].size();
      e.args = at < line.size() ? std::string(line.substr(at + 1)) : std::string();
      std::string why;
      if (!CheckModuleCommand(e.text, e.args, &why)) return fail(why);
      f.events.push_back(std::move(e));
    } else if (verb == "o") {
      if (w.size() != 1) return fail("o takes nothing");
      e.kind = ReplayEvent::Overlay;
      f.events.push_back(e);
    } else if (verb == "a") {
      if (w.size() != 2 || w[1] != "adclose") return fail("unknown advert action");
      e.kind = ReplayEvent::AdClose;
      f.events.push_back(e);
    } else if (verb == "f") {
      ReplayFrame fr;
      // Five words carry the board and ball hashes, three only the score; a run's own recording
      // writes the short form between its full checks.
      if (w.size() != 5 && w.size() != 3) return fail("a frame needs DT SCORE BOARD BALLS");
      if (w[1] == "=") {
        if (lastDt < 0) return fail("'=' on the first frame");
        fr.dt = lastDt;
      } else if (!Float(w[1], &fr.dt) || !(fr.dt >= 0 && fr.dt <= 1)) {
        return fail("a frame length must be 0 to 1 seconds");
      }
      fr.full = w.size() == 5;
      if (!Number(w[2], &fr.check.score) ||
          (fr.full && (!Number(w[3], &fr.check.board, 16) || !Number(w[4], &fr.check.balls, 16))))
        return fail("bad frame checks");
      lastDt = fr.dt;
      // The frame takes the events read since the previous f line. With d and u before the first
      // frame it gets firstEvent 0 and eventCount 2, and pendingFirst becomes 2; a frame directly
      // after it gets 2 and 0.
      fr.firstEvent = pendingFirst;
      fr.eventCount = static_cast<uint32_t>(f.events.size()) - pendingFirst;
      pendingFirst = static_cast<uint32_t>(f.events.size());
      f.frames.push_back(fr);
    } else if (verb == "h") {
      uint64_t hash;
      if (w.size() != 2 || !Number(w[1], &hash, 16) || f.frames.empty()) return fail("h needs a hash after a frame");
      f.frames.back().matchHash = hash;
    } else if (verb == "b") {
      int turn;
      if (w.size() != 2 || !Number(w[1], &turn) || turn < 0 || f.frames.empty())
        return fail("b needs a turn after a frame");
      boundaries.emplace_back(f.frames.size(), turn);
    } else if (verb == "resume") {
      ReplayResume r;
      // resume TURN clock F T R A S random A B C D keys JSON
      if (!f.header.fromMatch) return fail("resume in a recording that does not begin at a match");
      const bool withLang = w.size() > 15 && w[13] == "lang" && (w[14] == "jt" || w[14] == "yy");
      if (w.size() < 14 || !Number(w[1], &r.turn) || w[2] != "clock" || !ClockWords(w, 3, &r.clock) ||
          w[8] != "random" || !RandomWords(w, 9, &r.random) || w[withLang ? 15 : 13] != "keys")
        return fail("resume needs TURN clock F T R A S random A B C D [lang jt|yy] keys JSON");
      if (withLang) r.lang = w[14];
      // The first match is the right one, since the words before it are numbers, fixed words and a
      // language code; the JSON behind it may contain the text again.
      size_t at = line.find(" keys ");
      auto keys = nlohmann::json::parse(line.substr(at + 6), nullptr, false);
      if (keys.is_discarded() || !keys.is_object()) return fail("resume needs its keys as a JSON object");
      for (auto& [k, v] : keys.items())
        if (!v.is_number() && !v.is_string()) return fail("stored key \"" + k + "\" is neither a number nor text");
      r.keys = std::move(keys);
      // The continued process started from the save at that turn's boundary: what was played
      // after it, before the game was closed or killed, never happened for the run.
      auto it = std::find_if(boundaries.rbegin(), boundaries.rend(), [&](auto& b) { return b.second == r.turn; });
      if (it == boundaries.rend())
        return fail("resumed at turn " + std::to_string(r.turn) + ", which the recording never saved");
      // With turn 3 saved after 120 frames and 50 more played, keep is 120: the 50 and their
      // events go, and firstFrame 120 is the index of the next frame read. keep is at least 1,
      // because b is refused before a frame, so back() has a frame to read.
      const size_t keep = it->first;
      f.frames.resize(keep);
      f.events.resize(f.frames.back().firstEvent + f.frames.back().eventCount);
      pendingFirst = static_cast<uint32_t>(f.events.size());
      // A continued process that was itself killed before it saved again is superseded whole.
      std::erase_if(boundaries, [&](auto& b) { return b.first > keep; });
      // Resumes at or beyond the cut go too, which leaves at most one per firstFrame; BeforeFrame
      // applies only one resume a frame.
      std::erase_if(f.resumes, [&](auto& x) { return x.firstFrame >= keep; });
      r.firstFrame = static_cast<uint32_t>(keep);
      f.resumes.push_back(std::move(r));
    } else if (verb == "end") {
      uint64_t h;
      if (w.size() != 2 || !Number(w[1], &h, 16)) return fail("end needs a hash");
      f.endHash = h;
      ended = true;
    } else {
      return fail("unknown line \"" + std::string(verb) + "\"");
    }
  }
  if (number == 0) return fail("empty file");
  if (!begun) return fail("no begin line");
  // Events after the last frame (a run that crashed in its last frame) are dropped.
  f.events.resize(pendingFirst);
  return f;
}

// Recording -----------------------------------------------------------------------------------

namespace {
bool OnSurvivingOverlay(qe::Vec2 screen) {
  const qe::GameObject* hit = qe::EventSystem::Raycast(screen);
  while (hit && hit->parent()) hit = hit->parent();
  return hit && hit->survivesSceneLoad();
}
}  // namespace

// The input and tap observers are one each; every open recorder hears them (the run's own
// recording beside --record or the bot's).
struct RecorderFanOut {
  static std::vector<ReplayRecorder*>& Open() {
    static std::vector<ReplayRecorder*> open;
    return open;
  }
  static void Add(ReplayRecorder* r) {
    auto& open = Open();
    open.push_back(r);
    // The observers are installed with the first recorder and reach later ones through the list;
    // Remove takes them away with the last.
    if (open.size() > 1) return;
    qe::Input::SetObserver([](const qe::InputEvent& e) {
      // A press on an overlay that outlives scenes (an advert still up from the start screen)
      // is the overlay's, not the board's: a replay that starts at the match has no such overlay.
      const bool overlay = e.kind == qe::InputEvent::Down && OnSurvivingOverlay(e.pos);
      for (ReplayRecorder* r : Open()) {
        std::FILE* f = r->file_;
        // The o line must precede the d line: the player claims the next press when it reads o,
        // then sends the press.
        if (overlay && r->match_) std::fputs("o\n", f);
        switch (e.kind) {
          case qe::InputEvent::Down: std::fprintf(f, "d %.9g %.9g\n", e.pos.x, e.pos.y); break;
          case qe::InputEvent::Move: std::fprintf(f, "m %.9g %.9g\n", e.pos.x, e.pos.y); break;
          case qe::InputEvent::Up: std::fprintf(f, "u %.9g %.9g\n", e.pos.x, e.pos.y); break;
          case qe::InputEvent::KeyDown: std::fprintf(f, "k %s\n", qe::Input::KeyName(e.key)); break;
          case qe::InputEvent::KeyUp: std::fprintf(f, "K %s\n", qe::Input::KeyName(e.key)); break;
        }
      }
    });
    qe::Diagnostics::SetTapObserver([](qe::GameObject& obj) {
      const qe::GameObject* root = &obj;
      while (root->parent()) root = root->parent();
      for (ReplayRecorder* r : Open()) {
        std::vector<uint32_t> path = ObjectIndexPath(obj, r->match_);
        std::string p;
        // In a run's own recording an object that outlives scenes (an advert's overlay) goes by
        // its root's name: such roots are made at other times in a replay that starts at the match.
        const bool named = r->match_ && root->survivesSceneLoad();
        // Such a name would split the line or the path when read back, so this tap is left out for
        // this recorder.
        if (named && root->name().find_first_of(" /\r\n") != std::string::npos) continue;
        if (named) p = root->name();
        // A named path starts at index 1, because the name stands for the root: T Name/0/2 against
        // t 3/0/2.
        for (size_t i = named ? 1 : 0; i < path.size(); ++i) p += (p.empty() ? "" : "/") + std::to_string(path[i]);
        std::fprintf(r->file_, "%s %s\n", named ? "T" : "t", p.c_str());
      }
    });
  }
  static void Line(const std::string& line) {
    for (ReplayRecorder* r : Open()) std::fprintf(r->file_, "%s\n", line.c_str());
  }
  static void Remove(ReplayRecorder* r) {
    auto& open = Open();
    std::erase(open, r);
    if (!open.empty()) return;
    qe::Input::SetObserver(nullptr);
    qe::Diagnostics::SetTapObserver(nullptr);
  }
};

ReplayRecorder::~ReplayRecorder() { Close(); }

// May be called repeatedly. The recorder leaves the fan-out before its file is closed, so no
// observer can write to a closed stream.
void ReplayRecorder::Close() {
  if (!file_) return;
  RecorderFanOut::Remove(this);
  std::fclose(file_);
  file_ = nullptr;
}

// Frame lengths are written as '=' when they repeat, and -1 equals no real length, so the first
// frame after Open or Append is written out in full and does not lean on a frame from another
// process. file_ must be open, as observers write to it from here on.
void ReplayRecorder::Observe() {
  lastDt_ = -1;
  frames_ = 0;
  skipFrame_ = checkpoint_ = boundaryHeld_ = false;
  boundary_ = -1;
  RecorderFanOut::Add(this);
  std::fflush(file_);
}

// Writes the header that ParseReplay reads and starts observing. An existing file at the path is
// overwritten. begin goes last, as the parser takes what follows it for events.
bool ReplayRecorder::Open(const std::string& path, const ReplayHeader& h, std::string* error) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    *error = "cannot write replay " + path + ": " + std::strerror(errno);
    return false;
  }
  match_ = h.fromMatch;
  std::fprintf(file_, "%s\nversion %s\nseed %llu\nmode %d\nscene %d\ngrow %d\nsize %dx%d\n", kMagic,
               h.version.c_str(), static_cast<unsigned long long>(h.seed), h.mode, h.scene, h.grow, h.width, h.height);
  if (h.fromMatch) {
    std::fprintf(file_, "match\nclock %s\n", ClockText(h.clock).c_str());
    if (h.random) std::fprintf(file_, "random %s\n", RandomText(*h.random).c_str());
    if (h.lang == "jt" || h.lang == "yy") std::fprintf(file_, "lang %s\n", h.lang.c_str());
  }
  if (!h.daily.empty()) std::fprintf(file_, "daily %s\n", h.daily.c_str());
  if (!h.language.empty() && h.language.find_first_of(" \n\r") == std::string::npos)
    std::fprintf(file_, "language %s\n", h.language.c_str());
  std::fprintf(file_, "keys %s\n", Text(h.keys).c_str());
  for (auto& [p, v] : h.overrides)
    if (p.find('\n') == std::string::npos && v.find('\n') == std::string::npos)
      std::fprintf(file_, "set %s=%s\n", p.c_str(), v.c_str());
  for (auto& [m, j] : h.saves) std::fprintf(file_, "save %d %s\n", m, Text(j).c_str());
  std::fputs("begin\n", file_);
  Observe();
  return true;
}

std::string DisplayLanguage() {
  // Before the start screen has read the table (a board loaded first) nothing was translated.
  if (!LanguageManager::Instance()->start) return {};
  return LanguageManager::_lang == lang::英语 ? "yy" : "jt";
}

// Builds one line in the word order ParseReplay expects. The keys stand last because their JSON
// may hold spaces. Clock and random state are those of the moment of the call, and Resume later
// puts exactly these back.
std::string ResumeLine(int turn) {
  const std::string language = DisplayLanguage();
  return "resume " + std::to_string(turn) + " clock " + ClockText(MatchClock::Now()) + " random " +
         RandomText(qe::Random::GetState()) + (language.empty() ? "" : " lang " + language) + " keys " +
         Text(StoredKeys());
}

bool ReplayRecorder::Append(const std::string& path, const std::string& line, std::string* error) {
  Close();
  // A process killed mid-line leaves half a line: the continued part starts on a line of its own.
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  std::FILE* f = ec ? nullptr : std::fopen(path.c_str(), "r+b");
  if (f && size > 0) {
    // Steps back to just behind the last newline. In a file of 100 bytes with that newline at
    // offset 94, at stops at 95 and the five bytes of the unfinished line are cut; a file ending
    // in a newline stays as it is.
    long at = static_cast<long>(size);
    int c = 0;
    while (at > 0 && std::fseek(f, at - 1, SEEK_SET) == 0 && (c = std::fgetc(f)) != '\n') --at;
    if (at != static_cast<long>(size) && ::ftruncate(fileno(f), at) != 0) at = -1;
    if (at < 0) std::fclose(f), f = nullptr;
  }
  if (f) {
    std::fclose(f);
    f = std::fopen(path.c_str(), "ab");
  }
  if (!f) {
    *error = "cannot continue replay " + path + ": " + std::strerror(errno);
    return false;
  }
  file_ = f;
  match_ = true;
  std::fprintf(file_, "%s\n", line.c_str());
  Observe();
  return true;
}

void RecordTyped(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) {
    qe::Log::Warn("replay: typed text on several lines is not recorded");
    return;
  }
  RecorderFanOut::Line("y " + text);
}

void RecordCommand(const std::string& verb, const std::string& args) {
  if (args.find_first_of("\r\n") != std::string::npos) return;
  RecorderFanOut::Line("c " + verb + " " + args);
}

void ReplayRecorder::AdClose() {
  RecorderFanOut::Line("a adclose");
}

// Call it once after each simulated frame: input lines observed since the last call become this
// frame's events, and the checks describe the state they led to.
void ReplayRecorder::Frame(float dt) {
  if (!file_) return;
  if (std::exchange(skipFrame_, false)) return;
  const bool boundary = boundary_ >= 0, checkpoint = std::exchange(checkpoint_, false);
  // A run's own recording checks the board and balls every so often (it runs in every match,
  // and the checks build the dump's sections); the score goes in every frame.
  const bool full = !match_ || boundary || checkpoint || frames_ % kCheckEvery == 0;
  // Exact comparison is right here, since the parser repeats the last length it read, and nine
  // digits reproduce a float exactly.
  const char* eq = dt == lastDt_ ? "=" : nullptr;
  char len[32];
  if (!eq) std::snprintf(len, sizeof len, "%.9g", dt);
  if (full) {
    FrameCheck c = match_ ? TakeMatchCheck() : TakeFrameCheck();
    std::fprintf(file_, "f %s %d %x %x\n", eq ? eq : len, c.score, c.board, c.balls);
  } else {
    std::fprintf(file_, "f %s %d\n", eq ? eq : len, qe::PlayerPrefs::GetInt("fenshu"));
  }
  lastDt_ = dt;
  // Must follow the f line, as the parser ties b and h to the frame read last.
  if (boundary) std::fprintf(file_, "b %d\n", std::exchange(boundary_, -1));
  if (checkpoint) std::fprintf(file_, "h %llx\n", static_cast<unsigned long long>(MatchHash()));
  // A resume needs the frames up to its boundary in the file: those go out at once.
  const bool flush = ++frames_ % kFlushFrames == 0 || boundary || checkpoint;
  // A held boundary also holds back the periodic flushes after it, until FlushBoundary is called.
  if (boundary && holdBoundary) boundaryHeld_ = true;
  if (flush && !boundaryHeld_) FlushFile();
}

void ReplayRecorder::FlushBoundary() {
  if (file_ && std::exchange(boundaryHeld_, false)) FlushFile();
}

// May close the recorder, after which file_ is null; a caller must not write after it returns
// without testing file_ again.
void ReplayRecorder::FlushFile() {
  std::fflush(file_);
  // Far beyond any real run (hours of frames); the verification refuses bigger files anyway.
  if (match_ && std::ftell(file_) > kMaxMatchBytes) {
    qe::Log::Warn("run recording: over " + std::to_string(kMaxMatchBytes >> 20) + " MiB; the rest of this run is not recorded");
    Close();
  }
}

void ReplayRecorder::CheckpointNow() {
  // An h line belongs to the frame above it, so none is written before this recorder has written a
  // frame.
  if (!file_ || frames_ == 0 || skipFrame_) return;
  std::fprintf(file_, "h %llx\n", static_cast<unsigned long long>(MatchHash()));
  std::fflush(file_);
}

// The hash has to be computed the way FinalHash does it: MatchHash for a recording that begins at
// a match, DumpHash otherwise. end must be the last line, hence the close.
void ReplayRecorder::Finish(uint64_t hash) {
  if (!file_) return;
  std::fprintf(file_, "end %llx\n", static_cast<unsigned long long>(hash));
  Close();
}

// Playing -------------------------------------------------------------------------------------

namespace {
// As the start screen would have left it: the table read, the recorded language shown.
void ApplyLanguage(const std::string& code) {
  if (code.empty()) return;
  LanguageManager::Instance()->Init();
  if (code == "yy") LanguageManager::Instance()->ChangeYY();
  else LanguageManager::Instance()->ChangeJT();
}
}  // namespace

// Does its work only for recordings that begin at a match; for others it returns at once. The
// random state is set after language and clock, so nothing done for those can draw from it.
void ReplayPlayer::PrepareStart() const {
  const ReplayHeader& h = file_.header;
  if (!h.fromMatch) return;
  ApplyLanguage(h.lang);
  h.clock.Apply();
  if (!h.daily.empty()) match::PendingDailyRun(h.daily);  // the board builder seeds from the date
  else qe::Random::SetState(*h.random);
}

nlohmann::json ResumedKeys(const nlohmann::json& resumed, const nlohmann::json& own) {
  // The match's own counters are what this replay reached at the boundary, never what the file
  // says: the continued process had them from its save (score, balls, tools) or, for coins, at
  // most the boundary's (coins spent on the start screen since stay spent). What else the line
  // holds was written outside the match (settings, the start screen, the player's name) and may
  // have changed between the close and the continue; the match does not read it.
  nlohmann::json keys = resumed;
  for (const char* k : {"fenshu", "ballCount", "CZCount", "ZDCount", "JGCount", "coinCount"}) {
    const bool mine = own.contains(k) && own[k].is_number_integer();
    // With 50 coins at the boundary, 30 in the line stay 30 since 20 may have been spent, while 80
    // becomes 50. A counter this replay does not hold as an integer is removed.
    if (std::string_view(k) == "coinCount" && mine && keys.contains(k) && keys[k].is_number_integer() &&
        keys[k].get<int>() <= own[k].get<int>())
      continue;
    if (mine) keys[k] = own[k];
    else keys.erase(k);
  }
  return keys;
}

void ReplayPlayer::Resume(const ReplayResume& r) {
  // As the continued process did: its stored keys and clocks, then the board of the mode, which
  // continues from the save this replay itself wrote at that turn's boundary.
  const ReplayHeader& h = file_.header;
  qe::Log::Info("replay: the run continues from turn " + std::to_string(r.turn) + " at frame " +
                std::to_string(r.firstFrame + 1));
  // StoredKeys is read before ApplyKeys empties the store, so the match's counters reached here
  // are still available to ResumedKeys.
  ApplyKeys(ResumedKeys(r.keys, StoredKeys()));
  ApplyLanguage(r.lang);
  qe::PlayerPrefs::SetInt("gamemode", h.mode);
  match::RunSave::pendingResume = h.mode;
  if (!h.daily.empty()) match::PendingDailyRun(h.daily);
  r.clock.Apply();
  qe::Random::SetState(r.random);
  // The scene is loaded last, with keys, pending save, clock and random stream already in place
  // for the objects it creates.
  qe::World::Get().LoadScene(h.scene);
}

// Feeds the next frame's recorded events to the engine and returns its length; the caller then
// simulates one frame of that length and calls AfterFrame, which advances next_. The caller has to
// stop after the last frame, as next_ must be a valid index.
float ReplayPlayer::BeforeFrame() {
  if (nextResume_ < file_.resumes.size() && file_.resumes[nextResume_].firstFrame == next_)
    Resume(file_.resumes[nextResume_++]);
  const bool sceneRoots = file_.header.fromMatch;
  const ReplayFrame& fr = file_.frames[next_];
  for (uint32_t i = fr.firstEvent; i < fr.firstEvent + fr.eventCount; ++i) {
    const ReplayEvent& e = file_.events[i];
    switch (e.kind) {
      case ReplayEvent::Input:
        switch (e.input.kind) {
          case qe::InputEvent::Down: qe::Input::PointerDown(e.input.pos); break;
          case qe::InputEvent::Move: qe::Input::PointerMove(e.input.pos); break;
          case qe::InputEvent::Up: qe::Input::PointerUp(e.input.pos); break;
          case qe::InputEvent::KeyDown: qe::Input::KeyDown(e.input.key); break;
          case qe::InputEvent::KeyUp: qe::Input::KeyUp(e.input.key); break;
        }
        break;
      case ReplayEvent::Tap:
        // A control that is not there means the run has already gone another way; the frame
        // checks say where.
        if (qe::GameObject* obj = e.root.empty() ? FindByIndexPath(e.path, sceneRoots) : FindSurviving(e.root, e.path))
          qe::Diagnostics::Tap(*obj);
        break;
      case ReplayEvent::AdClose: platform::DesktopAds::TapVideoClose(); break;
      case ReplayEvent::Overlay: qe::EventSystem::ClaimNextPress(); break;
      case ReplayEvent::Typed:
        if (qe::InputField* field = qe::EventSystem::focused()) field->Paste(e.text);
        break;
      case ReplayEvent::Command: {
        std::string why;
        if (!RunModuleCommand(e.text, e.args, &why)) qe::Log::Warn("replay: " + e.text + " " + e.args + ": " + why);
        break;
      }
    }
  }
  return fr.dt;
}

void ReplayPlayer::Mismatch(long long frame, const std::string& what) {
  if (firstMismatch_ >= 0) return;
  firstMismatch_ = frame;
  qe::Log::Error("replay: frame " + std::to_string(frame) + " differs from the recording in " + what);
}

void ReplayPlayer::AfterFrame() {
  const ReplayFrame& fr = file_.frames[next_];
  // next_ counts up before the early return, so playback goes on after a mismatch; its new value
  // is also the frame number, counted from 1, for messages.
  long long frame = static_cast<long long>(++next_);
  if (firstMismatch_ >= 0) return;
  const bool fromMatch = file_.header.fromMatch;
  FrameCheck now;
  if (fr.full) now = fromMatch ? TakeMatchCheck() : TakeFrameCheck();
  else now.score = qe::PlayerPrefs::GetInt("fenshu");
  std::string what;
  if (now.score != fr.check.score)
    what += "score (" + std::to_string(now.score) + ", recorded " + std::to_string(fr.check.score) + ")";
  if (fr.full && now.board != fr.check.board) what += std::string(what.empty() ? "" : ", ") + "board";
  if (fr.full && now.balls != fr.check.balls) what += std::string(what.empty() ? "" : ", ") + "balls";
  // The costly hash is taken only if the cheaper checks agree, and it then catches differences
  // they do not cover, such as coins or the launcher.
  if (what.empty() && fr.matchHash && MatchHash() != *fr.matchHash) what = "the match's hash";
  if (!what.empty()) Mismatch(frame, what);
}

uint64_t ReplayPlayer::FinalHash() const { return file_.header.fromMatch ? MatchHash() : DumpHash(); }

// True only if no frame differed and, where an end hash was recorded, the final state has it. Call
// it after the last frame, while the match is still loaded, as the hash is taken from the live
// state.
bool ReplayPlayer::CheckEnd() {
  if (!file_.endHash) {
    // A run's own recording goes on until its next match; its checks are what it is held to.
    if (!file_.header.fromMatch)
      qe::Log::Warn("replay: the recording has no ending (the run stopped after frame " +
                    std::to_string(file_.frames.size()) + "); played every frame it kept");
    return !mismatched();
  }
  uint64_t h = FinalHash();
  if (h == *file_.endHash) return !mismatched();
  std::ostringstream s;
  s << "replay: the final dump differs from the recording (hash " << std::hex << h << ", recorded " << *file_.endHash
    << ")";
  qe::Log::Error(s.str());
  return false;
}

}  // namespace app
