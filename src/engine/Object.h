#pragma once
// The object tree: objects with a name, tag, layer, active flag, ordered children, a transform
// and components. Components get the lifecycle
//   created -> Awake -> OnEnable -> Start (before their first frame) -> FixedUpdate / Update /
//   LateUpdate and contact callbacks -> OnDisable -> OnDestroy.
// Destroy() is deferred to the end of the frame: until then the object still counts as a child
// and can still receive children. An ObjectRef to a destroyed object reads as empty afterwards.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/Coroutine.h"
#include "engine/Math.h"

namespace qe {

class GameObject;
class Component;
class World;
class BuildScope;
struct Collision2D;
class Collider2D;

namespace detail {
/// A dense number for a component class, handed out the first time the class is added.
int NextComponentClass();
template <class T>
int ComponentClass() {
  static const int k = NextComponentClass();
  return k;
}
}  // namespace detail

/// Handle to an object that says when the object is gone.
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(GameObject* obj);  // NOLINT: implicit on purpose, like a pointer
  GameObject* get() const { return life_ ? *life_ : nullptr; }
  GameObject* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const ObjectRef& o) const { return get() == o.get(); }

 private:
  std::shared_ptr<GameObject*> life_;
};

/// Typed handle to a component; empty once its object is gone.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* c);  // NOLINT
  T* get() const { return obj_ ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  ObjectRef obj_;
  T* ptr_ = nullptr;
};

class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  GameObject* gameObject() const { return owner_; }
  bool enabled() const { return enabled_; }
  /// Enabling/disabling calls OnEnable/OnDisable when the object is active. Routines keep going.
  void SetEnabled(bool enabled);
  /// Destroyed and waiting for the end of the frame to be freed.
  bool destroyed() const { return destroyed_; }
  bool isActiveAndEnabled() const;  // inline below: the loops ask it of every component

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  // The base's per-frame, per-step and stay hooks mark themselves idle the first time they run,
  // so the loops that call them skip the component from then on (most of a board's components
  // have none of them).
  virtual void FixedUpdate() { idle_ |= kFixedUpdateHook; }
  virtual void Update() { idle_ |= kUpdateHook; }
  virtual void LateUpdate() { idle_ |= kLateUpdateHook; }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  /// Solid contacts, called inside the physics step for the components of both objects.
  virtual void OnCollisionEnter2D(const Collision2D&) {}
  virtual void OnCollisionStay2D(const Collision2D&) { idle_ |= kCollisionStayHook; }
  virtual void OnCollisionExit2D(const Collision2D&) {}
  /// Trigger contacts, with the other collider.
  virtual void OnTriggerEnter2D(Collider2D*) {}
  virtual void OnTriggerStay2D(Collider2D*) { idle_ |= kTriggerStayHook; }
  virtual void OnTriggerExit2D(Collider2D*) {}
  /// The application went to the background (true) or came back (false).
  virtual void OnApplicationPause(bool) {}
  /// The object's world transform changed through the tree (not through physics write-back).
  virtual void OnTransformChanged() {}
  /// Components that override OnTransformChanged set this in their constructor.
  bool wantsTransformEvents = false;
  /// What the UI pass does with a component, set in the constructors of the kinds it cares
  /// about, so that drawing the UI tree needs no dynamic_cast per component and frame.
  enum DrawRole : uint8_t { kDrawsUI = 1, kSelectable = 2, kClips = 4, kLaysOut = 8, kCanvas = 16, kParks = 32 };
  uint8_t drawRoles = 0;
  /// The object's physics layer changed (colliders refilter their contacts).
  virtual void OnLayerChanged() {}
  /// Its object was made aside (GameObject::IdsAside) and now takes its ids: counters of the
  /// component's own kind (a collider's serial) are drawn now too, in the order of making.
  virtual void OnIdsTaken() {}

  enum Hook : uint8_t {
    kFixedUpdateHook = 1,
    kUpdateHook = 2,
    kLateUpdateHook = 4,
    kCollisionStayHook = 8,
    kTriggerStayHook = 16,
  };
  /// True once the hook has been found to be the base's empty one.
  bool Idle(Hook hook) const { return (idle_ & hook) != 0; }

  /// Runs the routine now until its first wait. It ends when it returns, when StopCoroutine is
  /// called, or when this object is deactivated or destroyed.
  RoutineHandle StartCoroutine(Routine routine);
  void StopCoroutine(RoutineHandle handle);
  void StopAllCoroutines();
  size_t RunningCoroutines() const;
  /// Room for n routines at once: a component that starts them in play reserves it when made,
  /// so its first routine does not allocate mid-frame.
  void ReserveRoutines(size_t n) { routines_.reserve(n); }

 private:
  friend class GameObject;
  friend class World;
  friend class BuildScope;
  struct RunningRoutine {
    uint64_t id;
    Routine routine;
  };
  template <class T>
  friend T* ComponentCast(Component* c);
  GameObject* owner_ = nullptr;
  int class_ = -1;  // detail::ComponentClass of the class it was made as
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran without a matching OnDisable
  bool destroyed_ = false;
  uint8_t idle_ = 0;
  std::vector<RunningRoutine> routines_;
};

/// c as a T, or null: what dynamic_cast<T*> gives, without its cost on every call (the lookups
/// run per object and frame): the answer is kept per class the component was made as.
template <class T>
T* ComponentCast(Component* c);

