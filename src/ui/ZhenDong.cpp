/*
 * Keeps the player's vibration choice in step across the stored int, the shared ball record and a
 * local flag, and shows it on a switch with two looks. Awake copies the stored value into the
 * record and the look. A click runs ZD, which picks OpenZD or CloseZD; both write the setting, the
 * flag and the record before redrawing. MakeVibrationSwitch builds the object tree, in which the
 * component later finds its switcher by path.
 */
#include "ui/ZhenDong.h"

#include "engine/Controls.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "platform/Haptics.h"
#include "shooter/BallData.h"
#include "ui/FlowWidgets.h"
#include "ui/yinliang.h"

namespace {
constexpr const char* kKey = "ZD";
constexpr const char* kRecord = "BallData/ballData";
constexpr qe::Vec2 kSwitchSize = kSettingsSwitchSize;
}  // namespace

void ZhenDong::Awake() {
  if (!ballinfo) ballinfo = qe::Resources::Load<ballBasicInfo>(kRecord);
  if (!ballinfo && !reportedNoRecord_) {
    qe::Log::Warn("ZhenDong: no ball record at BallData/ballData; the switch keeps the setting only");
    reportedNoRecord_ = true;
  }
  on_ = qe::PlayerPrefs::GetInt(kKey) == 1;
  if (ballinfo) ballinfo->zhenDong = on_;
  // Silent here because the switch's children may be added after this component; Start looks again
  // and reports.
  Show(false);
}

void ZhenDong::Start() { Show(true); }

// The record wins over on_, so a change made to it elsewhere decides both the look and what the
// next click does.
bool ZhenDong::on() const { return ballinfo ? ballinfo->zhenDong : on_; }

SpriteSwitcher* ZhenDong::Switcher(bool report) {
  SpriteSwitcher* s = FindSwitcher(gameObject());
  if (!s && report)
    qe::Log::Warn("ZhenDong: \"" + gameObject()->name() + "\" has no switcher at Container/Background; only the setting changes");
  return s;
}

// The switcher's "on" look is the state that differs from a fresh install: vibration on.
void ZhenDong::Show(bool report) {
  if (auto* s = Switcher(report)) s->SetOn(on());
}

void ZhenDong::OpenZD() {
  qe::Log::Info("打开震动");
  qe::PlayerPrefs::SetInt(kKey, 1);
  on_ = true;
  if (ballinfo) ballinfo->zhenDong = true;
  platform::Haptics().RigidImpact();
  Show(false);
}

void ZhenDong::CloseZD() {
  qe::Log::Info("关闭震动");
  qe::PlayerPrefs::SetInt(kKey, 0);
  on_ = false;
  if (ballinfo) ballinfo->zhenDong = false;
  Show(false);
}

void ZhenDong::ZD() {
  if (on())
    CloseZD();
  else
    OpenZD();
}

namespace {
// One look of the switch: the track with its knob on one side and a short word.
qe::GameObject* Look(const char* name, qe::GameObject* parent, qe::Color track, bool knobRight, const char* word) {
  using namespace ui::widgets;
  auto* look = Full(name, parent);
  Panel(look, track, kSwitchSize.y * 0.5f, false)->raycastTarget = false;
  // 56 - 10 = 46, which leaves 5 above and below the knob, the same gap as the 5 at its side.
  const float knob = kSwitchSize.y - 10;
  auto* k = qe::GameObject::Create("Knob", look);
  Place(k, {knobRight ? 1.0f : 0.0f, 0.5f}, {knobRight ? -5.0f : 5.0f, 0}, {knob, knob},
        {knobRight ? 1.0f : 0.0f, 0.5f});
  Panel(k, kInk, knob * 0.5f, false)->raycastTarget = false;
  // The word's box is 112 - 46 - 20 = 46 wide, so it stays clear of the knob.
  auto* t = Label(look, "Label", word, 18, {knobRight ? 0.0f : 1.0f, 0.5f}, {knobRight ? 33.0f : -33.0f, 0},
                  {kSwitchSize.x - knob - 20, kSwitchSize.y}, kInk, true);
  t->wrap = false;
  return look;
}
}  // namespace

qe::GameObject* MakeVibrationSwitch(qe::GameObject* parent, qe::Vec2 anchor, qe::Vec2 position) {
  using namespace ui::widgets;
  auto* root = qe::GameObject::Create("ZhenDong", parent);
  SwitchFrame frame = MakeSwitchFrame(root, anchor, position);
  frame.switcher->onGraphic = Look("On", frame.background, kGreen, true, "开");
  frame.switcher->offGraphic = Look("Off", frame.background, kSlate, false, "关");
  // Added after both looks are in place, so Awake already finds a switcher to set.
  auto* zd = root->AddComponent<ZhenDong>();
  // The listener keeps a Ref and tests it on each click instead of holding the raw component
  // pointer.
  qe::Ref<ZhenDong> self(zd);
  frame.button->onClick.AddSceneListener([self] {
    if (auto* z = self.get()) z->ZD();
  });
  return root;
}
