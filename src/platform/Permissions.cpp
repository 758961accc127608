/*
 * Answers permission checks from shared state that lives as long as the process. Refuse and Grant
 * write run-time answers into it, checks read them before falling back to the setting, and
 * requests are only recorded and logged.
 */
#include "platform/Permissions.h"

#include <map>
#include <sstream>

#include "engine/Log.h"
#include "engine/Settings.h"

namespace platform {
namespace {

struct State {
  // Run-time answers by name; "all" covers every name without one of its own.
  std::map<std::string, bool, std::less<>> granted;
  std::vector<std::string> requests;
};
State& S() {
  static State s;
  return s;
}

bool RefusedBySetting(std::string_view permission) {
  // The setting is read again on each call, so a changed value counts at the next check that has
  // no run-time answer.
  std::stringstream list(qe::Settings::GetString("permissions.refuse"));
  for (std::string name; std::getline(list, name, ',');) {
    size_t a = name.find_first_not_of(" \t"), b = name.find_last_not_of(" \t");
    // Skips blank entries, as in "a, ,b"; the substr below needs a valid start.
    if (a == std::string::npos) continue;
    name = name.substr(a, b - a + 1);
    if (name == "all" || name == permission) return true;
  }
  return false;
}

class DesktopStandIn final : public IPermissions {
 public:
  bool HasUserAuthorizedPermission(std::string_view permission) override {
    auto& g = S().granted;
    // A name's own answer beats "all", and either beats the setting.
    if (auto it = g.find(permission); it != g.end()) return it->second;
    if (auto it = g.find("all"); it != g.end()) return it->second;
    return !RefusedBySetting(permission);
  }
  void RequestUserPermission(std::string_view permission) override {
    S().requests.emplace_back(permission);
    qe::Log::Info("permissions: the desktop has no dialog; " + std::string(permission) +
                  (HasUserAuthorizedPermission(permission) ? " stays granted" : " stays refused"));
  }
};

void Answer(std::string_view permission, bool granted) {
  auto& g = S().granted;
  // Older single answers would otherwise outrank the new "all": after Refuse("x"), Grant("all")
  // must grant x too. A later Refuse("x") then makes an exception again.
  if (permission == "all") g.clear();
  g[std::string(permission)] = granted;
}

}  // namespace

IPermissions& Permissions() {
  static DesktopStandIn permissions;
  return permissions;
}

namespace DesktopPermissions {
void Refuse(std::string_view permission) { Answer(permission, false); }
void Grant(std::string_view permission) { Answer(permission, true); }
// Also empties the request list, including for anyone holding the reference from Requests().
void Reset() { S() = State{}; }
const std::vector<std::string>& Requests() { return S().requests; }
}  // namespace DesktopPermissions

}  // namespace platform
