#include "app/Runner.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "app/BossReport.h"
#include "app/Bot.h"
#include "app/Grower.h"
#include "app/FxReport.h"
#include "app/MatchWatch.h"
#include "app/Replay.h"
#include "app/RunRecording.h"
#include "app/SkipWatch.h"
#include "app/Report.h"
#include "upgrades/UpgradeUi.h"
#include "app/Script.h"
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
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "platform/AdsDesktop.h"
#include "platform/DeviceLanguage.h"
#include "scenes/BoardScene.h"
#include "scenes/Scenes.h"
#include "match/RunRecord.h"
#include "match/RunSave.h"
#include "shooter/TurnSkip.h"

namespace app {
namespace {

int Fail(const std::string& line) {
  qe::Log::Error(line);
  return 2;
}

bool MapKey(SDL_Keycode code, qe::Key* key) {
  switch (code) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: *key = qe::Key::Escape; return true;
    case SDLK_TAB: *key = qe::Key::Tab; return true;
    case SDLK_SPACE: *key = qe::Key::Space; return true;
    case SDLK_w: *key = qe::Key::W; return true;
    case SDLK_s: *key = qe::Key::S; return true;
    case SDLK_a: *key = qe::Key::A; return true;
    case SDLK_d: *key = qe::Key::D; return true;
    case SDLK_LEFT: *key = qe::Key::Left; return true;
    case SDLK_RIGHT: *key = qe::Key::Right; return true;
    default: return false;
  }
}

// Feeds SDL's events to the input state; false when the user closed the game. A replay feeds
// its own inputs, so there the pointer and keys are left alone.
bool PumpEvents(bool feedInput = true) {
  SDL_Event e;
  bool running = true;
  while (SDL_PollEvent(&e)) {
    if (qe::Display::HandleEvent(e)) continue;
    if (!feedInput && e.type != SDL_QUIT) continue;
    qe::Key key;
    switch (e.type) {
      case SDL_QUIT: running = false; break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) qe::Input::PointerDown({float(e.button.x), float(e.button.y)});
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) qe::Input::PointerUp({float(e.button.x), float(e.button.y)});
        break;
      case SDL_MOUSEMOTION: qe::Input::PointerMove({float(e.motion.x), float(e.motion.y)}); break;
      case SDL_KEYDOWN:
        if (!e.key.repeat && MapKey(e.key.keysym.sym, &key)) qe::Input::KeyDown(key);
        break;
      case SDL_KEYUP:
        if (MapKey(e.key.keysym.sym, &key)) qe::Input::KeyUp(key);
        break;
      case SDL_APP_WILLENTERBACKGROUND: qe::App::SetInBackground(true); qe::World::Get().ApplicationPause(true); break;
      case SDL_APP_DIDENTERFOREGROUND: qe::App::SetInBackground(false); qe::World::Get().ApplicationPause(false); break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          qe::Display::Resized(e.window.data1, e.window.data2);
        } else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED && !qe::App::InBackground()) {
          qe::App::SetInBackground(true);
          qe::World::Get().ApplicationPause(true);
        } else if (e.window.event == SDL_WINDOWEVENT_RESTORED && qe::App::InBackground()) {
          qe::App::SetInBackground(false);
          qe::World::Get().ApplicationPause(false);
        }
        break;
      default: break;
    }
  }
  return running;
}


// A replay plays in a data folder of its own, so the player's stored keys stay as they are.
std::filesystem::path ScratchDataDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "quillo-replay.XXXXXX").string();
  if (!mkdtemp(templ.data())) return {};
  return templ;
}

int RunLoaded(const Options& o, ReplayPlayer* replay, ReplayOutcome* outcome);

std::optional<ReplayFile> LoadReplay(const std::string& path, std::string* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = "cannot read replay " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto file = ParseReplay(text.str(), err);
  if (!file) *err = path + ": " + *err;
  return file;
}

}  // namespace

int Run(const Options& given) {
  if (given.replayFile.empty()) return RunLoaded(given, nullptr, nullptr);
  std::string err;
  auto file = LoadReplay(given.replayFile, &err);
  if (!file) return Fail(err);
  if (file->header.version != BuildVersion())
    qe::Log::Warn("replay: recorded by build " + file->header.version + ", playing on " + BuildVersion() +
                  "; it may go its own way");
  ReplayOutcome outcome;
  return RunReplay(given, std::move(*file), &outcome);
}

