#include "match/RunSave.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "engine/Animator.h"
#include "engine/App.h"
#include "engine/Controls.h"
#include "engine/Diagnostics.h"
#include "engine/JsonText.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "match/EnemyController.h"
#include "match/EnemyPool.h"
#include "match/GameState.h"
#include "match/LevelCreate.h"
#include "match/LevelMove.h"
#include "shooter/BallController.h"
#include "ui/UiKit.h"
#include "ui/startPanel.h"
#include "boss/BossSave.h"
#include "elements/BoardElements.h"
#include "elements/ElementSave.h"
#include "elements/Tools.h"
#include "match/SaveFields.h"
#include "upgrades/Lvlup.h"
#include "upgrades/UpgradeSave.h"
#include "upgrades/lvlupPanel.h"

namespace match {
namespace {

namespace save = match::save;

// Bigger than any real save by far: anything longer is not ours.
constexpr std::streamoff kMaxSaveBytes = 4 << 20;

bool Lost(const LevelMove& b) { return b.failedAni && b.failedAni->GetBool("pause"); }

// The live piece of a slot (one waiting to be destroyed does not count).
qe::GameObject* PieceOf(qe::GameObject* slot) {
  for (size_t i = 0; i < slot->childCount(); ++i) {
    qe::GameObject* p = slot->GetChild(i);
    if (p->activeInHierarchy() && !p->destroyPending()) return p;
  }
  return nullptr;
}

std::string ItemTemplate(const LevelCreate* create, const std::string& name) {
  if (!create) return {};
  for (const std::string& path : create->Items)
    if (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
        path[path.size() - name.size() - 1] == '/')
      return path;
  return {};
}

qe::GameObject* RowNamed(LevelMove& b, const std::string& name) {
  for (qe::GameObject* r : b.lineList)
    if (r->name() == name) return r;
  return nullptr;
}

qe::GameObject* SlotNamed(qe::GameObject* row, const std::string& name) {
  for (size_t i = 0; i < row->childCount(); ++i)
    if (row->GetChild(i)->name() == name && !row->GetChild(i)->destroyPending()) return row->GetChild(i);
  return nullptr;
}

void SetAside(const std::filesystem::path& file, const std::string& why) {
  auto aside = file;
  aside += ".damaged-" + std::to_string(std::time(nullptr));
  std::error_code ec;
  std::filesystem::rename(file, aside, ec);
  if (ec) std::filesystem::remove(file, ec);
  qe::Log::Warn("saved run " + file.filename().string() + " set aside (" + why + "); a new run starts");
}

std::vector<BallController*> Balls(LevelMove& b) {
  std::vector<BallController*> out;
  if (b.balls) b.balls->GetComponentsInChildren<BallController>(out);
  return out;
}

bool ModeOne(const LevelMove&) { return qe::PlayerPrefs::GetInt("gamemode") == 1; }

namespace jt = qe::jsontext;

// A small document's compact text, as its dump() writes it. The writer and its buffer are made
// once (making a writer allocates); main thread only.
void AppendJson(std::string& out, const nlohmann::json& j) {
  if (j.is_null()) {
    out += "null";
    return;
  }
  static std::string text;
  static nlohmann::detail::serializer<nlohmann::json> s(nlohmann::detail::output_adapter<char>(text), ' ',
                                                        nlohmann::json::error_handler_t::replace);
  text.clear();
  s.dump(j, false, false, 0);
  out += text;
}

using jt::Bool;

// ,"x":X,"y":Y (the last members of a row and of a slot).
void XyMembers(std::string& out, qe::Vec2 v) {
  out += ',';
  jt::Key(out, "x");
  jt::Number(out, v.x);
  out += ',';
  jt::Key(out, "y");
  jt::Number(out, v.y);
}

}  // namespace

std::filesystem::path RunSave::File(int mode) { return qe::App::DataDir() / ("run-" + std::to_string(mode) + ".json"); }
std::filesystem::path RunSave::ReplayFile(int mode) {
  return qe::App::DataDir() / ("run-" + std::to_string(mode) + ".replay");
}

bool RunSave::Exists(int mode) {
  Flush();
  std::error_code ec;
  return std::filesystem::is_regular_file(File(mode), ec);
}

void RunSave::Remove(int mode) {
  Flush();  // a save still queued would bring the file back
  std::error_code ec;
  std::filesystem::remove(File(mode), ec);
}

namespace {

// Writes text to file whole or not at all: a temporary file, fsync, rename, then the folder's
// fsync so the rename itself reaches the disk. Any thread; the error for the main thread to log.
// tmp and dir are the caller's scratch, kept so a repeated save does not allocate.
bool WriteWhole(const std::string& file, const std::string& text, std::string& tmp, std::string& dir,
                std::string* error) {
  tmp.assign(file).append(".tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) {
    *error = "cannot save the run to " + file + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  const size_t slash = file.rfind('/');
  dir.assign(file, 0, slash == std::string::npos ? 0 : std::max<size_t>(slash, 1));
  if (dir.empty()) dir = ".";
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return true;
}

// The turn boundary's save leaves the main thread: the fsyncs and the rename take a millisecond
// or more, which the frame cannot spare. One slot a mode: a newer save of a mode not yet written
// replaces the older one (the file is rewritten whole). Whoever reads, removes or writes a save
// directly waits for the slots first. The text buffers go round between the caller, the slot
// and the writer, so once warm a save allocates nothing.
// Room for a save's text in each buffer before play: more than a grown board's save needs.
constexpr size_t kSaveRoom = 128 << 10;

class SaveWriter {
 public:
  static constexpr int kModes = 2;
  static SaveWriter& Get() {
    static SaveWriter w;
    return w;
  }
  void Start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    // The buffers a save's text goes round through, given their room before play.
    // Paths too: the first save of a match would otherwise grow them on the way.
    constexpr size_t kPathRoom = 4096;
    for (Slot& s : slots_) {
      s.text.reserve(kSaveRoom);
      s.file.reserve(kPathRoom);
    }
    text_.reserve(kSaveRoom);
    for (std::string* p : {&file_, &tmp_, &dir_}) p->reserve(kPathRoom);
    thread_ = std::thread([this] { Run(); });
  }
  // Takes text (the caller gets a spare buffer back).
  void Queue(int mode, const std::string& file, std::string& text) {
    Start();
    {
      std::lock_guard lock(mutex_);
      Slot& slot = slots_[mode];
      slot.file.assign(file);
      slot.text.swap(text);
      slot.queued = true;
    }
    wake_.notify_one();
  }
  // Waits until every queued save has been written; true when they all were.
  bool Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return IdleLocked(); });
    std::vector<std::string> errors = std::move(errors_);
    errors_.clear();
    lock.unlock();
    for (const std::string& e : errors) qe::Log::Warn(e);
    return errors.empty();
  }
  bool Idle() {
    std::lock_guard lock(mutex_);
    return IdleLocked();
  }
  ~SaveWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();  // a save queued at exit still lands
  }

 private:
  struct Slot {
    std::string file, text;
    bool queued = false;
  };
  bool IdleLocked() const {
    for (const Slot& s : slots_)
      if (s.queued) return false;
    return !busy_;
  }
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !IdleLocked(); });
      Slot* slot = nullptr;
      for (Slot& s : slots_)
        if (s.queued) slot = &s;
      if (!slot) return;  // stopping, nothing left
      file_.assign(slot->file);
      text_.swap(slot->text);
      slot->queued = false;
      busy_ = true;
      lock.unlock();
      std::string error;
      const bool ok = WriteWhole(file_, text_, tmp_, dir_, &error);
      lock.lock();
      busy_ = false;
      if (!ok) errors_.push_back(std::move(error));
      if (IdleLocked()) done_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::array<Slot, kModes> slots_;
  std::vector<std::string> errors_;
  std::string file_, text_, tmp_, dir_;  // the writer's own, reused
  bool busy_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace

