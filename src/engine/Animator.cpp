/*
 * Builds keyframe clips and plays them on an object and its children, started by an entrance, a
 * parameter change or a direct call. A clip is copied and linked before use, then runs on one
 * layer, where a newly started clip replaces the one before it. Each frame LateUpdate moves the
 * layers on, Apply writes the tracks' values and FireEvents calls the callbacks that have come
 * due. Callbacks may start clips, add bindings or disable the animator, so the loops compare the
 * layer's generation and running_ after each call. Rest values taken before the first change let
 * the object be put back on disable.
 */
#include "engine/Animator.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

#include "engine/Diagnostics.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Time.h"
#include "engine/UI.h"

namespace qe {
namespace {

using Property = AnimationClip::Property;

// The set lives as long as the program, so a key that has been reported stays silent even after
// its object is gone.
void WarnOnce(const std::string& key, const std::string& line) {
  static std::unordered_set<std::string> said;
  if (said.insert(key).second) Log::Warn(line);
}

// The callers pass Kind values cast to int, so these numbers have to follow the order of that
// enum.
const char* KindName(int kind) {
  switch (kind) {
    case 0: return "bool";
    case 1: return "trigger";
    case 2: return "float";
    default: return "entrance";
  }
}

// Reached from every Awake; the static flag lets the first call register the one describer, which
// looks up the animator on whatever object it is given.
void RegisterDescriber() {
  static bool done = false;
  if (done) return;
  done = true;
  // Scripts and tests read the panels' flags and what is playing from the dump.
  Diagnostics::AddObjectDescriber([](const GameObject& obj, nlohmann::json& j) {
    auto* a = obj.GetComponent<Animator>();
    if (!a) return;
    nlohmann::json playing = nlohmann::json::array();
    for (int l = 0; l < Animator::kLayers; ++l)
      if (a->IsPlaying(l)) playing.push_back(a->CurrentClip(l));
    nlohmann::json flags = nlohmann::json::object();
    a->VisitFlags([&](const std::string& name, bool value) { flags[name] = value; });
    j["animator"] = {{"flags", std::move(flags)}, {"playing", std::move(playing)}};
  });
}

}  // namespace

// Easing ---------------------------------------------------------------------------------------

float EaseValue(Ease ease, float t) {
  // Time is clamped but the result is not: the Back curves leave the 0 to 1 range on purpose of
  // their shape. OutBack at t = 0.5 has u = -0.5 and gives about 1.09, while InBack gives about
  // -0.09 there.
  t = std::clamp(t, 0.0f, 1.0f);
  constexpr float c1 = 1.70158f, c3 = c1 + 1;
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: return 1 - (1 - t) * (1 - t) * (1 - t);
    case Ease::InOutCubic: return t < 0.5f ? 4 * t * t * t : 1 - 4 * (1 - t) * (1 - t) * (1 - t);
    case Ease::InBack: return c3 * t * t * t - c1 * t * t;
    case Ease::OutBack: {
      float u = t - 1;
      return 1 + c3 * u * u * u + c1 * u * u;
    }
    // Four parabolas of equal curvature. The first climbs to 1 at t = 1/2.75; the others dip to
    // 0.75, 0.9375 and 0.984375 and return to 1, so the pieces join without a jump.
    case Ease::OutBounce: {
      constexpr float n = 7.5625f, d = 2.75f;
      if (t < 1 / d) return n * t * t;
      if (t < 2 / d) { t -= 1.5f / d; return n * t * t + 0.75f; }
      if (t < 2.5f / d) { t -= 2.25f / d; return n * t * t + 0.9375f; }
      t -= 2.625f / d;
      return n * t * t + 0.984375f;
    }
  }
  return t;
}

// Clip builder ---------------------------------------------------------------------------------

AnimationClip& AnimationClip::Add(Property p, Vec2 from, Vec2 to, float duration, Ease ease, bool fromCurrent,
                                  bool relative, bool pingPong) {
  // The track takes the target and cursor as they are now, so Target and At have to come before
  // the tracks they affect. Adding does not move the cursor: tracks added in a row start together
  // until Then or At.
  Track t;
  t.property = p;
  t.target = target_;
  t.start = cursor_;
  t.duration = std::max(0.0f, duration);
  t.ease = ease;
  t.fromCurrent = fromCurrent;
  t.relative = relative;
  t.pingPong = pingPong;
  t.from = from;
  t.to = to;
  tracks_.push_back(std::move(t));
  return *this;
}

