/*
 * Holds the data folder, assets folder and background flag for the whole process; a setter also
 * changes what earlier returned path references show.
 */
#include "engine/App.h"

#include <SDL.h>

#include <system_error>

namespace qe::App {
namespace {
std::filesystem::path dataDir;
std::filesystem::path assetsDir = QUILLO_DEFAULT_ASSET_DIR;
bool background = false;
}  // namespace

const std::filesystem::path& DataDir() {
  // Empty means not chosen yet, so the first call settles the folder and later calls reuse it.
  if (dataDir.empty()) {
    if (char* pref = SDL_GetPrefPath("Quillo", "Quillo")) {
      dataDir = pref;
      SDL_free(pref);
    } else {
      dataDir = std::filesystem::temp_directory_path() / "quillo";
    }
  }
  return dataDir;
}

void SetDataDir(std::filesystem::path dir) {
  // With ec a failed creation doesn't throw; the path is stored either way.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  dataDir = std::move(dir);
}

const std::filesystem::path& AssetsDir() { return assetsDir; }
void SetAssetsDir(std::filesystem::path dir) { assetsDir = std::move(dir); }
bool InBackground() { return background; }
void SetInBackground(bool b) { background = b; }

}  // namespace qe::App