bool RunSave::Write(int mode, const nlohmann::json& state) {
  Flush();
  std::string text, tmp, dir, error;
  AppendJson(text, state);
  if (!WriteWhole(File(mode).string(), text, tmp, dir, &error)) {
    qe::Log::Warn(error);
    return false;
  }
  if (onWritten) onWritten(mode, state.value("lvlCount", 0));
  return true;
}

void RunSave::WriteLater(int mode, const std::string& file, std::string& text, int turn) {
  if (onWritten) onWritten(mode, turn);
  if (mode >= 0 && mode < SaveWriter::kModes) {
    SaveWriter::Get().Queue(mode, file, text);
    return;
  }
  std::string tmp, dir, error;
  if (!WriteWhole(file, text, tmp, dir, &error)) qe::Log::Warn(error);
}

bool RunSave::Flush() { return SaveWriter::Get().Wait(); }

bool RunSave::Writing() { return !SaveWriter::Get().Idle(); }

void RunSave::StartWriter() { SaveWriter::Get().Start(); }

std::optional<nlohmann::json> RunSave::Read(int mode) {
  const std::filesystem::path file = File(mode);
  if (!Exists(mode)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in || text.str().size() > static_cast<size_t>(kMaxSaveBytes)) {
    SetAside(file, "unreadable");
    return std::nullopt;
  }
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    SetAside(file, "damaged");
    return std::nullopt;
  }
  if (j.value("version", -1) != kVersion) {
    SetAside(file, "version " + j.value("version", nlohmann::json(-1)).dump() + ", this build reads " +
                       std::to_string(kVersion));
    return std::nullopt;
  }
  if (j.value("mode", -1) != mode) {
    SetAside(file, "saved for another mode");
    return std::nullopt;
  }
  return j;
}