AnimationClip& AnimationClip::Slide(Vec2 from, Vec2 to, float d, Ease e) {
  return Add(Property::Position, from, to, d, e, false, false, false);
}
AnimationClip& AnimationClip::SlideTo(Vec2 to, float d, Ease e) {
  return Add(Property::Position, {}, to, d, e, true, false, false);
}
// Both ends are offsets from the rest position. With rest (10, 20), offsets (0, -50) and (0, 0)
// slide from (10, -30) to (10, 20).
AnimationClip& AnimationClip::SlideBy(Vec2 fromOffset, Vec2 toOffset, float d, Ease e) {
  return Add(Property::Position, fromOffset, toOffset, d, e, false, true, false);
}
// Scale values are factors of the rest scale, not absolute scales: 1 means the object's own size.
AnimationClip& AnimationClip::Scale(float from, float to, float d, Ease e) {
  return Add(Property::Scale, {from, from}, {to, to}, d, e, false, false, false);
}
AnimationClip& AnimationClip::ScaleTo(float to, float d, Ease e) {
  return Add(Property::Scale, {}, {to, to}, d, e, true, false, false);
}
// The peak is reached halfway through d, and the second half runs back to the rest size.
AnimationClip& AnimationClip::Pulse(float peak, float d, Ease e) {
  return Add(Property::Scale, {1, 1}, {peak, peak}, d, e, false, false, true);
}
AnimationClip& AnimationClip::Rotate(float from, float to, float d, Ease e) {
  return Add(Property::Rotation, {from, 0}, {to, 0}, d, e, false, false, false);
}
AnimationClip& AnimationClip::Swing(float degrees, float d, Ease e) {
  return Add(Property::Rotation, {0, 0}, {degrees, 0}, d, e, false, false, true);
}
AnimationClip& AnimationClip::Fade(float from, float to, float d, Ease e) {
  return Add(Property::Fade, {from, 0}, {to, 0}, d, e, false, false, false);
}
AnimationClip& AnimationClip::FadeTo(float to, float d, Ease e) {
  return Add(Property::Fade, {}, {to, 0}, d, e, true, false, false);
}

// The time counts from the clip's start and ignores the cursor. Empty functions are dropped here
// because FireEvents calls fn without testing it.
AnimationClip& AnimationClip::Event(float time, std::function<void()> fn) {
  if (fn) events_.push_back({std::max(0.0f, time), std::move(fn)});
  return *this;
}

AnimationClip& AnimationClip::Target(std::string childPath) {
  target_ = std::move(childPath);
  return *this;
}
AnimationClip& AnimationClip::At(float time) {
  cursor_ = std::max(0.0f, time);
  return *this;
}
// Moves the cursor to the latest track end and leaves it alone if it is already later. After
// tracks ending at 0.3 and 0.5 the next one starts at 0.5; events do not count.
AnimationClip& AnimationClip::Then() {
  for (auto& t : tracks_) cursor_ = std::max(cursor_, t.start + t.duration);
  return *this;
}
AnimationClip& AnimationClip::Loop(bool loop) {
  loop_ = loop;
  return *this;
}
AnimationClip& AnimationClip::Layer(int layer) {
  layer_ = layer;
  return *this;
}

// Events count too, so a clip whose last event lies beyond its last track keeps playing until that
// event has fired.
float AnimationClip::length() const {
  float len = 0;
  for (auto& t : tracks_) len = std::max(len, t.start + t.duration);
  for (auto& e : events_) len = std::max(len, e.time);
  return len;
}

