#include "app/Replay.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string_view>

#include "engine/Diagnostics.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/World.h"
#include "match/DailySeed.h"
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

uint64_t Fnv1a64(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}
uint32_t SectionHash(const char* name) {
  // A section with a text writer is hashed from the same text without building its document.
  static std::string text;
  text.clear();
  if (!qe::Diagnostics::WriteSection(name, text))
    text = qe::Diagnostics::DumpSection(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  uint64_t h = Fnv1a64(text);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

template <class T>
bool Number(std::string_view s, T* out, int base = 10) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, base);
  return ec == std::errc() && p == s.data() + s.size();
}
bool Float(std::string_view s, float* out) {
  // from_chars for floats reads plain decimal, which is what %.9g writes.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(*out);
}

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

FrameCheck TakeFrameCheck() {
  FrameCheck c;
  c.score = qe::PlayerPrefs::GetInt("fenshu");
  c.board = SectionHash("board");
  c.balls = SectionHash("balls");
  return c;
}

uint64_t DumpHash() {
  nlohmann::json d = qe::Diagnostics::Dump();
  // The leaderboard's player id comes from the system's random source the first time it is
  // needed, not from the seed: a replay that starts without one draws another.
  if (d.contains("keys")) d["keys"].erase("id");
  return Fnv1a64(d.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::vector<uint32_t> ObjectIndexPath(const qe::GameObject& obj) {
  std::vector<uint32_t> path;
  const qe::GameObject* at = &obj;
  while (at->parent()) {
    path.push_back(static_cast<uint32_t>(at->GetSiblingIndex()));
    at = at->parent();
  }
  qe::World& w = qe::World::Get();
  uint32_t root = 0;
  while (root < w.rootCount() && w.GetRoot(root) != at) ++root;
  path.push_back(root);
  return {path.rbegin(), path.rend()};
}

qe::GameObject* FindByIndexPath(const std::vector<uint32_t>& path) {
  qe::World& w = qe::World::Get();
  if (path.empty() || path[0] >= w.rootCount()) return nullptr;
  qe::GameObject* at = w.GetRoot(path[0]);
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] >= at->childCount()) return nullptr;
    at = at->GetChild(path[i]);
  }
  return at;
}

// Parsing -------------------------------------------------------------------------------------

std::optional<ReplayFile> ParseReplay(const std::string& text, std::string* error) {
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
      } else if (verb == "seed") {
        if (w.size() != 2 || !Number(w[1], &h.seed)) return fail("seed needs a number");
      } else if (verb == "mode") {
        if (w.size() != 2 || !Number(w[1], &h.mode) || (h.mode != 0 && h.mode != 1)) return fail("mode needs 0 or 1");
      } else if (verb == "scene") {
        if (w.size() != 2 || !Number(w[1], &h.scene) || h.scene < 0) return fail("scene needs an index");
      } else if (verb == "daily") {
        if (w.size() != 2 || !match::IsDay(w[1])) return fail("daily needs a date YYYY-MM-DD");
        h.daily = w[1];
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
        if (h.scene < 0) return fail("no scene before begin");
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
    } else if (verb == "t") {
      e.kind = ReplayEvent::Tap;
      if (w.size() != 2) return fail("a tap needs an index path");
      std::string_view p = w[1];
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
    } else if (verb == "a") {
      if (w.size() != 2 || w[1] != "adclose") return fail("unknown advert action");
      e.kind = ReplayEvent::AdClose;
      f.events.push_back(e);
    } else if (verb == "f") {
      ReplayFrame fr;
      if (w.size() != 5) return fail("a frame needs DT SCORE BOARD BALLS");
      if (w[1] == "=") {
        if (lastDt < 0) return fail("'=' on the first frame");
        fr.dt = lastDt;
      } else if (!Float(w[1], &fr.dt) || !(fr.dt >= 0 && fr.dt <= 1)) {
        return fail("a frame length must be 0 to 1 seconds");
      }
      if (!Number(w[2], &fr.check.score) || !Number(w[3], &fr.check.board, 16) || !Number(w[4], &fr.check.balls, 16))
        return fail("bad frame checks");
      lastDt = fr.dt;
      fr.firstEvent = pendingFirst;
      fr.eventCount = static_cast<uint32_t>(f.events.size()) - pendingFirst;
      pendingFirst = static_cast<uint32_t>(f.events.size());
      f.frames.push_back(fr);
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

ReplayRecorder::~ReplayRecorder() { Close(); }

void ReplayRecorder::Close() {
  if (!file_) return;
  qe::Input::SetObserver(nullptr);
  qe::Diagnostics::SetTapObserver(nullptr);
  std::fclose(file_);
  file_ = nullptr;
}

bool ReplayRecorder::Open(const std::string& path, const ReplayHeader& h, std::string* error) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    *error = "cannot write replay " + path + ": " + std::strerror(errno);
    return false;
  }
  std::fprintf(file_, "%s\nversion %s\nseed %llu\nmode %d\nscene %d\ngrow %d\nsize %dx%d\n", kMagic,
               h.version.c_str(), static_cast<unsigned long long>(h.seed), h.mode, h.scene, h.grow, h.width, h.height);
  if (!h.daily.empty()) std::fprintf(file_, "daily %s\n", h.daily.c_str());
  std::string keys = h.keys.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(file_, "keys %s\n", keys.c_str());
  for (auto& [p, v] : h.overrides)
    if (p.find('\n') == std::string::npos && v.find('\n') == std::string::npos)
      std::fprintf(file_, "set %s=%s\n", p.c_str(), v.c_str());
  for (auto& [m, j] : h.saves)
    std::fprintf(file_, "save %d %s\n", m, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::fputs("begin\n", file_);
  std::FILE* f = file_;
  qe::Input::SetObserver([f](const qe::InputEvent& e) {
    switch (e.kind) {
      case qe::InputEvent::Down: std::fprintf(f, "d %.9g %.9g\n", e.pos.x, e.pos.y); break;
      case qe::InputEvent::Move: std::fprintf(f, "m %.9g %.9g\n", e.pos.x, e.pos.y); break;
      case qe::InputEvent::Up: std::fprintf(f, "u %.9g %.9g\n", e.pos.x, e.pos.y); break;
      case qe::InputEvent::KeyDown: std::fprintf(f, "k %s\n", qe::Input::KeyName(e.key)); break;
      case qe::InputEvent::KeyUp: std::fprintf(f, "K %s\n", qe::Input::KeyName(e.key)); break;
    }
  });
  qe::Diagnostics::SetTapObserver([f](qe::GameObject& obj) {
    std::string p;
    for (uint32_t i : ObjectIndexPath(obj)) p += (p.empty() ? "" : "/") + std::to_string(i);
    std::fprintf(f, "t %s\n", p.c_str());
  });
  std::fflush(file_);
  return true;
}