namespace {

// Ball kinds as the dump names them, and the template each is made from ("normal": the board's).
struct BallKindTemplate {
  const char* kind;
  const char* path;
};
constexpr BallKindTemplate kBallKinds[] = {{"normal", nullptr},
                                          {"fire", "Item/ball_fire"},
                                          {"poison", "Item/ball_du"},
                                          {"lightning", "Item/ball_lighting"},
                                          {"ice", "Item/ball_ice"},
                                          {"water", "Item/ball_water"}};

const BallKindTemplate* KindNamed(const std::string& kind) {
  for (const auto& k : kBallKinds)
    if (kind == k.kind) return &k;
  return nullptr;
}

bool Big(const qe::GameObject* ball) { return ball->CompareTag("bigball"); }

}  // namespace

// Written as text into a reused buffer, members in name order as a document keeps them: at a
// turn boundary with hundreds of balls, building the document allocated thousands of times in
// one frame.
namespace {
std::vector<BallController*> savedBalls = shooter::RoomForBalls();
}  // namespace

void RunSave::CaptureText(LevelMove& b, int mode, std::string& out) {
  // The buffers go round between the frame and the save thread, each made with room before
  // play (SaveWriter::Start); one is only grown when the last save came near its room, and then
  // to twice that save, so a save grown by a turn (more rows, more balls) still fits.
  static size_t last = 0;
  out.clear();
  if (out.capacity() < std::max(kSaveRoom, last + last / 4)) out.reserve(std::max(kSaveRoom, 2 * last));
  out += '{';
  jt::Key(out, "ballCount");
  jt::Int(out, qe::PlayerPrefs::GetInt("ballCount"));
  out += ',';
  jt::Key(out, "balls");
  out += '[';
  std::vector<BallController*>& balls = savedBalls;
  balls.clear();
  if (b.balls) b.balls->GetComponentsInChildren<BallController>(balls);
  bool first = true;
  for (BallController* ball : balls) {
    if (ball->gameObject()->destroyPending()) continue;
    const char* kind = elements::BallKind(ball->gameObject());
    if (!KindNamed(kind)) continue;  // clones last one turn
    if (!first) out += ',';
    first = false;
    out += '{';
    jt::Key(out, "big");
    Bool(out, Big(ball->gameObject()));
    out += ',';
    jt::Key(out, "kind");
    jt::String(out, kind);
    out += '}';
  }
  out += "],";
  jt::Key(out, "boss");
  boss::WriteBoss(out, b);
  out += ',';
  jt::Key(out, "coins");
  jt::Int(out, qe::PlayerPrefs::GetInt("coinCount"));
  out += ',';
  // The match as `dump` shows it at this boundary: what a continued run must show again.
  jt::Key(out, "dump");
  out += '{';
  first = true;
  for (const char* section : {"balls", "board", "boss", "poison", "records", "tools", "upgrades"}) {
    if (!first) out += ',';
    first = false;
    jt::Key(out, section);
    if (!qe::Diagnostics::WriteSection(section, out)) AppendJson(out, qe::Diagnostics::DumpSection(section));
  }
  out += "},";
  jt::Key(out, "getACoin");
  jt::Int(out, gameState::Instance ? gameState::Instance->getACoin : 0);
  out += ',';
  jt::Key(out, "lvlCount");
  jt::Int(out, b.levelCreate ? b.levelCreate->lvlCount : 0);
  out += ',';
  jt::Key(out, "mode");
  jt::Int(out, mode);
  out += ',';
  lvlupPanel* panel = lvlupPanel::Instance.get();
  jt::Key(out, "once");
  out += '{';
  jt::Key(out, "ballReward");
  Bool(out, gameState::Instance && gameState::Instance->ballRewardUsed);
  out += ',';
  jt::Key(out, "rareDraw");
  Bool(out, panel && (panel->rareDraws > 0 || !panel->rarePicked.empty()));
  out += ',';
  jt::Key(out, "revive");
  Bool(out, b.fuhuoBtn && !b.fuhuoBtn->activeSelf());
  out += "},";
  jt::Key(out, "random");
  out += '[';
  first = true;
  for (uint64_t w : qe::Random::GetState()) {
    if (!first) out += ',';
    first = false;
    out += '"';
    jt::Unsigned(out, w);
    out += '"';
  }
  out += "],";
  jt::Key(out, "records");
  elements::WriteRecords(out);
  out += ',';
  jt::Key(out, "rows");
  out += '[';
  for (size_t r = 0; r < b.lineList.size(); ++r) {
    qe::GameObject* row = b.lineList[r];
    if (r) out += ',';
    out += '{';
    jt::Key(out, "name");
    jt::String(out, row->name());
    out += ',';
    jt::Key(out, "slots");
    out += '[';
    first = true;
    for (size_t i = 0; i < row->childCount(); ++i) {
      qe::GameObject* slot = row->GetChild(i);
      if (slot->destroyPending()) continue;
      if (!first) out += ',';
      first = false;
      out += '{';
      jt::Key(out, "name");
      jt::String(out, slot->name());
      out += ',';
      jt::Key(out, "piece");
      qe::GameObject* p = PieceOf(slot);
      if (!p) {
        out += "null";
      } else if (auto* ec = p->GetComponent<EnemyController>()) {
        out += '{';
        jt::Key(out, "enemy");
        jt::Int(out, EnemyPool::PoolOfName(p->name()));
        out += ',';
        jt::Key(out, "health");
        jt::String(out, ec->v ? std::string_view(ec->v->text()) : std::string_view("1"));
        out += ',';
        jt::Key(out, "poison");
        elements::WritePoison(out, p);
        out += ',';
        jt::Key(out, "rot");
        qe::GameObject* body = p->Find("body");
        jt::Number(out, body ? body->localRotation() : 0.0f);
        out += '}';
      } else {
        out += '{';
        jt::Key(out, "item");
        jt::String(out, p->name());
        out += '}';
      }
      XyMembers(out, slot->localPosition());
      out += '}';
    }
    out += ']';
    XyMembers(out, row->position());
    out += '}';
  }
  out += "],";
  jt::Key(out, "score");
  jt::Int(out, qe::PlayerPrefs::GetInt("fenshu"));
  out += ',';
  jt::Key(out, "seed");
  out += '"';
  jt::Unsigned(out, qe::Random::seed());
  out += "\",";
  jt::Key(out, "tools");
  elements::WriteTools(out);
  out += ',';
  jt::Key(out, "upgrades");
  upgrades::WriteUpgrades(out);
  out += ',';
  jt::Key(out, "version");
  jt::Int(out, kVersion);
  out += '}';
  last = std::max(last, out.size());
}

