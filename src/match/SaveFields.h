#pragma once
// Checked reads of a saved run's fields: a missing field, a wrong type or a value out of its
// range throws, so a save is checked in full before any of it is applied.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace match::save {

[[noreturn]] inline void Bad(const std::string& what) { throw std::runtime_error("a bad " + what); }

inline int Int(const nlohmann::json& j, const char* key, long long lo, long long hi) {
  const auto& v = j.at(key);
  if (!v.is_number_integer()) Bad(key);
  const long long n = v.get<long long>();
  if (n < lo || n > hi) Bad(key);
  return static_cast<int>(n);
}

inline float Float(const nlohmann::json& j, const char* key, double lo, double hi) {
  const auto& v = j.at(key);
  if (!v.is_number()) Bad(key);
  const double d = v.get<double>();
  if (!(d >= lo && d <= hi)) Bad(key);  // also refuses NaN
  return static_cast<float>(d);
}

inline bool Bool(const nlohmann::json& j, const char* key) {
  const auto& v = j.at(key);
  if (!v.is_boolean()) Bad(key);
  return v.get<bool>();
}

inline const nlohmann::json& Array(const nlohmann::json& j, const char* key, size_t maxSize) {
  const auto& v = j.at(key);
  if (!v.is_array() || v.size() > maxSize) Bad(key);
  return v;
}

/// A large bound for counters that only grow during a match.
inline constexpr long long kMany = 1'000'000'000;

}  // namespace match::save
