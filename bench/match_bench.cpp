// Whole-match benchmark: a seeded match of mode 0 and of mode 1, headless, played by the bot on a
// board grown large: before every turn the volley is topped up to N balls and every row from the
// third to the last but one is filled with enemies that outlast a volley (the two bottom rows are
// cleared, so the run is never lost). Each frame's CPU time is split into update, physics and render, as in the run
// report, and frames are grouped by how many balls are in flight. Printed per mode, N and with or
// without drawing: percentiles of frames with about N balls in flight (within a quarter) against
// the 8.3 ms budget of a 120 Hz phone, and the physics share of those frames.
//
// Steady play is checked on the way: heap allocations (operator new), labels rasterised and looks
// made (Textures::BakeCount) in each measured frame, and read calls of the process over the measured frames.
//
// Mode 1 is also played with effects (--effects both, the default, or on/off): of the N balls
// 50 are fire, poison and lightning balls, the death bomb and the meteor shower are owned from the
// start; that case also prints the effect pools and how many pooled objects each turn made.
//
// Usage: match_bench [--turns T] [--seed S] [--balls N,N,...] [--modes 0,1] [--render both|on|off]
//                    [--window]   (a real window with the accelerated renderer, e.g. under xvfb-run)
//                    [--effects both|on|off] [--shots DIR]   (six screenshots of each drawn match)
//                    [--alloc-stacks N]   (the N call stacks that allocated most in measured frames)
//                    [--frames FILE]   (every measured frame's times and allocations, appended to FILE)
#include <SDL.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <array>
#include <map>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <unistd.h>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/Bot.h"
#include "app/Grower.h"
#include "app/MatchWatch.h"
#include "app/Report.h"
#include "elements/FXManager.h"
#include "engine/App.h"
#include "engine/Audio.h"
#include "engine/Coroutine.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Text.h"
#include "engine/Texture.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "match/EnemyController.h"
#include "match/EnemyPool.h"
#include "match/LevelCreate.h"
#include "match/LevelMove.h"
#include "scenes/BoardScene.h"
#include "shooter/BallController.h"
#include "scenes/Scenes.h"
#include "upgrades/Lvlup.h"

// Every heap allocation of C++ code counts (the game's own counter, all forms of new).
#include "app/CountingNew.h"

namespace {

constexpr double kBudgetMs = 8.3;
constexpr double kFrameDt = 1.0 / 120;

struct Sample {
  int inFlight;
  float update, physics, render, total;
  long long allocations, rasterisations;
  float drawCalls;
  long long drawAllocations;  // of `allocations`, those made while drawing
  long long bakes;  // looks made (sprites, particles, panels): each costs a resample of its source
};

// Read calls the process has made so far (files, sockets, pipes), from the kernel's count.
long long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

struct Config {
  int turns = 8;
  uint64_t seed = 1;
  std::vector<int> balls = {100, 400};
  std::vector<int> modes = {0, 1};
  std::vector<bool> render = {true, false};
  bool window = false;
  std::vector<bool> effects = {false, true};  // mode 1 only
  int allocStacks = 0;
  std::string shots;  // a folder for a few screenshots of each drawn match (looks before and after a change)
  std::string frames;  // a file for every measured frame's times (which frames make the p99)
};

// Who allocates in measured frames: the call stack of every allocation, counted. Filled only
// while sampling; the sampler's own bookkeeping is not sampled.
struct AllocStacks {
  static constexpr int kDepth = 14;
  using Stack = std::array<void*, kDepth>;
  static inline std::map<Stack, long long>* counts = nullptr;
  static inline bool inside = false;
  static void Observe() {
    if (inside || !counts) return;
    inside = true;
    Stack s{};
    backtrace(s.data(), kDepth);
    ++(*counts)[s];
    inside = false;
  }
  static void Start() {
    if (!counts) {
      void* warm[2];
      backtrace(warm, 2);  // loads the unwinder before the first sample
      counts = new std::map<Stack, long long>();
    }
    qe::DebugOverlay::allocationObserver = Observe;
  }
  static void Stop() { qe::DebugOverlay::allocationObserver = nullptr; }
  // Frames as file+offset, for addr2line -f -C -i -e FILE OFFSET.
  static void Print(int top) {
    if (!counts || counts->empty()) return;
    std::vector<std::pair<long long, Stack>> v;
    for (auto& [s, n] : *counts) v.emplace_back(n, s);
    std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (int i = 0; i < top && i < static_cast<int>(v.size()); ++i) {
      std::printf("        %lld allocations:", v[i].first);
      for (void* f : v[i].second) {
        Dl_info info{};
        if (!f || !dladdr(f, &info) || !info.dli_fname) continue;
        std::printf(" %s+%#lx", std::filesystem::path(info.dli_fname).filename().c_str(),
                    static_cast<unsigned long>(static_cast<char*>(f) - static_cast<char*>(info.dli_fbase)) - 1);
      }
      std::printf("\n");
    }
    counts->clear();
  }
};

constexpr int kElementalBalls = 50;

std::vector<int> ParseList(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    char* end = nullptr;
    long v = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end || v < 0) return {};
    out.push_back(static_cast<int>(v));
  }
  return out;
}

