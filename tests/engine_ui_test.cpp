// UI controls: listeners, pointer routing between the UI and aiming, text input, sliders,
// toggles, lists.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "engine/Camera.h"
#include "engine/Controls.h"
#include "engine/Utf8.h"
#include "engine/Diagnostics.h"
#include "engine/Display.h"
#include "engine/Input.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/World.h"
#include "support/TestSupport.h"

namespace {

using qe::GameObject;
using qe::Vec2;

// What aiming code sees in its Update: whether the press it is handed belongs to the UI.
class AimProbe : public qe::Component {
 public:
  void Update() override {
    if (qe::Input::GetMouseButtonDown()) {
      ++downs;
      if (!qe::EventSystem::PressBelongsToUI()) ++worldDowns;
    }
    if (qe::Input::GetMouseButtonUp() && !qe::EventSystem::PressBelongsToUI()) ++worldUps;
  }
  int downs = 0, worldDowns = 0, worldUps = 0;
};

// A 540 x 960 screen with one canvas at its reference size, so reference pixels are pixels.
class UiTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    qe::EventSystem::Reset();
    qe::Camera::viewWidth = 540;
    qe::Camera::viewHeight = 960;
    canvas_ = NewCanvas("Canvas", 0);
    probe_ = GameObject::Create("Aim")->AddComponent<AimProbe>();
  }
  void TearDown() override {
    qe::EventSystem::Reset();
    EngineTest::TearDown();
  }
  static GameObject* NewCanvas(const char* name, int order) {
    auto* c = GameObject::Create(name);
    c->AddComponent<qe::Canvas>()->sortingOrder = order;
    return c;
  }
  // A UI object centred at screen point `centre` (pixels, y down) of the given size.
  static GameObject* Box(const char* name, GameObject* parent, Vec2 centre, Vec2 size) {
    auto* o = GameObject::Create(name, parent);
    auto* rt = o->AddComponent<qe::RectTransform>();
    rt->anchoredPosition = {centre.x - 270, 480 - centre.y};
    rt->sizeDelta = size;
    return o;
  }
  qe::Button* NewButton(const char* name, Vec2 centre, GameObject* parent = nullptr) {
    auto* o = Box(name, parent ? parent : canvas_, centre, {160, 60});
    o->AddComponent<qe::Image>();
    return o->AddComponent<qe::Button>();
  }
  // One frame with the pointer events fed in before it, as the app's loop does.
  void Step(const std::function<void()>& feed = {}) {
    qe::Input::NewFrame();
    if (feed) feed();
    qe::World::Get().Frame(1.0f / 60.0f);
  }
  void Press(Vec2 p) { Step([&] { qe::Input::PointerDown(p); }); }
  void Drag(Vec2 p) { Step([&] { qe::Input::PointerMove(p); }); }
  void Release(Vec2 p) { Step([&] { qe::Input::PointerUp(p); }); }
  void Click(Vec2 p) {
    Press(p);
    Release(p);
  }
  static void Send(const SDL_Event& e) { qe::Display::HandleEvent(e); }
  static void Type(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    Send(e);
  }
  static bool Key(SDL_Keycode k, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    e.key.keysym.mod = mod;
    return qe::Display::HandleEvent(e);
  }
  GameObject* canvas_ = nullptr;
  AimProbe* probe_ = nullptr;
};

TEST_F(UiTest, RemovingCodeListenersKeepsTheScenesOnes) {
  auto* b = NewButton("Card", {270, 480});
  std::vector<std::string> heard;
  b->onClick.AddSceneListener([&] { heard.push_back("scene sound"); });
  b->onClick.AddListener([&] { heard.push_back("pick card 3"); });
  // A pick clears the card buttons from inside its own click: the click still finishes.
  b->onClick.AddListener([&] {
    heard.push_back("clear");
    b->onClick.RemoveAllListeners();
  });
  b->onClick.AddListener([&] { heard.push_back("after clear"); });
  b->Click();
  EXPECT_EQ(heard, (std::vector<std::string>{"scene sound", "pick card 3", "clear", "after clear"}));
  EXPECT_EQ(b->onClick.listenerCount(), 0u);
  EXPECT_EQ(b->onClick.sceneListenerCount(), 1u);
  heard.clear();
  b->onClick.AddListener([&] { heard.push_back("pick card 7"); });
  b->Click();
  EXPECT_EQ(heard, (std::vector<std::string>{"scene sound", "pick card 7"}));
}

