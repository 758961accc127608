/*
 * Routes the primary pointer and SDL's keyboard events to the UI controls, and gives those
 * controls and the vertical layout their behaviour. A press is resolved once per frame, by the
 * first query or by the per-frame poll, into a target held in one shared State; the poll then
 * delivers down, drag and up to that target. Focus is held in the same State, and a Display
 * handler passes SDL events to the focused field. InstallHooks connects both paths. Sliders,
 * scroll lists and layout groups write their RectTransforms in LateUpdate.
 */
#include "engine/Controls.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/Utf8.h"
#include "engine/World.h"

namespace qe {
namespace {

// A press that travels this far (reference pixels) inside a scroll list scrolls it instead.
constexpr float kScrollSlop = 12;
// Reference pixels per wheel step: an event with y = 2 lowers scroll by 96.
constexpr float kWheelStep = 48;

struct State {
  int64_t resolvedFrame = -1;
  // Kept apart from resolvedFrame because a query in Update may resolve the press early, while the
  // reactions still wait for the poll.
  int64_t reactedFrame = -1;
  bool pressOnUI = false;
  // Set by ClaimNextPress and used up by the next press, hit or not.
  bool claimNext = false;
  // Puts off clearing the press until the next frame's Resolve, so PressBelongsToUI still holds in
  // the frame of the release.
  bool releasedLastFrame = false;
  // Edges noted by Resolve and consumed by React; both can be set in one frame when a tap is that
  // short.
  bool downPending = false, upPending = false;
  bool scrolling = false;
  Vec2 pressPos;
  // The control that receives the current press. It changes to the enclosing list when the press
  // turns into a scroll.
  Ref<Selectable> target;
  Ref<InputField> focus;
  // With overPos, the key under which IsPointerOverUI keeps its last answer.
  int64_t overFrame = -1;
  Vec2 overPos{-1e9f, -1e9f};
  bool over = false;
  bool hooked = false;
  std::vector<Canvas*> canvases;  // scratch
};
State& S() {
  static State s;
  return s;
}

// A rect without area is never hit, whatever Contains says about its edges.
bool Intersect(const ScreenRect& r, Vec2 p) { return r.w > 0 && r.h > 0 && r.Contains(p); }

// Last hit in tree order below obj, honouring masks. Returns whether the point is clipped away.
void HitTree(GameObject* obj, Vec2 p, GameObject*& best) {
  // An inactive object takes its whole subtree out of the search, as does a resting parked panel.
  if (!obj->activeInHierarchy()) return;
  if (const ParkedPanel* park = ParkedPanel::On(*obj); park && park->resting()) return;
  bool masked = false;
  for (auto& c : obj->components()) {
    if (!c->isActiveAndEnabled()) continue;
    if (dynamic_cast<RectMask*>(c.get()) || dynamic_cast<ScrollRect*>(c.get())) masked = true;
  }
  ScreenRect rect = Draw::RectOf(*obj);
  bool inside = Intersect(rect, p);
  if (masked && !inside) return;  // nothing of a clipped list is there
  if (inside) {
    for (auto& c : obj->components()) {
      if (!c->isActiveAndEnabled()) continue;
      if (auto* g = dynamic_cast<Graphic*>(c.get()); g && g->raycastTarget) best = obj;
      if (dynamic_cast<Selectable*>(c.get())) best = obj;
    }
  }
  // Children come after their parent and in order, so a later hit overwrites an earlier one: with
  // overlapping children A and B, best goes from parent to A to B. They are searched even when the
  // point is outside an unmasked parent, since a child may reach beyond it.
  for (size_t i = 0; i < obj->childCount(); ++i) HitTree(obj->GetChild(i), p, best);
}

// Climbs from the hit object, so a press on a label inside a button finds the button. The
// interactable flag is not tested: a control that is switched off still takes the press and keeps
// it from a control further up.
Selectable* ControlOf(GameObject* obj) {
  for (GameObject* o = obj; o; o = o->parent())
    for (auto& c : o->components())
      if (auto* s = dynamic_cast<Selectable*>(c.get()); s && s->isActiveAndEnabled()) return s;
  return nullptr;
}

// Unlike ControlOf this passes over a list that is not interactable and tries the next one further
// out.
ScrollRect* ScrollOf(GameObject* obj) {
  for (GameObject* o = obj; o; o = o->parent())
    if (auto* s = o->GetComponent<ScrollRect>(); s && s->IsInteractable()) return s;
  return nullptr;
}

bool IsWithin(GameObject* obj, GameObject* ancestor) {
  for (GameObject* o = obj; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

}  // namespace

// EventSystem ----------------------------------------------------------------------------------

GameObject* EventSystem::Raycast(Vec2 p) {
  auto& s = S();
  Draw::CollectCanvases(s.canvases);
  // Walked from the back, so the canvas collected last is asked first and the first one with a hit
  // ends the search.
  for (auto it = s.canvases.rbegin(); it != s.canvases.rend(); ++it) {
    GameObject* best = nullptr;
    HitTree((*it)->gameObject(), p, best);
    if (best) return best;
  }
  return nullptr;
}

void EventSystem::Resolve() {
  auto& s = S();
  // The first call in a frame does the work; later ones must not read the same button edge again.
  if (s.resolvedFrame == Time::frameCount) return;
  s.resolvedFrame = Time::frameCount;
  // Clears the previous press before the new one is read, so a press in the frame right after a
  // release is not wiped.
  if (s.releasedLastFrame) {
    s.releasedLastFrame = false;
    s.pressOnUI = false;
    s.target = nullptr;
    s.scrolling = false;
  }
  if (Input::GetMouseButtonDown()) {
    Vec2 p = Input::mousePosition();
    GameObject* hit = Raycast(p);
    // The claim belongs to this press alone, whether or not a control was hit as well.
    const bool claimed = std::exchange(s.claimNext, false);
    // A claimed press that hits nothing belongs to the UI but has no target, so no control reacts
    // to it.
    s.pressOnUI = hit != nullptr || claimed;
    s.target = hit ? ControlOf(hit) : nullptr;
    s.pressPos = p;
    s.scrolling = false;
    s.downPending = true;
  }
  if (Input::GetMouseButtonUp()) {
    s.upPending = true;
    s.releasedLastFrame = true;
  }
}

void EventSystem::React() {
  auto& s = S();
  // Covers frames in which no game code asked about the press.
  Resolve();
  if (s.reactedFrame == Time::frameCount) return;
  s.reactedFrame = Time::frameCount;
  Vec2 p = Input::mousePosition();
  if (s.downPending) {
    s.downPending = false;
    // Pressing anywhere but the focused field ends its edit.
    if (InputField* f = s.focus.get(); f && s.target.get() != f) f->Blur();
    if (Selectable* t = s.target.get(); t && t->IsInteractable()) t->OnPointerDown(s.pressPos);
  }
  // Read again, because listeners run by Blur or OnPointerDown may have hidden the control, and
  // OnDisable clears the target.
  Selectable* t = s.target.get();
  // The frame of the release still gets a drag, so the last pointer position counts.
  if (t && t->IsInteractable() && (Input::GetMouseButton() || s.upPending)) {
    if (!s.scrolling && t->yieldsToScroll()) {
      // The slop grows with the UI scale: at scale 2 the pointer must travel more than 24 screen
      // pixels. Only vertical travel is measured.
      float slop = kScrollSlop * Draw::UIScale(*t->gameObject());
      if (std::fabs(p.y - s.pressPos.y) > slop) {
        if (ScrollRect* list = ScrollOf(t->gameObject())) {
          // Ends the press for the first control with inside false, so a button does not click
          // when its list is scrolled.
          t->OnPointerUp(p, false);
          s.target = list;
          s.scrolling = true;
          // The list starts from the original press point, so the travel already made counts:
          // after 15 pixels at scale 1 it moves by 15, not by 3.
          list->OnPointerDown(s.pressPos);
          t = list;
        }
      }
    }
    t->OnDrag(p);
  }
  if (s.upPending) {
    s.upPending = false;
    if (Selectable* u = s.target.get(); u && u->IsInteractable()) {
      // A new raycast decides whether the release is inside. Landing on a child of the control
      // counts; landing on something that covers it does not.
      GameObject* hit = Raycast(p);
      u->OnPointerUp(p, hit && IsWithin(hit, u->gameObject()));
    }
  }
}

bool EventSystem::IsPointerOverUI() {
  auto& s = S();
  Vec2 p = Input::mousePosition();
  // Reuses the answer while frame and position stay the same; a pointer that moves within the
  // frame is cast again.
  if (s.overFrame != Time::frameCount || !(s.overPos == p)) {
    s.overFrame = Time::frameCount;
    s.overPos = p;
    s.over = Raycast(p) != nullptr;
  }
  return s.over;
}

bool EventSystem::PressBelongsToUI() {
  Resolve();
  return S().pressOnUI;
}

// The claim waits until a press comes or Reset drops it.
void EventSystem::ClaimNextPress() { S().claimNext = true; }

GameObject* EventSystem::pressedObject() {
  auto& s = S();
  Selectable* t = s.target.get();
  // Null while scrolling, because the target is then the list and not a control being pressed.
  return t && !s.scrolling && Input::GetMouseButton() ? t->gameObject() : nullptr;
}

InputField* EventSystem::focused() { return S().focus.get(); }

void EventSystem::Reset() {
  auto& s = S();
  // Focus is dropped without Blur, so onEndEdit does not run.
  if (s.focus.get()) SDL_StopTextInput();
  // The callbacks stay registered through a reset. If this flag were lost, the next InstallHooks
  // would add them a second time.
  bool hooked = s.hooked;
  s = State{};
  s.hooked = hooked;
}

// Changes only the focus and SDL's text input. Redrawing the field and calling onEndEdit are left
// to the callers.
void EventSystem::SetFocus(InputField* field) {
  auto& s = S();
  if (s.focus.get() == field) return;
  s.focus = field;
  if (field) {
    // On a phone this is what brings up the on-screen keyboard.
    SDL_StartTextInput();
    // Tells SDL where the field is, so that an input method can place its suggestions near it.
    ScreenRect r = Draw::RectOf(*field->gameObject());
    SDL_Rect ime{int(r.x), int(r.y), int(r.w), int(r.h)};
    SDL_SetTextInputRect(&ime);
  } else {
    SDL_StopTextInput();
  }
}

void EventSystem::InstallHooks() {
  auto& s = S();
  if (s.hooked) return;
  s.hooked = true;
  World::Get().onFramePoll.push_back([] { React(); });
  Display::AddEventHandler([](const SDL_Event& e) {
    // The wheel goes to the list under the pointer, whichever field has the focus.
    if (e.type == SDL_MOUSEWHEEL) {
      if (GameObject* hit = Raycast(Input::mousePosition()))
        if (ScrollRect* list = ScrollOf(hit)) list->Wheel(static_cast<float>(e.wheel.y));
      return false;
    }
    InputField* f = S().focus.get();
    return f && f->isActiveAndEnabled() && f->HandleEvent(e);
  });
  // Text input stays off until a field asks for it, so the IME does not sit over the board.
  SDL_StopTextInput();
}

// Works on the object directly, without a raycast or the shared press state. A control that is not
// interactable still gives true, because one was found; one whose OnTap gives false lets the
// search go on to the next component.
bool EventSystem::Tap(GameObject& obj) {
  for (auto& c : obj.components()) {
    auto* sel = dynamic_cast<Selectable*>(c.get());
    if (!sel || !sel->isActiveAndEnabled()) continue;
    if (!sel->interactable) {
      Log::Info("tap: \"" + obj.name() + "\" is not interactable");
      return true;
    }
    if (sel->OnTap()) return true;
  }
  return false;
}

void EventSystem::Describe(const GameObject& obj, nlohmann::json& j) {
  for (auto& c : obj.components())
    if (auto* sel = dynamic_cast<Selectable*>(c.get())) {
      // With several controls on one object, the later one overwrites this key.
      j["interactable"] = sel->interactable;
      sel->Describe(j);
    }
}

// Selectable -----------------------------------------------------------------------------------

Selectable::Selectable() {
  drawRoles |= kSelectable;
  Draw::InstallHarnessHooks();
  Draw::RegisterUIComponent(this);
}

Selectable::~Selectable() {
  Draw::UnregisterUIComponent(this);
  auto& s = S();
  if (s.target.get() == this) s.target = nullptr;
}

// A control hidden during a press leaves it without OnPointerUp, so it cannot click on release.
// pressOnUI stays set, so the rest of the press still belongs to the UI.
void Selectable::OnDisable() {
  auto& s = S();
  if (s.target.get() == this) s.target = nullptr;
}

// Button ---------------------------------------------------------------------------------------

void Button::Click() {
  // Tested here so that pointer, harness and direct calls follow the same rule.
  if (IsInteractable()) onClick.Invoke();
}

void Button::OnPointerUp(Vec2, bool inside) {
  if (inside) Click();
}

bool Button::OnTap() {
  Click();
  return true;
}

void Button::Describe(nlohmann::json& j) const {
  j["listeners"] = onClick.listenerCount();
  j["sceneListeners"] = onClick.sceneListenerCount();
}

// Toggle ---------------------------------------------------------------------------------------

void Toggle::SetIsOn(bool on) {
  if (on == isOn_) return;
  isOn_ = on;
  ShowState();
  // Runs last, so a listener that reads isOn() or the graphics finds the new state.
  onValueChanged.Invoke(on);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
  isOn_ = on;
  ShowState();
}

void Toggle::ShowState() {
  if (GameObject* g = graphic.get()) g->SetActive(isOn_);
  if (GameObject* g = offGraphic.get()) g->SetActive(!isOn_);
}

// Brings both graphics in line with isOn_, however the scene left them.
void Toggle::Start() { ShowState(); }

void Toggle::OnPointerUp(Vec2, bool inside) {
  if (inside && IsInteractable()) SetIsOn(!isOn_);
}

bool Toggle::OnTap() {
  // Needs no IsInteractable test, since EventSystem::Tap has made it already.
  SetIsOn(!isOn_);
  return true;
}

void Toggle::Describe(nlohmann::json& j) const { j["isOn"] = isOn_; }

// Slider ---------------------------------------------------------------------------------------

void Slider::SetValueWithoutNotify(float v) {
  // The bounds are sorted because std::clamp needs low before high; a slider may run from 10 down
  // to 0.
  value_ = std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
  Place();
}

void Slider::SetValue(float v) {
  float before = value_;
  SetValueWithoutNotify(v);
  // Compared after clamping, so dragging past the end stays silent: at 1 in a range of 0..1,
  // SetValue(1.5) gives 1 again.
  if (value_ != before) onValueChanged.Invoke(value_);
}

void Slider::SetFromPointer(Vec2 p) {
  ScreenRect r = Draw::RectOf(*gameObject());
  if (r.w <= 0) return;
  float t = std::clamp((p.x - r.x) / r.w, 0.f, 1.f);
  // For a rect at x 100 with width 200 and a range of 0..10, a pointer at 150 gives t = 0.25 and
  // the value 2.5. With the range reversed it gives 7.5.
  SetValue(minValue + t * (maxValue - minValue));
}

void Slider::OnPointerDown(Vec2 p) { SetFromPointer(p); }
void Slider::OnDrag(Vec2 p) { SetFromPointer(p); }

void Slider::Place() {
  float span = maxValue - minValue;
  // An empty range would divide by zero, so it places the handle at the start.
  float t = span != 0 ? std::clamp((value_ - minValue) / span, 0.f, 1.f) : 0.f;
  if (GameObject* f = fillRect.get())
    if (auto* rt = f->GetComponent<RectTransform>()) {
      // The anchors hold the fraction, so the fill follows its parent when that is resized.
      rt->anchorMin = {0, 0};
      rt->anchorMax = {t, 1};
      rt->sizeDelta = {0, 0};
      rt->anchoredPosition = {0, 0};
    }
  if (GameObject* h = handleRect.get())
    if (auto* rt = h->GetComponent<RectTransform>()) {
      rt->anchorMin = {t, 0.5f};
      rt->anchorMax = {t, 0.5f};
      rt->anchoredPosition = {0, 0};
    }
}

// Repeated each frame because the range and the two refs are public and can change without a
// setter.
void Slider::LateUpdate() { Place(); }

void Slider::Describe(nlohmann::json& j) const { j["value"] = value_; }

// InputField -----------------------------------------------------------------------------------

InputField::InputField() = default;

// Destroying the focused field stops text input but does not run onEndEdit.
InputField::~InputField() {
  if (S().focus.get() == this) EventSystem::SetFocus(nullptr);
}

bool InputField::isFocused() const { return S().focus.get() == this; }

void InputField::Focus() {
  if (isFocused() || !IsInteractable()) return;
  // The other field must blur before the focus moves: Blur returns at once on a field that is no
  // longer focused, and its onEndEdit would be lost.
  if (InputField* other = S().focus.get()) other->Blur();
  EventSystem::SetFocus(this);
  Refresh();
}

void InputField::Blur() {
  if (!isFocused()) return;
  // Focus goes first and the listeners run last, so a listener may focus another field, and a
  // second Blur from inside one does nothing. Text still being composed is dropped.
  EventSystem::SetFocus(nullptr);
  composition_.clear();
  Refresh();
  onEndEdit.Invoke(text_);
}

void InputField::SetText(std::string_view t) {
  std::string before = text_;
  text_.clear();
  caret_ = anchor_ = 0;
  composition_.clear();
  // Goes through Insert so that the character filter and the limit apply here too. The offsets
  // were set to 0 with the text because std::string::insert throws when given a position past the
  // end.
  Insert(t);
  if (text_ == before) Refresh();  // Insert refreshes and notifies only on a change
}

void InputField::Select(size_t from, size_t to) {
  // Moves an offset inside a UTF-8 sequence back to its first byte; continuation bytes have the
  // top bits 10. In a text of one two-byte character, offset 1 becomes 0.
  auto snap = [this](size_t at) {
    at = std::min(at, text_.size());
    while (at > 0 && at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) --at;
    return at;
  };
  anchor_ = snap(from);
  caret_ = snap(to);
  Refresh();
}

// Shows the new text before any listener runs, and stays silent when the edit left the text as it
// was.
void InputField::Changed(const std::string& before) {
  Refresh();
  if (text_ != before) onValueChanged.Invoke(text_);
}

void InputField::EraseSelection() {
  // The caret may be on either side of the anchor; when they are equal nothing is erased.
  size_t a = std::min(caret_, anchor_), b = std::max(caret_, anchor_);
  text_.erase(a, b - a);
  caret_ = anchor_ = a;
}

void InputField::Insert(std::string_view s) {
  std::string before = text_;
  // Removed before counting, so the replaced text does not use up the limit. It goes even if no
  // character of s is accepted.
  EraseSelection();
  size_t units = utf8::Utf16Length(text_);
  std::string add;
  for (size_t i = 0; i < s.size();) {
    // One code point at a time, so that the limit counts what the player sees.
    size_t len = std::min(utf8::SequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
    std::string_view ch = s.substr(i, len);
    i += len;
    if (ch == "\n" || ch == "\r" || ch == "\t") continue;  // one line
    if (ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x20) continue;  // control characters
    if (contentType == ContentType::IntegerNumber) {
      bool digit = ch.size() == 1 && ch[0] >= '0' && ch[0] <= '9';
      // A minus passes only as the first character added at the very start, and only if the text
      // has none: typed at the start of "12" it gives "-12", after the 1 it is dropped.
      bool minus = ch == "-" && caret_ == 0 && add.empty() && text_.find('-') == std::string::npos;
      if (!digit && !minus) continue;
    }
    size_t need = utf8::Utf16Units(ch.size());
    // Stops instead of skipping, so the text is cut at this point and no later, shorter character
    // slips in. With a limit of 5 and 4 units used, an emoji needing 2 ends the insertion.
    if (characterLimit > 0 && units + need > static_cast<size_t>(characterLimit)) break;
    add += ch;
    units += need;
  }
  text_.insert(caret_, add);
  caret_ += add.size();
  anchor_ = caret_;
  Changed(before);
}

// Clamps to the end but does not look for code point boundaries as Select does, so callers must
// pass an offset that is on one.
void InputField::MoveCaret(size_t to, bool extend) {
  caret_ = std::min(to, text_.size());
  if (!extend) anchor_ = caret_;
  Refresh();
}

bool InputField::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_TEXTINPUT:
      composition_.clear();
      Insert(e.text.text);
      return true;
    case SDL_TEXTEDITING:
      // Each event replaces the composition whole. It is displayed but stays out of text_ until
      // SDL_TEXTINPUT commits it.
      composition_ = e.edit.text;
      Refresh();
      return true;
    case SDL_KEYDOWN: {
      SDL_Keycode k = e.key.keysym.sym;
      // These keys are left to the rest of the program even while a field has the focus.
      if (k == SDLK_ESCAPE || k == SDLK_AC_BACK || k == SDLK_TAB || (k >= SDLK_F1 && k <= SDLK_F12)) return false;
      const bool shift = e.key.keysym.mod & KMOD_SHIFT;
      // KMOD_GUI lets the Command key on a Mac work like Ctrl.
      const bool ctrl = e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI);
      const bool selected = caret_ != anchor_;
      // While the IME composes, its own keys edit the composition, not the text.
      if (!composition_.empty()) return true;
      if (k == SDLK_BACKSPACE || k == SDLK_DELETE) {
        std::string before = text_;
        // Without a selection, one is made over the neighbouring character, so both cases end in
        // EraseSelection.
        if (!selected) {
          if (k == SDLK_BACKSPACE) anchor_ = utf8::Previous(text_, caret_);
          else anchor_ = utf8::Next(text_, caret_);
        }
        EraseSelection();
        Changed(before);
      } else if (k == SDLK_LEFT) {
        // Without Shift an arrow first collapses the selection to its edge: with anchor 2 and
        // caret 5, Left goes to 2 and Right to 5.
        MoveCaret(selected && !shift ? std::min(caret_, anchor_) : utf8::Previous(text_, caret_), shift);
      } else if (k == SDLK_RIGHT) {
        MoveCaret(selected && !shift ? std::max(caret_, anchor_) : utf8::Next(text_, caret_), shift);
      } else if (k == SDLK_HOME || k == SDLK_UP) {
        MoveCaret(0, shift);
      } else if (k == SDLK_END || k == SDLK_DOWN) {
        MoveCaret(text_.size(), shift);
      } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
        Blur();
      } else if (ctrl && k == SDLK_a) {
        Select(0, text_.size());
      } else if (ctrl && (k == SDLK_c || k == SDLK_x) && selected && contentType != ContentType::Password) {
        size_t a = std::min(caret_, anchor_), b = std::max(caret_, anchor_);
        SDL_SetClipboardText(text_.substr(a, b - a).c_str());
        if (k == SDLK_x) {
          std::string before = text_;
          EraseSelection();
          Changed(before);
        }
      } else if (ctrl && k == SDLK_v) {
        if (char* clip = SDL_GetClipboardText()) {
          Insert(clip);
          // SDL hands over this buffer, and it must be released with SDL_free.
          SDL_free(clip);
        }
      }
      // Typing must not steer the game (W, S, A, D, Space).
      return true;
    }
    // Releases pass through, so a key held down when the field took the focus can still be seen
    // going up.
    case SDL_KEYUP: return false;
    default: return false;
  }
}

