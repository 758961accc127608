/*
 * Holds one JSON document in memory and answers lookups by dotted path. Load replaces the whole
 * document, so Override and ApplyEnvironment have to come after it or their changes are lost. The
 * typed getters go through Find and do not convert: a number stored as text reads as the fallback
 * in GetNumber.
 */
#include "engine/Settings.h"

#include <cstdlib>
#include <fstream>

#include "engine/Log.h"

extern char** environ;

namespace qe::Settings {
namespace {
nlohmann::json& Doc() {
  static nlohmann::json doc = nlohmann::json::object();
  return doc;
}
std::filesystem::path& Path() {
  static std::filesystem::path path;
  return path;
}
// Walks one object level per key: "online.baseUrl" finds the dot at 6, steps into "online", then
// looks up "baseUrl" from 7 and stops. Null when a key is absent or a value on the way is not an
// object.
const nlohmann::json* Find(std::string_view dotted) {
  const nlohmann::json* node = &Doc();
  size_t start = 0;
  while (start <= dotted.size()) {
    size_t dot = dotted.find('.', start);
    std::string key(dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return node;
}
}  // namespace

bool Load(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open settings file " + file.string();
    return false;
  }
  // The false turns parse exceptions off, so bad input comes back as a discarded value. Doc() is
  // touched only after both checks pass.
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    if (error) *error = "settings file " + file.string() + " is not a JSON object";
    return false;
  }
  Doc() = std::move(doc);
  Path() = file;
  return true;
}

void Set(nlohmann::json doc) { Doc() = std::move(doc); }

void Override(std::string_view dotted, std::string_view value) {
  nlohmann::json* node = &Doc();
  size_t start = 0;
  while (true) {
    size_t dot = dotted.find('.', start);
    std::string key(dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    // A plain value or null in the way is replaced by an object, so the path can be built to its
    // end.
    if (!node->is_object()) *node = nlohmann::json::object();
    node = &(*node)[key];
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Keep the type the file gave, so "port" stays a number.
  nlohmann::json parsed = nlohmann::json::parse(value, nullptr, false);
  // Over a number or an absent value, 8080 is stored as a number; over a string it stays the text
  // "8080". Text that is not valid JSON, or that parses to a string, object or array, is stored as
  // typed.
  if (!node->is_string() && !parsed.is_discarded() && !parsed.is_string() && !parsed.is_object() &&
      !parsed.is_array()) {
    *node = std::move(parsed);
  } else {
    *node = std::string(value);
  }
}

void ApplyEnvironment() {
  constexpr std::string_view prefix = "QUILLO_SET_";
  for (char** env = environ; env && *env; ++env) {
    std::string_view entry(*env);
    if (!entry.starts_with(prefix)) continue;
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string path(entry.substr(prefix.size(), eq - prefix.size()));
    // Replaces pairs from the left, so online__baseUrl becomes online.baseUrl and a single
    // underscore stays in the key.
    for (size_t p; (p = path.find("__")) != std::string::npos;) path.replace(p, 2, 1, '.');
    Override(path, entry.substr(eq + 1));
  }
}

const nlohmann::json& Json() { return Doc(); }
const std::filesystem::path& File() { return Path(); }

std::string GetString(std::string_view dotted, std::string_view fallback) {
  const auto* v = Find(dotted);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

double GetNumber(std::string_view dotted, double fallback) {
  const auto* v = Find(dotted);
  return v && v->is_number() ? v->get<double>() : fallback;
}

bool GetBool(std::string_view dotted, bool fallback) {
  const auto* v = Find(dotted);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::filesystem::path DefaultFile() { return std::filesystem::path(QUILLO_SOURCE_DIR) / "config" / "settings.json"; }

}  // namespace qe::Settings