nlohmann::json RunSave::Capture(LevelMove& b, int mode) {
  std::string text;
  CaptureText(b, mode, text);
  return nlohmann::json::parse(text);
}

bool RunSave::Fits(const nlohmann::json& j, LevelMove& b, std::string* why) {
  auto fail = [&](std::string w) {
    *why = std::move(w);
    return false;
  };
  try {
    if (!j.at("random").is_array() || j.at("random").size() != 4) return fail("no random state");
    qe::Random::State st{};
    for (int i = 0; i < 4; ++i) st[i] = std::stoull(j.at("random")[i].get<std::string>());
    if (st == qe::Random::State{}) return fail("an empty random state");
    for (const char* k : {"score", "ballCount", "lvlCount", "getACoin"}) save::Int(j, k, 0, save::kMany);
    if (j.contains("coins")) save::Int(j, "coins", 0, save::kMany);
    const auto& balls = save::Array(j, "balls", 100000);
    if (balls.empty()) return fail("no balls");
    for (const auto& ball : balls) {
      if (!KindNamed(ball.at("kind").get<std::string>())) return fail("an unknown ball kind");
      save::Bool(ball, "big");
    }
    const auto& rows = j.at("rows");
    if (!rows.is_array() || rows.size() != b.lineList.size()) return fail("another number of rows");
    std::vector<std::string> seen;
    for (const auto& r : rows) {
      std::string name = r.at("name").get<std::string>();
      qe::GameObject* row = RowNamed(b, name);
      if (!row) return fail("no row \"" + name + "\"");
      for (auto& s : seen)
        if (s == name) return fail("row \"" + name + "\" twice");
      seen.push_back(name);
      (void)r.at("x").get<float>(), (void)r.at("y").get<float>();
      for (const auto& s : r.at("slots")) {
        if (!SlotNamed(row, s.at("name").get<std::string>())) return fail("no slot in row " + name);
        (void)s.at("x").get<float>(), (void)s.at("y").get<float>();
        const auto& p = s.at("piece");
        if (p.is_null()) continue;
        if (p.contains("enemy")) {
          int shape = p.at("enemy").get<int>();
          if (shape < 0 || shape > 3) return fail("a bad enemy shape");
          (void)p.at("rot").get<float>(), (void)p.at("health").get<std::string>();
          elements::CheckPoison(p.at("poison"));
        } else if (ItemTemplate(b.levelCreate, p.at("item").get<std::string>()).empty()) {
          return fail("an unknown item");
        }
      }
    }
    const auto& once = j.at("once");
    for (const char* k : {"revive", "ballReward", "rareDraw"}) save::Bool(once, k);
    // A mode-1 save on a mode-1 board, and only there: the upgrades and tools come with it.
    const bool upgradesHere = lvlupPanel::Instance && Lvlup::Instance;
    if (j.at("upgrades").is_null() == upgradesHere) return fail("upgrades saved for another board");
    if (upgradesHere) upgrades::CheckUpgrades(j.at("upgrades"));
    elements::CheckRecords(j.at("records"));
    if (!j.at("tools").is_null()) elements::CheckTools(j.at("tools"));
    boss::CheckBoss(j.at("boss"));
    if (!j.at("boss").at("health").is_null() && !ModeOne(b)) return fail("a boss on a board without bosses");
  } catch (const std::exception& e) {
    return fail(std::string("malformed: ") + e.what());
  }
  return true;
}

