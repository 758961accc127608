#pragma once
// The phone's language setting, as a language code ("zh", "en", ...) and as the name of the
// system language ("ChineseSimplified", "ChineseTraditional", "English", "French", ...).
#include <string>
#include <string_view>

namespace platform {

/// First preferred language of the device: SDL's locale list, else LANG; "en" when unknown.
/// QUILLO_LANGUAGE overrides it (tests, screenshots in both languages).
std::string DeviceLanguage();

/// The device's locale with its country or script when known ("zh_TW", "zh-Hant", "fr_FR"):
/// QUILLO_LANGUAGE when set, else SDL's first preferred locale, else LANG; "" when unknown.
std::string DeviceLocale();

/// The system-language name of a locale: "zh_TW", "zh_HK", "zh_MO" and "zh-Hant..." give
/// "ChineseTraditional", any other "zh..." "ChineseSimplified", "en..." "English", a few other
/// codes their language's name, and anything else "Unknown". A value that is already a name
/// ("French", "ChineseTraditional") is given back as it is.
std::string SystemLanguageName(std::string_view locale);

}  // namespace platform
