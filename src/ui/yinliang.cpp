#include "ui/yinliang.h"

#include <climits>

#include "engine/Audio.h"
#include "engine/Controls.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "ui/UiKit.h"

namespace {

using uikit::Label;
using uikit::Rect;

constexpr const char* kMuteKey = "YL";
constexpr const char* kVolumeKey = "volume";
constexpr const char* kSwitchPath = "Container/Background";

constexpr qe::Color kTrackOn{0.20f, 0.78f, 0.45f, 1};   // sound on
constexpr qe::Color kTrackOff{0.36f, 0.39f, 0.48f, 1};  // muted
constexpr qe::Color kKnob{1, 1, 1, 1};
constexpr qe::Vec2 kSwitchSize = kSettingsSwitchSize;

qe::GameObject* Full(const char* name, qe::GameObject* parent) {
  auto* obj = qe::GameObject::Create(name, parent);
  obj->AddComponent<qe::RectTransform>()->Stretch();
  return obj;
}

qe::Image* Pill(qe::GameObject* obj, qe::Color color, float height) {
  auto* img = obj->AddComponent<qe::Image>();
  img->color = color;
  img->cornerRadius = height * 0.5f;
  return img;
}

// One look of the switch: the coloured track with its knob on one side and a short word.
qe::GameObject* Look(const char* name, qe::GameObject* parent, qe::Color track, bool knobRight, const char* word) {
  auto* look = Full(name, parent);
  Pill(look, track, kSwitchSize.y)->raycastTarget = false;
  const float knob = kSwitchSize.y - 10;
  auto* k = qe::GameObject::Create("Knob", look);
  Rect(k, {knobRight ? 1.0f : 0.0f, 0.5f}, {knobRight ? 1.0f : 0.0f, 0.5f}, {knobRight ? -5.0f : 5.0f, 0},
       {knob, knob});
  Pill(k, kKnob, knob)->raycastTarget = false;
  auto* label = qe::GameObject::Create("Label", look);
  Rect(label, {knobRight ? 0.0f : 1.0f, 0.5f}, {knobRight ? 0.0f : 1.0f, 0.5f}, {knobRight ? 10.0f : -10.0f, 0},
       {kSwitchSize.x - knob - 20, kSwitchSize.y});
  auto* t = Label(label, word, 18, true);
  t->richText = false;
  t->wrap = false;  // one word on one line; a longer one (in English) shrinks instead
  t->bestFit = true;
  t->minFontSize = 11;
  return look;
}

}  // namespace

// SpriteSwitcher -------------------------------------------------------------------------------

void SpriteSwitcher::SetOn(bool on) {
  on_ = on;
  Show();
}

void SpriteSwitcher::Show() {
  if (auto* g = onGraphic.get()) g->SetActive(on_);
  if (auto* g = offGraphic.get()) g->SetActive(!on_);
}

SwitchFrame MakeSwitchFrame(qe::GameObject* root, qe::Vec2 anchor, qe::Vec2 position) {
  SwitchFrame f;
  Rect(root, anchor, {0.5f, 0.5f}, position, kSettingsSwitchSize);
  auto* hit = root->AddComponent<qe::Image>();
  hit->color = {0, 0, 0, 0};  // the whole switch takes the press
  f.button = root->AddComponent<qe::Button>();
  auto* container = Full("Container", root);
  f.background = Full("Background", container);
  f.switcher = f.background->AddComponent<SpriteSwitcher>();
  return f;
}

SpriteSwitcher* FindSwitcher(qe::GameObject* root) {
  qe::GameObject* bg = root->Find(kSwitchPath);
  return bg ? bg->GetComponent<SpriteSwitcher>() : nullptr;
}

// yinliang -------------------------------------------------------------------------------------

bool yinliang::StoredMuted() {
  if (!qe::PlayerPrefs::HasKey(kMuteKey)) return false;
  int v = qe::PlayerPrefs::GetInt(kMuteKey, INT_MIN);
  if (v == INT_MIN) {
    if (!reportedBadKey_) qe::Log::Warn("yinliang: stored key \"YL\" is not an integer; sound stays on");
    reportedBadKey_ = true;
    return false;
  }
  return v == 1;
}

