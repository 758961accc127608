#pragma once
// The settings of the build (config/settings.json): API base URL, cipher keys, ad slot ids, ...
// Read once at start; values may be overridden by `--set path=value` on the command line or by
// environment variables QUILLO_SET_<path> (with "__" for "."), e.g. QUILLO_SET_online__baseUrl.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace qe::Settings {

/// Reads the file; on failure leaves the previous settings, fills *error and returns false.
bool Load(const std::filesystem::path& file, std::string* error);
/// Replaces the settings with this document (tests).
void Set(nlohmann::json doc);
/// Sets one value by dotted path ("online.baseUrl"); numbers and booleans keep their type.
void Override(std::string_view dottedPath, std::string_view value);
/// Applies QUILLO_SET_* environment variables.
void ApplyEnvironment();
/// The whole document.
const nlohmann::json& Json();
/// The file the settings came from (empty when none was read).
const std::filesystem::path& File();

/// Value at a dotted path, or the fallback when it is absent or of another type.
std::string GetString(std::string_view dottedPath, std::string_view fallback = {});
double GetNumber(std::string_view dottedPath, double fallback);
bool GetBool(std::string_view dottedPath, bool fallback);
/// The settings file shipped with the source tree.
std::filesystem::path DefaultFile();

}  // namespace qe::Settings
