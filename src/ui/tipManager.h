#pragma once
// The tip bubble: a one-line message that pops up over the game.
//
//   tipManager::qaq->tip("广告还未加载完毕,请检查网络");
//
// The component sits on the bubble object, whose first child holds the label and whose animator
// pops it up on the trigger "tip"; the pop-up calls tipMusic. MakeTipBubble builds all of that.
// In a scene without a bubble, qaq stands for a placeholder that logs the message instead, so
// a message raised in the wrong scene shows up in the log rather than as a crash.
#include <string>
#include <string_view>

#include "engine/Object.h"

class tipManager;

/// How callers reach the scene's bubble: `tipManager::qaq->tip(s)`.
class TipManagerHandle {
 public:
  /// The live bubble, or the placeholder when the scene has none (never null).
  tipManager* operator->() const;
  /// The live bubble, or null.
  tipManager* get() const { return live_.get(); }
  explicit operator bool() const { return static_cast<bool>(live_); }
  TipManagerHandle& operator=(tipManager* t) {
    live_ = qe::Ref<tipManager>(t);
    return *this;
  }

 private:
  qe::Ref<tipManager> live_;
};

class tipManager : public qe::Component {
 public:
  /// The current scene's bubble, set when it is created.
  static inline TipManagerHandle qaq;

  void Awake() override;
  void OnDestroy() override;

  /// Shows s in the bubble's first child label and fires the pop-up trigger "tip".
  void tip(std::string_view s);
  /// Plays "气泡提示音"; called by the bubble's pop-up animation.
  void tipMusic();
};

/// Builds the tip bubble under parent (a canvas or a panel of it): a rounded panel with a soft
/// shadow near the top of the screen, its label as first child, the "tip" pop-up and the
/// tipManager. Hidden until the first tip.
qe::GameObject* MakeTipBubble(qe::GameObject* parent);
