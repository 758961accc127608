// The stored-keys file: whatever bytes the file holds, opening it, reading, writing and saving
// keys never crash (a damaged file is set aside and play goes on with defaults).
#include "FuzzSupport.h"
#include <vector>

#include "engine/Prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  const auto file = fuzz::Scratch() / "prefs.db";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz::Scratch(), ec))
    if (entry.path().filename().string().starts_with("prefs.db")) std::filesystem::remove(entry.path(), ec);
  fuzz::WriteFile(file, fuzz::Text(data, size));
  qe::PlayerPrefs::Open(file);
  std::vector<std::string> keys;
  qe::PlayerPrefs::ForEach([&](const std::string& key, int, int, float, const std::string&) { keys.push_back(key); });
  for (const auto& key : keys) {
    qe::PlayerPrefs::GetInt(key);
    qe::PlayerPrefs::GetFloat(key);
    qe::PlayerPrefs::GetString(key);
  }
  qe::PlayerPrefs::GetInt("fenshu");
  qe::PlayerPrefs::SetInt("fenshu", 7);
  qe::PlayerPrefs::SetString("name", "x");
  qe::PlayerPrefs::Save();
  qe::PlayerPrefs::Close();
  return 0;
}
