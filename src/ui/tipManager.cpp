#include "ui/tipManager.h"

#include <string>

#include "engine/Animator.h"
#include "engine/Log.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "l10n/Z_Text.h"
#include "ui/AudioManager.h"
#include "ui/UiKit.h"

namespace {

constexpr qe::Color kBubble{0.10f, 0.12f, 0.22f, 1};
constexpr float kBubbleHeight = 64;
constexpr qe::Vec2 kShown{0, -190};   // below the score bar
constexpr qe::Vec2 kHidden{0, 400};   // above the top edge: the rest place between tips

// Stands in for the bubble in a scene that has none: tip() finds no object and logs.
tipManager& Placeholder() {
  static tipManager* p = new tipManager();  // never attached, never destroyed
  return *p;
}

}  // namespace

tipManager* TipManagerHandle::operator->() const {
  if (auto* t = live_.get()) return t;
  return &Placeholder();
}

void tipManager::Awake() { qaq = this; }

void tipManager::OnDestroy() {
  if (qaq.get() == this) qaq = nullptr;
}

void tipManager::tip(std::string_view s) {
  qe::GameObject* obj = gameObject();
  if (!obj) {
    qe::Log::Warn("tipManager: no tip bubble in this scene; tip not shown: " + std::string(s));
    return;
  }
  qe::Label* label = nullptr;
  if (obj->childCount() > 0) label = obj->GetChild(0)->GetComponent<qe::Label>();
  if (label) {
    label->SetText(s);
  } else {
    qe::Log::Warn("tipManager: the bubble's first child has no label; tip not shown: " + std::string(s));
  }
  if (auto* ani = obj->GetComponent<qe::Animator>()) ani->SetTrigger("tip");
}

void tipManager::tipMusic() { AudioManager::Instance()->PlaySoundEff2D("气泡提示音", false); }

qe::GameObject* MakeTipBubble(qe::GameObject* parent) {
  auto* bubble = qe::GameObject::Create("tip", parent);
  uikit::Rect(bubble, {0.5f, 1}, {0.5f, 0.5f}, kHidden, {460, kBubbleHeight});
  auto* img = bubble->AddComponent<qe::Image>();
  img->color = kBubble;
  img->cornerRadius = kBubbleHeight * 0.5f;
  img->shadow = true;
  img->raycastTarget = false;  // a message never takes a press meant for the game

  // First child: the label tip() writes into.
  auto* textObj = qe::GameObject::Create("Text", bubble);
  auto* trt = textObj->AddComponent<qe::RectTransform>();
  trt->Stretch();
  trt->sizeDelta = {-32, 0};
  auto* text = textObj->AddComponent<Z_Text>();
  text->fontSize = 20;
  text->color = uikit::kInk;
  text->bestFit = true;
  text->minFontSize = 12;
  text->raycastTarget = false;

  auto* t = bubble->AddComponent<tipManager>();
  auto* ani = bubble->AddComponent<qe::Animator>();
  // Tips often come while the game is held (an advert missing, the skin panel open).
  ani->updateMode = qe::Animator::UpdateMode::Unscaled;
  qe::Ref<tipManager> self(t);
  ani->OnTrigger("tip", qe::Clip("tip")
                            .Slide(kShown, kShown, 0.01f)
                            .Pop(0.25f)
                            .Event(0, [self] {
                              if (auto* m = self.get()) m->tipMusic();
                            })
                            .At(1.8f)
                            .ScaleTo(0, 0.2f, qe::Ease::InBack)
                            .Then()
                            .Slide(kHidden, kHidden, 0.01f));
  return bubble;
}