void RunSave::Apply(const nlohmann::json& j, LevelMove& b) {
  EnemyPool* pool = EnemyPool::Instance.get();
  // Empty the new match's board: enemies back to their pools, items gone.
  if (pool) pool->RecycleAllEnemy();
  for (qe::GameObject* row : b.lineList)
    for (size_t i = 0; i < row->childCount(); ++i)
      if (qe::GameObject* p = PieceOf(row->GetChild(i))) p->Destroy();

  std::vector<qe::GameObject*> order;
  for (const auto& r : j["rows"]) {
    qe::GameObject* row = RowNamed(b, r["name"].get<std::string>());
    order.push_back(row);
    row->SetPosition({r["x"].get<float>(), r["y"].get<float>()});
    // Slots the saved row no longer had (a six-slot row) go, as the row generator does.
    for (size_t i = 0; i < row->childCount(); ++i) {
      qe::GameObject* slot = row->GetChild(i);
      bool kept = false;
      for (const auto& s : r["slots"]) kept = kept || s["name"].get<std::string>() == slot->name();
      if (!kept) slot->Destroy();
    }
    for (const auto& s : r["slots"]) {
      qe::GameObject* slot = SlotNamed(row, s["name"].get<std::string>());
      slot->SetLocalPosition({s["x"].get<float>(), s["y"].get<float>()});
      const auto& p = s["piece"];
      if (p.is_null()) continue;
      qe::GameObject* piece = nullptr;
      if (p.contains("enemy")) {
        int shape = p["enemy"].get<int>();
        piece = pool ? pool->GetEnemy(shape) : nullptr;
        if (!piece) continue;
        piece->SetName(std::to_string(shape));
        if (auto* body = piece->Find("body")) body->SetLocalRotation(p["rot"].get<float>());
        if (auto* hp = piece->Find("health"))
          if (auto* label = hp->GetComponent<qe::Label>()) label->SetText(p["health"].get<std::string>());
        elements::ApplyPoison(piece, p["poison"]);
      } else {
        piece = qe::Resources::Instantiate(ItemTemplate(b.levelCreate, p["item"].get<std::string>()));
        if (!piece) continue;
      }
      piece->SetPosition(slot->position());
      piece->SetParent(slot);
    }
  }
  b.lineList = std::move(order);
  b.startflag = 1;

  // Balls: the saved kinds, all home; the new match's own balls are kept where they match.
  std::vector<BallController*> have = Balls(b);
  std::vector<bool> used(have.size(), false);
  qe::GameObject* container = qe::World::Get().FindWithTag("balls");
  // Made balls join the new board's own where they rest, home at once, as the saved ones were.
  const qe::Vec2 home = !have.empty() ? have.front()->gameObject()->position()
                        : b.levelCreate && b.levelCreate->spawnPos ? b.levelCreate->spawnPos->position()
                                                                   : b.gameObject()->position();
  for (const auto& saved : j["balls"]) {
    const std::string kind = saved["kind"].get<std::string>();
    qe::GameObject* ball = nullptr;
    for (size_t i = 0; i < have.size() && !ball; ++i)
      if (!used[i] && !have[i]->gameObject()->destroyPending() && kind == elements::BallKind(have[i]->gameObject()))
        used[i] = true, ball = have[i]->gameObject();
    if (!ball) {
      const char* path = KindNamed(kind)->path;
      ball = qe::Resources::Instantiate(path ? std::string(path) : b.levelCreate ? b.levelCreate->ball : std::string(),
                                        home, container);
    }
    if (!ball) continue;
    if (auto* bc = ball->GetComponent<BallController>()) {
      bc->state = BallState::wait;
      ball->SetLayer(shooter::kLayerHome);
    }
    if (saved["big"].get<bool>() != Big(ball)) {
      const bool big = saved["big"].get<bool>();
      ball->SetTag(big ? "bigball" : "ball");
      ball->SetLocalScale(big ? qe::Vec2{1.2f, 1.2f} : qe::Vec2{1, 1});
    }
  }
  for (size_t i = 0; i < have.size(); ++i)
    if (!used[i]) have[i]->gameObject()->Destroy();

  qe::PlayerPrefs::SetInt("fenshu", j["score"].get<int>());
  qe::PlayerPrefs::SetInt("ballCount", j["ballCount"].get<int>());
  // Coins picked up after the boundary went with the rest of that turn (they come again when it
  // is played again); coins spent since, on the start screen, stay spent.
  if (j.contains("coins"))
    qe::PlayerPrefs::SetInt("coinCount", std::min(qe::PlayerPrefs::GetInt("coinCount"), j["coins"].get<int>()));
  if (b.levelCreate) b.levelCreate->lvlCount = j["lvlCount"].get<int>();
  if (gameState* gs = gameState::Instance.get()) {
    gs->getACoin = j["getACoin"].get<int>();
    gs->ballRewardUsed = j["once"]["ballReward"].get<bool>();
    if (gs->ballRewardUsed) gs->HideBallReward();
    gs->shauxindata();  // the first frame already shows the continued run's counters
  }
  if (j["once"]["revive"].get<bool>() && b.fuhuoBtn) b.fuhuoBtn->SetActive(false);
  if (lvlupPanel* panel = lvlupPanel::Instance.get())
    if (j["once"]["rareDraw"].get<bool>() && panel->rareOBJ) panel->rareOBJ->SetActive(false);
  elements::ApplyRecords(j["records"]);
  if (!j["tools"].is_null()) elements::ApplyTools(j["tools"]);
  boss::ApplyBoss(j["boss"], b);
  qe::Random::State st{};
  for (int i = 0; i < 4; ++i) st[i] = std::stoull(j["random"][i].get<std::string>());
  qe::Random::SetState(st);
  // Last, after the random state: a draw still to be made is made from it as it would have been.
  if (!j["upgrades"].is_null()) upgrades::ApplyUpgrades(j["upgrades"]);
}

