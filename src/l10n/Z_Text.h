#pragma once
// Localized labels. A Z_Text is a UI label that translates what is written into it, and
// re-translates itself whenever the display language changes (the "language" event) or it
// becomes active:
//
//   auto* t = obj->AddComponent<Z_Text>();
//   t->SetText("开始游戏");   // shows "Start" while English is selected
//
// A text that no entry of the language file holds is shown as written; a text of entry 0 is
// never replaced. Z_TMP_Text is the rich-text twin: it takes writes and translates exactly like
// Z_Text (a rich label that ignored writes would keep showing the text of the other language).
#include <string>
#include <string_view>

#include "engine/Object.h"
#include "engine/Text.h"
#include "ui/EventManager.h"

class Z_Text : public qe::Text {
 public:
  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;
  /// Stores value, translated into the display language when an entry holds it.
  void SetText(std::string_view value) override;
  /// Re-translates the shown text (the "language" event).
  void ChangeText(const EventManager::EventDelegate::Args& objs);

 protected:
  void StoreText(std::string_view value) { qe::Label::SetText(value); }
};

class Z_TMP_Text : public Z_Text {
 public:
  Z_TMP_Text() { richText = true; }
};

/// Keeps its label's rect exactly as wide as the text (height unchanged) while autoFit is on.
/// With fitHeight instead, the text wraps at the rect's width and the rect takes its height
/// (a long text in a scrolling list).
class Text_AutoFit : public qe::Component {
 public:
  bool autoFit = false;
  bool fitHeight = false;
  void LateUpdate() override { ChangeTextDaXiao(); }
  void ChangeTextDaXiao();

 private:
  std::string measuredText_;
  float measuredSize_ = -1;
};
