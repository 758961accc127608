/*
 * Shows a random hint in a label and changes it on a countdown. Start sizes the buffers, makes the
 * first pick and launches ChangeCycle, which runs until the component is gone. Every pick goes
 * through ChangeRandomLittleTip, which also resets the countdown in delayTime, so the cycle and
 * any other caller share one timer. MakeLittleTip builds the object with the components this
 * needs.
 */
#include "ui/LittleTip.h"

#include <algorithm>

#include "engine/Controls.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "l10n/LanguageManager.h"

// One index serves both tables, so entry n here and entry n in littleTipsEng must be the same
// hint. NextTip also relies on 13 being the last index.
const std::array<std::string_view, 14> LittleTip::littleTips = {
    "你知道吗?激光可以消除两行的砖块",
    "你知道吗?强化后的火球爆炸范围会变得很大",
    "点击射击炮台可查看当前属性",
    "根据开局超强道具,来制定本局抽卡策略",
    "流行来袭,多次选择可提升触发概率,流行球伤害跟普通球小球伤害一致",
    "黑洞大开,多次点可增加黑洞开放时间,所有的球均可穿越黑洞一次",
    "小球伤害,作用于所有的小球包括元素球,元素球的特效伤害另外单独计算",
    "死亡轰炸,会根据回合数进行自适应成长伤害",
    "墙体助力,产生的小球伤害值跟普通球小球伤害一致",
    "暴击会有一定几率使碰撞伤害翻倍,多次点击可叠加暴击率",
    "开局如果是某一元素球的强化,尽可能多的累加该元素球抽卡会更强",
    "BOSS在半血的时候会暴走,在打砖块的同时,要尽可能的消灭BOSS",
    "每种抽卡都可叠加成长,量变引发质变,更多玩法等你探索",
    "<color=red>❤️</color><color=yellow>作者制作游戏不易,用爱发电,跪求好评</color><color=red>❤️</color>",
};

const std::array<std::string_view, 14> LittleTip::littleTipsEng = {
    "Do you know? Laser can erase two rows of bricks.",
    "Do you know? The enhanced fireball will have a wide explosion range ",
    "Click Firing battery to view current properties ",
    "Draw cards based on the opening powerhouses.",
    "Epidemic-attack, multiple selections increase trigger probability, epidemic-ball damage is the same as normal ball damage ",
    "The black hole is wide open, multiple dots increase the opening time of the black hole, and all the balls can pass through the black hole once.",
    "Pellet damage, effects on all pellets including elemental pellets, elemental damage is calculated separately ",
    "Death Bombing, will do adaptive growth damage based on turn number ",
    "Wall power, the ball damage is the same as normal ball damage ",
    "Critical hits have a chance to double collision damage, multiple hits add critical hit rate ",
    "If the opening is a strengthening of an element ball, add as many balls of that element as possible and the draw will be stronger.",
    "The BOSS will go berserk when he's half-bloodied. Try to kill the BOSS when you can while hitting bricks.",
    "Each type of card can grow superposition, quantitative change leads to qualitative change, more gameplay for you to explore ",
    "<color=red>❤️</color> <color=yellow>It is not easy for the author to make a game, generate electricity with love, kneel for praise</color> <color=red>❤️</color>",
};

int LittleTip::CurrentLanguage() {
  // The currentLanguage hook, when set, takes precedence over the language manager's value.
  return currentLanguage ? currentLanguage() : static_cast<int>(LanguageManager::_lang);
}

// Keeps a hint from showing twice in a row by stepping to its neighbour: drawn 5 after 5 gives 6,
// drawn 13 after 13 wraps to 0, and drawn 5 after 2 stays 5.
int LittleTip::NextTip(int drawn, int last) {
  if (drawn != last) return drawn;
  return drawn == 13 ? 0 : drawn + 1;
}

void LittleTip::Awake() { Instance = this; }