// RunKeeper -----------------------------------------------------------------------------------

bool RunKeeper::AtRest(LevelMove& b) {
  // A boss's summon still to come is saved with the turn end; one on its way waits to land.
  if (b.startflag == 0 || b.flag || b.bossEnemyMoveFlag) return false;
  // A new match waits behind its start overlay: it has not begun yet.
  if (overlay_ && overlay_->gameObject()->activeInHierarchy()) return false;
  // Enemies on their way to their sorted places.
  if (lvlupPanel* panel = lvlupPanel::Instance.get(); panel && panel->flag) return false;
  return true;
}

void RunKeeper::Resume(LevelMove& b) {
  RunSave::pendingResume = -1;
  std::string why = "no saved run";
  if (auto saved = RunSave::Read(mode)) {
    if (RunSave::Fits(*saved, b, &why)) {
      // Straight to aiming: the start overlay is for new matches.
      if (startPanel* overlay = overlay_.get()) overlay->closeThis();
      RunSave::Apply(*saved, b);
      Saved();
      qe::Log::Info("continuing the saved run of mode " + std::to_string(mode));
      return;
    }
    SetAside(RunSave::File(mode), why);
  }
  // Nothing to continue: the board starts the new match it held back.
  dirty_ = true;
  b.RunStartSequence();
}

