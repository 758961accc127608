#include "match/LevelMove.h"

#include <charconv>

#include "engine/Animator.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "match/EnemyPool.h"
#include "match/LevelCreate.h"
#include "match/MatchServices.h"
#include "shooter/Aim.h"
#include "shooter/BallController.h"
#include "upgrades/Lvlup.h"

namespace {

constexpr float kPlayScale = 1.2f;

bool ModeOne() { return qe::PlayerPrefs::GetInt("gamemode") == 1; }

// Active objects with the tag in obj's subtree (obj excluded).
void CollectTagged(qe::GameObject* obj, std::string_view tag, std::vector<qe::GameObject*>& out) {
  for (size_t i = 0; i < obj->childCount(); ++i) {
    qe::GameObject* c = obj->GetChild(i);
    if (!c->activeInHierarchy()) continue;
    if (c->CompareTag(tag)) out.push_back(c);
    CollectTagged(c, tag, out);
  }
}

// The audio service starts a second into the match, once the board is up.
qe::Task<> InitAudioLater(qe::Ref<LevelMove> owner) {
  co_await qe::Delay(1);
  if (owner) match::InitAudio();
}

}  // namespace

void LevelMove::Awake() {
  qe::Application::targetFrameRate = 120;
  qe::Time::timeScale = kPlayScale;
}

void LevelMove::Start() {
  if (failedPanel) failedAni = failedPanel->GetComponent<qe::Animator>();
  // Room for a big volley up front: the lists are refilled every frame and must not grow then.
  scratch_.reserve(512);
  allBall.reserve(512);
  found_.reserve(16);  // a row's pieces
  scratch_.clear();
  if (balls) balls->GetComponentsInChildren<BallController>(scratch_);
  allBall.assign(scratch_.begin(), scratch_.end());
  levelCreate = gameObject()->GetComponent<LevelCreate>();
  lineList = GetAllChild(gameObject());
  // A slot holds its enemy or item and, for a moment, what replaces it.
  for (qe::GameObject* row : lineList)
    for (size_t i = 0; i < row->childCount(); ++i) row->GetChild(i)->ReserveChildren(4);
  qe::ReserveRoutineFrames();  // shakes, flashes and effects start routines on every hit
  ReserveRoutines(16);         // a row's shakes at every turn end, the boss's summon and banner
  if (lineList.size() < 2) qe::Log::Error("LevelMove: the board needs at least two rows");
  if (!holdStart) RunStartSequence();
  InitAudioLater(this).Forget();
}

void LevelMove::RunStartSequence() { StartCoroutine(startgame()); }

qe::Routine LevelMove::startgame() {
  co_await qe::WaitSeconds(0.1);
  LevelGetUp();  // only rotates the board: startflag is still 0
  LevelGetUp();  // and this one makes the first top row
  if (levelCreate) levelCreate->lvlCount = 1;
}

::Aim* LevelMove::launcher() const { return Aim ? Aim->GetComponent<::Aim>() : nullptr; }

void LevelMove::Update() {
  if (flag && ifLevelUp()) {
    LevelGetUp();
    if (ModeOne() && !bossLiveFlag) {
      if (Lvlup* up = Lvlup::Instance.get()) up->Addlvl();
      bossTime();
      if (Lvlup* up = Lvlup::Instance.get()) up->PortalStopBigger();
    }
    flag = false;
  }
  if (bossEnemyMoveFlag) bossEnemyMove();
}

bool LevelMove::ifLevelUp() {
  if (qe::Time::timeScale == 0) return false;
  scratch_.clear();
  if (balls) balls->GetComponentsInChildren<BallController>(scratch_);
  allBall.assign(scratch_.begin(), scratch_.end());
  for (BallController* b : scratch_)
    if (b->state != BallState::wait) return false;
  return true;
}

std::vector<qe::GameObject*> LevelMove::GetAllChild(qe::GameObject* parent) {
  std::vector<qe::GameObject*> out;
  if (!parent) return out;
  out.reserve(parent->childCount());
  for (size_t i = 0; i < parent->childCount(); ++i) out.push_back(parent->GetChild(i));
  return out;
}

void LevelMove::LevelGetUp() {
  // 1. Aiming is allowed again and the speed-up ends.
  if (::Aim* a = launcher()) a->stopAim = false;
  if (Lvlup* up = Lvlup::Instance.get()) up->paixvGetBallFlag = false;
  if (levelCreate && levelCreate->jiasuObj) levelCreate->jiasuObj->SetActive(false);
  qe::Time::timeScale = kPlayScale;
  if (lineList.size() < 2) return;

  // 2. Every row takes the place of the one below; the bottom row jumps to the top.
  qe::Vec2 top = lineList.back()->position();
  for (size_t i = lineList.size() - 1; i >= 1; --i) lineList[i]->SetPosition(lineList[i - 1]->position());
  lineList.front()->SetPosition(top);

  // 3. Items nobody took leave with the wrapped row.
  DestroyStunt(lineList.front());

  // 4. The wrapped row is now the top row.
  lineList.push_back(lineList.front());
  lineList.erase(lineList.begin());

  // 5. An enemy in the bottom row loses the run.
  if (Death()) return;

  // 6. The start sequence's first advance only rotates.
  if (startflag == 0) {
    startflag = 1;
    return;
  }

  // 7. Enemies one row above the bottom shake.
  ysl();

  // 8. A living boss summons instead of a new row.
  if (ModeOne() && bossLiveFlag) {
    StartSummon();
    return;
  }

  // 9. A new top row.
  CreateLevel();
  if (levelCreate) ++levelCreate->lvlCount;
}