struct RouteCase {
  const char* what;
  Vec2 at;
  bool belongsToUI;
  int clicksOfStart;  // after a release at the same point
};

TEST_F(UiTest, APressThatStartsOnTheUiNeverReachesAiming) {
  int clicks = 0;
  auto* start = NewButton("Start", {270, 800});
  start->onClick.AddListener([&] { ++clicks; });
  // A label alone does not take presses; a panel image does.
  auto* score = Box("Score", canvas_, {270, 60}, {300, 60});
  score->AddComponent<qe::Text>()->SetText("12345");
  auto* panel = Box("Panel", canvas_, {100, 400}, {120, 120});
  panel->AddComponent<qe::Image>();
  auto* hidden = Box("Hidden", canvas_, {440, 400}, {120, 120});
  hidden->AddComponent<qe::Image>();
  hidden->SetActive(false);
  // A higher canvas covers the right half of the start button.
  auto* overlay = NewCanvas("Overlay", 5);
  Box("Cover", overlay, {350, 800}, {60, 120})->AddComponent<qe::Image>();

  const RouteCase cases[] = {
      {"on the button", {220, 800}, true, 1},
      {"on the button's edge", {191, 771}, true, 1},
      {"on the board", {270, 500}, false, 0},
      {"on a label", {270, 60}, false, 0},
      {"on a panel", {100, 400}, true, 0},
      {"where a hidden panel would be", {440, 400}, false, 0},
      {"on the higher canvas over the button", {340, 800}, true, 0},
  };
  for (const auto& c : cases) {
    clicks = 0;
    int worldDowns = probe_->worldDowns, worldUps = probe_->worldUps;
    Press(c.at);
    EXPECT_EQ(qe::EventSystem::PressBelongsToUI(), c.belongsToUI) << c.what;
    EXPECT_EQ(probe_->worldDowns - worldDowns, c.belongsToUI ? 0 : 1) << c.what;
    EXPECT_EQ(qe::EventSystem::IsPointerOverUI(), c.belongsToUI) << c.what;
    Drag({c.at.x, c.at.y + 2});
    Release({c.at.x, c.at.y + 2});
    EXPECT_EQ(probe_->worldUps - worldUps, c.belongsToUI ? 0 : 1) << c.what;
    EXPECT_EQ(clicks, c.clicksOfStart) << c.what;
    Step();
    EXPECT_FALSE(qe::EventSystem::PressBelongsToUI()) << c.what << ": the press is over";
  }
}

// A window wider than the layout shows a panel's park place: resting there it must take no
// press, on its own rect or its children's; anywhere else (sliding in or out, shown) it does.
TEST_F(UiTest, APanelRestingAtItsParkPlaceTakesNoPress) {
  auto* panel = Box("Panel", canvas_, {270, 400}, {200, 200});
  panel->AddComponent<qe::Image>();
  auto* inner = NewButton("Inner", {270, 400}, panel);
  auto* rt = qe::RectTransform::On(*panel);
  qe::ParkedPanel::Add(panel, rt->anchoredPosition);
  const Vec2 parked = rt->anchoredPosition;
  struct Case {
    const char* what;
    Vec2 offset;  // from the park place, reference pixels
    bool hit;
  } cases[] = {{"at rest", {0, 0}, false}, {"within a rounding of the rest", {0.2f, -0.2f}, false},
               {"a pixel into its slide", {1, 0}, true}, {"half way in", {0, 60}, true}};
  for (const Case& c : cases) {
    rt->anchoredPosition = parked + c.offset;
    Vec2 at = {270 + c.offset.x, 400 - c.offset.y};
    EXPECT_EQ(qe::EventSystem::Raycast(at) != nullptr, c.hit) << c.what;
    EXPECT_EQ(qe::EventSystem::Raycast({at.x - 90, at.y - 90}) != nullptr, c.hit) << c.what << ", its own rect";
  }
  int clicks = 0;
  inner->onClick.AddListener([&] { ++clicks; });
  rt->anchoredPosition = parked;
  Click({270, 400});
  EXPECT_EQ(clicks, 0) << "a parked panel's button took a click";
}