void InputField::Refresh() {
  bool empty = text_.empty() && composition_.empty();
  if (GameObject* p = placeholder.get()) p->SetActive(empty);
  if (!textComponent) return;
  textComponent->richText = false;
  textComponent->caretVisible = isFocused();
  size_t a = std::min(caret_, anchor_), b = std::max(caret_, anchor_);
  // With text "ab", the caret at 1 and the composition "xy", this shows "axyb" with the caret at
  // 3.
  std::string shown = text_.substr(0, caret_) + composition_ + text_.substr(caret_);
  size_t caretShown = caret_ + composition_.size();
  if (contentType == ContentType::Password) {
    // Offsets in the dots: each dot is one character, three bytes.
    auto dots = [](std::string_view s) { return utf8::CodePoints(s) * 3; };
    // For a password of two characters, one of them two bytes long, the caret at byte 3 becomes 6,
    // the end of the second dot.
    caretShown = dots(std::string_view(shown).substr(0, caretShown));
    a = dots(std::string_view(text_).substr(0, a));
    b = dots(std::string_view(text_).substr(0, b));
    std::string masked;
    for (size_t i = 0, n = utf8::CodePoints(shown); i < n; ++i) masked += "\u2022";
    shown = std::move(masked);
  }
  textComponent->SetText(shown);
  textComponent->caretByte = static_cast<int>(caretShown);
  // Hidden while composing, because a and b are offsets into text_ and the composition shifts what
  // is shown after the caret.
  bool showSelection = isFocused() && a != b && composition_.empty();
  textComponent->selectionStart = showSelection ? static_cast<int>(a) : 0;
  textComponent->selectionEnd = showSelection ? static_cast<int>(b) : 0;
}