int RunReplay(const Options& given, ReplayFile file, ReplayOutcome* outcome) {
  Options o = given;
  const ReplayHeader& h = file.header;
  o.seed = h.seed;
  o.mode = h.mode;
  o.scene = h.scene;
  o.growBalls = h.grow;
  o.width = h.width;
  o.height = h.height;
  for (auto& ov : h.overrides) o.overrides.push_back(ov);
  // The device's language as it was: the labels it picks are part of what the run shows.
  if (!h.language.empty()) setenv("QUILLO_LANGUAGE", h.language.c_str(), 1);
  const std::filesystem::path scratch = ScratchDataDir();
  if (scratch.empty()) return Fail("replay: cannot make a scratch data folder");
  o.dataDir = scratch.string();
  ReplayPlayer replay(std::move(file));
  int code = RunLoaded(o, &replay, outcome);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return code;
}

namespace {

int RunLoaded(const Options& o, ReplayPlayer* replay, ReplayOutcome* outcome) {
  // Settings: an explicit file must exist; the shipped one may be missing (defaults apply).
  std::string err;
  if (!o.settingsFile.empty()) {
    if (!qe::Settings::Load(o.settingsFile, &err)) return Fail(err);
  } else if (!qe::Settings::Load(qe::Settings::DefaultFile(), &err)) {
    qe::Log::Warn(err + "; using built-in defaults");
  }
  qe::Settings::ApplyEnvironment();
  for (auto& [path, value] : o.overrides) qe::Settings::Override(path, value);

  if (!o.assetsDir.empty()) {
    if (!std::filesystem::is_directory(o.assetsDir)) return Fail("assets folder " + o.assetsDir + " not found");
    qe::App::SetAssetsDir(o.assetsDir);
  } else if (!std::filesystem::is_directory(qe::App::AssetsDir())) {
    qe::Log::Warn("assets folder " + qe::App::AssetsDir().string() + " not found; sprites and sounds will be missing");
  }
  if (!o.dataDir.empty()) qe::App::SetDataDir(o.dataDir);
  if (!o.reportFile.empty() && !RunReport::CheckPath(o.reportFile, &err)) return Fail(err);

  bool headless = o.headless;
  if (!headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
      !std::getenv("SDL_VIDEODRIVER")) {
    std::fprintf(stderr, "No display found; running headless.\n");
    headless = true;
  }
  if (headless) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
  if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) return Fail(std::string("SDL: ") + SDL_GetError());

  uint64_t seed = o.seed ? *o.seed : static_cast<uint64_t>(std::time(nullptr));
  qe::Random::InitState(seed);
  if (!qe::PlayerPrefs::Open(qe::App::DataDir() / "prefs.db"))
    qe::Log::Warn("stored keys will not be kept after this run");

  qe::DisplayOptions display;
  display.headless = headless;
  display.width = o.width;
  display.height = o.height;
  if (!qe::Display::Open(display, &err)) {
    qe::PlayerPrefs::Close();
    SDL_Quit();
    return Fail(err);
  }
  qe::Draw::Init();
  qe::Physics::Init();
  qe::Audio::Init();  // with no device it logs once and the game runs silent

  std::optional<ScriptRunner> script;
  if (!o.scriptFile.empty()) {
    std::ifstream in(o.scriptFile, std::ios::binary);
    if (!in) return Fail("cannot read script " + o.scriptFile);
    std::stringstream text;
    text << in.rdbuf();
    auto commands = ParseScript(text.str(), o.scriptFile, &err);
    if (!commands) return Fail(err);
    script.emplace(std::move(*commands));
  }

