// The board's HUD beyond the bare match: the turn counter under the score, the ball count on a
// chip beside the launcher (above the balls lying on the floor, so none of them covers it),
// top-bar controls inside the window's margins, the game-over card's score, best and turn with
// a play-again button, and the score pops of kills.
#include <string>

#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "l10n/Z_Text.h"
#include "match/GameState.h"
#include "match/LevelCreate.h"
#include "scenes/BoardScene.h"
#include "ui/GameOverCard.h"
#include "ui/ScorePops.h"

namespace scenes {
namespace {

using namespace board;

qe::GameObject* Node(const char* name, qe::GameObject* parent, qe::Vec2 anchor, qe::Vec2 pivot, qe::Vec2 pos,
                     qe::Vec2 size) {
  auto* obj = qe::GameObject::Create(name, parent);
  qe::RectTransform::Place(obj, anchor, pivot, pos, size);
  return obj;
}

qe::Text* Label(qe::GameObject* obj, const char* text, float size, qe::Color color, qe::TextAnchor align) {
  auto* t = obj->AddComponent<Z_Text>();
  t->SetText(text);
  t->fontSize = size;
  t->bold = true;
  t->color = color;
  t->wrap = false;
  t->alignment = align;
  return t;
}

void Move(qe::GameObject* obj, qe::Vec2 pos, qe::Vec2 size) {
  if (!obj) return;
  auto* rt = obj->GetComponent<qe::RectTransform>();
  rt->anchoredPosition = pos;
  rt->sizeDelta = size;
}


// One stat of the game-over card: a small caption over a big number.
qe::Text* Stat(qe::GameObject* card, const char* name, const char* caption, float x) {
  auto* col = Node(name, card, {0.5f, 1}, {0.5f, 1}, {x, -138}, {124, 76});
  Label(Node("Caption", col, {0.5f, 1}, {0.5f, 1}, {0, 0}, {124, 24}), caption, 16, kMuted,
        qe::TextAnchor::MiddleCenter);
  return Label(Node("Value", col, {0.5f, 0}, {0.5f, 0}, {0, 0}, {124, 44}), "0", 30, kInk, qe::TextAnchor::MiddleCenter);
}

// The rest of the turn: "回合" and its number as two labels, so the number is drawn from the
// glyph atlas and a new turn rasterises nothing.
class TurnCounter : public qe::Component {
 public:
  LevelCreate* rows = nullptr;
  qe::Text* number = nullptr;
  void LateUpdate() override {
    if (!rows || !number || rows->lvlCount == shown_) return;
    shown_ = rows->lvlCount;
    number->SetText(std::to_string(shown_));
  }

 private:
  int shown_ = -1;
};

}  // namespace

void BuildBoardHud(int mode, LevelCreate* rows) {
  qe::GameObject* canvas = qe::World::Get().FindWithTag("canvas");
  qe::GameObject* ui = canvas ? canvas->Find("Board UI") : nullptr;
  if (!ui) return;
  qe::GameObject* bar = ui->Find("TopBar");

  // Top bar: the score a little smaller and higher, the turn under it; the controls inside
  // the margins (they touched the window's top edge and the wall band).
  Move(bar->Find("score"), {0, 8}, {220, 42});
  bar->Find("score")->GetComponent<qe::Text>()->fontSize = 32;
  auto* turn = Node("turn", bar, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -21}, {160, 20});
  Label(Node("Label", turn, {0.5f, 0.5f}, {1, 0.5f}, {-3, 0}, {60, 20}), "回合", 14, kMuted, qe::TextAnchor::MiddleRight);
  auto* counter = turn->AddComponent<TurnCounter>();
  counter->rows = rows;
  counter->number = Label(Node("count", turn, {0.5f, 0.5f}, {0, 0.5f}, {3, 0}, {60, 20}), "1", 16, kInk,
                          qe::TextAnchor::MiddleLeft);
  for (const char* name : {"gameState/金币奖励", "gameState/看视频"}) {
    qe::GameObject* b = bar->Find(name);
    if (!b) continue;
    auto* rt = b->GetComponent<qe::RectTransform>();
    rt->sizeDelta = {52, 52};
    if (qe::GameObject* badge = b->Find("badge")) Move(badge, {-4, -7}, {34, 18});
    if (qe::GameObject* label = b->Find("Label")) Move(label, {0, 0}, {52, 16});
  }
  if (qe::GameObject* rewards = bar->Find("gameState")) Move(rewards, {14, 0}, {136, 56});
  if (qe::GameObject* ballBtn = bar->Find("gameState/看视频")) ballBtn->GetComponent<qe::RectTransform>()->anchoredPosition = {64, 0};
  if (qe::GameObject* coins = bar->Find("coins")) Move(coins, {-14, 0}, {124, 44});

  // The ball count on its own chip, right of the barrel and above the floor.
  if (qe::GameObject* count = ui->Find("ballCount")) {
    qe::Vec2 at = RefOf(kLauncher + qe::Vec2{2.0f, 1.3f});
    Move(count, at, {88, 34});
    qe::Image::AddPanel(count, kChip, 17)->raycastTarget = false;
  }

  // The game-over card: taller, with the match's numbers and a play-again of this mode beside
  // the button that goes back to the start screen.
  if (qe::GameObject* card = ui->Find("failedPanel/Card")) {
    Move(card, {0, 20}, {440, 430});
    auto* over = card->AddComponent<GameOverCard>();
    over->panel = ui->Find("failedPanel")->GetComponent<qe::Animator>();
    over->rows = rows;
    over->mode = mode;
    over->boardScene = mode == 1 ? kBoardSceneMode1 : kBoardScene;
    over->score = Stat(card, "Score", "本局得分", -140);
    over->best = Stat(card, "Best", "最高纪录", 0);
    over->turn = Stat(card, "Turn", "到达回合", 140);
    over->best->color = kGold;
    if (qe::GameObject* restart = card->Find("restart")) {
      Move(restart, {-104, 30}, {190, 64});
      if (qe::GameObject* label = restart->Find("Label")) Move(label, {0, 0}, {176, 44});
    }
    auto* again = Node("playAgain", card, {0.5f, 0}, {0.5f, 0}, {104, 30}, {190, 64});
    qe::Image::AddPanel(again, kGreen, 32, true);
    Label(Node("Label", again, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {176, 44}), "再来一局", 24, kInk,
          qe::TextAnchor::MiddleCenter);
    qe::Ref<GameOverCard> ref(over);
    again->AddComponent<qe::Button>()->onClick.AddSceneListener([ref] {
      if (auto* g = gameState::Instance.get()) g->btnAudio();
      if (auto* c = ref.get()) c->playAgain();
    });
  }

  qe::GameObject::Create("ScorePops")->AddComponent<ScorePops>();
}

}  // namespace scenes
