#include "skins/SkinPanel.h"

#include <string>

#include "engine/Controls.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "skins/ChangeBall.h"
#include "ui/FlowWidgets.h"
#include "ui/tipManager.h"

namespace skins {

using namespace ui::widgets;

namespace {

constexpr float kTile = 84;
constexpr float kGap = 8;
constexpr int kColumns = 5;
constexpr qe::Color kGold{1.0f, 0.82f, 0.30f, 1};

// Lays the items out in rows of five, in the order they were made.
class SkinGrid : public qe::Component {
 public:
  void LateUpdate() override {
    qe::GameObject* g = gameObject();
    if (g->childCount() == laidOut_) return;
    laidOut_ = g->childCount();
    const float width = kColumns * kTile + (kColumns - 1) * kGap;
    for (size_t i = 0; i < laidOut_; ++i) {
      auto* rt = g->GetChild(i)->GetComponent<qe::RectTransform>();
      if (!rt) continue;
      int col = static_cast<int>(i) % kColumns, row = static_cast<int>(i) / kColumns;
      rt->anchorMin = rt->anchorMax = {0.5f, 1};
      rt->pivot = {0.5f, 0.5f};
      rt->anchoredPosition = {-width / 2 + kTile / 2 + col * (kTile + kGap), -kTile / 2 - row * (kTile + kGap)};
    }
  }

 private:
  size_t laidOut_ = 0;
};

// The player's coins and a large picture of the chosen ball, changed only when they change.
class SkinPanelView : public qe::Component {
 public:
  int mode = 0;
  qe::Text* coins = nullptr;
  qe::Image* preview = nullptr;
  void LateUpdate() override {
    int n = qe::PlayerPrefs::GetInt("coinCount");
    if (n != shownCoins_ && coins) {
      shownCoins_ = n;
      coins->SetText(std::to_string(n));
    }
    int skin = qe::PlayerPrefs::GetInt(ChangeBall::SelectionKey(mode));
    if (skin != shownSkin_ && preview) {
      shownSkin_ = skin;
      preview->SetSprite(ChangeBall::BallImage(mode, skin));
    }
  }

