// Every scene and panel as a player meets them, at a phone's 540 x 960 and a wide 1280 x 720
// window, drawn by the software renderer: each screen is saved under the build's
// test-artifacts/screens/ folder for a person to look through, and checked for what players
// notice at once: a label cut by its rect, a control under the banner advert, two controls on
// top of each other, a slid-away panel still seen or pressed, an enemy number that does not
// stand out from its shape.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "board_fixture.h"
#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Sprite.h"
#include "l10n/LanguageDiagnostics.h"
#include "ui/ScorePops.h"
#include "upgrades/lvlupPanel.h"

namespace {

using namespace boardtest;

// WCAG relative luminance and contrast ratio.
double Luminance(qe::Color c) {
  auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}
double Contrast(qe::Color a, qe::Color b) {
  double x = Luminance(a), y = Luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

bool Inside(const qe::GameObject* obj, const qe::GameObject* root) {
  for (const qe::GameObject* o = obj; o; o = o->parent())
    if (o == root) return true;
  return false;
}

std::string PathOf(const qe::GameObject* obj) {
  std::string p = obj->name();
  for (const qe::GameObject* o = obj->parent(); o; o = o->parent()) p = o->name() + "/" + p;
  return p;
}

struct Control {
  qe::GameObject* obj;
  qe::ScreenRect rect;
  bool hidden = false;  // part of a panel that is slid away
};

bool InWindow(const qe::ScreenRect& r) {
  float W = float(qe::Display::width()), H = float(qe::Display::height());
  return r.w > 0 && r.h > 0 && r.x + r.w > 0 && r.y + r.h > 0 && r.x < W && r.y < H;
}

class ScreenWalkTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 0);
  }
  void TearDown() override {
    BoardTest::TearDown();
    qe::Display::Close();
  }
  void OpenAt(int w, int h) {
    test::OpenHeadlessDisplay(w, h);
    dir_ = std::filesystem::path(QUILLO_TEST_ARTIFACTS) / "screens" / (std::to_string(w) + "x" + std::to_string(h));
    std::filesystem::create_directories(dir_);
  }
  /// Waits out the splash ad (it covers everything for a few seconds at the first start).
  void PastTheSplash() {
    for (int i = 0; i < 60 * 10 && qe::World::Get().Find("AdOverlay/Splash"); ++i) Draw(1);
    ASSERT_EQ(qe::World::Get().Find("AdOverlay/Splash"), nullptr) << "the splash ad never went";
  }
  void Draw(int frames) {
    for (int i = 0; i < frames; ++i) {
      Frames(1, 1.0f / 60);
      qe::Display::Present();
    }
  }

  /// Panels a player is not shown: their "pause" (or the card offer's "walk") is off and the
  /// slide away is over.
  static std::vector<qe::GameObject*> HiddenPanels() {
    std::vector<qe::GameObject*> out;
    for (qe::Animator* a : qe::World::Get().FindObjectsOfType<qe::Animator>())
      for (const char* shown : {"pause", "walk"})
        if (a->HasParameter(shown) && !a->GetBool(shown) && !a->IsPlaying()) out.push_back(a->gameObject());
    return out;
  }
  static bool InAny(const qe::GameObject* obj, const std::vector<qe::GameObject*>& roots) {
    for (const qe::GameObject* root : roots)
      if (Inside(obj, root)) return true;
    return false;
  }

  /// Controls on screen that can be used: active, interactable, not part of the ad stand-in.
  /// Those of hidden panels come too (marked), backdrops included: none may take a press.
  static std::vector<Control> Controls(const std::vector<qe::GameObject*>& hiddenPanels) {
    std::vector<Control> out;
    qe::GameObject* ads = qe::World::Get().Find("AdOverlay");
    float H = float(qe::Display::height());
    for (qe::Selectable* s : qe::World::Get().FindObjectsOfType<qe::Selectable>()) {
      qe::GameObject* obj = s->gameObject();
      if (!s->IsInteractable() || (ads && Inside(obj, ads))) continue;
      qe::ScreenRect r = qe::Draw::RectOf(*obj);
      if (!InWindow(r)) continue;
      if (InAny(obj, hiddenPanels)) {
        out.push_back({obj, r, true});
        continue;
      }
      // A scrolling list is a drag area, not a control laid out beside others.
      if (dynamic_cast<qe::ScrollRect*>(s)) continue;
      // A backdrop that takes presses anywhere (tap outside to close) is not a control either:
      // it spans the whole height of the window (and the board's column, or all of its width).
      if (r.h >= H * 0.9f) continue;
      out.push_back({obj, r});
    }
    return out;
  }
  /// A press somewhere on the control reaches it (centre or near a corner): no panel covers it
  /// whole. A control half under another still counts, so the two are caught overlapping.
  static bool Reachable(const Control& c) {
    const qe::ScreenRect& r = c.rect;
    float ix = std::min(6.0f, r.w / 4), iy = std::min(6.0f, r.h / 4);
    const qe::Vec2 points[] = {r.Center(), {r.x + ix, r.y + iy}, {r.x + r.w - ix, r.y + iy},
                               {r.x + ix, r.y + r.h - iy}, {r.x + r.w - ix, r.y + r.h - iy}};
    for (qe::Vec2 p : points)
      if (qe::GameObject* hit = qe::EventSystem::Raycast(p); hit && Inside(hit, c.obj)) return true;
    return false;
  }

  void Check(const std::string& where) {
    SCOPED_TRACE(where);
    std::string file = where;
    for (char& ch : file)
      if (ch == ' ' || ch == '/') ch = '_';
    std::string err;
    EXPECT_TRUE(qe::Display::Screenshot(dir_ / (file + ".png"), &err)) << err;

    for (const l10n::VisibleLabel& l : l10n::VisibleLabels())
      if (!l.world && l.path.rfind("AdOverlay", 0) != 0) {
        EXPECT_TRUE(l.fits) << l.path << " \"" << l.text << "\" is drawn " << l.drawn.x << " x " << l.drawn.y
                            << " px in a rect of " << l.rect.x << " x " << l.rect.y;
      }

    // A panel slid away is neither seen nor pressed, whatever the window's shape shows beyond
    // the layout's edges.
    const std::vector<qe::GameObject*> hidden = HiddenPanels();
    for (qe::Graphic* g : qe::World::Get().FindObjectsOfType<qe::Graphic>())
      if (InAny(g->gameObject(), hidden) && qe::Draw::DrawnLastFrame(*g)) {
        EXPECT_FALSE(InWindow(qe::Draw::RectOf(*g->gameObject())))
            << PathOf(g->gameObject()) << " is drawn though its panel is hidden";
      }
    // A dimmed panel darkens the whole window, not only the layout's column of a wide one.
    const float W = float(qe::Display::width()), H = float(qe::Display::height());
    for (qe::Graphic* g : qe::World::Get().FindObjectsOfType<qe::Graphic>())
      if (g->gameObject()->name() == "Dim" && !InAny(g->gameObject(), hidden) && qe::Draw::DrawnLastFrame(*g)) {
        qe::ScreenRect r = qe::Draw::RectOf(*g->gameObject());
        EXPECT_TRUE(r.x <= 0.5f && r.y <= 0.5f && r.x + r.w >= W - 0.5f && r.y + r.h >= H - 0.5f)
            << PathOf(g->gameObject()) << " dims only " << r.x << "," << r.y << " " << r.w << " x " << r.h;
      }
    std::vector<Control> controls = Controls(hidden);
    for (const Control& c : controls)
      if (c.hidden) {
        EXPECT_FALSE(Reachable(c)) << PathOf(c.obj) << " takes presses though its panel is hidden";
      }
    std::erase_if(controls, [](const Control& c) { return c.hidden; });
    qe::GameObject* banner = qe::World::Get().Find("AdOverlay/Banner");
    if (banner && banner->activeInHierarchy()) {
      qe::ScreenRect b = qe::Draw::RectOf(*banner);
      for (const Control& c : controls)
        EXPECT_LE(c.rect.y + c.rect.h, b.y + 0.5f) << PathOf(c.obj) << " reaches under the banner";
    }
    std::vector<Control> reachable;
    for (const Control& c : controls)
      if (Reachable(c)) reachable.push_back(c);
    if (!qe::World::Get().Find("AdOverlay/Splash")) {
      EXPECT_FALSE(reachable.empty()) << "no control a press reaches";
    }
    for (size_t i = 0; i < reachable.size(); ++i)
      for (size_t j = i + 1; j < reachable.size(); ++j) {
        const Control &a = reachable[i], &b = reachable[j];
        if (Inside(a.obj, b.obj) || Inside(b.obj, a.obj)) continue;
        float ox = std::min(a.rect.x + a.rect.w, b.rect.x + b.rect.w) - std::max(a.rect.x, b.rect.x);
        float oy = std::min(a.rect.y + a.rect.h, b.rect.y + b.rect.h) - std::max(a.rect.y, b.rect.y);
        EXPECT_FALSE(ox > 1 && oy > 1) << PathOf(a.obj) << " and " << PathOf(b.obj) << " overlap";
      }

    for (EnemyController* e : qe::World::Get().FindObjectsOfType<EnemyController>()) {
      auto* label = e->gameObject()->Find("health")->GetComponent<qe::TextMesh>();
      auto* body = e->gameObject()->Find("body")->GetComponent<qe::SpriteRenderer>();
      ASSERT_GT(label->outline, 0) << "an enemy number without its rim";
      EXPECT_GE(Contrast(label->color, label->outlineColor), 4.5) << label->text();
      EXPECT_GE(Contrast(label->outlineColor, body->color), 4.5) << label->text();
    }
  }

  void WalkPanels(const std::string& scene) {
    test::WalkSlidingPanels(45, 45, [this](int n) { Draw(n); },
                            [&](const std::string& name) { Check(scene + " with " + name); });
  }

  std::filesystem::path dir_;
};

