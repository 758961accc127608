/*
 * Keeps one process-wide set of callbacks through which other modules extend the JSON dumps and
 * receive taps, so this code needs no knowledge of them. Dump gathers world, time and
 * saved-preference state and then runs the registered sections, while DumpObject walks an object's
 * subtree and lets each describer add fields. DumpTree builds on DumpObject and adds paths in a
 * second walk. Registration has to come before the dump or tap that relies on it; until then a
 * section is null, a writer reports false and a tap fails.
 */
#include "engine/Diagnostics.h"

#include <vector>

#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "engine/World.h"

namespace qe {
namespace {
struct Hooks {
  std::vector<std::pair<std::string, std::function<nlohmann::json()>>> sections;
  std::vector<std::pair<std::string, std::function<void(std::string&)>>> writers;
  std::vector<std::function<void(const GameObject&, nlohmann::json&)>> describers;
  std::function<bool(GameObject&)> tap;
  std::function<void(GameObject&)> tapObserver;
};
// A function-local static is built on first use, so a module may register from its own static
// initialiser whatever order those run in.
Hooks& H() {
  static Hooks h;
  return h;
}
}  // namespace

void Diagnostics::AddDumpSection(std::string name, std::function<nlohmann::json()> section) {
  // Registering a name again replaces its callback in place, so a name has one entry and keeps its
  // position.
  for (auto& [n, s] : H().sections)
    if (n == name) {
      s = std::move(section);
      return;
    }
  H().sections.emplace_back(std::move(name), std::move(section));
}

void Diagnostics::AddSectionWriter(std::string name, std::function<void(std::string&)> write) {
  for (auto& [n, w] : H().writers)
    if (n == name) {
      w = std::move(write);
      return;
    }
  H().writers.emplace_back(std::move(name), std::move(write));
}

bool Diagnostics::WriteSection(std::string_view name, std::string& out) {
  for (auto& [n, write] : H().writers)
    if (n == name) {
      write(out);
      return true;
    }
  return false;
}

void Diagnostics::AddObjectDescriber(std::function<void(const GameObject&, nlohmann::json&)> d) {
  H().describers.push_back(std::move(d));
}

void Diagnostics::SetTapHandler(std::function<bool(GameObject&)> tap) { H().tap = std::move(tap); }

nlohmann::json Diagnostics::Dump() {
  nlohmann::json out = nlohmann::json::object();
  World& w = World::Get();
  out["scene"] = w.activeScene();
  out["frame"] = Time::frameCount;
  out["timeScale"] = Time::timeScale;
  out["gameTime"] = Time::time;
  nlohmann::json keys = nlohmann::json::object();
  // The type says which of the three values is the stored one, so each key keeps its own JSON
  // type.
  PlayerPrefs::ForEach([&](const std::string& k, int type, int i, float f, const std::string& s) {
    if (type == PlayerPrefs::kInt) keys[k] = i;
    else if (type == PlayerPrefs::kFloat) keys[k] = f;
    else keys[k] = s;
  });
  out["keys"] = std::move(keys);
  // Sections are written last, so one named like a built-in member, such as "frame", would replace
  // that member.
  for (auto& [name, section] : H().sections) out[name] = section();
  return out;
}

// Describers see the object's basic fields already in place and can override them, but run before
// "children" is added. Leaves get no "children" member at all.
nlohmann::json Diagnostics::DumpObject(const GameObject& obj) {
  nlohmann::json j;
  j["name"] = obj.name();
  j["id"] = obj.id();
  j["tag"] = obj.tag();
  j["active"] = obj.activeInHierarchy();
  Vec2 p = obj.position();
  j["position"] = {p.x, p.y};
  for (auto& d : H().describers) d(obj, j);
  if (obj.childCount() > 0) {
    nlohmann::json children = nlohmann::json::array();
    for (size_t i = 0; i < obj.childCount(); ++i) children.push_back(DumpObject(*obj.GetChild(i)));
    j["children"] = std::move(children);
  }
  return j;
}

namespace {
// Works on finished JSON and relies on the "name" and "children" that DumpObject wrote: root "A"
// with child "B" gives "A", then "A/B", and a child "C" below that gives "A/B/C".
void AddPaths(nlohmann::json& j, const std::string& path) {
  j["path"] = path;
  if (auto it = j.find("children"); it != j.end())
    for (auto& child : *it) AddPaths(child, path + "/" + child["name"].get<std::string>());
}
}  // namespace

nlohmann::json Diagnostics::DumpTree() {
  nlohmann::json roots = nlohmann::json::array();
  World& w = World::Get();
  for (size_t i = 0; i < w.rootCount(); ++i) {
    const GameObject* root = w.GetRoot(i);
    if (root->destroyPending()) continue;
    nlohmann::json j = DumpObject(*root);
    AddPaths(j, root->name());
    roots.push_back(std::move(j));
  }
  return {{"tree", std::move(roots)}};
}

// The observer runs first, even if the handler then refuses the tap or none is set, so it sees the
// object before the tap changes anything.
bool Diagnostics::Tap(GameObject& obj) {
  if (H().tapObserver) H().tapObserver(obj);
  return H().tap && H().tap(obj);
}

void Diagnostics::SetTapObserver(std::function<void(GameObject&)> observer) { H().tapObserver = std::move(observer); }

nlohmann::json Diagnostics::DumpSection(std::string_view name) {
  for (auto& [n, section] : H().sections)
    if (n == name) return section();
  return nullptr;
}

}  // namespace qe
