#pragma once
// Animation flags: a small animator per object. Parameters (bools, triggers, floats) start
// clips; a clip is a list of tweens on the object or a child (slide, scale/pop, rotation, fade
// of every Graphic and Renderer below) plus events at set times.
//
//   auto* a = panel->AddComponent<qe::Animator>();
//   a->updateMode = qe::Animator::UpdateMode::Unscaled;   // panels move while the game is held
//   a->OnBool("pause", true, qe::Clip("show").Slide({0, -960}, {0, 0}, 0.3f, qe::Ease::OutCubic));
//   a->OnBool("pause", false, qe::Clip("hide").SlideTo({0, -960}, 0.25f).Event(0.25f, [] { ... }));
//   a->SetBool("pause", true);
//
// Rules, the way a real engine's animator behaves:
// - A bool starts its clip when its value changes; a float clip starts when the value crosses
//   into its condition. Setting the same value again starts nothing.
// - A trigger stays set until a clip bound to it starts (then it is consumed) or ResetTrigger.
// - Each clip plays on a layer (0 unless set); a new clip on a layer replaces the one playing
//   there. Properties hold their last values when a clip ends.
// - Events fire once per play (once per lap for looping clips) when the clip's time reaches
//   them; an event may set parameters, deactivate or destroy the object.
// - Positions are absolute (RectTransform::anchoredPosition on UI objects, local position
//   otherwise); scale is a factor of the rest scale, rotation an offset from the rest rotation
//   in degrees, fade a factor of each graphic's rest alpha. "Rest" is a property's value before
//   this animator first touched it.
// - Activity: an inactive animator runs nothing; parameters set meanwhile are kept and take
//   effect when it becomes active. Deactivation (unless keepStateOnDisable) stops every clip,
//   puts every touched property back to rest and the parameters back to their defaults, so
//   each activation starts from the rest state and plays the OnEnter clips again.
// - Setting or reading a parameter that was never declared (Add*/On*) logs once per name and
//   does nothing (reads give false / 0).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace qe {

class RectTransform;
class Graphic;
class Renderer;

enum class Ease : uint8_t {
  Linear,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InBack,
  OutBack,  // overshoots a little: pops
  OutBounce,
};
/// Eased progress for t in [0, 1] (clamped).
float EaseValue(Ease ease, float t);

/// A clip: tracks that tween one property of the animator's object (or a child by path) and
/// events at set times. Built with the chainable verbs below; tracks start at the cursor
/// (0 unless moved by At/Then). Durations and times are seconds.
class AnimationClip {
 public:
  enum class Property : uint8_t { Position, Scale, Rotation, Fade };
  struct Track {
    Property property = Property::Position;
    std::string target;  // child path below the animator's object; empty: the object itself
    float start = 0, duration = 0;
    Ease ease = Ease::Linear;
    bool fromCurrent = false;  // start from the value the property has when the track begins
    bool relative = false;     // position values are offsets from the rest position
    bool pingPong = false;     // goes from -> to -> from over the duration
    Vec2 from, to;
    int next = -1;  // next track on the same target and property (filled when bound)
    bool first = true;
  };
  struct ClipEvent {
    float time = 0;
    std::function<void()> fn;
  };

  explicit AnimationClip(std::string name = {}) : name_(std::move(name)) {}