TEST_F(ScreenWalkTest, EveryScreenAndPanelAtAPhoneAndWideWindows) {
  for (auto [w, h] : {std::pair{540, 960}, std::pair{1280, 720}, std::pair{2560, 1080}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    OpenAt(w, h);
    qe::World::Get().LoadScene(scenes::kStartScene);
    Draw(30);
    Check("0 start screen with the splash ad");
    PastTheSplash();
    test::FillVerifiedViews();
    Draw(2);
    Check("0 start screen");
    WalkPanels("0 start screen");
    for (int scene : {scenes::kBoardScene, scenes::kBoardSceneMode1}) {
      std::string name = std::to_string(scene) + " board";
      qe::World::Get().LoadScene(scene);
      Draw(30);
      Check(name + " start overlay");
      Tap("Canvas/startPanel/Card/Start");
      Draw(120);  // the first row is up and the banner has loaded
      Check(name + " in play");
      WalkPanels(name + " in play");
      if (lvlupPanel* cards = lvlupPanel::Instance.get()) {
        // The card offer slides in over the board as a full turn count opens it, and out on a pick.
        ASSERT_NE(cards->lvl_ani, nullptr);
        cards->lvl_ani->SetBool("walk", true);
        Draw(45);
        Check(name + " in play with the card offer");
        cards->Pick(0);
        Draw(45);
        Check(name + " in play after a card pick");
        qe::Time::timeScale = 1.2f;
      }
    }
    // Back on the start screen after a match: the banner is up now.
    qe::World::Get().LoadScene(scenes::kStartScene);
    Draw(30);
    Check("0 start screen after a match");
    qe::World::Get().LoadScene(scenes::kDemoScene);
    Draw(30);
    Check("100 demo");
  }
}

// Every tint an enemy's number can give its shape, against the rim the template gives the
// number: the rim stands out from every tint and the white number from its rim.
TEST_F(ScreenWalkTest, EnemyNumbersStandOutOnEveryTint) {
  qe::GameObject* enemy = qe::Resources::Instantiate("Item/Enemy_yuanxing", {0, 0}, nullptr);
  auto* label = enemy->Find("health")->GetComponent<qe::TextMesh>();
  EXPECT_TRUE(label->bold);
  EXPECT_GE(label->outline, 0.08f);
  for (float h : {1.f, 10.f, 20.f, 30.f, 40.f, 50.f, 60.f, 70.f, 80.f, 90.f, 100.f, 110.f, 120.f, 500.f, 1000.f, 2120.f}) {
    qe::Color tint = EnemyController::TintFor(h, nullptr);
    EXPECT_GE(Contrast(label->outlineColor, tint), 4.5) << "number " << h;
    EXPECT_GE(Contrast(label->color, label->outlineColor), 4.5) << "number " << h;
    EXPECT_GE(label->outlineColor.a, 1.0f) << "a see-through rim takes the tint";
  }
}

}  // namespace