  scenes::RegisterAll();
  if (replay) {
    // The saved runs, so "继续" finds what it found in the recording, and the stored keys as
    // they were when the recording began.
    for (auto& [m, j] : replay->file().header.saves)
      if (!match::RunSave::Write(m, j)) return Fail("replay: cannot place the saved run of mode " + std::to_string(m));
    ApplyKeys(replay->file().header.keys);
  }
  if (o.mode) qe::PlayerPrefs::SetInt("gamemode", *o.mode);
  int first = o.scene >= 0 ? o.scene : scenes::kStartScene;
  // The bot plays a match: without a scene it goes straight to the board of the mode.
  if (o.botTurns >= 0 && o.scene < 0)
    first = o.mode.value_or(qe::PlayerPrefs::GetInt("gamemode")) == 1 ? scenes::kBoardSceneMode1 : scenes::kBoardScene;
  if (!qe::World::Get().HasScene(first)) return Fail("no scene with index " + std::to_string(first));

  // The bot records every run it plays, so any match it loses or gets stuck in can be replayed.
  std::string recordFile = o.recordFile;
  if (recordFile.empty() && o.botTurns >= 0) recordFile = (qe::App::DataDir() / "bot-replay.txt").string();
  std::optional<ReplayRecorder> recorder;
  if (!recordFile.empty()) {
    ReplayHeader h;
    h.version = BuildVersion();
    h.language = platform::DeviceLocale();
    h.seed = seed;
    h.mode = qe::PlayerPrefs::GetInt("gamemode");
    h.scene = first;
    h.grow = o.growBalls;
    h.width = o.width;
    h.height = o.height;
    h.overrides = o.overrides;
    // A day's run started in the recording is the recorded day's, whenever it is replayed.
    h.overrides.emplace_back("daily.day", match::GameDay());
    for (int m : {0, 1}) {
      std::ifstream in(match::RunSave::File(m), std::ios::binary);
      if (!in) continue;
      std::stringstream text;
      text << in.rdbuf();
      auto j = nlohmann::json::parse(text.str(), nullptr, false);
      if (j.is_object()) h.saves.emplace_back(m, std::move(j));
    }
    h.keys = StoredKeys();
    recorder.emplace();
    if (!recorder->Open(recordFile, h, &err)) {
      // An explicit --record that cannot be written fails the run before it starts.
      if (!o.recordFile.empty()) return Fail(err);
      qe::Log::Warn(err);
      recorder.reset();
    }
  }
  // Every match records itself for the leaderboard's verification; a replay does not.
  std::optional<RunRecording> runRecording;
  if (!replay) runRecording.emplace(o);
  if (replay) replay->PrepareStart();
  qe::World::Get().LoadScene(first);

  using Clock = std::chrono::steady_clock;
  FrameClock clock;
  clock.Reserve(o.frames > 0 ? static_cast<size_t>(std::min<long long>(o.frames, 1 << 22)) : 1 << 16);
  FrameClock::InstallPhysicsTimer();
  RunReport report;
  MatchWatch* watch = nullptr;
  if (!o.reportFile.empty() || o.botTurns >= 0 || o.growBalls > 0) {
    auto w = std::make_unique<MatchWatch>();
    watch = w.get();
    report.Add(std::move(w));
    report.Add(std::make_unique<BossReport>(watch));
    report.Add(std::make_unique<FxReport>(watch));
  }
  std::optional<Bot> bot;
  if (o.botTurns >= 0) bot.emplace(o.botTurns, seed, watch, recorder ? &*recorder : nullptr);
  if (bot && o.botSkips) bot->SkipTurns();
  SkipWatch* skipWatch = nullptr;
  if (!o.reportFile.empty()) {
    auto w = std::make_unique<SkipWatch>();
    skipWatch = w.get();
    report.Add(std::move(w));
  }
  std::optional<Grower> grower;
  if (o.growBalls > 0) grower.emplace(o.growBalls, seed);
  auto last = Clock::now();
  double skipDt = 1.0 / 60;
  long long frames = 0;
  bool running = true;
  while (running) {
    if (o.frames >= 0 && frames >= o.frames) break;
    if (replay && replay->Done()) break;
    qe::Input::NewFrame();
    running = PumpEvents(!replay);
    if (script && !script->BeforeFrame()) running = false;
    if (bot && !bot->BeforeFrame()) running = false;
    if (!running) break;

    auto now = Clock::now();
    double measured = std::chrono::duration<double>(now - last).count();
    last = now;
    double dt = o.fixedDt ? *o.fixedDt : measured;
    if (replay) dt = replay->BeforeFrame();
    // Only on a frame that runs, after its taps, recorded or replayed: on the bot's last pass it
    // would change the board after the recording ended, and the replay would never do that.
    if (grower) grower->Frame(*watch);

    // A skipped turn runs the frames it would have run when watched, at the length the last
    // drawn frame had, without drawing them or waiting for the display.
    const bool skipping = TurnSkip::Skipping();
    if (skipping && !replay) dt = skipDt;
    else skipDt = dt;

    clock.BeginFrame();
    qe::World::Get().Frame(static_cast<float>(dt));
    if (runRecording) runRecording->Frame(static_cast<float>(dt));
    clock.EndUpdate();
    if (!skipping && !o.undrawn) qe::Display::Present();
    clock.EndRender();
    // A turn boundary's save is written while the frame draws; its line in the recording follows it.
    if (runRecording) runRecording->AfterDraw();
    ++frames;
    if (recorder) recorder->Frame(static_cast<float>(dt));
    if (skipWatch) skipWatch->Skipped(skipping, clock.lastTotal());
    if (replay) replay->AfterFrame();
    report.Frame();
    if (script) {
      script->AfterFrame(dt);
      if (script->Finished() && o.frames < 0) running = false;
    }
    // Paced to the target rate in a window and headless alike (a headless run left free would
    // spin a core for nothing); --fixed-dt runs and skipped turns go as fast as the machine allows.
    // A headless replay (the leaderboard's verification) has nothing to show: it goes flat out.
    if (!o.fixedDt && !skipping && !o.undrawn && !(replay && headless) && qe::Application::targetFrameRate > 0) {
      double budget = 1.0 / qe::Application::targetFrameRate;
      double spent = std::chrono::duration<double>(Clock::now() - now).count();
      if (spent < budget) SDL_Delay(static_cast<Uint32>((budget - spent) * 1000));
    }
  }

