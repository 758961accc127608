#pragma once
// The rotating gameplay hint: a label that shows one of fourteen hints after a yellow "Tip:"
// and changes to another every eleven seconds of game time (it stands still while the game is
// held). The cycle is an awaited task that ends by itself once the label is gone.
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "engine/Coroutine.h"
#include "engine/Object.h"

class LittleTip : public qe::Component {
 public:
  /// The current scene's rotating hint, set when it is created.
  static inline LittleTip* Instance = nullptr;
  /// The hints in Chinese and, in the same order, in English.
  static const std::array<std::string_view, 14> littleTips;
  static const std::array<std::string_view, 14> littleTipsEng;

  /// Index of the hint shown last.
  int r = 0;
  /// Countdown to the next change, milliseconds of game time.
  int delayTime = 10000;
  /// Put before the shown hint.
  std::string title = "<color=yellow>Tip:</color>";

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  /// Picks a hint other than the last one, shows it in the current language and restarts the
  /// countdown.
  void ChangeRandomLittleTip();

  /// The pick rule: a drawn index equal to the last shown one moves on to the next (13 wraps
  /// to 0), so no hint shows twice in a row.
  static int NextTip(int drawn, int last);

  /// The display language the hints follow: 0 Chinese, 2 English; any other value leaves the
  /// rotating hint as it is. The localization's current language, unless a test sets the hook.
  static inline std::function<int()> currentLanguage;
  static int CurrentLanguage();

 private:
  static qe::Task<> ChangeCycle(qe::Ref<LittleTip> self);
  std::string shown_;  // the label's text, kept
};

/// Builds the rotating hint under parent: a wrapped rich-text label with its (inert) button,
/// across the lower part of the screen. Returns the object that carries LittleTip.
qe::GameObject* MakeLittleTip(qe::GameObject* parent);
