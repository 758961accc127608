#pragma once
// Stored keys: int, float and text values by key, kept in a SQLite file behind an in-memory
// cache. Reads are cache hits; writes reach the file in one transaction at least once a second
// and at once on scene load, on going to the background and on exit. An absent key (or one of
// another type) reads as the default: 0, 0.0 or the empty string unless the caller gives one.
// A damaged file is moved aside with one log line and play goes on with defaults.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qe {

struct PlayerPrefs {
  /// Opens (or creates) the store; closes the previous one after saving it.
  static bool Open(const std::filesystem::path& file);
  static void Close();
  static const std::filesystem::path& File();

  static int GetInt(std::string_view key, int fallback = 0);
  static float GetFloat(std::string_view key, float fallback = 0.0f);
  static std::string GetString(std::string_view key, std::string_view fallback = {});
  static void SetInt(std::string_view key, int value);
  static void SetFloat(std::string_view key, float value);
  static void SetString(std::string_view key, std::string_view value);
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();

  /// Writes every change now, in one transaction.
  static void Save();
  /// Saves when a second or more has passed since the last write (called each frame).
  static void FlushIfDue();
  /// Every key with its value, sorted by key ("dump" and tests).
  static void ForEach(const std::function<void(const std::string& key, int type, int i, float f,
                                               const std::string& s)>& visit);
  enum Type { kInt = 0, kFloat = 1, kString = 2 };
};

}  // namespace qe