  /// Moves from one position to another.
  AnimationClip& Slide(Vec2 from, Vec2 to, float duration, Ease ease = Ease::OutCubic);
  /// Moves from wherever the object is to a position.
  AnimationClip& SlideTo(Vec2 to, float duration, Ease ease = Ease::OutCubic);
  /// Moves between two offsets from the rest position.
  AnimationClip& SlideBy(Vec2 fromOffset, Vec2 toOffset, float duration, Ease ease = Ease::OutCubic);
  /// Uniform scale between two factors of the rest scale.
  AnimationClip& Scale(float from, float to, float duration, Ease ease = Ease::OutCubic);
  AnimationClip& ScaleTo(float to, float duration, Ease ease = Ease::OutCubic);
  /// Grows from nothing to the rest scale with a small overshoot.
  AnimationClip& Pop(float duration, Ease ease = Ease::OutBack) { return Scale(0, 1, duration, ease); }
  /// Swells to `peak` times the rest scale and back (score pulse).
  AnimationClip& Pulse(float peak, float duration, Ease ease = Ease::OutQuad);
  /// Rotation offset from the rest rotation, degrees counter-clockwise.
  AnimationClip& Rotate(float fromDegrees, float toDegrees, float duration, Ease ease = Ease::InOutQuad);
  /// Swings to `degrees` and back (a shake or nod).
  AnimationClip& Swing(float degrees, float duration, Ease ease = Ease::InOutQuad);
  /// Alpha of every Graphic and Renderer below the target, as a factor of its rest alpha.
  AnimationClip& Fade(float from, float to, float duration, Ease ease = Ease::Linear);
  AnimationClip& FadeTo(float to, float duration, Ease ease = Ease::Linear);
  /// Calls fn when the clip's time reaches `time`.
  AnimationClip& Event(float time, std::function<void()> fn);

  /// Following tracks animate the child at this path ("Container/Bubble"); "" is the object.
  AnimationClip& Target(std::string childPath);
  /// Following tracks start at this time.
  AnimationClip& At(float time);
  /// Following tracks start when everything added so far has ended.
  AnimationClip& Then();
  AnimationClip& Loop(bool loop = true);
  AnimationClip& Layer(int layer);

  const std::string& name() const { return name_; }
  bool looping() const { return loop_; }
  int layer() const { return layer_; }
  /// The end of the last track or event.
  float length() const;
  const std::vector<Track>& tracks() const { return tracks_; }
  const std::vector<ClipEvent>& events() const { return events_; }

 private:
  friend class Animator;
  AnimationClip& Add(Property p, Vec2 from, Vec2 to, float duration, Ease ease, bool fromCurrent, bool relative,
                     bool pingPong);
  void Link();  // chains tracks of the same property, sorts events

  std::string name_;
  std::vector<Track> tracks_;
  std::vector<ClipEvent> events_;
  std::string target_;
  float cursor_ = 0;
  bool loop_ = false;
  int layer_ = 0;
};

/// Starts a clip description: `Clip("show").Slide(...).Event(...)`.
inline AnimationClip Clip(std::string name = {}) { return AnimationClip(std::move(name)); }

class Animator : public Component {
 public:
  enum class UpdateMode : uint8_t {
    Scaled,    // game time: stands still while the time scale is 0
    Unscaled,  // real time: panels that hold the game still slide and pop
  };
  enum class Compare : uint8_t { Greater, Less };
  static constexpr int kLayers = 4;

  Animator();
  ~Animator() override;

  UpdateMode updateMode = UpdateMode::Scaled;
  /// Multiplies the time of every clip.
  float speed = 1;
  /// Deactivation pauses clips where they are and keeps parameters and pose.
  bool keepStateOnDisable = false;

  // Parameters -------------------------------------------------------------------------------
  void AddBool(std::string name, bool initial = false);
  void AddTrigger(std::string name);
  void AddFloat(std::string name, float initial = 0);
  bool HasParameter(std::string_view name) const;
  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  /// Whether the trigger is set and not yet consumed.
  bool GetTrigger(std::string_view name) const;
  void SetFloat(std::string_view name, float value);
  float GetFloat(std::string_view name) const;
  /// Every bool and trigger with its value (dumps of the headless harness).
  void VisitFlags(const std::function<void(const std::string& name, bool value)>& visit) const;

  // What starts clips (each also declares its parameter) --------------------------------------
  /// Plays each time the animator becomes active (the entrance).
  Animator& OnEnter(const AnimationClip& clip);
  Animator& OnBool(std::string name, bool value, const AnimationClip& clip);
  Animator& OnTrigger(std::string name, const AnimationClip& clip);
  /// Plays when the float moves into `value > threshold` (Greater) or `value < threshold` (Less).
  Animator& OnFloat(std::string name, Compare compare, float threshold, const AnimationClip& clip);

