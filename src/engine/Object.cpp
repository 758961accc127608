/*
 * Builds and changes the object tree and runs component callbacks as it changes. A new object is
 * owned by its parent's child list or the world's roots and registered with the world; an attached
 * component wakes at once, at the end of a build scope, or when its object becomes active.
 * Activity runs down the tree from SetActive and SetParent, with enabledCalled_ keeping OnEnable
 * and OnDisable paired. Objects made under IdsAside draw ids from a second counter until
 * TakeIdsNow renumbers them. Poses are stored locally, and world values are worked out through the
 * parents on request.
 */
#include "engine/Object.h"

#include <algorithm>
#include <cassert>

#include "engine/Log.h"
#include "engine/World.h"

namespace qe {

int detail::NextComponentClass() {
  static int next = 0;
  return next++;
}

ObjectRef::ObjectRef(GameObject* obj) : life_(obj ? obj->life_ : nullptr) {}

// Component ------------------------------------------------------------------------------------

Component::~Component() = default;

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // On an inactive object or an unwoken component only the flag changes; ActivateComponents reads
  // it later.
  if (!owner_ || !owner_->activeInHierarchy_ || !awoken_ || destroyed_) return;
  if (enabled && !enabledCalled_) {
    // Set before the callback, so an OnEnable that disables its own component still gets the
    // matching OnDisable.
    enabledCalled_ = true;
    OnEnable();
    if (!started_) World::Get().pendingStart_.push_back(this);
  } else if (!enabled && enabledCalled_) {
    enabledCalled_ = false;
    OnDisable();
  }
}


RoutineHandle Component::StartCoroutine(Routine routine) {
  if (!routine.handle_) return {};
  if (!owner_ || !owner_->activeInHierarchy_ || destroyed_) {
    Log::Warn("routine not started: object \"" + (owner_ ? owner_->name() : std::string("?")) + "\" is inactive");
    return {};
  }
  // Finished routines stay in the list until a later sweep such as this one, which is why
  // RunningCoroutines tests Done().
  std::erase_if(routines_, [](const RunningRoutine& r) { return r.routine.Done(); });
  static uint64_t nextId = 0;
  uint64_t id = ++nextId;
  auto handle = routine.handle_;
  routines_.push_back({id, std::move(routine)});
  ResumeGuard guard;
  // Resumed last, when the routine is already listed and can be stopped by id. The local handle is
  // used because the body may start other routines and make routines_ reallocate.
  handle.resume();
  return {id};
}

void Component::StopCoroutine(RoutineHandle h) {
  auto it = std::find_if(routines_.begin(), routines_.end(), [&](const RunningRoutine& r) { return r.id == h.id; });
  if (it == routines_.end()) return;
  // Moved out first, so the routine ends at the closing brace, after the erase, and code run by
  // its ending finds the list in order.
  Routine dying = std::move(it->routine);
  routines_.erase(it);
}

void Component::StopAllCoroutines() {
  // Ending a routine may reach back into this component: the list is empty while they end.
  std::vector<RunningRoutine> dying;
  dying.swap(routines_);
  dying.clear();
  // The storage comes back for the next start (a pooled object starts its routines again).
  if (routines_.empty()) routines_.swap(dying);
}

size_t Component::RunningCoroutines() const {
  size_t n = 0;
  for (auto& r : routines_) n += !r.routine.Done();
  return n;
}

// GameObject -----------------------------------------------------------------------------------