TEST_F(UiTest, AClaimedPressBelongsToTheUiAndTheClaimEndsWithIt) {
  NewButton("Start", {270, 800});
  struct Step_ {
    bool claim;
    Vec2 at;
    bool belongsToUI;
  } steps[] = {
      {true, {270, 500}, true},    // claimed on the board: the UI's, the board never sees it
      {false, {270, 500}, false},  // the next press on the board is the board's again
      {true, {270, 800}, true},    // claimed and on a button as well
      {false, {270, 500}, false},  // and that claim did not wait for a later press
  };
  for (const auto& st : steps) {
    if (st.claim) qe::EventSystem::ClaimNextPress();
    int worldDowns = probe_->worldDowns;
    Press(st.at);
    EXPECT_EQ(qe::EventSystem::PressBelongsToUI(), st.belongsToUI) << st.at.x << "," << st.at.y;
    EXPECT_EQ(probe_->worldDowns - worldDowns, st.belongsToUI ? 0 : 1);
    Release(st.at);
    Step();
  }
}

TEST_F(UiTest, AClickNeedsPressAndReleaseOnTheSameUsableButton) {
  int clicks = 0;
  auto* b = NewButton("Start", {270, 480});
  b->onClick.AddListener([&] { ++clicks; });

  Press({270, 480});
  EXPECT_EQ(qe::EventSystem::pressedObject(), b->gameObject());  // drawn darker and smaller
  EXPECT_EQ(clicks, 0) << "a button clicks on release";
  Release({270, 480});
  EXPECT_EQ(clicks, 1);

  // Dragged off before release: no click, and the press still belongs to the UI.
  Press({270, 480});
  Drag({270, 700});
  Release({270, 700});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(probe_->worldUps, 0);

  // Pressed elsewhere and released on the button: aiming's press, not a click.
  Press({270, 900});
  Release({270, 480});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(probe_->worldUps, 1);

  // Pressed and released within one frame.
  Step([] {
    qe::Input::PointerDown({270, 480});
    qe::Input::PointerUp({270, 480});
  });
  EXPECT_EQ(clicks, 2);

  b->interactable = false;
  Click({270, 480});
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(probe_->worldDowns, 1) << "an unusable button still keeps the press from aiming";
  b->interactable = true;
  b->SetEnabled(false);
  Click({270, 480});
  EXPECT_EQ(clicks, 2);
}

TEST_F(UiTest, TheHarnessTapsButtonsAndTogglesByObject) {
  int clicks = 0;
  auto* b = NewButton("Start", {270, 480});
  b->onClick.AddSceneListener([&] { ++clicks; });
  auto* t = Box("Sound", canvas_, {270, 300}, {100, 50})->AddComponent<qe::Toggle>();
  std::vector<bool> heard;
  t->onValueChanged.AddListener([&](bool on) { heard.push_back(on); });
  auto* label = Box("Label", canvas_, {270, 100}, {100, 50});
  label->AddComponent<qe::Text>();

  EXPECT_TRUE(qe::Diagnostics::Tap(*b->gameObject()));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(qe::Diagnostics::Tap(*t->gameObject()));
  EXPECT_TRUE(qe::Diagnostics::Tap(*t->gameObject()));
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  EXPECT_FALSE(qe::Diagnostics::Tap(*label));
  auto j = qe::Diagnostics::DumpObject(*t->gameObject());
  EXPECT_EQ(j["isOn"], false);
}

