#pragma once
// The phone's language setting, as a language code ("zh", "en", ...).
#include <string>

namespace platform {

/// First preferred language of the device: SDL's locale list, else LANG; "en" when unknown.
/// QUILLO_LANGUAGE overrides it (tests, screenshots in both languages).
std::string DeviceLanguage();

}  // namespace platform