void AnimationClip::Link() {
  // Tracks of one property on one target hand over to each other at the next one's start, so
  // a later track never overrides an earlier one before its time.
  for (auto& t : tracks_) t.first = true;
  // Picks as next the nearest later track of the same property and target; equal starts are
  // ordered by insertion. For starts 0, 0.5, 0.5 the chain is first to second to third, and the
  // second hands over at the moment it begins.
  for (size_t i = 0; i < tracks_.size(); ++i) {
    auto& a = tracks_[i];
    a.next = -1;
    for (size_t j = 0; j < tracks_.size(); ++j) {
      if (j == i) continue;
      auto& b = tracks_[j];
      if (b.property != a.property || b.target != a.target) continue;
      bool after = b.start > a.start || (b.start == a.start && j > i);
      if (!after) continue;
      if (a.next < 0 || b.start < tracks_[a.next].start) a.next = static_cast<int>(j);
    }
  }
  for (auto& t : tracks_)
    if (t.next >= 0) tracks_[t.next].first = false;
  // FireEvents walks the list with one index, so it must be in time order; the stable sort keeps
  // events of equal time in the order they were added.
  std::stable_sort(events_.begin(), events_.end(), [](const ClipEvent& a, const ClipEvent& b) { return a.time < b.time; });
}

// Animator: parameters -------------------------------------------------------------------------

Animator::Animator() = default;
Animator::~Animator() = default;

void Animator::Report(std::string_view what, std::string_view name) const {
  std::string obj = gameObject() ? gameObject()->name() : std::string("?");
  // Once per object and name: a typo in a flag set every frame must not flood the log.
  WarnOnce(obj + "\x1f" + std::string(name),
           "animator on \"" + obj + "\": " + std::string(what) + " \"" + std::string(name) + "\"");
}

// An existing parameter is returned with its first kind even when another is asked for; the
// mismatch is only reported. The reference points into params_ and is good until the next
// parameter is added.
Animator::Param& Animator::Declare(std::string name, Kind kind) {
  for (auto& p : params_)
    if (p.name == name) {
      if (p.kind != kind) Report(std::string("parameter declared as ") + KindName(int(p.kind)) + ", used as " + KindName(int(kind)), name);
      return p;
    }
  Param p;
  p.name = std::move(name);
  p.kind = kind;
  params_.push_back(std::move(p));
  return params_.back();
}

void Animator::AddBool(std::string name, bool initial) {
  Param& p = Declare(std::move(name), Kind::Bool);
  // Value and applied start out equal, so an initial true does not count as a change and starts no
  // clip on enable.
  p.initial = p.value = p.applied = initial;
}
void Animator::AddTrigger(std::string name) { Declare(std::move(name), Kind::Trigger); }
void Animator::AddFloat(std::string name, float initial) {
  Param& p = Declare(std::move(name), Kind::Float);
  p.initialNumber = p.number = p.appliedNumber = initial;
}

bool Animator::HasParameter(std::string_view name) const {
  return std::any_of(params_.begin(), params_.end(), [&](const Param& p) { return p.name == name; });
}

// Name and kind must both match; a bool asked for as a trigger is reported as missing.
Animator::Param* Animator::Find(std::string_view name, Kind kind, const char* verb) {
  for (auto& p : params_)
    if (p.name == name && p.kind == kind) return &p;
  Report(std::string(verb) + ": no " + KindName(int(kind)), name);
  return nullptr;
}
const Animator::Param* Animator::Find(std::string_view name, Kind kind, const char* verb) const {
  return const_cast<Animator*>(this)->Find(name, kind, verb);
}

void Animator::StartBound(Kind kind, std::string_view name, bool value) {
  // Events of the clips started here may bind more clips: walk by index, copy the clip handle.
  const size_t n = bindings_.size();
  // The count is taken beforehand, so bindings added by an event wait for the next change.
  // Matching clips start in binding order, and of two on the same layer the later one takes it
  // over.
  for (size_t i = 0; i < n && i < bindings_.size(); ++i) {
    const Binding& b = bindings_[i];
    if (b.kind != kind || b.param != name || (kind == Kind::Bool && b.value != value)) continue;
    ClipPtr clip = b.clip;
    Start(clip);
  }
}

