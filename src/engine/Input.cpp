/*
 * Turns fed pointer and key events into state that can be asked for at any time during a frame.
 * Held flags and the position last until an event changes them, while down and up flags are edges
 * that NewFrame clears, so it has to run before the next events are fed. Each feeding call tells
 * the observer first and then updates the one shared State.
 */
#include "engine/Input.h"

#include <array>

namespace qe {
namespace {
struct State {
  bool held = false, down = false, up = false;
  Vec2 pos;
  std::array<bool, static_cast<size_t>(Key::Count)> keyHeld{}, keyDown{}, keyUp{};
};
State& St() {
  static State s;
  return s;
}
std::function<void(const InputEvent&)>& Observer() {
  static std::function<void(const InputEvent&)> o;
  return o;
}
// The observer gets repeats as well, even those that cause no edge below.
void Tell(InputEvent::Kind kind, Vec2 pos, Key key = Key::Escape) {
  if (Observer()) Observer()(InputEvent{kind, pos, key});
}
size_t K(Key k) { return static_cast<size_t>(k); }
}  // namespace

bool Input::GetMouseButton(int b) { return b == 0 && St().held; }
bool Input::GetMouseButtonDown(int b) { return b == 0 && St().down; }
bool Input::GetMouseButtonUp(int b) { return b == 0 && St().up; }
Vec2 Input::mousePosition() { return St().pos; }
bool Input::GetKey(Key k) { return St().keyHeld[K(k)]; }
bool Input::GetKeyDown(Key k) { return St().keyDown[K(k)]; }
bool Input::GetKeyUp(Key k) { return St().keyUp[K(k)]; }

// Opposite keys cancel out: A with D gives -1 + 1 = 0, while A with Left is still -1.
float Input::GetAxis(std::string_view axis) {
  if (axis != "Horizontal") return 0;
  float v = 0;
  if (GetKey(Key::A) || GetKey(Key::Left)) v -= 1;
  if (GetKey(Key::D) || GetKey(Key::Right)) v += 1;
  return v;
}

constexpr std::pair<std::string_view, Key> kKeyNames[] = {
      {"Escape", Key::Escape}, {"Tab", Key::Tab}, {"Space", Key::Space}, {"W", Key::W},         {"S", Key::S},
      {"A", Key::A},           {"D", Key::D},     {"Left", Key::Left},   {"Right", Key::Right},
};

// The match is case-sensitive, and out is left untouched when the name is unknown.
bool Input::ParseKey(std::string_view name, Key* out) {
  for (auto& [n, k] : kKeyNames)
    if (n == name) {
      *out = k;
      return true;
    }
  return false;
}

const char* Input::KeyName(Key key) {
  // data() is NUL-terminated here only because the table holds whole string literals.
  for (auto& [n, k] : kKeyNames)
    if (k == key) return n.data();
  return "?";
}

void Input::NewFrame() {
  auto& s = St();
  s.down = s.up = false;
  s.keyDown.fill(false);
  s.keyUp.fill(false);
}

void Input::PointerDown(Vec2 p) {
  Tell(InputEvent::Down, p);
  auto& s = St();
  s.pos = p;
  // Only a change from released to held makes an edge, so a repeated press adds none. A press and
  // release within one frame leave both down and up set.
  if (!s.held) s.down = true;
  s.held = true;
}
void Input::PointerMove(Vec2 p) {
  Tell(InputEvent::Move, p);
  St().pos = p;
}
void Input::PointerUp(Vec2 p) {
  Tell(InputEvent::Up, p);
  auto& s = St();
  s.pos = p;
  if (s.held) s.up = true;
  s.held = false;
}
void Input::KeyDown(Key k) {
  Tell(InputEvent::KeyDown, {}, k);
  auto& s = St();
  if (!s.keyHeld[K(k)]) s.keyDown[K(k)] = true;
  s.keyHeld[K(k)] = true;
}
void Input::KeyUp(Key k) {
  Tell(InputEvent::KeyUp, {}, k);
  auto& s = St();
  if (s.keyHeld[K(k)]) s.keyUp[K(k)] = true;
  s.keyHeld[K(k)] = false;
}
// Drops held buttons and keys without an up edge; the observer stays in place.
void Input::Reset() { St() = State{}; }
void Input::SetObserver(std::function<void(const InputEvent&)> observer) { Observer() = std::move(observer); }

}  // namespace qe
