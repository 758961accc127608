// Ball skins through the real boards: the skin panel of each mode, unlocking for coins,
// selecting, and the skin on the balls in flight and on new balls.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Sprite.h"
#include "engine/UI.h"
#include "skins/ChangeBall.h"

namespace {

using boardtest::BoardTest;

// Drives the skin panel of both board modes with simulated taps and checks the outcome in three
// places: the stored keys, the panel's items and the sprites on the balls. LoadMode comes first in
// a test, because Item, Locked and the tap helpers look objects up in the loaded scene by skin id.
// The coin count is one key shared by the two modes, while unlocks and the selection have keys per
// mode. The ball template outlives a scene, so the fixture clears it on both sides of a test.
constexpr const char* kList = "Canvas/changePanel/Card/itemPos";

class SkinsTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    skins::BallTemplate() = {};  // the template's look lasts for a process
  }
  void TearDown() override {
    // Cleared again so that a skin picked here does not dress the balls of a later test in the
    // same process.
    skins::BallTemplate() = {};
    BoardTest::TearDown();
  }
  void LoadMode(int mode) {
    // Stored before the load, so that whatever starts up with the board can already read the mode.
    qe::PlayerPrefs::SetInt("gamemode", mode);
    LoadBoard(mode == 0 ? scenes::kBoardScene : scenes::kBoardSceneMode1);
  }
  // Null when the loaded mode does not list the id. Locked dereferences the result, so it needs an
  // id in range: 0 to 21 in mode 0, 34 to 58 in mode 1.
  static qe::GameObject* Item(int id) { return qe::World::Get().Find(std::string(kList) + "/" + std::to_string(id)); }
  // A missing lock and a lock switched off both count as unlocked.
  static bool Locked(int id) {
    qe::GameObject* lock = Item(id)->Find("Image/lock");
    return lock && lock->activeSelf();
  }
  void TapLock(int id) { Tap((std::string(kList) + "/" + std::to_string(id) + "/Image/lock").c_str()); }
  void TapItem(int id) { Tap((std::string(kList) + "/" + std::to_string(id)).c_str()); }
  static std::string SpriteOf(qe::GameObject* ball) { return ball->GetComponent<qe::SpriteRenderer>()->spritePath(); }
};

// Both ends of the range are included: mode 0 has 21 - 0 + 1 = 22 skins, mode 1 has 58 - 34 + 1 =
// 25.
struct ModeCase {
  int mode;
  int first, last;
  const char* freeKey;
  const char* defaultBall;  // the image of the default selection, 0
};
const ModeCase kModes[] = {
    {0, 0, 21, "skin0", "Skins/0@3x"},
    {1, 34, 58, "图像 34@3x", "Skins/图像 0@3x"},
};

TEST_F(SkinsTest, AFreshInstallListsTheModesSkinsWithOnlyTheFirstUnlocked) {
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(c.mode);
    LoadMode(c.mode);
    qe::GameObject* list = qe::World::Get().Find(kList);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), static_cast<size_t>(c.last - c.first + 1));
    for (int id = c.first; id <= c.last; ++id) {
      // Position in the list is id minus first, so skin 40 of mode 1 is child 6.
      EXPECT_EQ(list->GetChild(id - c.first)->name(), std::to_string(id));
      EXPECT_EQ(Locked(id), id != c.first) << id;
      EXPECT_EQ(Item(id)->Find("Image")->GetComponent<qe::Image>()->spritePath(), ChangeBall::IconImage(c.mode, id));
    }
    EXPECT_EQ(Key(c.freeKey), 1);
    // Nothing is selected yet. In mode 1 the selection 0 lies outside the listed ids, so its
    // default image goes with none of the items.
    for (auto* b : balls()) EXPECT_EQ(SpriteOf(b->gameObject()), c.defaultBall);
  }
}

TEST_F(SkinsTest, UnlockingCostsExactlyOneHundredCoinsAndNothingOnRefusal) {
  struct Case {
    int mode, skin;
    const char* key;
    int coins;
    bool unlocks;
  };
  // One coin short, the exact price (leaving 0) and a surplus (250 leaves 150).
  const Case cases[] = {{0, 3, "skin3", 99, false},       {0, 3, "skin3", 100, true}, {0, 21, "skin21", 250, true},
                        {1, 40, "图像 40@3x", 99, false}, {1, 40, "图像 40@3x", 100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " with " + std::to_string(c.coins));
    // Skin 3 is tried with 99 and then 100 coins; wiping the store keeps one case's unlock and
    // coins out of the next.
    qe::PlayerPrefs::DeleteAll();
    LoadMode(c.mode);
    qe::PlayerPrefs::SetInt("coinCount", c.coins);
    TapLock(c.skin);
    Step(1);
    EXPECT_EQ(Key(c.key), c.unlocks ? 1 : 0);
    EXPECT_EQ(Key("coinCount"), c.unlocks ? c.coins - 100 : c.coins);
    EXPECT_EQ(Locked(c.skin), !c.unlocks);
    if (!c.unlocks) {
      EXPECT_EQ(TipText(), "金币不足!\n需要100个金币解锁");
    }
    // Unlocking does not select.
    EXPECT_EQ(Key(ChangeBall::SelectionKey(c.mode)), 0);
  }
}