void RunKeeper::LateUpdate() {
  if (!RunSave::Writing()) RunSave::Flush();  // logs a queued save that failed
  LevelMove* b = board.get();
  if (!b) return;
  if (!overlayLooked_) {
    overlayLooked_ = true;
    overlay_ = qe::World::Get().FindObjectOfType<startPanel>();
  }
  if (b->holdStart && b->startflag == 0 && !resumed_) {
    resumed_ = true;
    dirty_ = false;
    Resume(*b);
  }
  if (Lost(*b)) {
    // Before the failure panel is drawn: closing the game now cannot bring the run back.
    if (!lostSeen_) RunSave::Remove(mode);
    lostSeen_ = true;
    dirty_ = true;  // a revive continues the run: its next rest is saved again
    return;
  }
  lostSeen_ = false;
  if (b->flag) {
    flying_ = true;
    return;
  }
  if (flying_) {
    flying_ = false;
    dirty_ = true;  // a turn has ended
  }
  const bool save = (dirty_ || Paid()) && AtRest(*b);
  seenActs_ = Acts();
  if (!save) return;
  dirty_ = false;
  if (file_.empty()) file_ = RunSave::File(mode).string();
  RunSave::CaptureText(*b, mode, text_);
  RunSave::WriteLater(mode, file_, text_, b->levelCreate ? b->levelCreate->lvlCount : 0);
  Saved();
}

