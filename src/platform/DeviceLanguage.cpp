/*
 * Works out the device's language or locale, and turns a locale string into a language name. Both
 * lookups try the override, SDL and LANG in that order and stop at the first usable answer; the
 * override comes back unchanged. The name lookup reads nothing from the device, so it depends only
 * on the string passed in.
 */
#include "platform/DeviceLanguage.h"

#include <SDL.h>

#include <cctype>
#include <cstdlib>

namespace platform {

std::string DeviceLanguage() {
  if (const char* forced = std::getenv("QUILLO_LANGUAGE"); forced && *forced) return forced;
  if (SDL_Locale* locales = SDL_GetPreferredLocales()) {
    // Copied before SDL_free, since the language string belongs to the list being freed.
    std::string lang = locales[0].language ? locales[0].language : "";
    SDL_free(locales);
    if (!lang.empty()) return lang;
  }
  if (const char* env = std::getenv("LANG"); env && *env) {
    std::string lang;
    // Stops at the first non-letter: "fr_FR.UTF-8" gives "fr".
    for (const char* p = env; *p && std::isalpha(static_cast<unsigned char>(*p)); ++p) lang += *p;
    if (!lang.empty() && lang != "C") return lang;
  }
  return "en";
}

std::string DeviceLocale() {
  if (const char* forced = std::getenv("QUILLO_LANGUAGE"); forced && *forced) return forced;
  if (SDL_Locale* locales = SDL_GetPreferredLocales()) {
    std::string out = locales[0].language ? locales[0].language : "";
    if (!out.empty() && locales[0].country && *locales[0].country) out += std::string("_") + locales[0].country;
    SDL_free(locales);
    if (!out.empty()) return out;
  }
  if (const char* env = std::getenv("LANG"); env && *env) {
    std::string out;
    // Drops encoding and modifier: "zh_TW.UTF-8" becomes "zh_TW". Left on, the suffix would defeat
    // the exact "tw" match in SystemLanguageName.
    for (const char* p = env; *p && *p != '.' && *p != '@'; ++p) out += *p;
    if (out != "C" && out != "POSIX") return out;
  }
  return "";
}

std::string SystemLanguageName(std::string_view locale) {
  std::string lower;
  for (char c : locale) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t cut = lower.find_first_of("_-");
  std::string code = lower.substr(0, cut);
  if (code.size() > 3) return std::string(locale);  // a name already
  // Without a separator, cut + 1 would wrap to 0 and rest would repeat the whole code.
  std::string rest = cut == std::string::npos ? "" : lower.substr(cut + 1);
  if (code == "zh") {
    bool traditional = rest.rfind("hant", 0) == 0 || rest == "tw" || rest == "hk" || rest == "mo" ||
                       rest.find("hant") != std::string::npos;
    return traditional ? "ChineseTraditional" : "ChineseSimplified";
  }
  static const std::pair<const char*, const char*> kNames[] = {
      {"en", "English"}, {"fr", "French"},  {"de", "German"},  {"es", "Spanish"}, {"it", "Italian"},
      {"ja", "Japanese"}, {"ko", "Korean"}, {"ru", "Russian"}, {"pt", "Portuguese"}, {"ar", "Arabic"},
  };
  for (auto& [c, name] : kNames)
    if (code == c) return name;
  return "Unknown";
}

}  // namespace platform