TEST_F(SkinsTest, ASelectedSkinReachesTheBallsInFlightAndEveryNewBallWithoutATrail) {
  LoadMode(0);
  qe::PlayerPrefs::SetInt("coinCount", 100);
  TapLock(7);
  Step(1);
  // One ball enlarged by the big-ball item; the volley flies while the skin is picked.
  auto all = balls();
  // Two at least, so that an ordinary ball remains beside the one tagged below.
  ASSERT_GE(all.size(), 2u);
  all[0]->gameObject()->SetTag("bigball");
  Fire({3, 10});
  Step(20);
  TapItem(7);
  Step(1);
  EXPECT_EQ(Key("selectSkin"), 7);
  int flying = 0;
  for (auto* b : balls()) {
    flying += b->state == BallState::move;
    EXPECT_EQ(SpriteOf(b->gameObject()), "Skins/7@3x") << b->gameObject()->tag();
  }
  // Without a moving ball the loop above would have proved nothing about balls in flight.
  EXPECT_GT(flying, 0);
  EXPECT_NE(Item(7)->Find("select"), nullptr) << "the marker moved into the chosen item";

  // Made straight from the prefab, past the board's own way of adding balls, so the skin must come
  // with the template.
  qe::GameObject* fresh = qe::Resources::Instantiate("Item/ball", {0, 0}, qe::World::Get().FindWithTag("balls"));
  EXPECT_EQ(SpriteOf(fresh), "Skins/7@3x");
  for (auto& comp : fresh->components())
    if (auto* r = dynamic_cast<qe::Renderer*>(comp.get()); r && !dynamic_cast<qe::SpriteRenderer*>(r)) {
      EXPECT_FALSE(r->enabled()) << "the trail is off";
    }

  // A locked skin cannot be picked: its lock covers it and takes the press.
  qe::World::Get().Find("Canvas/changePanel")->GetComponent<qe::Animator>()->SetBool("pause", true);
  // The rectangles below are read from the screen, so the panel's animation gets time to finish
  // first.
  Step(90);
  qe::Vec2 at = Item(12)->GetComponent<qe::RectTransform>()->GetScreenRect().Center();
  EXPECT_EQ(qe::EventSystem::Raycast(at), Item(12)->Find("Image/lock"));
  at = Item(7)->GetComponent<qe::RectTransform>()->GetScreenRect().Center();
  EXPECT_EQ(qe::EventSystem::Raycast(at), Item(7));
}

TEST_F(SkinsTest, TheTwoModesKeepTheirOwnUnlocksAndSelections) {
  LoadMode(0);
  qe::PlayerPrefs::SetInt("coinCount", 300);
  TapLock(5);
  TapItem(5);
  Step(1);
  EXPECT_EQ(Key("selectSkin"), 5);

  LoadMode(1);
  EXPECT_EQ(Key("selectSkin1"), 0);
  for (auto* b : balls()) EXPECT_EQ(SpriteOf(b->gameObject()), "Skins/图像 0@3x");
  EXPECT_EQ(Item(5), nullptr) << "mode 1 lists 34 to 58";
  TapLock(45);
  TapItem(45);
  Step(1);
  EXPECT_EQ(Key("图像 45@3x"), 1);
  EXPECT_EQ(Key("selectSkin1"), 45);
  // Two unlocks at 100 out of the one shared purse: 300 - 100 - 100.
  EXPECT_EQ(Key("coinCount"), 100);

  LoadMode(0);
  EXPECT_EQ(Key("selectSkin"), 5);
  EXPECT_FALSE(Locked(5));
  // Skin 45 is twelfth in its own list, so an unlock kept by position instead of by id would show
  // up here.
  EXPECT_TRUE(Locked(45 - 34 + 1)) << "skin 12 of mode 0 stays locked";
  for (auto* b : balls()) EXPECT_EQ(SpriteOf(b->gameObject()), "Skins/5@3x");
  EXPECT_NE(Item(5)->Find("select"), nullptr) << "the marker starts on it";
}

TEST_F(SkinsTest, SetCoinTakesFiveCoins) {
  LoadMode(0);
  qe::PlayerPrefs::SetInt("coinCount", 12);
  // Called on the component directly, with no tap: 12 - 5 = 7.
  qe::World::Get().FindObjectOfType<ChangeBall>()->setCoin();
  EXPECT_EQ(Key("coinCount"), 7);
}

}  // namespace