TEST_F(UiTest, TogglesFlipOnAClickAndShowTheirState) {
  auto* t = Box("Vibrate", canvas_, {270, 480}, {120, 60})->AddComponent<qe::Toggle>();
  auto* on = Box("On", t->gameObject(), {300, 480}, {40, 40});
  auto* off = Box("Off", t->gameObject(), {240, 480}, {40, 40});
  t->graphic = on;
  t->offGraphic = off;
  std::vector<bool> heard;
  t->onValueChanged.AddSceneListener([&](bool v) { heard.push_back(v); });
  Step();
  EXPECT_FALSE(on->activeSelf());
  EXPECT_TRUE(off->activeSelf());
  Click({270, 480});
  EXPECT_TRUE(t->isOn());
  EXPECT_TRUE(on->activeSelf());
  EXPECT_FALSE(off->activeSelf());
  t->SetIsOn(true);  // no change, no call
  t->SetIsOnWithoutNotify(false);
  EXPECT_EQ(heard, (std::vector<bool>{true}));
  EXPECT_TRUE(off->activeSelf());
}

TEST_F(UiTest, SlidersFollowThePointerAndReportNewValues) {
  auto* o = Box("Volume", canvas_, {270, 480}, {400, 40});
  o->AddComponent<qe::Image>();
  auto* s = o->AddComponent<qe::Slider>();
  auto* fill = Box("Fill", o, {270, 480}, {0, 0});
  s->fillRect = fill;
  std::vector<float> heard;
  s->onValueChanged.AddListener([&](float v) { heard.push_back(v); });
  Press({170, 480});  // a quarter of the way along
  EXPECT_NEAR(s->value(), 0.25f, 1e-4);
  Drag({370, 470});
  EXPECT_NEAR(s->value(), 0.75f, 1e-4);
  Drag({900, 470});  // past the end
  EXPECT_FLOAT_EQ(s->value(), 1.0f);
  Release({900, 470});
  EXPECT_EQ(probe_->worldDowns, 0);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_NEAR(heard[0], 0.25f, 1e-4);
  EXPECT_NEAR(fill->GetComponent<qe::RectTransform>()->GetScreenRect().w, 400, 0.5);
  s->SetValue(7);
  EXPECT_EQ(heard.size(), 3u) << "clamped to the same value: no call";
  s->SetValue(-1);
  EXPECT_FLOAT_EQ(heard.back(), 0.0f);
}

class InputFieldTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    auto* o = Box("Account", canvas_, {270, 480}, {300, 60});
    o->AddComponent<qe::Image>();
    field = o->AddComponent<qe::InputField>();
    auto* shown = Box("Text", o, {270, 480}, {280, 50});
    field->textComponent = shown->AddComponent<qe::Text>();
    placeholder = Box("Placeholder", o, {270, 480}, {280, 50});
    placeholder->AddComponent<qe::Text>()->SetText("请输入账号");
    field->placeholder = placeholder;
    field->onEndEdit.AddListener([this](const std::string& s) { ended.push_back(s); });
    Step();
  }
  qe::InputField* field = nullptr;
  GameObject* placeholder = nullptr;
  std::vector<std::string> ended;
};

TEST_F(InputFieldTest, TakesSdlTextInputOnlyWhileFocused) {
  Type("ignored");
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(Key(SDLK_w)) << "keys reach the game while no field is focused";

  Click({270, 480});
  ASSERT_TRUE(field->isFocused());
  EXPECT_TRUE(SDL_IsTextInputActive());
  Type("ab");
  Type("你好");
  EXPECT_EQ(field->text(), "ab你好");
  EXPECT_EQ(field->textComponent->text(), "ab你好");
  EXPECT_FALSE(placeholder->activeSelf());
  EXPECT_TRUE(Key(SDLK_w)) << "typing must not steer the game";

  // The IME's composition shows in the field but is not text until committed.
  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  SDL_strlcpy(edit.edit.text, "shi", sizeof edit.edit.text);
  Send(edit);
  EXPECT_EQ(field->text(), "ab你好");
  EXPECT_EQ(field->textComponent->text(), "ab你好shi");
  Type("世");
  EXPECT_EQ(field->textComponent->text(), "ab你好世");

  Key(SDLK_BACKSPACE);  // one character, however many bytes
  Key(SDLK_BACKSPACE);
  EXPECT_EQ(field->text(), "ab你");
  EXPECT_TRUE(ended.empty());
  Key(SDLK_RETURN);
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ended, (std::vector<std::string>{"ab你"}));
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(InputFieldTest, PressingElsewhereEndsTheEdit) {
  Click({270, 480});
  Type("user01");
  Click({270, 900});
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ended, (std::vector<std::string>{"user01"}));
  EXPECT_EQ(probe_->worldDowns, 1);

  // Closing the form while typing lets go of the keyboard; the edit is simply dropped.
  Click({270, 480});
  ASSERT_TRUE(SDL_IsTextInputActive());
  field->gameObject()->SetActive(false);
  EXPECT_EQ(qe::EventSystem::focused(), nullptr);
  EXPECT_FALSE(SDL_IsTextInputActive());
  EXPECT_EQ(ended.size(), 1u);
  Type("lost");
  EXPECT_EQ(field->text(), "user01");
}