 private:
  int shownCoins_ = -1, shownSkin_ = -1;
};

qe::GameObject* MakeItem(qe::GameObject* parent, qe::Color tile) {
  auto* item = qe::GameObject::Create("SkinItem", parent);
  Place(item, {0.5f, 1}, {0, 0}, {kTile, kTile});
  Panel(item, tile, 16, false);
  item->AddComponent<qe::Button>();
  auto* icon = qe::GameObject::Create("Image", item);
  Place(icon, {0.5f, 0.5f}, {0, 0}, {66, 66});
  auto* img = icon->AddComponent<qe::Image>();
  img->preserveAspect = true;
  img->raycastTarget = false;
  // The lock covers the whole tile, so while it shows it takes every tap on the item.
  auto* lock = qe::GameObject::Create("lock", icon);
  Place(lock, {0.5f, 0.5f}, {0, 0}, {kTile, kTile});
  Panel(lock, {0.03f, 0.04f, 0.10f, 0.68f}, 16, false);
  lock->AddComponent<qe::Button>();
  auto* coin = qe::GameObject::Create("coin", lock);
  Place(coin, {0.5f, 0.5f}, {-20, -24}, {22, 22});
  auto* ci = coin->AddComponent<qe::Image>();
  ci->SetSprite("Sprites/coin");
  ci->preserveAspect = true;
  ci->raycastTarget = false;
  auto* price = qe::GameObject::Create("price", lock);
  Place(price, {0.5f, 0.5f}, {10, -24}, {44, 24});
  auto* t = price->AddComponent<qe::Text>();
  t->SetText(std::to_string(ChangeBall::kPrice));
  t->fontSize = 17;
  t->bold = true;
  t->color = kGold;
  t->wrap = false;
  t->raycastTarget = false;
  auto* padlock = qe::GameObject::Create("padlock", lock);
  Place(padlock, {0.5f, 0.5f}, {0, 10}, {32, 32});
  auto* pi = padlock->AddComponent<qe::Image>();
  pi->SetSprite("Sprites/lock");
  pi->preserveAspect = true;
  pi->raycastTarget = false;
  return item;
}

// A glowing frame around the chosen item, with a check mark in its corner.
qe::GameObject* MakeMarker(qe::GameObject* parent) {
  auto* marker = qe::GameObject::Create("select", parent);
  Place(marker, {0.5f, 0.5f}, {0, 0}, {kTile + 14, kTile + 14});
  auto* frame = marker->AddComponent<qe::Image>();
  frame->SetSprite("Sprites/select");
  frame->raycastTarget = false;
  auto* badge = qe::GameObject::Create("badge", marker);
  Place(badge, {1, 1}, {-12, -12}, {26, 26});
  Panel(badge, kGreen, 13, false)->raycastTarget = false;
  auto* check = qe::GameObject::Create("check", badge);
  check->AddComponent<qe::RectTransform>()->Stretch();
  auto* t = check->AddComponent<qe::Text>();
  t->SetText("✓");
  t->fontSize = 18;
  t->bold = true;
  t->wrap = false;
  t->raycastTarget = false;
  return marker;
}

}  // namespace

void RegisterSkinItemTemplates() {
  if (qe::Resources::HasTemplate("Item/SkinItem")) return;
  qe::Resources::RegisterTemplate("Item/SkinItem",
                                  [](qe::GameObject* p) { return MakeItem(p, {0.16f, 0.26f, 0.44f, 1}); });
  qe::Resources::RegisterTemplate("Item/SkinItem1",
                                  [](qe::GameObject* p) { return MakeItem(p, {0.26f, 0.19f, 0.44f, 1}); });
}

ChangeBall* BuildSkinPanel(qe::GameObject* card, int mode, std::function<void()> onBack) {
  RegisterSkinItemTemplates();
  Label(card, "Title", "皮肤", 36, {0.5f, 1}, {0, -48}, {360, 52}, kInk, true);
  Label(card, "Mode", mode == 1 ? "升级模式" : "经典模式", 20, {0.5f, 1}, {0, -88}, {300, 30}, mode == 1 ? kViolet : kCyan,
        true);

  auto* chip = qe::GameObject::Create("coins", card);
  Place(chip, {0.5f, 1}, {0, -128}, {150, 40});
  Panel(chip, {0.15f, 0.19f, 0.38f, 1}, 20, false)->raycastTarget = false;
  auto* icon = qe::GameObject::Create("icon", chip);
  Place(icon, {0, 0.5f}, {22, 0}, {28, 28});
  auto* ii = icon->AddComponent<qe::Image>();
  ii->SetSprite("Sprites/coin");
  ii->preserveAspect = true;
  ii->raycastTarget = false;
  auto* count = qe::GameObject::Create("count", chip);
  Place(count, {0, 0.5f}, {88, 0}, {96, 34});
  auto* ct = count->AddComponent<qe::Text>();
  ct->fontSize = 22;
  ct->bold = true;
  ct->color = kGold;
  ct->wrap = false;
  ct->alignment = qe::TextAnchor::MiddleLeft;
  ct->raycastTarget = false;
  // The chosen ball, large, in the top left corner.
  auto* previewObj = qe::GameObject::Create("preview", card);
  Place(previewObj, {0, 1}, {78, -78}, {84, 84});
  auto* preview = previewObj->AddComponent<qe::Image>();
  preview->preserveAspect = true;
  preview->raycastTarget = false;
  auto* view = card->AddComponent<SkinPanelView>();
  view->mode = mode == 1 ? 1 : 0;
  view->coins = ct;
  view->preview = preview;

  auto* grid = qe::GameObject::Create("itemPos", card);
  Place(grid, {0.5f, 1}, {0, -166}, {kColumns * kTile + (kColumns - 1) * kGap, 460}, {0.5f, 1});
  grid->AddComponent<SkinGrid>();

  auto* changeBall = card->AddComponent<ChangeBall>();
  changeBall->itemPos = grid;
  changeBall->select = MakeMarker(card);
  changeBall->pos = grid;
  PillButton(card, "Close", "返回", kSlate, {0.5f, 0}, {0, 52}, {240, 68}, std::move(onBack), 24);

  // The shortage message must show above this panel: the tip bubble moves to the top level of
  // the canvas, after the panel.
  qe::GameObject* canvas = card->parent() ? card->parent()->parent() : nullptr;
  if (auto* bubble = canvas ? canvas->GetComponentInChildren<tipManager>(true) : nullptr)
    bubble->gameObject()->SetParent(canvas, false);
  return changeBall;
}

}  // namespace skins
