#include "app/RunRecording.h"

#include <fstream>
#include <sstream>

#include "app/Options.h"
#include "engine/Animator.h"
#include "engine/Diagnostics.h"
#include "engine/Display.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/World.h"
#include "match/LevelMove.h"
#include "match/RunRecord.h"
#include "match/RunSave.h"
#include "platform/DeviceLanguage.h"
#include "scenes/BoardScene.h"

namespace app {
namespace {

RunRecording* current = nullptr;

bool IsBoard(int scene) { return scene == scenes::kBoardScene || scene == scenes::kBoardSceneMode1; }

}  // namespace

RunRecording::RunRecording(const Options& o) : grow_(o.growBalls), overrides_(o.overrides) {
  current = this;
  rec_.holdBoundary = true;
  match::onMatchBegin = [](const match::MatchBegin& b) {
    if (current) current->Begin(b);
  };
  match::RunSave::onWritten = [](int mode, int turn) {
    if (current && current->mode_ == mode) current->rec_.Boundary(turn);
  };
  // Leaving the board ends the match's frames; the file stays for the leaderboard and a resume.
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    qe::World::Get().sceneLoaded.push_back([](int scene) {
      if (current && !IsBoard(scene)) current->AfterDraw(), current->rec_.Close();
    });
  }
}

RunRecording::~RunRecording() {
  AfterDraw();
  rec_.CheckpointNow();
  rec_.Close();
  match::onMatchBegin = nullptr;
  match::RunSave::onWritten = nullptr;
  current = nullptr;
}

bool RunRecording::Continue(int mode) {
  const std::string path = match::RunSave::ReplayFile(mode).string();
  auto saved = match::RunSave::Read(mode);
  if (!saved) return false;  // nothing to continue: the board starts a new match
  const int turn = saved->value("lvlCount", -1);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  std::string all = text.str();
  // The file as the replay will read it, continued here: it must reach the save's boundary.
  if (!all.empty() && all.back() != '\n') all.resize(all.rfind('\n') == std::string::npos ? 0 : all.rfind('\n') + 1);
  std::string line = ResumeLine(turn), err;
  auto parsed = in ? ParseReplay(all + line + "\n", &err) : std::nullopt;
  if (!in) err = "no recording";
  else if (parsed && (parsed->header.mode != mode || !parsed->header.fromMatch)) err = "a recording of another run";
  if (!parsed || !err.empty()) {
    qe::Log::Warn("run recording: cannot continue " + path + " (" + err + "); this run goes unrecorded");
    return true;
  }
  if (!rec_.Append(path, line, &err)) {
    qe::Log::Warn("run recording: " + err);
    return true;
  }
  match::SetRunDay(parsed->header.daily);
  return true;
}

void RunRecording::Begin(const match::MatchBegin& b) {
  rec_.Close();
  mode_ = b.mode;
  board_ = qe::Ref<LevelMove>();
  lost_ = false;
  if (!b.resume || !Continue(b.mode)) {
    ReplayHeader h;
    h.version = BuildVersion();
    h.fromMatch = true;
    h.seed = qe::Random::seed();
    h.mode = b.mode;
    h.scene = qe::World::Get().activeScene();
    h.daily = b.day;
    h.language = platform::DeviceLocale();
    h.clock = MatchClock::Now();
    if (b.day.empty()) h.random = qe::Random::GetState();
    h.lang = DisplayLanguage();
    h.keys = StoredKeys();
    h.grow = grow_;
    h.width = qe::Display::IsOpen() ? qe::Display::width() : 540;
    h.height = qe::Display::IsOpen() ? qe::Display::height() : 960;
    h.overrides = overrides_;
    std::string err;
    if (!rec_.Open(match::RunSave::ReplayFile(b.mode).string(), h, &err)) qe::Log::Warn("run recording: " + err);
  }
  // The advert stand-in outlives scenes: what it had ready at the match's start is made again
  // first thing, so a revive or a reward video plays out as it did.
  nlohmann::json ads = qe::Diagnostics::DumpSection("ads");
  if (!ads.is_object()) ads = nlohmann::json::object();
  const nlohmann::json sdk = ads.contains("sdk") ? ads["sdk"] : nlohmann::json();
  if (sdk.is_object() && sdk.value("initialised", false)) rec_.Line("c ads init");
  if (sdk.is_object() && sdk.contains("fill") && sdk["fill"].is_object())
    for (auto& [format, on] : sdk["fill"].items())
      if (on.is_boolean() && !on.get<bool>()) rec_.Line("c ads fill " + format + " off");
  if (ads.value("rewarded", "") == "ready") rec_.Line("c ads load rewarded");
  // Built at the end of a frame: that frame belongs to what came before.
  if (qe::World::Get().inFrame()) rec_.SkipFrame();
}

void RunRecording::Frame(float dt) {
  if (!rec_.isOpen()) return;
  LevelMove* b = board_.get();
  if (!b) {
    b = qe::World::Get().FindObjectOfType<LevelMove>();
    board_ = qe::Ref<LevelMove>(b);
  }
  // Game over: the match's hash goes in, so what the leaderboard sends has its ending checked.
  const bool lost = b && b->failedAni && b->failedAni->GetBool("pause");
  if (lost && !lost_) rec_.Checkpoint();
  lost_ = lost;
  rec_.Frame(dt);
}

void RunRecording::AfterDraw() {
  match::RunSave::Flush();
  rec_.FlushBoundary();
}

}  // namespace app