struct LimitCase {
  qe::ContentType type;
  int limit;
  std::vector<const char*> typed;
  std::string text;
  std::string shown;
};

TEST_F(InputFieldTest, LimitsCountCharactersAndPasswordsShowDots) {
  const LimitCase cases[] = {
      {qe::ContentType::Standard, 4, {"ab", "你好世界"}, "ab你好", "ab你好"},
      {qe::ContentType::Standard, 0, {"line\none"}, "lineone", "lineone"},
      {qe::ContentType::Password, 12, {"secret", "密"}, "secret密", "•••••••"},
      {qe::ContentType::IntegerNumber, 0, {"-12a3", "-4"}, "-1234", "-1234"},
      {qe::ContentType::Standard, 3, {"<color=red>"}, "<co", "<co"},
  };
  for (const auto& c : cases) {
    field->SetText("");
    field->contentType = c.type;
    field->characterLimit = c.limit;
    field->Focus();
    for (const char* t : c.typed) Type(t);
    EXPECT_EQ(field->text(), c.text);
    EXPECT_EQ(field->textComponent->text(), c.shown);
    EXPECT_FALSE(field->textComponent->richText) << "typed markup is shown as typed";
    field->Blur();
  }
  auto j = qe::Diagnostics::DumpObject(*field->gameObject());
  EXPECT_EQ(j["text"], "<co");
}

// One editing step: a key (with modifiers) or typed text, then what the field holds, where the
// caret sits (in characters) and what is selected.
struct EditStep {
  SDL_Keycode key;  // 0: type `text` instead
  Uint16 mod;
  const char* text;
  std::string after;
  size_t caretChars;
  std::string selected;
};

TEST_F(InputFieldTest, CaretSelectionAndDeletionWorkAnywhereInTheText) {
  Click({270, 480});
  ASSERT_TRUE(field->isFocused());
  const EditStep steps[] = {
      {0, 0, "青羽abc", "青羽abc", 5, ""},
      {SDLK_LEFT, 0, nullptr, "青羽abc", 4, ""},
      {SDLK_LEFT, 0, nullptr, "青羽abc", 3, ""},
      {0, 0, "X", "青羽aXbc", 4, ""},                    // typing goes in at the caret
      {SDLK_HOME, 0, nullptr, "青羽aXbc", 0, ""},
      {SDLK_DELETE, 0, nullptr, "羽aXbc", 0, ""},        // a whole character, three bytes
      {SDLK_RIGHT, KMOD_LSHIFT, nullptr, "羽aXbc", 1, "羽"},
      {SDLK_RIGHT, KMOD_LSHIFT, nullptr, "羽aXbc", 2, "羽a"},
      {0, 0, "你好", "你好Xbc", 2, ""},                  // typing replaces the selection
      {SDLK_END, KMOD_LSHIFT, nullptr, "你好Xbc", 5, "Xbc"},
      {SDLK_LEFT, 0, nullptr, "你好Xbc", 2, ""},         // Left ends a selection at its start
      {SDLK_BACKSPACE, 0, nullptr, "你Xbc", 1, ""},
      {SDLK_a, KMOD_LCTRL, nullptr, "你Xbc", 4, "你Xbc"},
      {SDLK_BACKSPACE, 0, nullptr, "", 0, ""},
      {SDLK_BACKSPACE, 0, nullptr, "", 0, ""},           // nothing left: nothing happens
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.text ? st.text : SDL_GetKeyName(st.key));
    if (st.key)
      EXPECT_TRUE(Key(st.key, st.mod));
    else
      Type(st.text);
    EXPECT_EQ(field->text(), st.after);
    EXPECT_EQ(qe::utf8::CodePoints(std::string_view(field->text()).substr(0, field->caret())), st.caretChars);
    const size_t a = std::min(field->caret(), field->selectionAnchor());
    const size_t b = std::max(field->caret(), field->selectionAnchor());
    EXPECT_EQ(field->text().substr(a, b - a), st.selected);
    EXPECT_EQ(field->textComponent->caretByte, static_cast<int>(field->caret()));
  }
}