class GameObject {
 public:
  /// Makes an object under parent (a root of the loaded scene when parent is null).
  static GameObject* Create(std::string name, GameObject* parent = nullptr);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  const std::string& name() const { return name_; }
  /// A number of its own for the object's whole life, never reused in the process: dumps name
  /// pooled objects by it as they come and go.
  uint64_t id() const { return id_; }
  /// While one lives, new objects take ids of a range of their own and the counter every other
  /// object draws from stands still: objects made ahead of need (a pool warmed before play) do
  /// not move the ids later objects get, which recordings and their checks include.
  class IdsAside {
   public:
    IdsAside();
    ~IdsAside();
    IdsAside(const IdsAside&) = delete;
    IdsAside& operator=(const IdsAside&) = delete;

   private:
    bool was_;
  };
  /// True while an IdsAside lives.
  static bool MakingAside();
  /// Gives this object and its descendants made aside the ids, in their order of making, and
  /// the places in the world's lists (update, drawing) they would have had if made now.
  /// Components never woken (made under an inactive holder) join the caller's BuildScope in
  /// their order of making, so they wake, enable and make their bodies as fresh copies would.
  void TakeIdsNow();
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void SetLayer(int layer);

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  // Tree ---------------------------------------------------------------------------------------
  GameObject* parent() const { return parent_; }
  /// Moves this object under newParent (null: a root), last among its children. With
  /// worldPositionStays the world pose is kept, otherwise the local one.
  void SetParent(GameObject* newParent, bool worldPositionStays = true);
  size_t childCount() const { return children_.size(); }
  /// Room for n children: objects that take pieces in play (a board's slots, a pool's parking
  /// place) reserve it when made, so parenting there does not allocate mid-frame.
  void ReserveChildren(size_t n) { children_.reserve(n); }
  GameObject* GetChild(size_t i) const { return children_[i].get(); }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  /// Child by name path ("Container/Background"); inactive children count.
  GameObject* Find(std::string_view path) const;

  // Transform ----------------------------------------------------------------------------------
  Vec2 localPosition() const { return localPosition_; }
  float localRotation() const { return localRotation_; }  // degrees, counter-clockwise
  Vec2 localScale() const { return localScale_; }
  void SetLocalPosition(Vec2 p);
  void SetLocalRotation(float degrees);
  void SetLocalScale(Vec2 s);
  Affine LocalToWorld() const;
  Vec2 position() const;
  float rotation() const;
  Vec2 lossyScale() const;
  void SetPosition(Vec2 world);
  void SetRotation(float worldDegrees);
  void Translate(Vec2 worldDelta) { SetPosition(position() + worldDelta); }
  /// Physics writes simulated poses back through this; it does not notify the bodies again.
  void SetWorldPoseFromPhysics(Vec2 world, float worldDegrees);

  // Components ---------------------------------------------------------------------------------
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    raw->class_ = detail::ComponentClass<T>();
    Attach(std::move(c));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = ComponentCast<T>(c.get()); t && !c->destroyed_) return t;
    return nullptr;
  }
  /// First T on this object or below, in tree order.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto& ch : children_)
      if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  /// Every T on this object and below, in tree order (active objects only unless asked).
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return;
    for (auto& c : components_)
      if (auto* t = ComponentCast<T>(c.get()); t && !c->destroyed_) out.push_back(t);
    for (auto& ch : children_) ch->GetComponentsInChildren<T>(out, includeInactive);
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    GetComponentsInChildren<T>(out, includeInactive);
    return out;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Life ---------------------------------------------------------------------------------------
  /// Marks this object and its subtree for destruction at the end of the frame.
  void Destroy();
  bool destroyPending() const { return destroyPending_; }
  /// Keeps this root object when another scene loads.
  void DontDestroyOnLoad();
  bool survivesSceneLoad() const { return dontDestroyOnLoad_; }

 private:
  friend class World;
  friend class ObjectRef;
  friend class Component;
  friend class BuildScope;
  GameObject(std::string name);
  void Attach(std::unique_ptr<Component> c);
  void PropagateActive(bool parentActive);
  void NotifyTransformChanged();
  void ActivateComponents();
  void DeactivateComponents();

  std::string name_;
  uint64_t id_ = 0;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool destroyPending_ = false;
  bool dontDestroyOnLoad_ = false;
  GameObject* parent_ = nullptr;
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Vec2 localPosition_;
  float localRotation_ = 0;
  Vec2 localScale_{1, 1};
  std::shared_ptr<GameObject*> life_;
};

inline bool Component::isActiveAndEnabled() const {
  return enabled_ && !destroyed_ && owner_ && owner_->activeInHierarchy_;
}

namespace detail {
// Per T, by component class: 0 not known yet, 1 is a T, -1 is not. Fixed in size, so the first
// lookup of a kind in play allocates nothing; classes past it fall back to dynamic_cast.
constexpr size_t kKnownClasses = 512;
template <class T>
std::array<int8_t, kKnownClasses>& IsA() {
  static std::array<int8_t, kKnownClasses> known{};
  return known;
}
}  // namespace detail

template <class T>
T* ComponentCast(Component* c) {
  if constexpr (!std::is_base_of_v<Component, T>) {
    return dynamic_cast<T*>(c);
  } else {
    const int k = c->class_;
    if (k == detail::ComponentClass<T>()) return static_cast<T*>(c);
    if (k < 0 || static_cast<size_t>(k) >= detail::kKnownClasses) return dynamic_cast<T*>(c);
    int8_t& verdict = detail::IsA<T>()[static_cast<size_t>(k)];
    if (verdict == 0) verdict = dynamic_cast<T*>(c) ? 1 : -1;
    return verdict > 0 ? static_cast<T*>(c) : nullptr;
  }
}

template <class T>
Ref<T>::Ref(T* c) : obj_(c ? c->gameObject() : nullptr), ptr_(c) {}

}  // namespace qe
