#pragma once
// UI controls and the pointer routing that feeds them.
//
// Pointer routing: when the primary pointer goes down over an active raycast target of a canvas
// (a Graphic with raycastTarget, or any control's own rect; the topmost canvas and the last in
// tree order win), that press belongs to the UI until the pointer goes up, and aiming must
// ignore it: EventSystem::PressBelongsToUI(). The press is resolved the first time anything asks
// in a frame, so game code in Update already sees it. The controls react after every Update of
// the frame (the world's per-frame poll): clicks, toggles, slider drags, focus and end of edit
// all run their listeners there.
//
//   auto* b = obj->AddComponent<qe::Button>();          // with an Image on the same object
//   b->onClick.AddSceneListener([] { ... });            // what the scene wires
//   b->onClick.AddListener([] { ... });                 // what code adds (and later removes)
//   b->onClick.RemoveAllListeners();                    // only the code-added ones go
#include <SDL.h>

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Object.h"
#include "engine/UI.h"

namespace qe {

class Text;
class Graphic;

/// Listeners of a control. Scene listeners (bound when the scene is built) and code listeners
/// are kept apart; RemoveAllListeners removes only the code listeners. Invoke calls the scene's
/// first, then the code's, each in the order added; listeners may add or remove listeners.
template <class... Args>
class UIEvent {
 public:
  using Listener = std::function<void(Args...)>;
  void AddListener(Listener l) { code_.push_back(std::move(l)); }
  void AddSceneListener(Listener l) { scene_.push_back(std::move(l)); }
  void RemoveAllListeners() { code_.clear(); }
  size_t listenerCount() const { return code_.size(); }
  size_t sceneListenerCount() const { return scene_.size(); }
  void Invoke(Args... args) {
    // A copy: a listener may remove listeners (a card pick clears the card buttons).
    auto scene = scene_;
    auto code = code_;
    for (auto& l : scene)
      if (l) l(args...);
    for (auto& l : code)
      if (l) l(args...);
  }

 private:
  std::vector<Listener> scene_, code_;
};

/// A control that takes presses. Its rect is the RectTransform of its object.
class Selectable : public Component {
 public:
  Selectable();
  ~Selectable() override;
  bool interactable = true;
  bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
  /// Darken and shrink a little while pressed (buttons, toggles).
  virtual bool pressedLook() const { return false; }
  /// Dim the control while it is not interactable.
  virtual bool dimsWhenDisabled() const { return true; }
  void OnDisable() override;

 protected:
  friend class EventSystem;
  virtual void OnPointerDown(Vec2) {}
  virtual void OnDrag(Vec2) {}
  /// inside: the pointer went up over this control.
  virtual void OnPointerUp(Vec2, bool /*inside*/) {}
  /// The harness taps it (press and release at once); false when it is not tappable.
  virtual bool OnTap() { return false; }
  virtual void Describe(nlohmann::json&) const {}
  /// A press that moves this far (reference pixels) becomes a drag of an enclosing scroll list.
  virtual bool yieldsToScroll() const { return true; }
};

class Button : public Selectable {
 public:
  UIEvent<> onClick;
  bool pressedLook() const override { return true; }
  /// What a click does: the listeners, when the button can be used.
  void Click();

 protected:
  void OnPointerUp(Vec2, bool inside) override;
  bool OnTap() override;
  void Describe(nlohmann::json& j) const override;
};

class Toggle : public Selectable {
 public:
  UIEvent<bool> onValueChanged;
  bool isOn() const { return isOn_; }
  /// Sets the state; listeners hear it only when it changed.
  void SetIsOn(bool on);
  void SetIsOnWithoutNotify(bool on);
  /// Shown while on (a check mark, the knob of a switch on its "on" side).
  ObjectRef graphic;
  /// Shown while off; may be empty.
  ObjectRef offGraphic;
  bool pressedLook() const override { return true; }
  void Start() override;

 protected:
  void OnPointerUp(Vec2, bool inside) override;
  bool OnTap() override;
  void Describe(nlohmann::json& j) const override;

 private:
  void ShowState();
  bool isOn_ = false;
};

class Slider : public Selectable {
 public:
  UIEvent<float> onValueChanged;
  float minValue = 0, maxValue = 1;
  float value() const { return value_; }
  /// Clamped to min..max; listeners hear it only when it changed.
  void SetValue(float v);
  void SetValueWithoutNotify(float v);
  /// Laid out by the slider: the fill spans from the left edge to the value, the handle sits on
  /// it. Either may be empty.
  ObjectRef fillRect;
  ObjectRef handleRect;
  void LateUpdate() override;

 protected:
  void OnPointerDown(Vec2 p) override;
  void OnDrag(Vec2 p) override;
  void Describe(nlohmann::json& j) const override;
  bool yieldsToScroll() const override { return false; }