TEST_F(InputFieldTest, PasteAndImeTextArriveWholeAtTheCaretWithinTheLimit) {
  // The clipboard lives in the video subsystem (the dummy driver keeps one too).
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  struct Quit {
    ~Quit() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  } quit;
  field->characterLimit = 6;  // UTF-16 units
  Click({270, 480});
  Type("ab");
  Key(SDLK_LEFT);
  // An input method commits a whole phrase at once; its composition shows at the caret first.
  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  SDL_strlcpy(edit.edit.text, "qingyu", sizeof edit.edit.text);
  Send(edit);
  EXPECT_EQ(field->textComponent->text(), "aqingyub");
  EXPECT_TRUE(Key(SDLK_BACKSPACE)) << "the IME's own key";
  EXPECT_EQ(field->text(), "ab") << "a key while composing edits the composition, not the text";
  Type("青羽");
  EXPECT_EQ(field->text(), "a青羽b");

  // A paste is cut at the limit, counting an emoji outside the basic plane as two units.
  ASSERT_EQ(SDL_SetClipboardText("😀😀z"), 0);
  EXPECT_TRUE(Key(SDLK_v, KMOD_LCTRL));
  EXPECT_EQ(field->text(), "a青羽😀b") << "4 units + 2 = 6; the second emoji and z do not fit";
  EXPECT_EQ(qe::utf8::Utf16Length(field->text()), 6u);

  // Copy and cut take the selection; a password field keeps its text off the clipboard.
  Key(SDLK_HOME);
  Key(SDLK_RIGHT, KMOD_LSHIFT);
  Key(SDLK_RIGHT, KMOD_LSHIFT);
  EXPECT_TRUE(Key(SDLK_x, KMOD_LCTRL));
  EXPECT_EQ(field->text(), "羽😀b");
  char* clip = SDL_GetClipboardText();
  EXPECT_STREQ(clip, "a青");
  SDL_free(clip);
  field->contentType = qe::ContentType::Password;
  field->SetText("secret");
  field->Select(0, 6);
  Key(SDLK_c, KMOD_LCTRL);
  clip = SDL_GetClipboardText();
  EXPECT_STREQ(clip, "a青");
  SDL_free(clip);
  EXPECT_EQ(field->textComponent->text(), "••••••");
  EXPECT_EQ(field->textComponent->selectionEnd, 18) << "the highlight covers six dots of three bytes";
}

