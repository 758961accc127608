// Animation flags: which parameter change starts which clip, triggers, events, time modes,
// tracks on UI and world objects, and what activity does to an animator.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/Animator.h"
#include "engine/Object.h"
#include "engine/Renderer.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "support/TestSupport.h"

namespace {

using qe::Animator;
using qe::Clip;
using qe::Ease;
using qe::GameObject;
using qe::Vec2;

// Frames of 1/16 s: exact in binary, so clip times land on frame boundaries.
constexpr float kDt = 0.0625f;

struct Dot : qe::Graphic {
  void Draw(SDL_Renderer*, const qe::ScreenRect&) override {}
};
struct Spot : qe::Renderer {
  void Draw(SDL_Renderer*) override {}
};

class AnimatorTest : public test::EngineTest {
 protected:
  void Seconds(float s) { Frames(static_cast<int>(std::lround(s / kDt)), kDt); }
  // A panel with the usual bindings: "pause" slides it in and out, "tip" pops it.
  Animator* MakePanel(GameObject** out = nullptr) {
    GameObject* obj = GameObject::Create("panel");
    auto* a = obj->AddComponent<Animator>();
    a->OnBool("pause", true, Clip("show").Slide({0, -100}, {0, 0}, 0.5f, Ease::Linear));
    a->OnBool("pause", false, Clip("hide").SlideTo({0, -100}, 0.5f, Ease::Linear));
    a->OnTrigger("tip", Clip("pop").Pop(0.25f).Layer(1));
    a->AddTrigger("start");  // declared, nothing bound
    if (out) *out = obj;
    return a;
  }
};

TEST_F(AnimatorTest, ParameterChangesStartTheirClips) {
  struct Case {
    const char* what;
    std::function<void(Animator&)> act;
    int layer;
    std::string clip;  // expected on that layer; empty: nothing playing there
  };
  const std::vector<Case> cases = {
      {"bool to true", [](Animator& a) { a.SetBool("pause", true); }, 0, "show"},
      {"bool back to false", [](Animator& a) { a.SetBool("pause", true); a.SetBool("pause", false); }, 0, "hide"},
      {"false at rest changes nothing", [](Animator& a) { a.SetBool("pause", false); }, 0, ""},
      {"trigger on its own layer", [](Animator& a) { a.SetTrigger("tip"); }, 1, "pop"},
      {"trigger leaves layer 0 alone", [](Animator& a) { a.SetTrigger("tip"); }, 0, ""},
      {"unbound trigger plays nothing", [](Animator& a) { a.SetTrigger("start"); }, 0, ""},
      {"unknown name plays nothing", [](Animator& a) { a.SetBool("paws", true); }, 0, ""},
      {"trigger name is not a bool", [](Animator& a) { a.SetBool("tip", true); }, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qe::World::Get().Clear();
    test::LogCapture log;
    Animator* a = MakePanel();
    c.act(*a);
    EXPECT_EQ(a->IsPlaying(c.layer), !c.clip.empty());
    if (!c.clip.empty()) {
      EXPECT_EQ(a->CurrentClip(c.layer), c.clip);
    }
  }
}

TEST_F(AnimatorTest, TriggersAreConsumedOnlyByAClip) {
  Animator* a = MakePanel();
  a->SetTrigger("tip");
  EXPECT_FALSE(a->GetTrigger("tip"));  // it started "pop"
  a->SetTrigger("start");
  EXPECT_TRUE(a->GetTrigger("start"));  // nothing bound: stays set until reset
  Seconds(0.5f);
  EXPECT_TRUE(a->GetTrigger("start"));
  a->ResetTrigger("start");
  EXPECT_FALSE(a->GetTrigger("start"));

  // The same value again does not restart a bool's clip.
  a->SetBool("pause", true);
  Seconds(0.25f);
  a->SetBool("pause", true);
  EXPECT_FLOAT_EQ(a->ClipTime(0), 0.25f);
}

TEST_F(AnimatorTest, UnknownParametersLogOnceAndReadAsDefaults) {
  test::LogCapture log;
  // "Once" holds for the process: a fresh object name keeps this test repeatable.
  static int run = 0;
  Animator* a = MakePanel();
  a->gameObject()->SetName("panel-" + std::to_string(++run));
  a->SetBool("nope", true);
  a->SetBool("nope", true);
  a->SetTrigger("nope2");
  EXPECT_FALSE(a->GetBool("nope"));
  EXPECT_EQ(a->GetFloat("missing"), 0.0f);
  size_t nope = 0;
  for (auto& l : log.lines()) nope += l.find("\"nope\"") != std::string::npos;
  EXPECT_EQ(nope, 1u);
  EXPECT_TRUE(log.Contains("nope2"));
}

TEST_F(AnimatorTest, EventsFireOnceWhenTheClipReachesThem) {
  GameObject* obj = GameObject::Create("tip");
  auto* a = obj->AddComponent<Animator>();
  std::vector<std::pair<std::string, int64_t>> fired;
  auto at = [&](const char* name) { return [&fired, name] { fired.emplace_back(name, qe::Time::frameCount); }; };
  a->OnTrigger("tip", Clip("bubble").Pop(0.5f).Event(0, at("start")).Event(0.25f, at("sound")).Event(0.5f, at("end")));
  a->SetTrigger("tip");
  EXPECT_EQ(fired.size(), 1u);  // the event at 0 fires as the clip starts
  Seconds(1.0f);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0], std::make_pair(std::string("start"), int64_t{0}));
  EXPECT_EQ(fired[1], std::make_pair(std::string("sound"), int64_t{4}));
  EXPECT_EQ(fired[2], std::make_pair(std::string("end"), int64_t{8}));
  EXPECT_FALSE(a->IsPlaying());

