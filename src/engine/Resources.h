#pragma once
// Templates (object factories) and shared data records, registered by resource path
// ("Item/ball", "FX/fireballExplosion", "BallData/ballData"). Loading a data record path always
// yields the same object; instantiating a template builds a fresh object tree.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "engine/Math.h"

namespace qe {

class GameObject;

struct Resources {
  using Factory = std::function<GameObject*(GameObject* parent)>;
  /// Registers (or replaces) the template at path. The factory builds under parent.
  static void RegisterTemplate(std::string path, Factory factory);
  static bool HasTemplate(std::string_view path);
  /// Builds the template under parent; null (and one log line per path) when it is unknown.
  /// Components wake once the whole tree is built, so the factory may set their fields.
  static GameObject* Instantiate(std::string_view path, GameObject* parent = nullptr);
  /// Same, placed at a world position.
  static GameObject* Instantiate(std::string_view path, Vec2 worldPosition, GameObject* parent = nullptr);

  /// Registers the data record at path; make runs on first Load.
  template <class T>
  static void RegisterData(std::string path, std::function<std::shared_ptr<T>()> make) {
    RegisterDataErased(std::move(path), typeid(T), [make = std::move(make)]() -> std::shared_ptr<void> { return make(); });
  }
  /// The one shared record at path, or null when none of that type is registered.
  template <class T>
  static T* Load(std::string_view path) {
    return static_cast<T*>(LoadErased(path, typeid(T)));
  }
  /// Forgets the loaded records (they are made anew on next Load); templates stay.
  static void UnloadData();

 private:
  static void RegisterDataErased(std::string path, std::type_index type, std::function<std::shared_ptr<void>()> make);
  static void* LoadErased(std::string_view path, std::type_index type);
};

}  // namespace qe