void Animator::SetBool(std::string_view name, bool value) {
  Param* p = Find(name, Kind::Bool, "SetBool");
  if (!p) return;
  // value is what callers asked for, applied is what the clips last reacted to. While inactive
  // only value changes, and CatchUp compares the two later.
  p->value = value;
  if (!running_ || p->applied == value) return;
  // Recorded before the clips start: an event at time 0 may set this flag again or add parameters,
  // which can move params_ and leave p dangling.
  p->applied = value;
  StartBound(Kind::Bool, name, value);
}

bool Animator::GetBool(std::string_view name) const {
  const Param* p = Find(name, Kind::Bool, "GetBool");
  return p && p->value;
}

void Animator::SetTrigger(std::string_view name) {
  Param* p = Find(name, Kind::Trigger, "SetTrigger");
  if (!p) return;
  p->value = true;
  if (!running_) return;
  bool bound = std::any_of(bindings_.begin(), bindings_.end(),
                           [&](const Binding& b) { return b.kind == Kind::Trigger && b.param == name; });
  if (!bound) return;  // stays set, as in any engine, until something consumes or resets it
  // Cleared before the clips start, so an event of theirs can set the trigger anew without it
  // being wiped afterwards.
  p->value = false;
  StartBound(Kind::Trigger, name, true);
}

void Animator::ResetTrigger(std::string_view name) {
  if (Param* p = Find(name, Kind::Trigger, "ResetTrigger")) p->value = false;
}

bool Animator::GetTrigger(std::string_view name) const {
  const Param* p = Find(name, Kind::Trigger, "GetTrigger");
  return p && p->value;
}

void Animator::SetFloat(std::string_view name, float value) {
  Param* p = Find(name, Kind::Float, "SetFloat");
  if (!p) return;
  p->number = value;
  if (!running_) return;
  // Clips start on the crossing, not while the condition holds. With Greater and threshold 5,
  // going from 4 to 6 starts the clip, 6 to 7 does not, and exactly 5 does not count as above.
  float old = p->appliedNumber;
  p->appliedNumber = value;
  const size_t n = bindings_.size();
  for (size_t i = 0; i < n && i < bindings_.size(); ++i) {
    const Binding& b = bindings_[i];
    if (b.kind != Kind::Float || b.param != name) continue;
    auto holds = [&](float v) { return b.compare == Compare::Greater ? v > b.threshold : v < b.threshold; };
    if (holds(value) && !holds(old)) {
      ClipPtr clip = b.clip;
      Start(clip);
    }
  }
}

float Animator::GetFloat(std::string_view name) const {
  const Param* p = Find(name, Kind::Float, "GetFloat");
  return p ? p->number : 0.0f;
}

void Animator::VisitFlags(const std::function<void(const std::string&, bool)>& visit) const {
  for (auto& p : params_)
    if (p.kind == Kind::Bool || p.kind == Kind::Trigger) visit(p.name, p.value);
}

void Animator::ResetParameters() {
  for (auto& p : params_) {
    // Resetting applied along with value keeps the next CatchUp from taking the reset for a
    // change.
    p.value = p.applied = p.initial;
    p.number = p.appliedNumber = p.initialNumber;
  }
}

// Animator: bindings and playback --------------------------------------------------------------

Animator& Animator::Bind(Binding b, const AnimationClip& clip) {
  // The binding owns a linked copy, so the caller may go on changing or reusing its clip without
  // affecting this one.
  auto linked = std::make_shared<AnimationClip>(clip);
  linked->Link();
  // Room for a run and a rest value per track, so a clip's first play in play allocates nothing.
  const size_t tracks = linked->tracks().size();
  Layer& layer = layers_[std::clamp(linked->layer(), 0, kLayers - 1)];
  if (layer.runs.capacity() < tracks) layer.runs.reserve(tracks);
  rests_.reserve(rests_.capacity() + tracks);
  b.clip = std::move(linked);
  bindings_.push_back(std::move(b));
  return *this;
}

Animator& Animator::OnEnter(const AnimationClip& clip) {
  Binding b;
  b.kind = Kind::Enter;
  return Bind(std::move(b), clip);
}

