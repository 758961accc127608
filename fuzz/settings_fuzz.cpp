// The settings file, as the game and the back end each read it, and the overrides from the
// command line and the environment (the input split at its first NUL: path, then value).
#include "FuzzSupport.h"
#include "Config.h"
#include "engine/Settings.h"

namespace {

void ReadEverything() {
  const auto& doc = qe::Settings::Json();
  std::string error;
  if (auto it = doc.find("online"); it != doc.end()) online::CipherKeys::FromJson(*it, &error);
  for (const char* key : {"online.baseUrl", "share.link", "ads.userId", "ads.rewardedSlotId"})
    qe::Settings::GetString(key, "");
  for (const char* key : {"ads.loadDelaySeconds", "ads.videoSeconds", "http.timeoutSeconds"})
    qe::Settings::GetNumber(key, 1);
  qe::Settings::GetBool("ads.fill", true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  const std::string_view text = fuzz::Text(data, size);
  const auto file = fuzz::Scratch() / "settings.json";
  fuzz::WriteFile(file, text);
  std::string error;
  if (qe::Settings::Load(file, &error)) ReadEverything();
  qserver::CommandLine line;
  line.settings = file;
  qserver::LoadConfig(line, &error);

  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) {
    qe::Settings::Override(text.substr(0, nul), text.substr(nul + 1));
    ReadEverything();
  }
  return 0;
}
