/*
 * Runs the life of game objects: building scenes, waking and starting components, calling their
 * per-frame hooks and freeing them. Frame drives it all in a fixed order, and requests made during
 * a frame, such as a destroy or a scene change, wait in pending lists and slots until EndOfFrame.
 * The component flags (awoken, enabled, started, destroyed) let one component turn up twice in a
 * list without its callbacks running twice. Registry lists hold plain pointers, while ownership
 * lies with roots_ and the children lists.
 */
#include "engine/World.h"

#include <algorithm>

#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Time.h"

namespace qe {

World& World::Get() {
  static World world;
  return world;
}

World::World() {
  // Play makes, wakes and destroys pieces every turn: these lists must not grow mid-frame.
  pendingStart_.reserve(1024);
  pendingAwake_.reserve(1024);
  pendingDestroy_.reserve(256);
  destroying_.reserve(256);
}

BuildScope::BuildScope() { ++World::Get().buildDepth_; }

BuildScope::~BuildScope() {
  World& w = World::Get();
  // An inner scope just lowers the depth; the outermost one wakes what was built.
  if (--w.buildDepth_ > 0) return;
  // Wake in creation order; Awake may add components, which join the end of the list.
  for (size_t i = 0; i < w.pendingAwake_.size(); ++i) {
    Component* c = w.pendingAwake_[i];
    if (c && !c->destroyed_ && c->owner_->activeInHierarchy_) w.Awaken(c);
  }
  w.pendingAwake_.clear();
}

void World::Register(GameObject* obj) {
  objects_.push_back(obj);
  objectIds_.push_back(obj->id());
}
void World::Register(Component* c) {
  components_.push_back(c);
  componentOwnerIds_.push_back(c->gameObject()->id());
}

namespace {
// erase_if on a list and the ids kept beside it, in step.
template <class T, class Pred>
void EraseInStep(std::vector<T>& list, std::vector<uint64_t>& ids, Pred gone) {
  // Packs the survivors forward in their old order, which the lookups and hook loops follow. With
  // B gone from A B C, C and its id move to slot 1 and both lists shrink to 2.
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (!gone(list[i])) {
      list[kept] = list[i];
      ids[kept++] = ids[i];
    }
  list.resize(kept);
  ids.resize(kept);
}
}  // namespace

// Flags are set before the callbacks, so a callback that leads back here does not repeat them. The
// second test comes after Awake because Awake may have disabled or destroyed the component.
void World::Awaken(Component* c) {
  if (!c->awoken_) {
    c->awoken_ = true;
    c->Awake();
  }
  if (c->enabled_ && !c->enabledCalled_ && !c->destroyed_ && c->owner_->activeInHierarchy_) {
    c->enabledCalled_ = true;
    c->OnEnable();
    if (!c->started_) pendingStart_.push_back(c);
  }
}

void World::RunPendingStarts() {
  // Start may create components, which get their Start in this same pass.
  for (size_t i = 0; i < pendingStart_.size(); ++i) {
    Component* c = pendingStart_[i];
    // A component disabled at this moment is dropped from the list without its Start. Since
    // started_ stays false, Awaken queues it again when it next calls OnEnable.
    if (!c || c->started_ || !c->isActiveAndEnabled()) continue;
    c->started_ = true;
    c->Start();
  }
  pendingStart_.clear();
}

// Scenes ---------------------------------------------------------------------------------------

void World::RegisterScene(int index, std::string name, SceneBuilder build) {
  // Registering an index again replaces the earlier scene.
  std::erase_if(scenes_, [&](const Scene& s) { return s.index == index; });
  scenes_.push_back({index, std::move(name), std::move(build)});
}

bool World::HasScene(int index) const {
  return std::any_of(scenes_.begin(), scenes_.end(), [&](const Scene& s) { return s.index == index; });
}

const std::string& World::activeSceneName() const {
  static const std::string none;
  for (auto& s : scenes_)
    if (s.index == activeScene_) return s.name;
  return none;
}

void World::LoadScene(int index) {
  if (!HasScene(index)) {
    Log::Error("LoadScene: no scene with index " + std::to_string(index));
    return;
  }
  // Mid-frame, hooks of the old scene may still be running, so the index is only noted for
  // EndOfFrame; a later call in the same frame overwrites it.
  if (inFrame_) {
    pendingScene_ = index;
  } else {
    SwitchScene(index);
  }
}

std::shared_ptr<AsyncOperation> World::LoadSceneAsync(int index) {
  auto op = std::make_shared<AsyncOperation>();
  if (!HasScene(index)) {
    Log::Error("LoadSceneAsync: no scene with index " + std::to_string(index));
    // An unknown index hands back a finished operation, so a caller waiting on isDone does not
    // hang.
    op->isDone = true;
    return op;
  }
  pendingAsync_ = op;
  pendingAsyncScene_ = index;
  return op;
}

// The order matters: old objects are fully freed before sceneCleared runs, and activeScene_ is set
// before the build so the builder and Awake see the new index. The scope closes before
// sceneLoaded, so by then Awake and OnEnable have run, while Start waits for the next
// RunPendingStarts.
void World::SwitchScene(int index) {
  PlayerPrefs::Save();
  for (auto& root : roots_)
    if (!root->dontDestroyOnLoad_) root->Destroy();
  DestructionPass();
  for (auto& cb : sceneCleared) cb();
  activeScene_ = index;
  for (auto& s : scenes_)
    if (s.index == index) {
      BuildScope scope;
      s.build();
      break;
    }
  for (auto& cb : sceneLoaded) cb(index);
}

// Frame ----------------------------------------------------------------------------------------

void World::Frame(float realDt) {
  inFrame_ = true;
  if (realDt < 0) realDt = 0;
  Time::unscaledDeltaTime = std::min(realDt, Time::maximumDeltaTime);
  Time::deltaTime = Time::unscaledDeltaTime * Time::timeScale;
  Time::time += Time::deltaTime;
  Time::realtimeSinceStartup += realDt;
  ++Time::frameCount;

  RunPendingStarts();

  // Fixed steps of game time; at most a few per frame so a slow frame cannot snowball.
  constexpr int kMaxStepsPerFrame = 8;
  // Example: a 0.25 s frame at timeScale 1.2 is clamped to 0.1 and gives 0.12 s of game time, 14.4
  // steps of 1/120. Eight run, and the rest is dropped below instead of burdening the next frame.
  fixedAccumulator_ += Time::deltaTime;
  int steps = 0;
  while (fixedAccumulator_ >= Time::fixedDeltaTime && steps < kMaxStepsPerFrame) {
    Time::inFixedStep = true;
    // The count is taken first, so components added by a hook wait for a later loop; indexing
    // stays valid when the list reallocates.
    const size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
      Component* c = components_[i];
      if (c->started_ && !c->Idle(Component::kFixedUpdateHook) && c->isActiveAndEnabled()) c->FixedUpdate();
    }
    for (auto& step : onPhysicsStep) step(Time::fixedDeltaTime);
    Time::inFixedStep = false;
    fixedAccumulator_ -= Time::fixedDeltaTime;
    ++steps;
    // Components made during a step get Start before the next step can call their FixedUpdate.
    RunPendingStarts();
  }
  if (steps == kMaxStepsPerFrame) fixedAccumulator_ = 0;