bool ParseArgs(int argc, char** argv, Config* c, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string v = i + 1 < argc ? argv[i + 1] : "";
    auto need = [&](bool ok, const char* what) {
      if (!ok) *error = a + " needs " + what;
      ++i;
      return ok;
    };
    if (a == "--turns") {
      auto l = ParseList(v);
      if (!need(l.size() == 1 && l[0] > 0, "a number of turns")) return false;
      c->turns = l[0];
    } else if (a == "--seed") {
      auto l = ParseList(v);
      if (!need(l.size() == 1, "a non-negative integer")) return false;
      c->seed = static_cast<uint64_t>(l[0]);
    } else if (a == "--balls") {
      c->balls = ParseList(v);
      if (!need(!c->balls.empty(), "ball counts, such as 100,400")) return false;
    } else if (a == "--modes") {
      c->modes = ParseList(v);
      bool ok = !c->modes.empty();
      for (int m : c->modes) ok = ok && (m == 0 || m == 1);
      if (!need(ok, "modes 0 and/or 1, such as 0,1")) return false;
    } else if (a == "--alloc-stacks") {
      auto l = ParseList(v);
      if (!need(l.size() == 1 && l[0] > 0, "a number of stacks")) return false;
      c->allocStacks = l[0];
    } else if (a == "--shots") {
      if (!need(!v.empty(), "a folder")) return false;
      c->shots = v;
    } else if (a == "--frames") {
      if (!need(!v.empty(), "a file")) return false;
      c->frames = v;
    } else if (a == "--window") {
      c->window = true;
    } else if (a == "--effects") {
      if (!need(v == "both" || v == "on" || v == "off", "both, on or off")) return false;
      c->effects = v == "both" ? std::vector<bool>{false, true} : std::vector<bool>{v == "on"};
    } else if (a == "--render") {
      if (!need(v == "both" || v == "on" || v == "off", "both, on or off")) return false;
      c->render = v == "both" ? std::vector<bool>{true, false} : std::vector<bool>{v == "on"};
    } else {
      *error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

app::Percentiles Of(const std::vector<Sample>& s, float Sample::*field) {
  std::vector<float> v;
  v.reserve(s.size());
  for (auto& x : s) v.push_back(x.*field);
  return app::Summarise(std::move(v));
}

// The effect pools after an effects match, and the pooled objects made per turn once warm.
void PrintPools(bool effects, int played, long long pooledAtTurn10) {
  if (FXManager* m = effects ? FXManager::Instance.get() : nullptr) {
    std::printf("        effect pools (created / in use / free):");
    for (int k = 0; k < FXManager::kKindCount; ++k) {
      auto& p = m->Pool(k);
      std::printf(" %s %lld/%zu/%zu", FXManager::NameOf(k), static_cast<long long>(m->created(k)), p.usedList.size(),
                  p.freeList.size());
    }
    if (pooledAtTurn10 >= 0 && played > 11)
      std::printf("\n        pooled objects made per turn after turn 10: %.2f (%lld over %d turns)",
                  double(m->createdTotal() - pooledAtTurn10) / (played - 11), m->createdTotal() - pooledAtTurn10,
                  played - 11);
    std::printf("\n");
  }
}

// One match: returns false when it could not be played.
bool RunMatch(const Config& c, int mode, int balls, bool render, bool effects) {
  qe::PlayerPrefs::SetInt("gamemode", mode);
  qe::Random::InitState(c.seed);
  qe::World::Get().LoadScene(mode == 1 ? scenes::kBoardSceneMode1 : scenes::kBoardScene);
  qe::Time::timeScale = 1.2f;
  bool effectsOwned = false;

  app::MatchWatch watch;
  // One warm-up turn on the board as it is, then the turns on the grown board.
  app::Bot bot(c.turns + 1, c.seed, &watch);
  app::Grower grower(balls, c.seed, effects ? kElementalBalls : 0);
  long long pooledAtTurn10 = -1;
  app::FrameClock clock;
  clock.Reserve(1 << 16);  // the clock's own samples must not count as the game's allocations
  std::vector<Sample> near, all;
  near.reserve(1 << 16);
  all.reserve(1 << 16);
  long long frames = 0, readsBefore = -1;
  const long long frameLimit = 120LL * 60 * 30 * c.turns;  // half an hour of play a turn: stuck
  while (frames++ < frameLimit) {
    qe::Input::NewFrame();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    if (effects && !effectsOwned && Lvlup::Instance) {
      Lvlup::Instance->StartEnemyExplosion();
      Lvlup::Instance->StartBallRain();
      effectsOwned = true;
    }
    if (pooledAtTurn10 < 0 && watch.turns() >= 11 && FXManager::Instance)
      pooledAtTurn10 = FXManager::Instance->createdTotal();
    grower.Frame(watch);
    if (!bot.BeforeFrame()) break;
    if (watch.turns() >= 1 && readsBefore < 0) readsBefore = ReadCalls();
    const long long allocations = qe::DebugOverlay::Allocations(), rasterisations = qe::Label::TotalRasterisations();
    const long long bakes = qe::Textures::BakeCount();
    if (c.allocStacks > 0 && watch.turns() >= 1) AllocStacks::Start();
    clock.BeginFrame();
    qe::World::Get().Frame(static_cast<float>(kFrameDt));
    clock.EndUpdate();
    const long long beforeDrawing = qe::DebugOverlay::Allocations();
    if (render) qe::Display::Present();
    clock.EndRender();
    AllocStacks::Stop();
    const long long drawAllocations = qe::DebugOverlay::Allocations() - beforeDrawing;
    const long long frameAllocations = qe::DebugOverlay::Allocations() - allocations;
    const long long frameRasterisations = qe::Label::TotalRasterisations() - rasterisations;
    watch.Frame();
    if (watch.turns() < 1) continue;  // the warm-up turn is not measured
    Sample s{watch.ballsInFlight(), clock.update().back(), clock.physics().back(), clock.render().back(),
             clock.total().back(), frameAllocations, frameRasterisations,
             static_cast<float>(render ? qe::Display::drawCalls : 0), drawAllocations, qe::Textures::BakeCount() - bakes};
    all.push_back(s);
    const bool isNear = s.inFlight * 4 >= balls * 3 && s.inFlight * 4 <= balls * 5;
    if (isNear) near.push_back(s);
    // Every 40th frame near N in flight, six in all: taken after the frame was timed.
    if (render && isNear && !c.shots.empty() && near.size() % 40 == 1 && near.size() < 240) {
      char name[96];
      std::snprintf(name, sizeof name, "mode%d%s-%d-%03zu.png", mode, effects ? "e" : "", balls, near.size() / 40);
      std::string error;
      if (!qe::Display::Screenshot(std::filesystem::path(c.shots) / name, &error))
        std::fprintf(stderr, "match_bench: %s\n", error.c_str());
    }
  }
  const long long reads = readsBefore >= 0 ? ReadCalls() - readsBefore - 1 : -1;
  std::string stop = bot.stopReason();
  if (stop != "turns" && stop != "lost") {
    std::printf("mode %d, %d balls: the match stopped early (%s)\n", mode, balls, stop.empty() ? "frame limit" : stop.c_str());
    PrintPools(effects, bot.turnsPlayed(), pooledAtTurn10);
    return false;
  }
  if (!c.frames.empty()) {
    std::ofstream out(c.frames, std::ios::app);
    out << "# mode " << mode << (effects ? "e" : "") << " balls " << balls << (render ? " drawn" : " undrawn")
        << "\n# frame inFlight total update physics render allocations rasterisations bakes\n";
    for (size_t i = 0; i < all.size(); ++i)
      out << i << ' ' << all[i].inFlight << ' ' << all[i].total << ' ' << all[i].update << ' ' << all[i].physics << ' '
          << all[i].render << ' ' << all[i].allocations << ' ' << all[i].rasterisations << ' ' << all[i].bakes << '\n';
  }
  double phys = 0, total = 0;
  for (auto& s : near) phys += s.physics, total += s.total;
  auto t = Of(near, &Sample::total), p = Of(near, &Sample::physics), u = Of(near, &Sample::update),
       r = Of(near, &Sample::render), whole = Of(all, &Sample::total);
  std::printf(
      "mode %d%s %3d balls  %-6s | %6zu frames near %3d in flight | total median %6.3f p99 %6.3f max %7.3f ms "
      "(%s 8.3) | physics median %6.3f p99 %6.3f share %4.1f%% | update median %6.3f | render median %6.3f | "
      "all %zu frames: median %6.3f p99 %6.3f | %d turns, max %d in flight\n",
      mode, effects ? "e" : " ", balls, render ? "drawn" : "undrawn", near.size(), balls, t.median, t.p99, t.max,
      t.p99 <= kBudgetMs ? "p99 within" : "p99 OVER", p.median, p.p99, total > 0 ? 100 * phys / total : 0.0, u.median,
      r.median, all.size(), whole.median, whole.p99, bot.turnsPlayed() - 1, watch.maxBallsInFlight());
  long long allocatingFrames = 0, allocations = 0, maxAllocations = 0, rasterFrames = 0, rasters = 0;
  for (auto& s : all) {
    allocatingFrames += s.allocations > 0;
    allocations += s.allocations;
    maxAllocations = std::max(maxAllocations, s.allocations);
    rasterFrames += s.rasterisations > 0;
    rasters += s.rasterisations;
  }
  long long nearAllocating = 0, drawFrames = 0, drawAllocations = 0, bakes = 0, bakeFrames = 0;
  for (auto& s : near) nearAllocating += s.allocations > 0;
  for (auto& s : all) bakes += s.bakes, bakeFrames += s.bakes > 0;
  for (auto& s : all) drawFrames += s.drawAllocations > 0, drawAllocations += s.drawAllocations;
  std::printf("        steady play: %lld of %zu frames allocated (%lld allocations, at most %lld in a frame; "
              "%lld of the %zu frames near %d in flight); %lld labels rasterised in %lld frames; %lld read calls; "
              "draw calls a frame near %d in flight: median %.0f max %.0f; drawing allocated in %lld frames "
              "(%lld allocations); %lld looks made in %lld frames\n",
              allocatingFrames, all.size(), allocations, maxAllocations, nearAllocating, near.size(), balls, rasters,
              rasterFrames, reads, balls, Of(near, &Sample::drawCalls).median, Of(near, &Sample::drawCalls).max,
              drawFrames, drawAllocations, bakes, bakeFrames);
  PrintPools(effects, bot.turnsPlayed(), pooledAtTurn10);
  AllocStacks::Print(c.allocStacks);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Config c;
  std::string error;
  if (!ParseArgs(argc, argv, &c, &error)) {
    std::fprintf(stderr, "match_bench: %s\nusage: match_bench [--turns T] [--seed S] [--balls N,N] [--modes 0,1] "
                         "[--render both|on|off] [--window]\n", error.c_str());
    return 2;
  }
  if (!c.window) setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  qe::Log::SetMinLevel(qe::LogLevel::Error);
  if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
    std::fprintf(stderr, "match_bench: SDL: %s\n", SDL_GetError());
    return 1;
  }
  auto data = std::filesystem::temp_directory_path() / ("quillo-match-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(data);
  qe::App::SetDataDir(data);
  qe::PlayerPrefs::Open(data / "prefs.db");
  qe::DisplayOptions display;
  display.headless = !c.window;
  if (!qe::Display::Open(display, &error)) {
    std::fprintf(stderr, "match_bench: %s\n", error.c_str());
    return 1;
  }
  qe::Draw::Init();
  qe::Physics::Init();
  qe::Audio::Init();
  scenes::RegisterAll();
  app::FrameClock::InstallPhysicsTimer();

  std::printf("whole-match benchmark: seed %llu, %d turns on the grown board per match, frame CPU time of the main "
              "thread, 120 frames per second of game clock, budget %.1f ms\n",
              static_cast<unsigned long long>(c.seed), c.turns, kBudgetMs);
  bool ok = true;
  for (int mode : c.modes)
    for (int balls : c.balls)
      for (bool render : c.render)
        for (bool effects : c.effects)
          if (!effects || mode == 1) ok = RunMatch(c, mode, balls, render, effects) && ok;

  qe::World::Get().Clear();
  qe::Scheduler::Reset();
  qe::Http::Shutdown();
  qe::Audio::Shutdown();
  qe::PlayerPrefs::Close();
  qe::Display::Close();
  SDL_Quit();
  std::filesystem::remove_all(data);
  return ok ? 0 : 1;
}
