#include "l10n/Z_Text.h"

#include "engine/UI.h"
#include "l10n/LanguageManager.h"

namespace {
constexpr const char* kLanguageEvent = "language";
}

void Z_Text::Awake() {
  qe::Text::Awake();
  EventManager::Instance().Resister(kLanguageEvent, EventManager::EventDelegate::Bind(this, &Z_Text::ChangeText));
}

void Z_Text::OnEnable() {
  qe::Text::OnEnable();
  ChangeText({});
}

void Z_Text::OnDestroy() {
  qe::Text::OnDestroy();
  EventManager::Instance().UnRegister(kLanguageEvent, EventManager::EventDelegate::Bind(this, &Z_Text::ChangeText));
}

void Z_Text::SetText(std::string_view value) {
  if (value.empty()) {
    if (!text().empty()) StoreText({});
    return;
  }
  if (value == text()) return;
  LanguageManager* lm = LanguageManager::Instance();
  if (lm->InWhich(value) != 0)
    StoreText(lm->ChangeLangView(value));
  else
    StoreText(value);
}

void Z_Text::ChangeText(const EventManager::EventDelegate::Args&) {
  LanguageManager* lm = LanguageManager::Instance();
  if (lm->InWhich(text()) != 0) {
    std::string shown = lm->ChangeLang(text());
    if (shown != text()) StoreText(shown);
  }
}

void Text_AutoFit::ChangeTextDaXiao() {
  if (!autoFit && !fitHeight) return;
  auto* label = gameObject()->GetComponent<qe::Text>();
  auto* rt = gameObject()->GetComponent<qe::RectTransform>();
  if (!label || !rt) return;
  if (!autoFit) {
    if (label->text() == measuredText_ && label->fontSize == measuredSize_) return;
    if (rt->sizeDelta.x <= 0) return;
    label->wrap = true;
    qe::Vec2 size = label->PreferredSize(rt->sizeDelta.x);
    if (size.y <= 0 && !label->text().empty()) return;
    measuredText_ = label->text();
    measuredSize_ = label->fontSize;
    rt->sizeDelta.y = size.y + 4;
    return;
  }
  // Measured only when the text or its size changed: measuring at another wrap width than the
  // label draws at would rasterise it twice a frame.
  if (label->text() == measuredText_ && label->fontSize == measuredSize_) return;
  qe::Vec2 size = label->PreferredSize();
  if (size.x <= 0 && !label->text().empty()) return;  // nothing measured without a display
  measuredText_ = label->text();
  measuredSize_ = label->fontSize;
  label->wrap = false;
  // A rect stretched between its anchors has no width of its own to set.
  if (rt->anchorMin.x == rt->anchorMax.x) rt->sizeDelta.x = size.x;
}