  RunPendingStarts();
  {
    const size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
      Component* c = components_[i];
      if (c->started_ && !c->Idle(Component::kUpdateHook) && c->isActiveAndEnabled()) c->Update();
    }
  }
  for (auto& poll : onFramePoll) poll();
  Http::Poll();  // finished transfers resume their routines and tasks in the Tick below
  Scheduler::Tick();
  {
    const size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
      Component* c = components_[i];
      if (c->started_ && !c->Idle(Component::kLateUpdateHook) && c->isActiveAndEnabled()) c->LateUpdate();
    }
  }

  if (pendingAsync_) {
    auto& op = *pendingAsync_;
    // Progress goes 0.3, 0.6, 0.9, so the switch comes at the end of the third frame at the
    // earliest, or later while allowSceneActivation is false.
    op.progress = std::min(0.9f, op.progress + 0.3f);
    if (op.progress >= 0.9f && op.allowSceneActivation) pendingScene_ = pendingAsyncScene_;
  }
  EndOfFrame();
  inFrame_ = false;
}

void World::EndOfFrame() {
  DestructionPass();
  if (pendingScene_ >= 0) {
    // Both slots are emptied before the switch, so a load requested by the new scene's own Awake
    // is kept for the next frame's end.
    int index = std::exchange(pendingScene_, -1);
    auto op = std::exchange(pendingAsync_, nullptr);
    SwitchScene(index);
    if (op) {
      // Set after the switch, so whoever waits on the operation finds the new scene built.
      op->progress = 1;
      op->isDone = true;
    }
  }
  for (auto& hook : onEndOfFrame) hook();
  PlayerPrefs::FlushIfDue();
}