namespace {

// The frame's pixels as the next Present would show them (a screenshot read back).
std::vector<Uint32> Pixels() {
  const auto file = std::filesystem::temp_directory_path() / ("quillo_frame_" + std::to_string(getpid()) + ".png");
  std::string err;
  EXPECT_TRUE(qe::Display::Screenshot(file, &err)) << err;
  std::vector<Uint32> out;
  if (SDL_Surface* loaded = IMG_Load(file.string().c_str())) {
    if (SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0)) {
      for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) out.push_back(static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x]);
      SDL_FreeSurface(s);
    }
    SDL_FreeSurface(loaded);
  }
  std::filesystem::remove(file);
  return out;
}

// In software the board's backdrop paints the whole frame in place of the display's clear:
// the frame must be the one the clear and the backdrop's own copy give, at any window size.
TEST_F(ScreenWalkTest, TheBackdropPaintedFirstGivesTheFrameTheClearGives) {
  for (auto [w, h] : {std::pair{540, 960}, std::pair{1280, 720}, std::pair{601, 999}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    test::OpenHeadlessDisplay(w, h);
    qe::World::Get().LoadScene(scenes::kBoardScene);
    Draw(30);
    std::vector<Uint32> painted = Pixels();
    qe::Display::SetBackground({});
    std::vector<Uint32> cleared = Pixels();
    ASSERT_EQ(painted.size(), static_cast<size_t>(w) * h);
    ASSERT_EQ(cleared.size(), painted.size());
    size_t differ = 0;
    for (size_t i = 0; i < painted.size(); ++i) differ += painted[i] != cleared[i];
    EXPECT_EQ(differ, 0u);
    qe::Display::Close();
  }
}

// A kill's score pop grows and shrinks back: every size it passes through was made before
// play, so the pop rasterises nothing.
TEST_F(ScreenWalkTest, AScorePopRasterisesNothing) {
  OpenAt(540, 960);
  qe::World::Get().LoadScene(scenes::kBoardScene);
  Draw(30);
  Tap("Canvas/startPanel/Card/Start");
  Draw(120);
  const int64_t before = qe::Label::TotalRasterisations();
  ScorePops::Kill({0, 0}, 37);
  ScorePops::Kill({3, 4}, 5);
  Draw(90);
  ASSERT_EQ(ScorePops::Instance.get()->shownCount(), 2);
  EXPECT_EQ(qe::Label::TotalRasterisations(), before);
}

}  // namespace
