/*
 * Two maps hold factories by path, filled by the Register calls and searched by the rest.
 * Instantiate runs its factory on each call, while LoadErased keeps what its factory made until
 * UnloadData or a new registration drops it. A path that is not found gives null and a warning.
 */
#include "engine/Resources.h"

#include <map>
#include <set>

#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/World.h"

namespace qe {
namespace {
struct DataEntry {
  // type_index has no default constructor, and operator[] in RegisterDataErased needs an empty
  // DataEntry to assign over.
  std::type_index type = typeid(void);
  std::function<std::shared_ptr<void>()> make;
  std::shared_ptr<void> loaded;
};
std::map<std::string, Resources::Factory, std::less<>>& Templates() {
  static std::map<std::string, Resources::Factory, std::less<>> t;
  return t;
}
std::map<std::string, DataEntry, std::less<>>& Data() {
  static std::map<std::string, DataEntry, std::less<>> d;
  return d;
}
void WarnOnce(std::string_view what, std::string_view path) {
  static std::set<std::string, std::less<>> warned;
  std::string key = std::string(what) + ":" + std::string(path);
  if (warned.insert(key).second) Log::Warn(std::string(what) + " not found: \"" + std::string(path) + "\"");
}
}  // namespace

void Resources::RegisterTemplate(std::string path, Factory factory) { Templates()[std::move(path)] = std::move(factory); }

bool Resources::HasTemplate(std::string_view path) { return Templates().find(path) != Templates().end(); }

GameObject* Resources::Instantiate(std::string_view path, GameObject* parent) {
  auto it = Templates().find(path);
  if (it == Templates().end()) {
    WarnOnce("template", path);
    return nullptr;
  }
  BuildScope scope;
  return it->second(parent);
}

GameObject* Resources::Instantiate(std::string_view path, Vec2 worldPosition, GameObject* parent) {
  // This scope stays open past the inner Instantiate, so SetPosition still runs inside it.
  BuildScope scope;
  GameObject* obj = Instantiate(path, parent);
  if (obj) obj->SetPosition(worldPosition);
  return obj;
}

void Resources::RegisterDataErased(std::string path, std::type_index type, std::function<std::shared_ptr<void>()> make) {
  Data()[std::move(path)] = DataEntry{type, std::move(make), nullptr};
}

void* Resources::LoadErased(std::string_view path, std::type_index type) {
  auto it = Data().find(path);
  // Load casts the result to T unchecked, so a record of another type has to count as missing.
  if (it == Data().end() || it->second.type != type) {
    WarnOnce("data record", path);
    return nullptr;
  }
  if (!it->second.loaded) it->second.loaded = it->second.make();
  return it->second.loaded.get();
}

// Pointers handed out by Load do not own their record, so fetch them again after this call.
void Resources::UnloadData() {
  for (auto& [path, entry] : Data()) entry.loaded.reset();
}

}  // namespace qe