Animator& Animator::OnBool(std::string name, bool value, const AnimationClip& clip) {
  Binding b;
  b.kind = Kind::Bool;
  b.param = name;
  b.value = value;
  // AddBool would overwrite the value of a flag declared earlier, so an existing one merely has
  // its kind checked.
  if (!HasParameter(name)) AddBool(name);
  else Declare(name, Kind::Bool);
  return Bind(std::move(b), clip);
}

Animator& Animator::OnTrigger(std::string name, const AnimationClip& clip) {
  Binding b;
  b.kind = Kind::Trigger;
  b.param = name;
  Declare(std::move(name), Kind::Trigger);
  return Bind(std::move(b), clip);
}

Animator& Animator::OnFloat(std::string name, Compare compare, float threshold, const AnimationClip& clip) {
  Binding b;
  b.kind = Kind::Float;
  b.param = name;
  b.compare = compare;
  b.threshold = threshold;
  if (!HasParameter(name)) AddFloat(name);
  else Declare(name, Kind::Float);
  return Bind(std::move(b), clip);
}

void Animator::Play(const AnimationClip& clip) {
  // Unlike a flag set while inactive, a direct play is not kept for later; it is reported and
  // dropped.
  if (!running_) {
    Report("inactive, clip not played", clip.name());
    return;
  }
  auto linked = std::make_shared<AnimationClip>(clip);
  linked->Link();
  Start(linked);
}

void Animator::Start(const ClipPtr& clip) {
  if (!clip || !running_) return;
  // An event that restarts its own clip at time 0 would recurse for ever.
  if (depth_ >= 8) {
    Report("clips start each other without end; stopped at", clip->name());
    return;
  }
  int index = clip->layer();
  if (index < 0 || index >= kLayers) {
    Report("clip layer out of range (layer 0 used) for clip", clip->name());
    index = 0;
  }
  ++depth_;
  Layer& layer = layers_[index];
  // The new number tells any Advance or FireEvents still on the call stack for this layer that its
  // clip has been replaced and it must stop.
  uint32_t gen = ++layer.generation;
  layer.clip = clip;
  layer.time = 0;
  layer.nextEvent = 0;
  layer.playing = true;
  layer.runs.clear();
  layer.runs.resize(clip->tracks().size());
  layer.alphas.clear();
  // The opening pose and the events at time 0 take effect within this call, without waiting for
  // the next LateUpdate.
  Apply(layer, 0);
  FireEvents(index, gen, 0);
  // A one-shot clip of length 0 has done all its work by now. The generation test spares a clip
  // that one of its events may have started in its place.
  if (running_ && layer.generation == gen && !clip->looping() && clip->length() <= 0) layer.playing = false;
  --depth_;
}

// Leaves the objects in the pose they have reached; ResetToRest is what puts them back.
void Animator::StopAll() {
  for (auto& l : layers_) {
    l.playing = false;
    ++l.generation;
  }
}

void Animator::ResetToRest() {
  // Playback has to end and the runs be dropped before the rest lists are emptied, since runs and
  // layer alphas hold indices into those lists.
  StopAll();
  for (auto& l : layers_) {
    l.clip.reset();
    l.runs.clear();
    l.alphas.clear();
  }
  for (auto& r : rests_) {
    GameObject* obj = r.obj.get();
    if (!obj) continue;
    switch (r.property) {
      case Property::Position:
        if (auto* rect = obj->GetComponent<RectTransform>()) rect->anchoredPosition = r.value;
        else obj->SetLocalPosition(r.value);
        break;
      case Property::Scale: obj->SetLocalScale(r.value); break;
      case Property::Rotation: obj->SetLocalRotation(r.value.x); break;
      // Fades keep their rest values per graphic in restAlphas_, restored in the loop below.
      case Property::Fade: break;
    }
  }
  for (auto& a : restAlphas_) {
    if (!a.obj) continue;
    if (a.isGraphic) static_cast<Graphic*>(a.graphic)->color.a = a.alpha;
    else static_cast<Renderer*>(a.graphic)->color.a = a.alpha;
  }
  // With the lists empty, the next clip records the values it finds then, so changes made while at
  // rest become the new rest.
  rests_.clear();
  restAlphas_.clear();
}

bool Animator::IsPlaying(int layer) const { return layer >= 0 && layer < kLayers && layers_[layer].playing; }