TEST_F(UiTest, VerticalListsStackChildrenAndScrollWithoutClicking) {
  auto* view = Box("List", canvas_, {270, 480}, {300, 400});
  view->AddComponent<qe::Image>();
  auto* list = view->AddComponent<qe::ScrollRect>();
  auto* content = Box("Content", view, {270, 480}, {300, 0});
  auto* layout = content->AddComponent<qe::VerticalLayoutGroup>();
  layout->spacing = 10;
  layout->paddingTop = 20;
  layout->paddingLeft = 8;
  layout->paddingRight = 8;
  layout->fitContentHeight = true;
  list->content = content;
  int clicks = 0;
  std::vector<qe::Button*> rows;
  for (int i = 0; i < 8; ++i) {
    auto* row = Box(std::to_string(i).c_str(), content, {0, 0}, {0, 90});
    row->AddComponent<qe::Image>();
    auto* b = row->AddComponent<qe::Button>();
    b->onClick.AddListener([&clicks] { ++clicks; });
    rows.push_back(b);
  }
  rows[2]->gameObject()->SetActive(false);  // hidden rows leave no gap
  Step();
  auto rect = [](qe::Component* c) { return c->gameObject()->GetComponent<qe::RectTransform>()->GetScreenRect(); };
  // The list's top edge is at 280; rows start after the padding, 100 apart.
  EXPECT_NEAR(rect(rows[0]).y, 300, 0.5);
  EXPECT_NEAR(rect(rows[1]).y, 400, 0.5);
  EXPECT_NEAR(rect(rows[3]).y, 500, 0.5);
  EXPECT_NEAR(rect(rows[0]).x, 128, 0.5);
  EXPECT_NEAR(rect(rows[0]).w, 284, 0.5);
  EXPECT_NEAR(content->GetComponent<qe::RectTransform>()->sizeDelta.y, 20 + 7 * 90 + 6 * 10, 0.5);

  // A row below the list's bottom edge is clipped away: pressing there is the board's.
  Press({270, 720});
  EXPECT_FALSE(qe::EventSystem::PressBelongsToUI());
  Release({270, 720});

  // A drag that starts on a row scrolls the list and does not click the row.
  Press({270, 450});
  Drag({270, 400});
  Drag({270, 350});
  Release({270, 350});
  EXPECT_EQ(clicks, 0);
  EXPECT_NEAR(list->scroll, 100, 0.5);
  Step();
  EXPECT_NEAR(rect(rows[0]).y, 200, 0.5);
  // Scrolling stops at the end of the content.
  Press({270, 600});
  Drag({270, 0});
  Release({270, 0});
  Step();
  EXPECT_NEAR(list->scroll, 20 + 7 * 90 + 6 * 10 - 400, 0.5);
  // A still press on a row is a click.
  Click({270, rect(rows[7]).Center().y});
  EXPECT_EQ(clicks, 1);
}

}  // namespace

// Rects keep what they lay out in between frames; each change below must still move them, in
// a draw pass (where every rect is worked out once) as outside one.
TEST_F(UiTest, RectsFollowANewParentItsScaleAnAddedCanvasAndTheWindow) {
  auto* left = Box("Left", canvas_, {135, 480}, {200, 200});
  auto* right = Box("Right", canvas_, {405, 480}, {200, 200});
  auto* child = GameObject::Create("Child", left);
  auto* rt = child->AddComponent<qe::RectTransform>();
  rt->Stretch();
  auto screen = [&] {
    qe::RectTransform::BeginDrawPass();
    qe::ScreenRect inPass = rt->GetScreenRect();
    qe::RectTransform::EndDrawPass();
    qe::ScreenRect outside = rt->GetScreenRect();
    EXPECT_FLOAT_EQ(inPass.x, outside.x);
    EXPECT_FLOAT_EQ(inPass.w, outside.w);
    return outside;
  };
  EXPECT_NEAR(screen().x, 35, 0.01);

  child->SetParent(right, false);
  EXPECT_NEAR(screen().x, 305, 0.01) << "a new parent";

  right->SetLocalScale({0.5f, 0.5f});
  qe::ScreenRect half = screen();
  EXPECT_NEAR(half.w, 100, 0.01) << "the parent's scale";
  EXPECT_NEAR(half.x, 355, 0.01);
  right->SetLocalScale({1, 1});

  // A canvas on the parent: no scale above it counts any more, and its reference size sets
  // the parent's size (half of it here) and so the child's.
  canvas_->SetLocalScale({2, 2});
  EXPECT_NEAR(screen().w, 400, 0.01);
  right->AddComponent<qe::Canvas>()->referenceResolution = {1080, 1920};
  EXPECT_NEAR(screen().w, 100, 0.01) << "an added canvas";
  EXPECT_FLOAT_EQ(rt->canvas()->referenceResolution.x, 1080);

  rt->anchorMin = rt->anchorMax = {0.5f, 0.5f};
  rt->sizeDelta = {100, 100};
  EXPECT_NEAR(screen().w, 50, 0.01) << "its own size, at the new canvas's scale";
  qe::Camera::viewWidth = 1080;
  qe::Camera::viewHeight = 1920;
  EXPECT_NEAR(screen().w, 100, 0.01) << "a bigger window";
}