  // The report is built while the match and the stored keys are still there.
  nlohmann::ordered_json result;
  if (!o.reportFile.empty()) {
    RunFacts facts;
    facts.seed = seed;
    facts.mode = o.mode ? *o.mode : qe::PlayerPrefs::GetInt("gamemode");
    facts.frames = frames;
    facts.gameSeconds = qe::Time::time;
    result = report.Build(facts, clock);
    if (bot) result["bot"] = {{"turns", bot->turnsPlayed()}, {"stop", bot->stopReason()}};
    if (facts.mode == 1) result["upgrades"] = upgrades::ReportSection();
  }
  bool replayFailed = false;
  if (recorder || replay) {
    uint64_t hash = DumpHash();
    if (recorder) recorder->Finish(hash);
    if (replay) {
      replayFailed = !replay->CheckEnd();
      if (!replayFailed) qe::Log::Info("replay: " + std::to_string(frames) + " frames, same ending as recorded");
      if (outcome) {
        outcome->ok = !replayFailed;
        outcome->score = TakeFrameCheck().score;
        outcome->frames = frames;
        outcome->hash = replay->FinalHash();
        outcome->firstDiff = replay->mismatched() ? replay->firstMismatch() : replayFailed ? frames : -1;
      }
    }
  }
  runRecording.reset();  // its last check goes in while the match is still there
  qe::World::Get().Clear();
  qe::Scheduler::Reset();  // frees tasks still waiting, while HTTP can still cancel theirs
  qe::Http::Shutdown();
  qe::Audio::Shutdown();
  qe::PlayerPrefs::Close();
  int scriptErrors = script ? script->errors() : 0;
  // A bot that could not play its match (a turn stuck, no board) fails the run.
  bool botFailed = false;
  if (bot) {
    std::string stop = bot->stopReason();
    qe::Log::Info("bot: " + std::to_string(bot->turnsPlayed()) + " turns, stopped: " + (stop.empty() ? "frames" : stop));
    botFailed = stop == "stuck" || stop == "no match";
  }
  bool reportFailed = false;
  if (!o.reportFile.empty() && !RunReport::Write(o.reportFile, result, &err)) {
    qe::Log::Error(err);
    reportFailed = true;
  }
  qe::Display::Close();
  SDL_Quit();
  return scriptErrors > 0 || reportFailed || botFailed || replayFailed ? 1 : 0;
}

}  // namespace
}  // namespace app