SpriteSwitcher* yinliang::Switcher(bool report) {
  SpriteSwitcher* s = FindSwitcher(gameObject());
  if (!s && report)
    qe::Log::Warn("yinliang: \"" + gameObject()->name() + "\" has no switcher at Container/Background; only the sound changes");
  return s;
}

void yinliang::Show(bool muted, bool report) {
  if (auto* s = Switcher(report)) s->SetOn(muted);
}

void yinliang::Awake() {
  bool muted = StoredMuted();
  // A scene may build the switch's children after adding this; Start looks again and reports.
  Show(muted, false);
  qe::AudioListener::SetPause(muted);
  qe::Log::Debug(muted ? "关闭音量" : "打开音量");  // every start: not for a player's console
}

void yinliang::Start() { Show(StoredMuted(), true); }

void yinliang::YL() {
  bool muted = !StoredMuted();
  qe::PlayerPrefs::SetInt(kMuteKey, muted ? 1 : 0);
  Show(muted, false);
  qe::AudioListener::SetPause(muted);
  qe::Log::Info(muted ? "关闭音量" : "打开音量");
}

void yinliang::volume(float value) {
  qe::AudioListener::SetVolume(value);
  qe::PlayerPrefs::SetFloat(kVolumeKey, value);
}

// Builders -------------------------------------------------------------------------------------

qe::GameObject* MakeSoundSwitch(qe::GameObject* parent, qe::Vec2 anchor, qe::Vec2 position) {
  auto* root = qe::GameObject::Create("yinliang", parent);
  SwitchFrame frame = MakeSwitchFrame(root, anchor, position);
  // Both switches of the settings say their state the same way: on or off (the row names them).
  frame.switcher->onGraphic = Look("Muted", frame.background, kTrackOff, false, "关");
  frame.switcher->offGraphic = Look("Sound", frame.background, kTrackOn, true, "开");

  auto* sw = root->AddComponent<yinliang>();
  qe::Ref<yinliang> self(sw);
  frame.button->onClick.AddSceneListener([self] {
    if (auto* y = self.get()) y->YL();
  });
  return root;
}

qe::GameObject* MakeVolumeSlider(qe::GameObject* parent, yinliang* target, qe::Vec2 anchor, qe::Vec2 position) {
  const qe::Vec2 size{300, 48};
  auto* root = qe::GameObject::Create("volume", parent);
  Rect(root, anchor, {0.5f, 0.5f}, position, size);
  auto* track = qe::GameObject::Create("Track", root);
  Rect(track, {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {size.x, 12});
  Pill(track, kTrackOff, 12)->raycastTarget = false;
  // The slider stretches the fill over its parent's height: inside the thin track it stays thin.
  auto* fill = qe::GameObject::Create("Fill", track);
  Rect(fill, {0, 0}, {0, 0}, {}, {0, 0});
  Pill(fill, kTrackOn, 12)->raycastTarget = false;
  auto* handle = qe::GameObject::Create("Handle", root);
  Rect(handle, {0, 0.5f}, {0.5f, 0.5f}, {}, {36, 36});
  auto* h = Pill(handle, kKnob, 36);
  h->shadow = true;
  h->raycastTarget = false;

  auto* slider = root->AddComponent<qe::Slider>();
  slider->fillRect = fill;
  slider->handleRect = handle;
  // The stored volume comes back at every start (a stored setting never restored is lost);
  // without one the slider shows the listener's volume.
  float stored = qe::PlayerPrefs::GetFloat(kVolumeKey, -1);
  if (stored >= 0 && stored <= 1) qe::AudioListener::SetVolume(stored);
  else if (stored != -1) qe::Log::Warn("stored volume " + std::to_string(stored) + " is outside 0..1; kept at the listener's");
  slider->SetValueWithoutNotify(qe::AudioListener::volume());
  if (target) {
    qe::Ref<yinliang> self(target);
    slider->onValueChanged.AddSceneListener([self](float v) {
      if (auto* y = self.get()) y->volume(v);
    });
  }
  return root;
}