void ReplayRecorder::AdClose() {
  if (file_) std::fputs("a adclose\n", file_);
}

void ReplayRecorder::Frame(float dt) {
  if (!file_) return;
  FrameCheck c = TakeFrameCheck();
  if (dt == lastDt_) std::fprintf(file_, "f = %d %x %x\n", c.score, c.board, c.balls);
  else std::fprintf(file_, "f %.9g %d %x %x\n", dt, c.score, c.board, c.balls);
  lastDt_ = dt;
  if (++frames_ % kFlushFrames == 0) std::fflush(file_);
}

void ReplayRecorder::Finish(uint64_t hash) {
  if (!file_) return;
  std::fprintf(file_, "end %llx\n", static_cast<unsigned long long>(hash));
  Close();
}

// Playing -------------------------------------------------------------------------------------

float ReplayPlayer::BeforeFrame() {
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
        if (qe::GameObject* obj = FindByIndexPath(e.path)) qe::Diagnostics::Tap(*obj);
        break;
      case ReplayEvent::AdClose: platform::DesktopAds::TapVideoClose(); break;
    }
  }
  return fr.dt;
}

void ReplayPlayer::AfterFrame() {
  const ReplayFrame& fr = file_.frames[next_];
  long long frame = static_cast<long long>(++next_);
  if (firstMismatch_ >= 0) return;
  FrameCheck now = TakeFrameCheck();
  if (now == fr.check) return;
  firstMismatch_ = frame;
  std::string what;
  if (now.score != fr.check.score)
    what += "score (" + std::to_string(now.score) + ", recorded " + std::to_string(fr.check.score) + ")";
  if (now.board != fr.check.board) what += std::string(what.empty() ? "" : ", ") + "board";
  if (now.balls != fr.check.balls) what += std::string(what.empty() ? "" : ", ") + "balls";
  qe::Log::Error("replay: frame " + std::to_string(frame) + " differs from the recording in " + what);
}

bool ReplayPlayer::CheckEnd() {
  if (!file_.endHash) {
    qe::Log::Warn("replay: the recording has no ending (the run stopped after frame " +
                  std::to_string(file_.frames.size()) + "); played every frame it kept");
    return !mismatched();
  }
  uint64_t h = DumpHash();
  if (h == *file_.endHash) return !mismatched();
  std::ostringstream s;
  s << "replay: the final dump differs from the recording (hash " << std::hex << h << ", recorded " << *file_.endHash
    << ")";
  qe::Log::Error(s.str());
  return false;
}

}  // namespace app