 private:
  void SetFromPointer(Vec2 p);
  void Place();
  float value_ = 0;
};

enum class ContentType { Standard, Password, IntegerNumber };

/// A one-line text entry. Pressing it focuses it and starts SDL text input, which opens the
/// on-screen keyboard where the platform has one; SDL hands over text already composed by an
/// input method (Chinese) or pasted, whole. The IME's composition shows at the caret.
/// Keys while focused: Left/Right/Home/End move the caret (with Shift they select),
/// Ctrl+A selects all, Backspace/Delete remove the selection or one character, Ctrl+V pastes,
/// Ctrl+C/Ctrl+X copy/cut (not in a password field), Return or a press elsewhere ends the edit.
/// Typed text goes to textComponent (rich text off, so whatever is typed shows as written); a
/// password field shows one dot per character; the placeholder shows while the text is empty.
/// Hiding a focused field lets go of the keyboard without onEndEdit.
class InputField : public Selectable {
 public:
  InputField();
  ~InputField() override;
  const std::string& text() const { return text_; }
  /// Sets the text (cut to the limit), caret at its end; onValueChanged hears it when it changed.
  void SetText(std::string_view text);
  /// UTF-16 units allowed (a Chinese character is one, an emoji two); 0 means no limit.
  int characterLimit = 0;
  ContentType contentType = ContentType::Standard;
  Text* textComponent = nullptr;
  ObjectRef placeholder;
  UIEvent<const std::string&> onValueChanged;
  UIEvent<const std::string&> onEndEdit;
  bool isFocused() const;
  void Focus();
  /// Ends the edit: onEndEdit hears the text.
  void Blur();
  /// Takes SDL's text input, editing and key events while focused; true when it used one.
  bool HandleEvent(const SDL_Event& e);
  /// Caret and selection anchor as byte offsets of text() (equal: nothing selected).
  size_t caret() const { return caret_; }
  size_t selectionAnchor() const { return anchor_; }
  /// Selects bytes [from, to) (clamped to code point boundaries); the caret goes to `to`.
  void Select(size_t from, size_t to);
  /// What a paste would do: replaces the selection with s, within the limit.
  void Paste(std::string_view s) { Insert(s); }
  void Start() override;
  void OnDisable() override;

 protected:
  void OnPointerUp(Vec2, bool inside) override;
  bool OnTap() override;
  void Describe(nlohmann::json& j) const override;

 private:
  void Insert(std::string_view s);
  void EraseSelection();
  void MoveCaret(size_t to, bool extend);
  void Changed(const std::string& before);
  void Refresh();
  std::string text_;
  size_t caret_ = 0, anchor_ = 0;
  std::string composition_;  // the IME's text not yet committed
};

/// Clips its subtree, in drawing and in pointer routing, to its rect (a ScrollRect does too).
class RectMask : public Component {
 public:
  RectMask() { drawRoles |= kClips; }
};

/// A vertical list that the pointer drags. `content` is a child laid out from the top (usually
/// with a VerticalLayoutGroup that fits its height); the list's own object clips it.
class ScrollRect : public Selectable {
 public:
  ScrollRect() { drawRoles |= kClips; }
  ObjectRef content;
  /// Scroll position: 0 shows the top, grows as the content moves up (reference pixels).
  float scroll = 0;
  bool dimsWhenDisabled() const override { return false; }
  void LateUpdate() override;
  /// Scrolls by a step of the mouse wheel (positive: towards the top).
  void Wheel(float steps);

 protected:
  void OnPointerDown(Vec2 p) override;
  void OnDrag(Vec2 p) override;
  bool yieldsToScroll() const override { return false; }
  void Describe(nlohmann::json& j) const override;

 private:
  friend class EventSystem;
  float MaxScroll() const;
  float pressY_ = 0, pressScroll_ = 0;
};

/// Lays out its active children top to bottom: padding, then each child at its own height (or
/// stretched to the width), `spacing` apart. Runs in LateUpdate, so it follows children added
/// or shown during the frame.
class VerticalLayoutGroup : public Component {
 public:
  float spacing = 0;
  float paddingLeft = 0, paddingRight = 0, paddingTop = 0, paddingBottom = 0;
  /// Children take the group's width (less padding); otherwise they keep theirs, centred.
  bool childControlWidth = true;
  /// The group's height follows its content (lists inside a ScrollRect).
  bool fitContentHeight = false;
  void LateUpdate() override;
  /// Lays out now (after building a list, before reading positions).
  void Layout();
};

class EventSystem {
 public:
  /// The pointer is over a raycast target of an active canvas now.
  static bool IsPointerOverUI();
  /// The press that is held (or went up this frame) started on the UI.
  static bool PressBelongsToUI();
  /// The object of the control being pressed, or null.
  static GameObject* pressedObject();
  /// The focused input field, or null.
  static InputField* focused();
  /// The topmost raycast target under a screen point (null: the world is there).
  static GameObject* Raycast(Vec2 screen);
  /// Forgets presses and focus (a fresh test, a scene load).
  static void Reset();
  /// Resolves this frame's pointer; called by the queries and the per-frame poll.
  static void Resolve();
  /// The per-frame poll: resolves, then lets the controls react.
  static void React();
  /// Hooks the poll, SDL's text events and the harness's tap; safe to call again.
  static void InstallHooks();
  /// The harness: taps a control on obj (press and release); false when there is none.
  static bool Tap(GameObject& obj);
  /// Adds the state of the controls on obj to its dump.
  static void Describe(const GameObject& obj, nlohmann::json& j);

 private:
  friend class InputField;
  static void SetFocus(InputField* field);
};

}  // namespace qe
