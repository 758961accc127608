/*
 * Gives tests a controlled engine and the means to drive and observe it. The fixtures reset
 * process-wide engine state before a test and close it afterwards in a fixed order, with the sound
 * fixture wrapped around the engine one and their files kept in temporary folders they own. Frames
 * are stepped by hand, input first and then the world. Other helpers rewrite recorded runs as
 * text, write sound files, and start the game as a child process whose output comes back through
 * files.
 */
#include "support/TestSupport.h"

#include <sys/wait.h>
#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/Animator.h"
#include "engine/App.h"
#include "engine/Audio.h"
#include "engine/Coroutine.h"
#include "engine/Diagnostics.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "engine/World.h"
#include "l10n/LanguageManager.h"
#include "online/VerifiedUi.h"

// Heap allocations counted as the game counts them, but apart from the overlay's count: the
// overlay in tests still says it counts nothing.
namespace test {
namespace {
std::atomic<long long> allocations{0};
}  // namespace
long long Allocations() { return allocations.load(std::memory_order_relaxed); }
}  // namespace test
// Defined ahead of the include below, which needs the hook in place; the counter in the unnamed
// namespace is still reachable as test::allocations within this file.
#define QUILLO_COUNT_ALLOCATION() test::allocations.fetch_add(1, std::memory_order_relaxed)
#include "app/CountingNew.h"

namespace test {

void OpenHeadlessDisplay(int w, int h) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  qe::Display::Close();
  qe::DisplayOptions o;
  o.headless = true;
  o.width = w;
  o.height = h;
  std::string err;
  ASSERT_TRUE(qe::Display::Open(o, &err)) << err;
  qe::Draw::Init();
}

void WalkSlidingPanels(int openFrames, int closeFrames, const std::function<void(int frames)>& step,
                       const std::function<void(const std::string& name)>& whileOpen) {
  // Gathered before the first step, because stepping runs the scene and may destroy panels; each
  // Ref is asked again after the callbacks instead of keeping a raw pointer across them.
  std::vector<qe::Ref<qe::Animator>> panels;
  for (qe::Animator* a : qe::World::Get().FindObjectsOfType<qe::Animator>())
    if (a->HasParameter("pause") && !a->GetBool("pause")) panels.emplace_back(a);
  for (auto& ref : panels) {
    qe::Animator* a = ref.get();
    if (!a) continue;
    std::string name = a->gameObject()->name();
    a->SetBool("pause", true);
    step(openFrames);
    whileOpen(name);
    if ((a = ref.get())) a->SetBool("pause", false);
    step(closeFrames);
    qe::Time::timeScale = 1.2f;
  }
}

namespace {
// Loopback tests close connections on each other on purpose (a refused oversized body, a stopped
// server); a write to such a socket must fail with EPIPE, not end the test binary.
const bool kIgnoreSigpipe = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();
}  // namespace

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // The process id separates test binaries running side by side, the counter separates folders
  // within one process, and the random number avoids a folder left by an earlier process with the
  // same id.
  path_ = std::filesystem::temp_directory_path() /
          ("quillo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() {
  // Debug lines too: some lines the game must write are kept off a player's console.
  qe::Log::SetMinLevel(qe::LogLevel::Debug);
  // The sink holds this object's address, so the capture must stay where it is until its
  // destructor clears the sink. Nothing puts back an earlier sink: after an inner capture ends, an
  // outer one collects no more.
  qe::Log::SetSink([this](qe::LogLevel level, std::string_view line) {
    lines_.emplace_back(line);
    levels_.push_back(level);
  });
}
LogCapture::~LogCapture() {
  qe::Log::SetSink(nullptr);
  qe::Log::SetMinLevel(qe::LogLevel::Info);
}

