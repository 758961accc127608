#pragma once
// Where the game keeps its files, and how it hears about going to the background.
#include <filesystem>

namespace qe::App {

/// Folder of the stored keys and the local files (SDL's pref path unless --data-dir was given).
const std::filesystem::path& DataDir();
void SetDataDir(std::filesystem::path dir);
/// Folder of the shipped assets (sprites, sounds, font, language file).
const std::filesystem::path& AssetsDir();
void SetAssetsDir(std::filesystem::path dir);
/// True while the application is in the background (set by the frame loop).
bool InBackground();
void SetInBackground(bool background);

}  // namespace qe::App