namespace {
uint64_t g_nextId = 0;
constexpr uint64_t kAsideIds = uint64_t(1) << 62;  // far above any count of objects made
uint64_t g_nextAsideId = kAsideIds;
bool g_idsAside = false;
// Scratch of TakeIdsNow, reserved while objects are made aside.
std::vector<GameObject*> g_madeAside;
std::vector<std::pair<uint64_t, GameObject*>> g_tree;  // the taken tree's objects by id, sorted
std::vector<GameObject*> g_movedObjects;
std::vector<Component*> g_movedComponents;
std::vector<uint64_t> g_movedIds;

void CollectAside(GameObject* o, std::vector<GameObject*>& out) {
  // The first id drawn aside is kAsideIds + 1, so a strict comparison catches them all.
  if (o->id() > kAsideIds) out.push_back(o);
  for (size_t i = 0; i < o->childCount(); ++i) CollectAside(o->GetChild(i), out);
}

using TreeById = std::vector<std::pair<uint64_t, GameObject*>>;

void CollectTree(GameObject* o, TreeById& out) {
  out.emplace_back(o->id(), o);
  for (size_t i = 0; i < o->childCount(); ++i) CollectTree(o->GetChild(i), out);
}

// The tree's object that had `id` (the tree sorted by id), or null.
GameObject* InTree(const TreeById& tree, uint64_t id) {
  // The range test turns away ids outside the tree without a search. With ids 5 and 9 in the tree,
  // 7 passes it, but the search lands on 9 and the result is null.
  if (tree.empty() || id < tree.front().first || id > tree.back().first) return nullptr;
  auto at = std::lower_bound(tree.begin(), tree.end(), id, [](const auto& e, uint64_t v) { return e.first < v; });
  return at != tree.end() && at->first == id ? at->second : nullptr;
}

// Moves the entries of `list` whose id (kept beside it in `ids`) is one of `tree`'s (sorted) to
// the end, keeping the order of both parts. Reads only the ids: a world holds thousands of
// objects and components, and following each pointer to its object made a take cost as much as
// a frame's update. Returns how many moved.
template <class T>
size_t TreeToEnd(std::vector<T>& list, std::vector<uint64_t>& ids, const TreeById& tree, std::vector<T>& moved,
                 std::vector<uint64_t>& movedIds) {
  // `list` and `ids` must be equally long and in step. Ids 1 2 3 4 with 2 and 3 in the tree become
  // 1 4 2 3, and 2 is returned.
  moved.clear();
  movedIds.clear();
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (InTree(tree, ids[i])) {
      moved.push_back(list[i]);
      movedIds.push_back(ids[i]);
      continue;
    }
    list[kept] = list[i];
    ids[kept++] = ids[i];
  }
  std::copy(moved.begin(), moved.end(), list.begin() + static_cast<std::ptrdiff_t>(kept));
  std::copy(movedIds.begin(), movedIds.end(), ids.begin() + static_cast<std::ptrdiff_t>(kept));
  return moved.size();
}

// Moves the elements `in` picks to the end, keeping the order of both parts, without a buffer.
template <class T, class Pred>
void StableToEnd(std::vector<T>& v, Pred in) {
  size_t end = v.size();
  // Walks from the back; each pick is rotated to just before the ones already placed. A x B y,
  // picking x and y, leaves y in place, then turns A x B into A B x, giving A B x y.
  for (size_t k = end; k-- > 0;)
    if (in(v[k])) {
      std::rotate(v.begin() + k, v.begin() + k + 1, v.begin() + end);
      --end;
    }
}
}  // namespace

// life_ is a shared cell holding this object's address. ObjectRefs keep the cell rather than the
// address, so they can outlive the object.
GameObject::GameObject(std::string name) : name_(std::move(name)), life_(std::make_shared<GameObject*>(this)) {
  id_ = g_idsAside ? ++g_nextAsideId : ++g_nextId;
}

// Remembers the earlier state so that scopes can nest. Reserving here lets a later TakeIdsNow on a
// tree within these sizes run without growing its scratch lists.
GameObject::IdsAside::IdsAside() : was_(g_idsAside) {
  g_idsAside = true;
  if (g_madeAside.capacity() < 64) g_madeAside.reserve(64);
  if (g_tree.capacity() < 64) g_tree.reserve(64);
  if (g_movedObjects.capacity() < 64) g_movedObjects.reserve(64);
  if (g_movedComponents.capacity() < 256) g_movedComponents.reserve(256);
  if (g_movedIds.capacity() < 256) g_movedIds.reserve(256);
}

GameObject::IdsAside::~IdsAside() { g_idsAside = was_; }

bool GameObject::MakingAside() { return g_idsAside; }

void GameObject::TakeIdsNow() {
  g_madeAside.clear();
  CollectAside(this, g_madeAside);
  // Nothing in this tree was made aside, or its ids were already taken: a repeated call changes
  // nothing.
  if (g_madeAside.empty()) return;
  World& w = World::Get();
  // The whole tree goes to the end of the world's lists, as if made now (children made in play
  // under an object made aside too).
  g_tree.clear();
  CollectTree(this, g_tree);
  std::sort(g_tree.begin(), g_tree.end());
  const size_t objects = TreeToEnd(w.objects_, w.objectIds_, g_tree, g_movedObjects, g_movedIds);
  const size_t components = TreeToEnd(w.components_, w.componentOwnerIds_, g_tree, g_movedComponents, g_movedIds);
  // Ids made aside rise in order of making, so sorting by them restores that order. If g_nextId
  // stands at 40, the first two get 41 and 42.
  std::sort(g_madeAside.begin(), g_madeAside.end(), [](GameObject* a, GameObject* b) { return a->id_ < b->id_; });
  for (GameObject* o : g_madeAside) o->id_ = ++g_nextId;
  g_madeAside.clear();
  // The ids kept beside the moved entries follow their objects' new ones.
  auto renew = [](std::vector<uint64_t>& ids, size_t count) {
    // g_tree still holds the old ids as keys, while the objects it points to carry the new ones.
    // Objects not made aside find their unchanged id.
    for (size_t i = ids.size() - count; i < ids.size(); ++i) ids[i] = InTree(g_tree, ids[i])->id_;
  };
  renew(w.objectIds_, objects);
  renew(w.componentOwnerIds_, components);
  const size_t n = w.components_.size();
  // TreeToEnd left the tree's components in the last places, in their earlier order, so this walks
  // just those.
  for (size_t i = n - components; i < n; ++i) {
    Component* c = w.components_[i];
    c->OnIdsTaken();
    if (!c->awoken_) {
      assert(w.buildDepth_ > 0 && "take unwoken objects made aside inside a BuildScope");
      w.pendingAwake_.push_back(c);
    }
  }
  // Only a root has a place in roots_; a child keeps its place among its siblings.
  if (!parent_) StableToEnd(w.roots_, [this](const std::unique_ptr<GameObject>& r) { return r.get() == this; });
}