int RunKeeper::Acts() const {
  const elements::ToolUses& t = elements::ToolUseCounts();
  const lvlupPanel* panel = lvlupPanel::Instance.get();
  return t.hammer + t.bomb + t.laser + (panel ? static_cast<int>(panel->picked.size() + panel->rarePicked.size()) : 0);
}

bool RunKeeper::Paid() const {
  if (gameState* gs = gameState::Instance.get(); gs && gs->ballRewardUsed != savedBallReward_) return true;
  if (seenActs_ != savedActs_ && Acts() == seenActs_) return true;
  const lvlupPanel* panel = lvlupPanel::Instance.get();
  return panel && panel->offerLive() && panel->shown() != lvlupPanel::Shown::hidden && panel->offered != savedOffer_;
}

void RunKeeper::Prepare() {
  text_.reserve(kSaveRoom);
  file_ = RunSave::File(mode).string();  // the first boundary then builds no path
}

void RunKeeper::Saved() {
  if (gameState* gs = gameState::Instance.get()) savedBallReward_ = gs->ballRewardUsed;
  if (const lvlupPanel* panel = lvlupPanel::Instance.get()) savedOffer_ = panel->offered;
  savedActs_ = seenActs_ = Acts();
}

void BuildRunKeeper(qe::GameObject* host, LevelMove* board, int mode) {
  RunSave::StartWriter();  // before play: the first boundary does not start a thread
  auto* keeper = host->AddComponent<RunKeeper>();
  keeper->board = qe::Ref<LevelMove>(board);
  keeper->mode = mode;
  keeper->Prepare();
  // Continuing: the board holds its start sequence back until the saved run is checked.
  board->holdStart = RunSave::pendingResume == mode;
}

void BuildContinueButtons(qe::GameObject* canvas, const std::function<void(int mode)>& start) {
  for (int mode : {0, 1}) {
    qe::GameObject* card = canvas->Find(mode == 0 ? "Mode0" : "Mode1");
    // Reading it here sets a damaged save aside before anything offers it.
    if (!card || !RunSave::Read(mode)) continue;
    auto* obj = qe::GameObject::Create("Continue", card);
    uikit::Rect(obj, {1, 0.5f}, {1, 0.5f}, {-96, 0}, {120, 56});
    qe::Image::AddPanel(obj, uikit::kButton, 28, false);
    auto* labelObj = qe::GameObject::Create("Label", obj);
    uikit::Rect(labelObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {112, 48});
    uikit::Label(labelObj, "继续", 24, true)->wrap = false;
    obj->AddComponent<qe::Button>()->onClick.AddSceneListener([mode, start] {
      RunSave::pendingResume = mode;
      start(mode);
    });
  }
}

}  // namespace match