// Still names the last clip after it has finished; IsPlaying tells whether it is running.
const std::string& Animator::CurrentClip(int layer) const {
  static const std::string none;
  if (layer < 0 || layer >= kLayers || !layers_[layer].clip) return none;
  return layers_[layer].clip->name();
}

float Animator::ClipTime(int layer) const { return layer >= 0 && layer < kLayers ? layers_[layer].time : 0.0f; }

// Animator: lifecycle --------------------------------------------------------------------------

void Animator::Awake() { RegisterDescriber(); }

void Animator::OnEnable() {
  running_ = true;
  // With keepStateOnDisable the entrance plays on the first enable and not again. Parameter clips
  // follow in CatchUp, so on a shared layer they replace the entrance.
  if (!keepStateOnDisable || !enteredOnce_) {
    enteredOnce_ = true;
    StartBound(Kind::Enter, {}, false);
  }
  CatchUp();
}

void Animator::CatchUp() {
  // Parameters set while the animator was not running take effect now, in declaration order.
  for (size_t i = 0; i < params_.size() && running_; ++i) {
    Param& p = params_[i];
    if (p.kind == Kind::Bool && p.value != p.applied) {
      bool v = p.value;
      // The name is copied because an event of a started clip may add parameters and move params_,
      // which would invalidate both p and a view of its name.
      std::string name = p.name;
      p.applied = v;
      StartBound(Kind::Bool, name, v);
    } else if (p.kind == Kind::Trigger && p.value) {
      std::string name = p.name;
      SetTrigger(name);
    } else if (p.kind == Kind::Float && p.number != p.appliedNumber) {
      std::string name = p.name;
      SetFloat(name, p.number);  // sees the crossing from the value clips last saw
    }
  }
}

void Animator::OnDisable() {
  running_ = false;
  // Keeping state leaves clips, times and poses untouched, so a playing layer carries on from the
  // same time after the next enable.
  if (keepStateOnDisable) return;
  ResetToRest();
  ResetParameters();
}

void Animator::LateUpdate() {
  if (!running_) return;
  float dt = (updateMode == UpdateMode::Unscaled ? Time::unscaledDeltaTime : Time::deltaTime) * speed;
  // Stopped time or a speed of 0 holds the pose; a negative speed does not play backwards.
  if (dt <= 0) return;
  for (int l = 0; l < kLayers && running_; ++l) Advance(l, dt);
}

void Animator::Advance(int index, float dt) {
  Layer& layer = layers_[index];
  if (!layer.playing || !layer.clip) return;
  ClipPtr hold = layer.clip;  // events may replace the layer's clip while we read this one
  const uint32_t gen = layer.generation;
  const float len = hold->length();
  float t = layer.time + dt;
  // A looping clip of length 0 takes the one-shot path below and ends, since it has no lap to wrap
  // around.
  if (hold->looping() && len > 0) {
    // Each lap is finished at its exact end so that late events are not skipped. With length 1,
    // time 0.9 and dt 0.25, it applies 1, fires the rest, then goes on at 0.15. The runs are kept,
    // so a track starting from the current value repeats the start it read on its first lap.
    for (int laps = 0; t >= len && laps < 64; ++laps) {
      layer.time = len;
      Apply(layer, len);
      FireEvents(index, gen, len);
      if (!running_ || layer.generation != gen) return;
      t -= len;
      layer.nextEvent = 0;
    }
    // After 64 laps in one frame the remaining whole laps are dropped, along with their events.
    if (t >= len) t = std::fmod(t, len);
    layer.time = t;
    Apply(layer, t);
    FireEvents(index, gen, t);
    return;
  }
  // Capped so that the last frame lands on the end values and events at the very end still fire.
  t = std::min(t, len);
  layer.time = t;
  Apply(layer, t);
  FireEvents(index, gen, t);
  if (running_ && layer.generation == gen && t >= len) layer.playing = false;
}