// Works from parent to children. An object queued along with its ancestor is visited twice, and
// the destroyed_ test makes the second visit do nothing. OnDisable and OnDestroy go only to
// components that had their OnEnable and Awake.
void World::RunDestroyCallbacks(GameObject* obj) {
  obj->destroyPending_ = true;
  for (auto& c : obj->components_) {
    if (c->destroyed_) continue;
    c->StopAllCoroutines();
    if (c->enabledCalled_) {
      c->enabledCalled_ = false;
      c->OnDisable();
    }
    if (c->awoken_) c->OnDestroy();
    c->destroyed_ = true;
  }
  for (size_t i = 0; i < obj->children_.size(); ++i) RunDestroyCallbacks(obj->children_[i].get());
}

void World::DestructionPass() {
  if (pendingDestroy_.empty()) return;
  // 1. Callbacks, which may destroy more objects: the list grows while we walk it.
  for (size_t i = 0; i < pendingDestroy_.size(); ++i)
    if (GameObject* obj = pendingDestroy_[i].get()) RunDestroyCallbacks(obj);
  // 2. Drop the registry entries while the memory is still there to read.
  EraseInStep(components_, componentOwnerIds_, [](Component* c) { return c->destroyed_; });
  std::erase_if(pendingStart_, [](Component* c) { return c->destroyed_; });
  std::erase_if(pendingAwake_, [](Component* c) { return c->destroyed_; });
  EraseInStep(objects_, objectIds_, [](GameObject* o) { return o->destroyPending_; });
  // 3. Free. Freeing an ancestor empties the refs of its descendants.
  // Freeing may destroy more (a destructor's own Destroy): those wait for the next pass.
  destroying_.swap(pendingDestroy_);
  // Detach takes the object out of its owner's list before reset frees it, so destructors do not
  // run in the middle of that list's erase.
  for (auto& ref : destroying_)
    if (GameObject* obj = ref.get()) Detach(obj).reset();
  destroying_.clear();
}

// Hands ownership to the caller; letting the result go frees the whole subtree. Null when the
// owner's list does not hold obj.
std::unique_ptr<GameObject> World::Detach(GameObject* obj) {
  auto& list = obj->parent_ ? obj->parent_->children_ : roots_;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == obj) {
      auto owned = std::move(*it);
      list.erase(it);
      return owned;
    }
  return nullptr;
}

void World::ApplicationPause(bool paused) {
  if (paused) PlayerPrefs::Save();
  const size_t n = components_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c->isActiveAndEnabled()) c->OnApplicationPause(paused);
  }
}

// Registered scenes and hooks stay, and sceneCleared is not called. Saved scene requests and
// leftover step time go, so the next load starts fresh.
void World::Clear() {
  for (auto& root : roots_) root->Destroy();
  DestructionPass();
  activeScene_ = -1;
  pendingScene_ = -1;
  pendingAsync_.reset();
  fixedAccumulator_ = 0;
}

// Lookups --------------------------------------------------------------------------------------

GameObject* World::Find(std::string_view path) const {
  // For "A/B/C", "A" picks the root and "B/C" is searched below it. Several roots may share a
  // name: when one has no active match, the next is tried.
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  for (auto& root : roots_) {
    if (root->name() != first || !root->activeInHierarchy()) continue;
    if (slash == std::string_view::npos) return root.get();
    GameObject* found = root->Find(path.substr(slash + 1));
    if (found && found->activeInHierarchy()) return found;
  }
  return nullptr;
}

// With several matches, the first in registry order is returned.
GameObject* World::FindWithTag(std::string_view tag) const {
  for (auto* o : objects_)
    if (o->tag() == tag && o->activeInHierarchy()) return o;
  return nullptr;
}

void World::FindGameObjectsWithTag(std::string_view tag, std::vector<GameObject*>& out) const {
  // Old contents go but the storage stays, so a caller can reuse one vector.
  out.clear();
  for (auto* o : objects_)
    if (o->tag() == tag && o->activeInHierarchy()) out.push_back(o);
}

std::vector<GameObject*> World::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  FindGameObjectsWithTag(tag, out);
  return out;
}

}  // namespace qe