  // A looping clip fires its events once per lap.
  int laps = 0;
  a->Play(Clip("spin").Swing(10, 0.5f).Event(0.5f, [&] { ++laps; }).Loop());
  Seconds(1.5f);
  EXPECT_EQ(laps, 3);
}

TEST_F(AnimatorTest, UnscaledModeRunsWhileTheGameIsHeldScaledStandsStill) {
  auto make = [](const char* name, Animator::UpdateMode mode) {
    GameObject* obj = GameObject::Create(name);
    auto* a = obj->AddComponent<Animator>();
    a->updateMode = mode;
    a->OnBool("pause", true, Clip("show").Slide({0, -100}, {0, 0}, 0.5f));
    a->SetBool("pause", true);
    return obj;
  };
  GameObject* panel = make("panel", Animator::UpdateMode::Unscaled);
  GameObject* board = make("board", Animator::UpdateMode::Scaled);
  qe::Time::timeScale = 0;
  Seconds(1.0f);
  EXPECT_EQ(panel->localPosition(), Vec2(0, 0));
  EXPECT_EQ(board->localPosition(), Vec2(0, -100));
  qe::Time::timeScale = 2;
  Seconds(0.25f);
  EXPECT_EQ(board->localPosition(), Vec2(0, 0));
}

TEST_F(AnimatorTest, TracksMoveUiByAnchoredPositionAndWorldObjectsByLocalPosition) {
  GameObject* canvas = GameObject::Create("canvas");
  canvas->AddComponent<qe::Canvas>();
  GameObject* ui = GameObject::Create("ui", canvas);
  auto* rect = ui->AddComponent<qe::RectTransform>();
  GameObject* world = GameObject::Create("world");
  world->SetLocalScale({2, 2});
  for (GameObject* o : {ui, world}) {
    auto* a = o->AddComponent<Animator>();
    a->OnTrigger("go", Clip("go").Slide({0, 0}, {40, 80}, 0.5f, Ease::Linear).Pop(0.5f, Ease::Linear));
    a->SetTrigger("go");
  }
  EXPECT_EQ(world->localScale(), Vec2(0, 0));  // the start of the pop shows at once
  Seconds(0.25f);
  EXPECT_EQ(rect->anchoredPosition, Vec2(20, 40));
  EXPECT_EQ(ui->localPosition(), Vec2(0, 0));
  EXPECT_EQ(world->localPosition(), Vec2(20, 40));
  Seconds(0.25f);
  EXPECT_EQ(world->localScale(), Vec2(2, 2));  // a factor of the rest scale
}

TEST_F(AnimatorTest, ALaterTrackTakesOverOnlyAtItsStart) {
  GameObject* obj = GameObject::Create("boss");
  auto* a = obj->AddComponent<Animator>();
  a->OnTrigger("move", Clip("move")
                           .Slide({0, 0}, {10, 0}, 0.5f, Ease::Linear)
                           .Then()
                           .SlideTo({10, 10}, 0.5f, Ease::Linear)
                           .At(0)
                           .Target("eye")
                           .Rotate(0, 90, 1.0f, Ease::Linear));
  GameObject* eye = GameObject::Create("eye", obj);
  eye->SetLocalRotation(30);
  a->SetTrigger("move");
  Seconds(0.25f);
  EXPECT_EQ(obj->localPosition(), Vec2(5, 0));
  Seconds(0.5f);
  EXPECT_EQ(obj->localPosition(), Vec2(10, 5));  // the second track starts where the first ended
  EXPECT_FLOAT_EQ(eye->localRotation(), 30 + 67.5f);
}

TEST_F(AnimatorTest, FadeScalesEveryGraphicAndRendererBelowFromItsRestAlpha) {
  GameObject* panel = GameObject::Create("panel");
  auto* backdrop = panel->AddComponent<Dot>();
  backdrop->color.a = 0.5f;
  auto* label = GameObject::Create("label", panel)->AddComponent<Dot>();
  GameObject* hidden = GameObject::Create("hidden", panel);
  hidden->SetActive(false);
  auto* glow = hidden->AddComponent<Spot>();
  auto* a = panel->AddComponent<Animator>();
  a->OnBool("pause", true, Clip("show").Fade(0, 1, 1.0f));
  a->OnBool("pause", false, Clip("hide").FadeTo(0, 1.0f));
  a->SetBool("pause", true);
  Seconds(0.5f);
  EXPECT_FLOAT_EQ(backdrop->color.a, 0.25f);
  EXPECT_FLOAT_EQ(label->color.a, 0.5f);
  EXPECT_FLOAT_EQ(glow->color.a, 0.5f);  // inactive children fade too, ready for when they show
  a->SetBool("pause", false);            // hide from where the show had got to
  Seconds(0.5f);
  EXPECT_FLOAT_EQ(label->color.a, 0.25f);
  Seconds(0.5f);
  EXPECT_FLOAT_EQ(backdrop->color.a, 0.0f);
  panel->SetActive(false);  // back to rest
  EXPECT_FLOAT_EQ(backdrop->color.a, 0.5f);
  EXPECT_FLOAT_EQ(label->color.a, 1.0f);
}