void Animator::FireEvents(int index, uint32_t gen, float upTo) {
  Layer& layer = layers_[index];
  // Keeps the clip, and with it the event list and the function being called, alive if the event
  // replaces the layer's clip.
  ClipPtr hold = layer.clip;
  if (!hold) return;
  const auto& events = hold->events();
  while (layer.nextEvent < events.size() && events[layer.nextEvent].time <= upTo) {
    // The index moves on before the call, so an event is already behind it if its function leads
    // back here.
    const auto& e = events[layer.nextEvent++];
    e.fn();
    if (!running_ || layer.generation != gen) return;
  }
}

// Animator: tracks -----------------------------------------------------------------------------

Animator::Rest& Animator::RestOf(GameObject* obj, RectTransform* rect, Property p) {
  // The first value seen is shared by all clips and layers, so a clip that interrupts another does
  // not mistake a half-animated pose for the rest.
  for (auto& r : rests_)
    if (r.property == p && r.obj.get() == obj) return r;
  Rest r{obj, p, {}};
  switch (p) {
    case Property::Position: r.value = rect ? rect->anchoredPosition : obj->localPosition(); break;
    case Property::Scale: r.value = obj->localScale(); break;
    case Property::Rotation: r.value = {obj->localRotation(), 0}; break;
    case Property::Fade: r.value = {1, 0}; break;
  }
  rests_.push_back(std::move(r));
  return rests_.back();
}

void Animator::Resolve(Layer& layer, size_t i, TrackRun& run) {
  const auto& track = layer.clip->tracks()[i];
  // Runs the first time the track governs its property, so a start from the current value is read
  // at that moment. Marked before the lookup, so a missing child is not searched for again every
  // frame.
  run.resolved = true;
  GameObject* self = gameObject();
  GameObject* obj = track.target.empty() ? self : self->Find(track.target);
  if (!obj) {
    Report("clip \"" + layer.clip->name() + "\" animates a missing child", track.target);
    return;
  }
  run.target = obj;
  run.valid = true;
  if (track.property == Property::Fade) {
    run.alphaBegin = static_cast<uint32_t>(layer.alphas.size());
    scratchGraphics_.clear();
    scratchRenderers_.clear();
    obj->GetComponentsInChildren<Graphic>(scratchGraphics_, true);
    obj->GetComponentsInChildren<Renderer>(scratchRenderers_, true);
    auto add = [&](Component* c, bool isGraphic, float alpha) {
      uint32_t found = UINT32_MAX;
      // An entry already held keeps its original alpha, so a fade that interrupts another still
      // scales from the true value. Entries whose object is gone are passed over, as a new
      // component may sit at the same address.
      for (uint32_t k = 0; k < restAlphas_.size(); ++k)
        if (restAlphas_[k].graphic == c && restAlphas_[k].obj) found = k;
      if (found == UINT32_MAX) {
        found = static_cast<uint32_t>(restAlphas_.size());
        restAlphas_.push_back({c->gameObject(), c, isGraphic, alpha, 1.0f});
      }
      layer.alphas.push_back(found);
    };
    for (auto* g : scratchGraphics_) add(g, true, g->color.a);
    for (auto* r : scratchRenderers_) add(r, false, r->color.a);
    run.alphaEnd = static_cast<uint32_t>(layer.alphas.size());
  } else {
    run.rect = track.property == Property::Position ? obj->GetComponent<RectTransform>() : nullptr;
    Rest& rest = RestOf(obj, run.rect, track.property);
    // Stored as an index because rests_ may grow and move.
    run.rest = static_cast<int>(&rest - rests_.data());
  }
  Vec2 current = Read(run, track, layer);
  Vec2 base = track.relative ? rests_[run.rest].value : Vec2{};
  run.from = track.fromCurrent ? current : base + track.from;
  run.to = base + track.to;
}

