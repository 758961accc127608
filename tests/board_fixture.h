#pragma once
// The real board scene driven frame by frame: a 120 Hz frame clock, the pointer at world
// points, and short names for the pieces tests look at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/Camera.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Settings.h"
#include "engine/Prefs.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "l10n/LanguageManager.h"
#include "match/EnemyController.h"
#include "platform/AdsDesktop.h"
#include "match/EnemyPool.h"
#include "match/GameState.h"
#include "match/LevelCreate.h"
#include "match/LevelMove.h"
#include "match/MatchServices.h"
#include "scenes/BoardScene.h"
#include "scenes/Scenes.h"
#include "shooter/Aim.h"
#include "shooter/BallController.h"
#include "ui/startPanel.h"
#include "ui/startPanel.h"
#include "ui/tipManager.h"
#include "support/TestSupport.h"

namespace boardtest {

constexpr float kDt = 1.0f / 120.0f;

class BoardTest : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    // The shipped settings (ad slot ids, the stand-in's load delay), restored afterwards.
    savedSettings_ = qe::Settings::Json();
    std::string error;
    qe::Settings::Load(qe::Settings::DefaultFile(), &error);
    qe::Settings::Override("ads.loadDelaySeconds", "0.2");
    platform::DesktopAds::SetFill(platform::AdFormat::Rewarded, true);
    // A mode-1 board loads the language table: board tests read the game's own Chinese texts
    // whatever the machine's locale, and no test inherits another's language.
    setenv("QUILLO_LANGUAGE", "zh_CN", 1);
    LanguageManager::Instance()->Reset();
    scenes::RegisterAll();
  }
  void TearDown() override {
    std::string why;
    platform::DesktopAds::CloseVideo(&why);
    platform::DesktopAds::SetFill(platform::AdFormat::Rewarded, true);
    platform::DesktopAds::SetFill(platform::AdFormat::Banner, true);
    test::EngineTest::TearDown();
    qe::Settings::Set(savedSettings_);
    LanguageManager::Instance()->Reset();
    unsetenv("QUILLO_LANGUAGE");
  }
  nlohmann::json savedSettings_;
  /// Loads the board, presses the start overlay's button when there is one, and runs until
  /// the start sequence has made the first row.
  void LoadBoard(int scene = scenes::kBoardScene) {
    qe::World::Get().LoadScene(scene);
    // The start overlay holds the match until its start button; these tests play from the start.
    if (auto* start = qe::World::Get().FindObjectOfType<startPanel>()) start->closeThis();
    Step(1);
    if (auto* start = qe::World::Get().FindObjectOfType<startPanel>()) start->closeThis();
    Step(29);
  }
  void Step(int frames) { Frames(frames, kDt); }
  /// Runs frames until pred holds or `seconds` of game time (or of real time, while time stands
  /// still) went by; true when it held.
  template <class Pred>
  bool StepUntil(Pred pred, double seconds) {
    double end = qe::Time::time + seconds, realEnd = qe::Time::realtimeSinceStartup + seconds;
    while (qe::Time::time < end && qe::Time::realtimeSinceStartup < realEnd) {
      if (pred()) return true;
      Step(1);
    }
    return pred();
  }

  /// Frames (at 120 Hz of game time) until pred holds or 20 s of real time pass: for answers
  /// from a loopback server, which come in real time.
  template <class Pred>
  bool Until(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Step(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  /// Runs frames until no transfer is in flight (and a few more for the answers to be handled).
  void Settle() {
    ASSERT_TRUE(Until([] { return qe::Http::InFlight() == 0; }));
    Step(3);
  }

  static LevelMove* board() { return qe::World::Get().FindObjectOfType<LevelMove>(); }
  static LevelCreate* rows() { return qe::World::Get().FindObjectOfType<LevelCreate>(); }
  static Aim* aim() { return qe::World::Get().FindObjectOfType<Aim>(); }
  static gameState* state() { return qe::World::Get().FindObjectOfType<gameState>(); }
  static EnemyPool* pool() { return qe::World::Get().FindObjectOfType<EnemyPool>(); }
  static std::vector<BallController*> balls() {
    return qe::World::Get().FindWithTag("balls")->GetComponentsInChildren<BallController>();
  }
  static int Key(const char* key) { return qe::PlayerPrefs::GetInt(key); }
  /// The text the tip bubble shows last.
  static std::string TipText() {
    tipManager* t = tipManager::qaq.get();
    if (!t || t->gameObject()->childCount() == 0) return {};
    auto* label = t->gameObject()->GetChild(0)->GetComponent<qe::Label>();
    return label ? label->text() : std::string();
  }
  /// Every live piece on the board (enemy roots and items) with the row height it stands at.
  std::vector<std::pair<int, qe::GameObject*>> Pieces() {
    std::vector<std::pair<int, qe::GameObject*>> out;
    auto& rows = board()->lineList;
    for (size_t h = 0; h < rows.size(); ++h)
      for (size_t i = 0; i < rows[h]->childCount(); ++i) {
        qe::GameObject* slot = rows[h]->GetChild(i);
        for (size_t k = 0; k < slot->childCount(); ++k) {
          qe::GameObject* p = slot->GetChild(k);
          if (p->activeInHierarchy() && !p->destroyPending()) out.emplace_back(static_cast<int>(h), p);
        }
      }
    return out;
  }

  // The pointer, at world points, one frame per event.
  void Down(qe::Vec2 world) {
    qe::Input::NewFrame();
    qe::Input::PointerDown(qe::Camera::WorldToScreen(world));
    qe::World::Get().Frame(kDt);
  }
  void Move(qe::Vec2 world) {
    qe::Input::NewFrame();
    qe::Input::PointerMove(qe::Camera::WorldToScreen(world));
    qe::World::Get().Frame(kDt);
  }
  void Up() {
    qe::Input::NewFrame();
    qe::Input::PointerUp(qe::Input::mousePosition());
    qe::World::Get().Frame(kDt);
  }
  /// Aims at a world point and lets go.
  void Fire(qe::Vec2 target) {
    Down(target);
    Move(target);
    Up();
  }
  /// Waits for the launcher to be ready; false when it never was (a lost run holds time).
  bool WaitReady(double seconds = 5) {
    return StepUntil([&] { return aim()->Homing() && qe::Time::timeScale > 0; }, seconds);
  }
  /// Waits for every ball in the container to be home (balls just added fall there first).
  bool WaitAllHome(double seconds = 5) {
    return StepUntil([&] {
      for (auto* b : balls())
        if (b->state != BallState::wait) return false;
      return true;
    }, seconds);
  }
  /// Waits for the turn that Fire started to end (the row advance clears `flag`).
  bool WaitTurnEnd(double seconds) {
    return StepUntil([&] { return !board()->flag; }, seconds);
  }

  /// An enemy from the pool of that shape, put in slot i of the row at height h (0 = bottom),
  /// with the number n.
  qe::GameObject* PlaceEnemy(int h, int i, int n, int shape = 2) {
    qe::GameObject* slot = board()->lineList[h]->GetChild(i);
    qe::GameObject* e = pool()->GetEnemy(shape);
    e->SetName(std::to_string(shape));
    e->SetPosition(slot->position());
    e->SetParent(slot);
    Health(e)->SetText(std::to_string(n));
    e->GetComponent<EnemyController>()->colorChange();
    return e;
  }
  static qe::Label* Health(qe::GameObject* enemy) { return enemy->Find("health")->GetComponent<qe::Label>(); }
  /// Removes every piece from the board (enemies to their pools, items destroyed).
  void ClearBoard() {
    pool()->RecycleAllEnemy();
    for (auto* row : board()->lineList)
      for (size_t i = 0; i < row->childCount(); ++i) {
        qe::GameObject* slot = row->GetChild(i);
        for (size_t k = 0; k < slot->childCount(); ++k) slot->GetChild(k)->Destroy();
      }
    Step(1);
  }
};

}  // namespace boardtest