void LevelMove::DestroyStunt(qe::GameObject* row) {
  found_.clear();
  CollectTagged(row, "Stunt", found_);
  for (qe::GameObject* item : found_) item->Destroy();
}

bool LevelMove::Death() {
  found_.clear();
  CollectTagged(lineList.front(), "Enemy", found_);
  if (found_.empty()) return false;
  qe::Time::timeScale = 0;
  if (::Aim* a = launcher()) a->stopAim = true;
  if (failedAni) failedAni->SetBool("pause", true);
  return true;
}

void LevelMove::ysl() {
  found_.clear();
  CollectTagged(lineList[1], "Enemy", found_);
  for (qe::GameObject* body : found_)
    if (body->parent()) Shake(body->parent());
}

void LevelMove::Shake(qe::GameObject* g) {
  if (g) StartCoroutine(ShakeRoutine(g));
}

qe::Routine LevelMove::ShakeRoutine(qe::ObjectRef g) {
  // Offsets are taken about the enemy's place in its slot, so a row that moves meanwhile takes
  // the enemy along; an enemy that leaves its slot (killed, pooled, reused) is left alone.
  qe::GameObject* slot = g->parent();
  const qe::Vec2 rest = g->localPosition();
  for (float t = 0; t < shakeTime; t += shakeDertaTime) {
    float a = qe::Random::Range(-shakeRate.x, shakeRate.x);
    float b = qe::Random::Range(-shakeRate.y, shakeRate.y);
    qe::Random::Range(-shakeRate.z, shakeRate.z);  // depth: drawn, but the board is flat
    g->SetLocalPosition(rest + qe::Vec2{a, b});
    co_await qe::WaitSeconds(shakeDertaTime);
    if (!g || g->parent() != slot) co_return;
  }
  g->SetLocalPosition(rest);
}

void LevelMove::CreateLevel() {
  if (!levelCreate || lineList.empty()) return;
  qe::GameObject* row = lineList.back();
  static std::vector<qe::GameObject*> slots;  // kept: a row is made every turn
  slots.clear();
  for (size_t i = 0; i < row->childCount(); ++i) slots.push_back(row->GetChild(i));
  const int n = static_cast<int>(row->childCount());
  if (n == 0) return;

  qe::GameObject* guaranteed = levelCreate->CreateEnemy();

  int limit = n;
  bool sixSlots = false;
  if (levelCreate->lvlCount >= 20 && ModeOne()) {
    limit = n - 1;
    for (qe::GameObject* slot : slots) {
      if (slot->name() != "6") continue;
      if (slot->childCount() > 0) {
        qe::GameObject* piece = slot->GetChild(0);
        if (EnemyPool* pool = EnemyPool::Instance.get()) pool->RecycleEnemy(EnemyPool::PoolOfName(piece->name()), piece);
      }
      // Gone at the end of the frame: until then it still counts and still takes pieces.
      slot->Destroy();
    }
    sixSlots = true;
  }

  const int k = qe::Random::Range(0, limit);
  if (guaranteed) {
    guaranteed->SetPosition(slots[k]->position());
    guaranteed->SetParent(slots[k]);
  }

  float offset = 0;
  if (sixSlots) {
    int number = 0;
    const std::string& name = row->name();
    auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (ec != std::errc() || ptr != name.data() + name.size()) {
      qe::Log::Warn("LevelMove: row name \"" + name + "\" is not a number; it is spaced as an even row");
      number = 0;
    }
    offset = number % 2 != 0 ? 0.9f : 0.0f;
  }

  for (int i = 0; i < n; ++i) {
    if (i != k) {
      if (qe::GameObject* piece = levelCreate->PaneFactory()) {
        piece->SetPosition(slots[i]->position());
        piece->SetParent(slots[i]);
      }
    }
    if (sixSlots) slots[i]->SetLocalPosition({(limit - i) * 3.9f + offset, 0});
  }
}

void LevelMove::GameFuhuo() {
  if (!match::RewardVideoReady()) {
    match::ShowTip(match::kAdNotReady);
    return;
  }
  match::ShowRewardVideo();
  if (fuhuoBtn) fuhuoBtn->SetActive(false);
  if (failedAni) failedAni->SetBool("pause", false);
  DestoryAllEnemy();
  if (::Aim* a = launcher()) a->stopAim = false;
  LevelGetUp();
  StartCoroutine(ReloadVideo());
}

qe::Routine LevelMove::ReloadVideo() {
  co_await qe::WaitSeconds(2);
  match::LoadRewardVideo();
}

void LevelMove::gameRestart() {
  match::StopMusic();
  qe::World::Get().LoadScene(0);
}

void LevelMove::DestoryAllEnemy() {
  if (EnemyPool* pool = EnemyPool::Instance.get()) pool->RecycleAllEnemy();
  if (failedAni) failedAni->SetBool("pause", false);
  if (::Aim* a = launcher()) a->stopAim = false;
  qe::Time::timeScale = kPlayScale;
}
