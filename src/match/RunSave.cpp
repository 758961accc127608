#include "match/RunSave.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "engine/Animator.h"
#include "engine/App.h"
#include "engine/Controls.h"
#include "engine/Diagnostics.h"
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

namespace match {
namespace {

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

}  // namespace

std::filesystem::path RunSave::File(int mode) { return qe::App::DataDir() / ("run-" + std::to_string(mode) + ".json"); }
std::filesystem::path RunSave::ReplayFile(int mode) {
  return qe::App::DataDir() / ("run-" + std::to_string(mode) + ".replay");
}

bool RunSave::Exists(int mode) {
  std::error_code ec;
  return std::filesystem::is_regular_file(File(mode), ec);
}

void RunSave::Remove(int mode) {
  std::error_code ec;
  std::filesystem::remove(File(mode), ec);
}

bool RunSave::Write(int mode, const nlohmann::json& state) {
  const std::filesystem::path file = File(mode);
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  std::string text = state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
    qe::Log::Warn("cannot save the run to " + file.string() + ": " + std::strerror(errno));
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return false;
  }
  // The rename itself reaches the disk with the folder.
  int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  if (onWritten) onWritten(mode, state);
  return true;
}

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

nlohmann::json RunSave::Capture(LevelMove& b, int mode) {
  nlohmann::json j;
  j["version"] = kVersion;
  j["mode"] = mode;
  j["seed"] = std::to_string(qe::Random::seed());
  nlohmann::json rnd = nlohmann::json::array();
  for (uint64_t w : qe::Random::GetState()) rnd.push_back(std::to_string(w));
  j["random"] = std::move(rnd);
  j["score"] = qe::PlayerPrefs::GetInt("fenshu");
  j["ballCount"] = qe::PlayerPrefs::GetInt("ballCount");
  j["balls"] = Balls(b).size();
  j["lvlCount"] = b.levelCreate ? b.levelCreate->lvlCount : 0;
  j["getACoin"] = gameState::Instance ? gameState::Instance->getACoin : 0;
  nlohmann::json rows = nlohmann::json::array();
  for (qe::GameObject* row : b.lineList) {
    nlohmann::json r;
    r["name"] = row->name();
    r["x"] = row->position().x;
    r["y"] = row->position().y;
    nlohmann::json slots = nlohmann::json::array();
    for (size_t i = 0; i < row->childCount(); ++i) {
      qe::GameObject* slot = row->GetChild(i);
      if (slot->destroyPending()) continue;
      nlohmann::json s;
      s["name"] = slot->name();
      s["x"] = slot->localPosition().x;
      s["y"] = slot->localPosition().y;
      nlohmann::json piece;
      if (qe::GameObject* p = PieceOf(slot)) {
        if (auto* ec = p->GetComponent<EnemyController>()) {
          piece["enemy"] = EnemyPool::PoolOfName(p->name());
          qe::GameObject* body = p->Find("body");
          piece["rot"] = body ? body->localRotation() : 0.0f;
          piece["health"] = ec->v ? ec->v->text() : std::string("1");
        } else {
          piece["item"] = p->name();
        }
      }
      s["piece"] = std::move(piece);
      slots.push_back(std::move(s));
    }
    r["slots"] = std::move(slots);
    rows.push_back(std::move(r));
  }
  j["rows"] = std::move(rows);
  // The board as `dump` shows it at this boundary: what a continued run must show again.
  j["board"] = qe::Diagnostics::DumpSection("board");
  return j;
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
    for (const char* k : {"score", "ballCount", "balls", "lvlCount", "getACoin"})
      if (!j.at(k).is_number_integer() || j.at(k).get<long long>() < 0 || j.at(k).get<long long>() > 1'000'000'000)
        return fail(std::string("a bad ") + k);
    if (j.at("balls").get<int>() < 1 || j.at("balls").get<int>() > 100000) return fail("a bad ball count");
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
        } else if (ItemTemplate(b.levelCreate, p.at("item").get<std::string>()).empty()) {
          return fail("an unknown item");
        }
      }
    }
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
      } else {
        piece = qe::Resources::Instantiate(ItemTemplate(b.levelCreate, p["item"].get<std::string>()));
        if (!piece) continue;
      }
      piece->SetPosition(slot->position());
      piece->SetParent(slot);
    }
  }
  b.lineList = std::move(order);

  // Balls: as many as the saved run had, all home.
  std::vector<BallController*> balls = Balls(b);
  int want = j["balls"].get<int>();
  for (int i = static_cast<int>(balls.size()); i < want && b.levelCreate; ++i) b.levelCreate->addBall();
  for (int i = want; i < static_cast<int>(balls.size()); ++i) balls[i]->gameObject()->Destroy();

  qe::PlayerPrefs::SetInt("fenshu", j["score"].get<int>());
  qe::PlayerPrefs::SetInt("ballCount", j["ballCount"].get<int>());
  if (b.levelCreate) b.levelCreate->lvlCount = j["lvlCount"].get<int>();
  if (gameState::Instance) gameState::Instance->getACoin = j["getACoin"].get<int>();
  qe::Random::State st{};
  for (int i = 0; i < 4; ++i) st[i] = std::stoull(j["random"][i].get<std::string>());
  qe::Random::SetState(st);
}

// RunKeeper -----------------------------------------------------------------------------------

void RunKeeper::LateUpdate() {
  LevelMove* b = board.get();
  if (!b) return;
  if (Lost(*b)) {
    // Before the failure panel is drawn: closing the game now cannot bring the run back.
    if (!lostSeen_) RunSave::Remove(mode);
    lostSeen_ = true;
    return;
  }
  lostSeen_ = false;
  // A turn boundary: the start sequence is over and no volley is out.
  if (b->startflag == 0 || b->flag) return;

  if (RunSave::pendingResume == mode) {
    RunSave::pendingResume = -1;
    if (auto saved = RunSave::Read(mode)) {
      std::string why;
      if (RunSave::Fits(*saved, *b, &why)) {
        RunSave::Apply(*saved, *b);
        // Straight to aiming: the start overlay is for new matches.
        if (startPanel* overlay = qe::World::Get().FindObjectOfType<startPanel>()) overlay->closeThis();
        qe::Log::Info("continuing the saved run of mode " + std::to_string(mode));
      } else {
        SetAside(RunSave::File(mode), why);
      }
    }
    savedAt_ = -1;
  }
  // The boss is not in the save yet: while one lives the last save from before it stays, so a
  // continued run never shows a board without the boss it had.
  if (b->bossLiveFlag) return;
  int at = b->levelCreate ? b->levelCreate->lvlCount : 0;
  if (at == savedAt_) return;
  savedAt_ = at;
  RunSave::Write(mode, RunSave::Capture(*b, mode));
}

void BuildRunKeeper(qe::GameObject* host, LevelMove* board, int mode) {
  auto* keeper = host->AddComponent<RunKeeper>();
  keeper->board = qe::Ref<LevelMove>(board);
  keeper->mode = mode;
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