  // Playback -----------------------------------------------------------------------------------
  /// Plays a clip now on its layer (only while active; otherwise logs once and does nothing).
  void Play(const AnimationClip& clip);
  /// Stops every clip where it is.
  void StopAll();
  /// Stops every clip and puts every touched property back to its rest value.
  void ResetToRest();
  bool IsPlaying(int layer = 0) const;
  /// Name of the clip playing (or last played) on the layer; empty when none.
  const std::string& CurrentClip(int layer = 0) const;
  /// Seconds into the clip on the layer.
  float ClipTime(int layer = 0) const;

  void Awake() override;
  void OnEnable() override;
  void LateUpdate() override;
  void OnDisable() override;

 private:
  using ClipPtr = std::shared_ptr<const AnimationClip>;
  enum class Kind : uint8_t { Bool, Trigger, Float, Enter };
  struct Param {
    std::string name;
    Kind kind;
    bool value = false, initial = false, applied = false;  // applied: the value clips last saw
    float number = 0, initialNumber = 0, appliedNumber = 0;
  };
  struct Binding {
    Kind kind;
    std::string param;
    bool value = false;
    Compare compare = Compare::Greater;
    float threshold = 0;
    ClipPtr clip;
  };
  struct TrackRun {
    ObjectRef target;
    RectTransform* rect = nullptr;
    Vec2 from, to;
    bool resolved = false, valid = false, done = false;  // done: handed over at its end value
    uint32_t alphaBegin = 0, alphaEnd = 0;  // range in Layer::alphas
    int rest = -1;                          // index in rests_
  };
  struct Layer {
    ClipPtr clip;
    float time = 0;
    size_t nextEvent = 0;
    uint32_t generation = 0;
    bool playing = false;
    std::vector<TrackRun> runs;
    std::vector<uint32_t> alphas;  // indexes into restAlphas_
  };
  struct Rest {
    ObjectRef obj;
    AnimationClip::Property property;
    Vec2 value;
  };
  struct RestAlpha {
    ObjectRef obj;
    Component* graphic;
    bool isGraphic;  // Graphic (UI) or Renderer (world)
    float alpha;
    float factor;  // last fade factor applied
  };

  Param* Find(std::string_view name, Kind kind, const char* verb);
  const Param* Find(std::string_view name, Kind kind, const char* verb) const;
  Param& Declare(std::string name, Kind kind);
  Animator& Bind(Binding b, const AnimationClip& clip);
  void Start(const ClipPtr& clip);
  void Advance(int layerIndex, float dt);
  void Apply(Layer& layer, float t);
  void Resolve(Layer& layer, size_t trackIndex, TrackRun& run);
  Vec2 Read(const TrackRun& run, const AnimationClip::Track& track, const Layer& layer) const;
  void Write(TrackRun& run, const AnimationClip::Track& track, Layer& layer, Vec2 value);
  Rest& RestOf(GameObject* obj, RectTransform* rect, AnimationClip::Property p);
  void FireEvents(int layerIndex, uint32_t generation, float upTo);
  void CatchUp();
  void StartBound(Kind kind, std::string_view name, bool value);
  void ResetParameters();
  void Report(std::string_view what, std::string_view name) const;

  std::vector<Param> params_;
  std::vector<Binding> bindings_;
  Layer layers_[kLayers];
  std::vector<Rest> rests_;
  std::vector<RestAlpha> restAlphas_;
  std::vector<Graphic*> scratchGraphics_;
  std::vector<Renderer*> scratchRenderers_;
  bool running_ = false;
  bool enteredOnce_ = false;
  int depth_ = 0;  // clips started from events of clips (guards against endless recursion)
};

}  // namespace qe