void LittleTip::OnDestroy() {
  // A newer component may have taken over Instance in its Awake; that one must stay registered.
  if (Instance == this) Instance = nullptr;
}

void LittleTip::Start() {
  // Room for the longest hint of either language: a new hint then never grows a string.
  size_t longest = 0;
  for (std::string_view t : littleTips) longest = std::max(longest, t.size());
  for (std::string_view t : littleTipsEng) longest = std::max(longest, t.size());
  // Sizes are in bytes, not characters, which is what reserve counts for the Chinese text too.
  shown_.reserve(title.size() + longest);
  if (auto* label = gameObject()->GetComponent<qe::Label>()) label->ReserveText(title.size() + longest);
  ChangeRandomLittleTip();
  // The hint takes presses like the scene's other labels, and a press on it does nothing.
  if (auto* b = gameObject()->GetComponent<qe::Button>()) b->onClick.AddListener([] {});
  // The coroutine gets a reference instead of this, so it can notice between waits that the
  // component is gone.
  ChangeCycle(qe::Ref<LittleTip>(this)).Forget();
}

void LittleTip::ChangeRandomLittleTip() {
  int a = NextTip(qe::Random::Range(0, static_cast<int>(littleTips.size())), r);
  r = a;
  // Must be set before the early returns below. Otherwise a language without hints or a missing
  // label would leave the countdown negative, and ChangeCycle would loop without ever reaching a
  // wait.
  delayTime = 10000;
  int lang = CurrentLanguage();
  // 0 picks the Chinese table and 2 the English one; any other language leaves the label as it is.
  if (lang != 0 && lang != 2) return;
  auto* label = gameObject()->GetComponent<qe::Label>();
  if (!label) {
    // Static, so the warning appears once per process, not at every change of hint.
    static bool reported = false;
    if (!reported) qe::Log::Warn("LittleTip: \"" + gameObject()->name() + "\" has no label to show the hint in");
    reported = true;
    return;
  }
  shown_.assign(title).append(lang == 0 ? littleTips[a] : littleTipsEng[a]);  // kept: no new block a change
  label->SetText(shown_);
}

qe::Task<> LittleTip::ChangeCycle(qe::Ref<LittleTip> self) {
  // The countdown lives on the component, so a pick made meanwhile restarts it. The label may
  // go with its scene at any wait; then the cycle just ends.
  while (self) {
    // Zero still counts as running: from 10000 in steps of 1000 the value reaches 0 after ten
    // waits and -1000 after the eleventh, when the next hint is picked.
    while (self && self->delayTime >= 0) {
      co_await qe::Delay(1.0);
      // Tested again after the wait, because the component may have been destroyed during it and
      // the next line writes to it.
      if (!self) co_return;
      self->delayTime -= 1000;
    }
    if (!self) co_return;
    self->ChangeRandomLittleTip();
  }
}

qe::GameObject* MakeLittleTip(qe::GameObject* parent) {
  auto* obj = qe::GameObject::Create("LittleTip", parent);
  auto* rt = obj->AddComponent<qe::RectTransform>();
  rt->anchorMin = {0, 0};
  rt->anchorMax = {1, 0};
  rt->pivot = {0.5f, 0};
  rt->anchoredPosition = {0, 150};
  // The anchors stretch the width with the parent, so -48 is a margin of 24 on each side: a parent
  // 540 wide gives 492. The height is a fixed 64.
  rt->sizeDelta = {-48, 64};
  auto* text = obj->AddComponent<qe::Text>();
  text->fontSize = 16;
  text->color = {1, 1, 1, 0.9f};
  text->richText = true;
  text->wrap = true;
  text->bestFit = true;
  text->minFontSize = 11;
  text->alignment = qe::TextAnchor::MiddleCenter;
  obj->AddComponent<qe::Button>();
  // Added after the button, which Start looks up on the same object.
  obj->AddComponent<LittleTip>();
  return obj;
}