void InputField::Start() { Refresh(); }

void InputField::OnDisable() {
  Selectable::OnDisable();
  // A hidden form (or one torn down with its scene) lets go of the keyboard without ending
  // an edit: its listeners may belong to objects that are going away too.
  if (isFocused()) {
    EventSystem::SetFocus(nullptr);
    composition_.clear();
    Refresh();
  }
}

void InputField::OnPointerUp(Vec2, bool inside) {
  // Focus comes on release, so a press that turns into a scroll does not open the keyboard.
  if (inside) Focus();
}

bool InputField::OnTap() {
  Focus();
  return true;
}

void InputField::Describe(nlohmann::json& j) const {
  // A dump shows a password as one star per character, never its text.
  j["text"] = contentType == ContentType::Password ? std::string(utf8::CodePoints(text_), '*') : text_;
  j["focused"] = isFocused();
}

// ScrollRect -----------------------------------------------------------------------------------

float ScrollRect::MaxScroll() const {
  GameObject* c = content.get();
  auto* rt = c ? c->GetComponent<RectTransform>() : nullptr;
  if (!rt) return 0;
  float scale = Draw::UIScale(*gameObject());
  // Heights on screen are divided by the scale to get reference pixels. Content of 1500 in a view
  // of 900 at scale 1.5 gives 1000 - 600 = 400.
  float view = Draw::RectOf(*gameObject()).h / (scale > 0 ? scale : 1);
  return std::max(0.f, rt->GetLayoutRect().h / (scale > 0 ? scale : 1) - view);
}