// Emptying the life cell first means ObjectRefs to this object already read as empty while its
// children and components are destroyed.
GameObject::~GameObject() {
  *life_ = nullptr;
  // Children go first so that their components still see this object while they unwind.
  children_.clear();
  components_.clear();
}

GameObject* GameObject::Create(std::string name, GameObject* parent) {
  auto obj = std::unique_ptr<GameObject>(new GameObject(std::move(name)));
  GameObject* raw = obj.get();
  World& w = World::Get();
  if (parent) {
    raw->parent_ = parent;
    // Taken directly rather than through PropagateActive: the object has no components yet that
    // would need callbacks.
    raw->activeInHierarchy_ = parent->activeInHierarchy_;
    parent->children_.push_back(std::move(obj));
  } else {
    raw->activeInHierarchy_ = true;
    w.roots_.push_back(std::move(obj));
  }
  w.Register(raw);
  return raw;
}

void GameObject::Attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->owner_ = this;
  components_.push_back(std::move(c));
  World& w = World::Get();
  w.Register(raw);
  // In a build scope waking is put off even on an active object. Outside one, a component on an
  // inactive object stays unwoken until ActivateComponents reaches it.
  if (w.buildDepth_ > 0) {
    w.pendingAwake_.push_back(raw);
  } else if (activeInHierarchy_) {
    w.Awaken(raw);
  }
}

void GameObject::SetLayer(int layer) {
  if (layer_ == layer) return;
  layer_ = layer;
  // The count is fixed up front: components added by a callback are not told, as they already see
  // the new layer.
  const size_t n = components_.size();
  for (size_t i = 0; i < n; ++i)
    if (!components_[i]->destroyed_) components_[i]->OnLayerChanged();
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  PropagateActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void GameObject::PropagateActive(bool parentActive) {
  bool now = parentActive && activeSelf_;
  // Stops where the effective state stays the same. A child switched off by its own flag is
  // unaffected when its parent is switched on, and so is everything below it.
  if (now == activeInHierarchy_) return;
  // Set before the callbacks, and read again for the children below, so a callback that switches
  // this object back passes its newer state down.
  activeInHierarchy_ = now;
  if (now) {
    ActivateComponents();
  } else {
    DeactivateComponents();
  }
  // Callbacks may add children; walk by index.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->PropagateActive(activeInHierarchy_);
}

void GameObject::ActivateComponents() {
  World& w = World::Get();
  // The flag is tested on each pass because a callback may deactivate the object; the remaining
  // components must then not be enabled. Indexing also copes with components added meanwhile.
  for (size_t i = 0; i < components_.size() && activeInHierarchy_; ++i) {
    Component* c = components_[i].get();
    if (c->destroyed_) continue;
    if (!c->awoken_) {
      // A builder still holds it; it wakes when the build scope ends.
      if (w.buildDepth_ > 0) continue;
      w.Awaken(c);
    } else if (c->enabled_ && !c->enabledCalled_) {
      c->enabledCalled_ = true;
      c->OnEnable();
      if (!c->started_) w.pendingStart_.push_back(c);
    }
  }
}

void GameObject::DeactivateComponents() {
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    // Routines end even on disabled components, and before OnDisable runs. Activating the object
    // again does not resume them.
    c->StopAllCoroutines();
    if (c->enabledCalled_) {
      c->enabledCalled_ = false;
      c->OnDisable();
    }
  }
}

