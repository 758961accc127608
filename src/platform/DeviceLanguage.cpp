#include "platform/DeviceLanguage.h"

#include <SDL.h>

#include <cctype>
#include <cstdlib>

namespace platform {

std::string DeviceLanguage() {
  if (const char* forced = std::getenv("QUILLO_LANGUAGE"); forced && *forced) return forced;
  if (SDL_Locale* locales = SDL_GetPreferredLocales()) {
    std::string lang = locales[0].language ? locales[0].language : "";
    SDL_free(locales);
    if (!lang.empty()) return lang;
  }
  if (const char* env = std::getenv("LANG"); env && *env) {
    std::string lang;
    for (const char* p = env; *p && std::isalpha(static_cast<unsigned char>(*p)); ++p) lang += *p;
    if (!lang.empty() && lang != "C") return lang;
  }
  return "en";
}

}  // namespace platform