void ScrollRect::LateUpdate() {
  // Clamped each frame because the content may have shrunk since the last scroll.
  scroll = std::clamp(scroll, 0.f, MaxScroll());
  if (GameObject* c = content.get())
    if (auto* rt = c->GetComponent<RectTransform>()) {
      // Pins the content to the top edge at full width, so a growing list extends downwards. Its
      // height is left to whoever lays it out.
      rt->anchorMin = {0, 1};
      rt->anchorMax = {1, 1};
      rt->pivot = {0.5f, 1};
      rt->anchoredPosition = {0, scroll};
      rt->sizeDelta.x = 0;
    }
}

void ScrollRect::Wheel(float steps) {
  scroll = std::clamp(scroll - steps * kWheelStep, 0.f, MaxScroll());
}

void ScrollRect::OnPointerDown(Vec2 p) {
  // OnDrag measures from these two values and not from the previous frame, so rounding does not
  // add up. Pressed at y 400 with scroll 100 and dragged to 340 at scale 2, the list stands at
  // 130.
  pressY_ = p.y;
  pressScroll_ = scroll;
}

void ScrollRect::OnDrag(Vec2 p) {
  float scale = Draw::UIScale(*gameObject());
  scroll = std::clamp(pressScroll_ + (pressY_ - p.y) / (scale > 0 ? scale : 1), 0.f, MaxScroll());
}