void GameObject::SetParent(GameObject* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  // Starts at newParent itself, so making an object its own parent is refused too.
  for (GameObject* p = newParent; p; p = p->parent_)
    if (p == this) {
      Log::Error("SetParent: \"" + name_ + "\" cannot become a child of its own descendant");
      return;
    }
  // Must be read before the move, while the old parent still counts.
  Affine world = LocalToWorld();
  World& w = World::Get();
  // Between the two lists `self` is the object's owner, so it has to be handed to one of them
  // before returning.
  std::unique_ptr<GameObject> self = w.Detach(this);
  parent_ = newParent;
  if (newParent) {
    newParent->children_.push_back(std::move(self));
  } else {
    w.roots_.push_back(std::move(self));
  }
  if (worldPositionStays) {
    // World = parent * local, so local = inverse(parent) * world. Under a parent at (10, 0) with
    // scale 2, an object at (14, 0) with scale 1 gets local position (2, 0) and scale 0.5.
    Affine local = newParent ? newParent->LocalToWorld().Inverse() * world : world;
    localPosition_ = local.t;
    localRotation_ = local.RotationDegrees();
    localScale_ = local.Scale();
  }
  // Comes after the pose is written, so OnEnable and Awake callbacks see the final position.
  PropagateActive(newParent ? newParent->activeInHierarchy_ : true);
  NotifyTransformChanged();
}

int GameObject::GetSiblingIndex() const {
  World& w = World::Get();
  const auto& list = parent_ ? parent_->children_ : w.roots_;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return static_cast<int>(i);
  return -1;
}

void GameObject::SetSiblingIndex(int index) {
  World& w = World::Get();
  auto& list = parent_ ? parent_->children_ : w.roots_;
  int from = GetSiblingIndex();
  if (from < 0) return;
  // The index counts places after the removal: moving A to 2 in A B C D gives B C A D. Values out
  // of range go to the nearest end.
  int to = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  auto self = std::move(list[from]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, std::move(self));
}

GameObject* GameObject::Find(std::string_view path) const {
  const GameObject* node = this;
  while (!path.empty() && node) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const GameObject* next = nullptr;
    // Takes the first child with that name and never backtracks, so a path that exists only under
    // a later namesake is not found.
    for (auto& ch : node->children_)
      if (ch->name_ == part) {
        next = ch.get();
        break;
      }
    node = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  // An empty path leaves node at this object and gives null, not the object itself.
  return const_cast<GameObject*>(node == this ? nullptr : node);
}

void GameObject::SetLocalPosition(Vec2 p) {
  localPosition_ = p;
  NotifyTransformChanged();
}
void GameObject::SetLocalRotation(float degrees) {
  localRotation_ = degrees;
  NotifyTransformChanged();
}
void GameObject::SetLocalScale(Vec2 s) {
  localScale_ = s;
  NotifyTransformChanged();
}

// Nothing is cached: each call walks up to the root, so keep the result when using it repeatedly.
Affine GameObject::LocalToWorld() const {
  Affine local = Affine::TRS(localPosition_, localRotation_, localScale_);
  return parent_ ? parent_->LocalToWorld() * local : local;
}

Vec2 GameObject::position() const { return parent_ ? parent_->LocalToWorld().Apply(localPosition_) : localPosition_; }
// Adds up the angles instead of reading the matrix, so turns are kept: 270 under 180 gives 450.
// SetRotation subtracts the same sum.
float GameObject::rotation() const { return parent_ ? parent_->rotation() + localRotation_ : localRotation_; }
Vec2 GameObject::lossyScale() const { return LocalToWorld().Scale(); }

void GameObject::SetPosition(Vec2 world) {
  localPosition_ = parent_ ? parent_->LocalToWorld().Inverse().Apply(world) : world;
  NotifyTransformChanged();
}

void GameObject::SetRotation(float worldDegrees) {
  localRotation_ = parent_ ? worldDegrees - parent_->rotation() : worldDegrees;
  NotifyTransformChanged();
}

// Converts as SetPosition and SetRotation do but skips NotifyTransformChanged, so components on
// child objects are not told either.
void GameObject::SetWorldPoseFromPhysics(Vec2 world, float worldDegrees) {
  localPosition_ = parent_ ? parent_->LocalToWorld().Inverse().Apply(world) : world;
  localRotation_ = parent_ ? worldDegrees - parent_->rotation() : worldDegrees;
}

void GameObject::NotifyTransformChanged() {
  // Callbacks must not add or remove components or children on the objects being walked, since
  // that would invalidate these loops.
  for (auto& c : components_)
    if (c->wantsTransformEvents && !c->destroyed_) c->OnTransformChanged();
  for (auto& ch : children_) ch->NotifyTransformChanged();
}

void GameObject::Destroy() {
  if (destroyPending_) return;
  destroyPending_ = true;
  // Queued as an ObjectRef, so the entry reads as empty if the object is freed earlier, for
  // instance along with its parent.
  World::Get().pendingDestroy_.push_back(ObjectRef(this));
}

void GameObject::DontDestroyOnLoad() {
  // Made a root first, because a child is owned by its parent and would be freed with it.
  if (parent_) SetParent(nullptr, true);
  dontDestroyOnLoad_ = true;
}

}  // namespace qe