bool LogCapture::Contains(const std::string& text) const {
  for (auto& l : lines_)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

size_t LogCapture::Count(qe::LogLevel level) const {
  size_t n = 0;
  for (auto l : levels_) n += l == level;
  return n;
}

void EngineTest::SetUp() {
  // The texts tests expect are the Chinese ones, whatever the machine's locale; a test of
  // another language sets its own.
  setenv("QUILLO_LANGUAGE", "zh_CN", 1);
  LanguageManager::Instance()->Reset();
  qe::World::Get().Clear();
  qe::Scheduler::Reset();
  qe::Input::Reset();
  qe::Time::timeScale = 1.0f;
  qe::Time::time = 0;
  qe::Time::realtimeSinceStartup = 0;
  qe::Time::frameCount = 0;
  qe::Time::fixedDeltaTime = 1.0f / 120.0f;
  qe::Random::InitState(1);
  qe::Physics::ResetToDefaults();
  qe::App::SetDataDir(dataDir_.path());
  qe::PlayerPrefs::Open(dataDir_.path() / "prefs.db");
}

void EngineTest::TearDown() {
  qe::World::Get().Clear();
  qe::Scheduler::Reset();
  // Closed here while the folder still exists; dataDir_ removes it later, when the fixture is
  // destroyed.
  qe::PlayerPrefs::Close();
  // Scenes that play sounds open the device; close it with the sources gone, or it leaks.
  qe::Audio::Shutdown();
}

void EngineTest::Frames(int n, float dt) {
  for (int i = 0; i < n; ++i) {
    qe::Input::NewFrame();
    qe::World::Get().Frame(dt);
  }
}

void SoundTestBase::SetUp() {
  EngineTest::SetUp();
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  saved_ = qe::App::AssetsDir();
  qe::App::SetAssetsDir(assets_.path());
}

void SoundTestBase::TearDown() {
  qe::AudioListener::SetPause(false);
  qe::AudioListener::SetVolume(1);
  EngineTest::TearDown();  // sources go with the world, then the device
  qe::App::SetAssetsDir(saved_);
}

bool SoundTestBase::Within(double seconds, const std::function<bool()>& done) {
  Uint64 end = SDL_GetTicks64() + static_cast<Uint64>(seconds * 1000);
  // Each round sleeps 5 ms but advances the game by 1/60 s, so game time can run ahead of real
  // time here.
  while (SDL_GetTicks64() < end) {
    if (done()) return true;
    SDL_Delay(5);
    Frames(1);
  }
  return done();
}

void EngineTest::Tap(const char* path) {
  qe::GameObject* obj = qe::World::Get().Find(path);
  ASSERT_NE(obj, nullptr) << path;
  ASSERT_TRUE(qe::Diagnostics::Tap(*obj)) << path;
}

void EngineTest::PressKey(qe::Key key) {
  constexpr float kDt = 1.0f / 120.0f;
  // NewFrame comes first, so the press belongs to the frame run right after it; the release gets a
  // frame of its own.
  qe::Input::NewFrame();
  qe::Input::KeyDown(key);
  qe::World::Get().Frame(kDt);
  qe::Input::NewFrame();
  qe::Input::KeyUp(key);
  qe::World::Get().Frame(kDt);
}

std::string ReplayWithPointerMoved(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("d ", 0) == 0 || line.rfind("m ", 0) == 0 || line.rfind("u ", 0) == 0) {
      std::istringstream w(line);
      std::string verb;
      float x = 0, y = 0;
      w >> verb >> x >> y;
      // "m 10 50" becomes "m 51.000000 40.000000"; anything after the second number is dropped.
      line = verb + " " + std::to_string(x + 41) + " " + std::to_string(y * 0.8f);
    }
    out += line + "\n";
  }
  return out;
}

int ReplayLastScore(const std::string& text) {
  // Including the newline in the search finds "f" at a line start only, and the last match wins. A
  // final frame line "f 0.016 120" gives 120; a text with no such line gives -1.
  const size_t at = text.rfind("\nf ");
  if (at == std::string::npos) return -1;
  std::istringstream w(text.substr(at + 1));
  std::string f, dt;
  int score = -1;
  w >> f >> dt >> score;
  return score;
}

std::string ReplayWithHeaderLine(const std::string& text, const std::string& line) {
  // With no newline in the text, npos + 1 wraps to 0 and the line is put first.
  const size_t first = text.find('\n') + 1;
  return text.substr(0, first) + line + "\n" + text.substr(first);
}

RunResult RunGame(const std::vector<std::string>& args) {
  TempDir io;
  // Files rather than pipes: the child can write as much as it likes while the parent only waits.
  auto outFile = io.path() / "out.txt", errFile = io.path() / "err.txt";
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* o = std::freopen(outFile.c_str(), "w", stdout);
    FILE* e = std::freopen(errFile.c_str(), "w", stderr);
    (void)o;
    (void)e;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The game's own language unless the test chose one: what a run shows must not follow the
    // machine's locale (a mode-1 board loads the language table itself).
    setenv("QUILLO_LANGUAGE", "zh_CN", 0);
    std::vector<char*> argv;
    std::string bin = QUILLO_BINARY;
    argv.push_back(bin.data());
    // execv takes writable char pointers, so the arguments are copied, and the copies stay alive
    // and unmoved until the call.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult r;
  // A normal exit keeps its code, 127 when the binary could not be started; a death by signal 9
  // reads as 137, as in a shell.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(outFile);
  r.err = ReadFile(errFile);
  return r;
}

std::vector<nlohmann::json> DumpLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == '{') lines.push_back(nlohmann::json::parse(line));
  return lines;
}

void WriteFile(const std::filesystem::path& file, const std::string& text) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWav(const std::filesystem::path& file, float seconds, double amplitude, double hz) {
  const uint32_t rate = 44100, frames = static_cast<uint32_t>(seconds * rate), bytes = frames * 2;
  std::string data;
  // Appends the low n bytes of v, lowest first, as WAV needs on any host: 44100 in 4 bytes is 44
  // AC 00 00.
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  data += "RIFF";
  // The size counts what follows this field: 4 for WAVE, 24 for the format chunk, 8 for the data
  // header, then the samples. A 0.05 s file has 2205 frames, so 36 + 4410 = 4446.
  put(36 + bytes, 4);
  data += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  data += "data";
  put(bytes, 4);
  for (uint32_t i = 0; i < frames; ++i)
    put(static_cast<uint16_t>(static_cast<int16_t>(amplitude * std::sin(i * 2 * 3.14159265 * hz / rate))), 2);
  WriteFile(file, data);
}

void FillVerifiedViews() {
  if (online::RunStateLine* line = online::RunStateLine::Instance.get()) {
    online::RunState refused;
    refused.state = "refused";
    line->Show(refused);
  }
  if (online::DailyBoardPanel* d = online::DailyBoardPanel::Instance.get()) {
    online::DailyBoard b;
    // Scores fall from 1234566 to 1234557 as the rank grows, and place 128 lies outside these ten
    // entries.
    for (int i = 1; i <= 10; ++i) b.entries.push_back({i, std::string(22, 'W') + std::to_string(i), 1234567 - i});
    b.mine = {128, 1234567, "verified"};
    d->Draw(b);
  }
}

}  // namespace test