void ScrollRect::Describe(nlohmann::json& j) const { j["scroll"] = scroll; }

// VerticalLayoutGroup --------------------------------------------------------------------------

void VerticalLayoutGroup::LateUpdate() { Layout(); }

void VerticalLayoutGroup::Layout() {
  GameObject* self = gameObject();
  float cursor = paddingTop;
  int placed = 0;
  for (size_t i = 0; i < self->childCount(); ++i) {
    GameObject* child = self->GetChild(i);
    // Hidden children, and those without a RectTransform, take neither height nor spacing.
    if (!child->activeSelf()) continue;
    auto* rt = child->GetComponent<RectTransform>();
    if (!rt) continue;
    if (placed++ > 0) cursor += spacing;
    float h = rt->sizeDelta.y;
    if (childControlWidth) {
      rt->anchorMin = {0, 1};
      rt->anchorMax = {1, 1};
      rt->sizeDelta.x = -(paddingLeft + paddingRight);
      // With padding 10 left and 30 right and a pivot of 0.5, the width shrinks by 40 and x
      // becomes -10, which leaves exactly those margins.
      rt->anchoredPosition.x = paddingLeft - rt->pivot.x * (paddingLeft + paddingRight);
    } else {
      rt->anchorMin = {0.5f, 1};
      rt->anchorMax = {0.5f, 1};
      // Centres the child between the paddings; the pivot term corrects for a pivot off the
      // middle, so a child 100 wide with pivot 0 moves 50 to the left.
      rt->anchoredPosition.x = (paddingLeft - paddingRight) * 0.5f + (rt->pivot.x - 0.5f) * rt->sizeDelta.x;
    }
    // y runs down from the group's top to the child's pivot: cursor 20, height 40 and pivot 0.5
    // give -40, which puts the child's top at -20.
    rt->anchoredPosition.y = -cursor - (1 - rt->pivot.y) * h;
    cursor += h;
  }
  // Only when the vertical anchors meet is sizeDelta.y the height itself. Paddings of 10 and two
  // children of 40 with spacing 5 make 105.
  if (fitContentHeight)
    if (auto* own = self->GetComponent<RectTransform>(); own && own->anchorMin.y == own->anchorMax.y)
      own->sizeDelta.y = cursor + paddingBottom;
}

}  // namespace qe