TEST_F(AnimatorTest, ReactivationStartsFromRestAndKeepsWhatWasSetMeanwhile) {
  GameObject* obj = nullptr;
  Animator* a = MakePanel(&obj);
  int entrances = 0;
  a->OnEnter(Clip("enter").Event(0, [&] { ++entrances; }));
  obj->SetActive(false);
  obj->SetActive(true);
  EXPECT_EQ(entrances, 1);  // bound after the first activation: plays from the next one

  obj->SetLocalPosition({0, -100});
  a->SetBool("pause", true);
  Seconds(0.25f);
  EXPECT_EQ(obj->localPosition(), Vec2(0, -50));
  obj->SetActive(false);
  EXPECT_EQ(obj->localPosition(), Vec2(0, -100));  // rest: where it was before the animator moved it
  EXPECT_FALSE(a->GetBool("pause"));
  EXPECT_FALSE(a->IsPlaying());
  Seconds(0.5f);  // an inactive animator runs nothing
  EXPECT_EQ(obj->localPosition(), Vec2(0, -100));

  a->SetTrigger("tip");  // set while inactive: kept for the activation
  obj->SetActive(true);
  EXPECT_EQ(entrances, 2);
  EXPECT_FALSE(a->GetTrigger("tip"));
  EXPECT_EQ(a->CurrentClip(1), "pop");

  // With keepStateOnDisable the clip only pauses.
  a->keepStateOnDisable = true;
  a->SetBool("pause", true);
  Seconds(0.25f);
  obj->SetActive(false);
  Seconds(0.5f);
  obj->SetActive(true);
  EXPECT_TRUE(a->GetBool("pause"));
  EXPECT_EQ(obj->localPosition(), Vec2(0, -50));
  EXPECT_EQ(entrances, 2);
}

TEST_F(AnimatorTest, EventsMayDeactivateTheObjectOrStartAnotherClip) {
  GameObject* banner = GameObject::Create("banner");
  auto* a = banner->AddComponent<Animator>();
  int after = 0;
  // The warning banner hides itself at the end of its clip; nothing after that runs.
  a->OnTrigger("warn", Clip("warn").Pop(0.25f).Event(0.25f, [banner] { banner->SetActive(false); }).Event(0.25f, [&] {
    ++after;
  }));
  // A chain: the end of "a" flips a flag whose clip replaces it on the same layer.
  a->OnTrigger("chain", Clip("a").Event(0.25f, [a] { a->SetBool("next", true); }).Event(0.25f, [&] { ++after; }));
  a->OnBool("next", true, Clip("b").Slide({0, 0}, {0, 8}, 0.25f, Ease::Linear));
  a->SetTrigger("warn");
  Seconds(0.5f);
  EXPECT_FALSE(banner->activeSelf());
  EXPECT_EQ(after, 0);
  EXPECT_EQ(banner->localScale(), Vec2(1, 1));

  banner->SetActive(true);
  a->SetTrigger("chain");
  Seconds(0.25f);
  EXPECT_EQ(a->CurrentClip(), "b");
  EXPECT_EQ(after, 0);  // "a" was replaced before its second event
  Seconds(0.25f);
  EXPECT_EQ(banner->localPosition(), Vec2(0, 8));

  // A clip that restarts itself from an event at time 0 is stopped, not recursed for ever.
  test::LogCapture log;
  static int run = 0;
  banner->SetName("banner-" + std::to_string(++run));
  a->OnTrigger("loop", Clip("again").Event(0, [a] { a->SetTrigger("loop"); }));
  a->SetTrigger("loop");
  EXPECT_TRUE(log.Contains("without end"));
}

TEST_F(AnimatorTest, FloatsStartClipsWhenTheyCrossTheirThreshold) {
  GameObject* cat = GameObject::Create("cat");
  auto* a = cat->AddComponent<Animator>();
  int walks = 0;
  a->OnFloat("Horizontal", Animator::Compare::Greater, 0.1f, Clip("walk").Event(0, [&] { ++walks; }));
  a->SetFloat("Horizontal", 0.05f);
  a->SetFloat("Horizontal", 0.5f);
  a->SetFloat("Horizontal", 0.9f);  // still above: no new start
  EXPECT_EQ(walks, 1);
  a->SetFloat("Horizontal", 0);
  a->SetFloat("Horizontal", 1);
  EXPECT_EQ(walks, 2);
  EXPECT_FLOAT_EQ(a->GetFloat("Horizontal"), 1);
}

}  // namespace