// Returns the value in the units Write takes: position as it is, scale and fade as factors of
// rest, rotation as degrees added to rest. A start read here therefore blends directly with the
// track's end.
Vec2 Animator::Read(const TrackRun& run, const AnimationClip::Track& track, const Layer& layer) const {
  GameObject* obj = run.target.get();
  if (!obj) return {};
  switch (track.property) {
    case Property::Position: return run.rect ? run.rect->anchoredPosition : obj->localPosition();
    case Property::Scale: {
      Vec2 rest = rests_[run.rest].value, s = obj->localScale();
      // One factor stands for both axes: rest 2 and current 1 give 0.5. The y axis steps in when
      // the rest x is near 0, and 1 when both are, which avoids dividing by zero.
      float f = std::fabs(rest.x) > 1e-6f ? s.x / rest.x : (std::fabs(rest.y) > 1e-6f ? s.y / rest.y : 1.0f);
      return {f, f};
    }
    case Property::Rotation: return {obj->localRotation() - rests_[run.rest].value.x, 0};
    case Property::Fade:
      // The first graphic's factor speaks for the whole group.
      if (run.alphaEnd > run.alphaBegin) return {restAlphas_[layer.alphas[run.alphaBegin]].factor, 0};
      return {1, 0};
  }
  return {};
}

void Animator::Write(TrackRun& run, const AnimationClip::Track& track, Layer& layer, Vec2 v) {
  GameObject* obj = run.target.get();
  if (!obj) return;
  switch (track.property) {
    case Property::Position:
      if (run.rect) run.rect->anchoredPosition = v;
      else obj->SetLocalPosition(v);
      break;
    case Property::Scale: {
      Vec2 rest = rests_[run.rest].value;
      obj->SetLocalScale({rest.x * v.x, rest.y * v.y});
      break;
    }
    case Property::Rotation: obj->SetLocalRotation(rests_[run.rest].value.x + v.x); break;
    case Property::Fade:
      for (uint32_t k = run.alphaBegin; k < run.alphaEnd; ++k) {
        RestAlpha& a = restAlphas_[layer.alphas[k]];
        if (!a.obj) continue;
        // The factor multiplies each graphic's own alpha, so one resting at 0.5 and faded to 0.5
        // shows 0.25. The clamp is needed because some easings overshoot.
        float alpha = std::clamp(a.alpha * v.x, 0.0f, 1.0f);
        if (a.isGraphic) static_cast<Graphic*>(a.graphic)->color.a = alpha;
        else static_cast<Renderer*>(a.graphic)->color.a = alpha;
        a.factor = v.x;
      }
      break;
  }
}

void Animator::Apply(Layer& layer, float t) {
  const auto& tracks = layer.clip->tracks();
  // A track that hands over leaves its end value first, so the next one (perhaps starting from
  // the current value) takes over from where the first was meant to end, not where a frame
  // boundary happened to leave it.
  for (size_t i = 0; i < tracks.size(); ++i) {
    const auto& track = tracks[i];
    TrackRun& run = layer.runs[i];
    if (run.done || track.next < 0 || t < tracks[track.next].start) continue;
    run.done = true;
    // A long frame can jump over a whole track. It is still resolved and its end written, so the
    // next track reads the right start. A ping-pong track ends where it began.
    if (!run.resolved) Resolve(layer, i, run);
    if (run.valid) Write(run, track, layer, track.pingPong ? run.from : run.to);
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    const auto& track = tracks[i];
    // The track that governs its property now: begun (or the first, holding its start value)
    // and not yet handed over to the next one.
    bool begun = t >= track.start || track.first;
    bool handedOver = track.next >= 0 && t >= tracks[track.next].start;
    if (!begun || handedOver) continue;
    TrackRun& run = layer.runs[i];
    if (!run.resolved) Resolve(layer, i, run);
    if (!run.valid) continue;
    // A track without duration jumps to its end at its start time. Before that, the first track of
    // a property holds its start value, as the clamp below also does for timed tracks.
    float local = track.duration > 0 ? (t - track.start) / track.duration : (t >= track.start ? 1.0f : 0.0f);
    local = std::clamp(local, 0.0f, 1.0f);
    // Ping-pong folds time at the middle: 0.25 and 0.75 both give 0.5, and 0.5 gives 1. Easing
    // comes after the fold, so the way back mirrors the way out.
    float u = track.pingPong ? (local <= 0.5f ? local * 2 : 2 - local * 2) : local;
    float k = EaseValue(track.ease, u);
    Write(run, track, layer, run.from + (run.to - run.from) * k);
  }
}

}  // namespace qe
