#pragma once
// The hint list: a panel that lists all fourteen hints, numbered from 1, in the language of
// the moment it is first opened. It is built once per panel.
#include "engine/Object.h"

namespace qe {
class Animator;
}

class LittleTipPanel : public qe::Component {
 public:
  /// The panel's animator; its bool "pause" means shown. Found on this object when unset.
  qe::Animator* ani = nullptr;
  /// Where the list items go.
  qe::ObjectRef content;
  /// The list has been built.
  bool showFlag = false;

  void Awake() override;
  /// Shows the list (not while the game is held at time scale 0); builds it the first time.
  void Open();
  void close();

 private:
  void BuildList();
};

/// Resource path of one list item.
inline constexpr const char* kLittleTipItemPath = "Item/LittleTip";
/// Builds one list item under parent: a rounded row with a wrapped rich-text label.
qe::GameObject* MakeLittleTipItem(qe::GameObject* parent);
/// Registers MakeLittleTipItem as "Item/LittleTip" (scenes call it with their templates).
void RegisterLittleTipItemTemplate();
/// Builds the hint panel under parent (a canvas): a card that slides up from below with a
/// scrolling list and a close button, and the LittleTipPanel on it. Hidden until opened.
qe::GameObject* MakeLittleTipPanel(qe::GameObject* parent);
