#pragma once
// The world: the loaded scene's root objects, the component registry, scene loading and one
// frame's steps in a fixed order:
//   time -> Start of new components -> fixed steps (FixedUpdate, physics and its contacts) ->
//   Update -> per-frame hooks (HTTP) -> routines and tasks -> LateUpdate ->
//   end of frame (deferred destruction, scene load, stored-key flush).
// Rendering is the app's business and happens after Frame().
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Object.h"

namespace qe {

/// A pending asynchronous scene load. progress climbs to 0.9 and waits there while
/// allowSceneActivation is false; the scene switches at the end of the frame after that.
struct AsyncOperation {
  float progress = 0;
  bool allowSceneActivation = true;
  bool isDone = false;
};

/// While one is alive, new components wait for Awake/OnEnable until the outermost scope ends,
/// so scene and template builders can set fields first (the way loaded scene data arrives).
class BuildScope {
 public:
  BuildScope();
  ~BuildScope();
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;
};

class World {
 public:
  static World& Get();

  // Scenes -------------------------------------------------------------------------------------
  using SceneBuilder = std::function<void()>;
  void RegisterScene(int index, std::string name, SceneBuilder build);
  bool HasScene(int index) const;
  /// Switches at the end of this frame (or at once when no frame is running).
  void LoadScene(int index);
  std::shared_ptr<AsyncOperation> LoadSceneAsync(int index);
  int activeScene() const { return activeScene_; }
  const std::string& activeSceneName() const;
  /// Called after each scene has been built.
  std::vector<std::function<void(int)>> sceneLoaded;
  /// Called when a scene switch has destroyed the old scene's objects, before the next is built.
  std::vector<std::function<void()>> sceneCleared;

  // Frame --------------------------------------------------------------------------------------
  /// Runs one frame of realDt seconds of real time.
  void Frame(float realDt);
  /// Hooks of engine modules: physics steps, per-frame polls, end of frame.
  std::vector<std::function<void(float)>> onPhysicsStep;
  std::vector<std::function<void()>> onFramePoll;
  std::vector<std::function<void()>> onEndOfFrame;
  /// The application going to the background (true) or back (false); calls OnApplicationPause.
  void ApplicationPause(bool paused);
  /// Destroys everything, including surviving objects (exit and tests).
  void Clear();

  // Lookups (active objects only) -----------------------------------------------------------
  size_t rootCount() const { return roots_.size(); }
  GameObject* GetRoot(size_t i) const { return roots_[i].get(); }
  GameObject* Find(std::string_view path) const;
  GameObject* FindWithTag(std::string_view tag) const;
  void FindGameObjectsWithTag(std::string_view tag, std::vector<GameObject*>& out) const;
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  template <class T>
  T* FindObjectOfType() const {
    for (auto* c : components_)
      if (auto* t = ComponentCast<T>(c); t && c->isActiveAndEnabled()) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType() const {
    std::vector<T*> out;
    for (auto* c : components_)
      if (auto* t = ComponentCast<T>(c); t && c->isActiveAndEnabled()) out.push_back(t);
    return out;
  }
  /// Every object in creation order, including inactive ones (physics, rendering, dumps).
  const std::vector<GameObject*>& objects() const { return objects_; }
  size_t componentCount() const { return components_.size(); }
  bool inFrame() const { return inFrame_; }
  /// Game time not yet run as fixed steps; a replay that begins mid-process restores it.
  double fixedRemainder() const { return fixedAccumulator_; }
  void SetFixedRemainder(double seconds) { fixedAccumulator_ = seconds; }

 private:
  friend class GameObject;
  friend class Component;
  friend class BuildScope;
  World();
  void Register(GameObject* obj);
  void Register(Component* c);
  void Awaken(Component* c);
  void RunPendingStarts();
  void EndOfFrame();
  void RunDestroyCallbacks(GameObject* obj);
  void SwitchScene(int index);
  void DestructionPass();
  std::unique_ptr<GameObject> Detach(GameObject* obj);

  struct Scene {
    int index;
    std::string name;
    SceneBuilder build;
  };
  std::vector<Scene> scenes_;
  int activeScene_ = -1;
  int pendingScene_ = -1;
  std::shared_ptr<AsyncOperation> pendingAsync_;
  int pendingAsyncScene_ = -1;

  std::vector<std::unique_ptr<GameObject>> roots_;
  std::vector<GameObject*> objects_;
  std::vector<Component*> components_;
  // Beside each entry of the two lists above, its object's id (for a component, its owner's):
  // taking a tree made aside finds its entries in these without reading every object.
  std::vector<uint64_t> objectIds_;
  std::vector<uint64_t> componentOwnerIds_;
  std::vector<Component*> pendingStart_;
  std::vector<Component*> pendingAwake_;
  std::vector<ObjectRef> pendingDestroy_;
  std::vector<ObjectRef> destroying_;  // the pass's own list; its storage is kept for the next
  int buildDepth_ = 0;
  bool inFrame_ = false;
  double fixedAccumulator_ = 0;
};

}  // namespace qe
