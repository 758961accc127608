#pragma once
// The list of everything quillo-assetgen makes. Each entry knows its resource path (the name the
// game loads, without extension), the manifest section it belongs to and how to make its bytes.
#include <functional>
#include <string>
#include <vector>

#include "Raster.h"

namespace ag {

struct ImageAsset {
  std::string section;  ///< manifest section: sprites, skins, skinIcons, cards, fx
  std::string path;     ///< resource path, e.g. "Skins/3@3x"; the file is path + ".png"
  int w = 0, h = 0;
  std::function<void(Canvas&)> draw;
  /// When set, this entry only lists (in its section) a file that another entry writes.
  bool alias = false;
};

struct SoundAsset {
  std::string section;  ///< sounds or music
  std::string name;     ///< clip name; the file is "Audios/" + name + ".wav"
  std::string role;     ///< for music: "game" or "boss"
  std::function<std::vector<float>()> make;  ///< mono samples at 44.1 kHz
};

constexpr int kSampleRate = 44100;

/// Every clip name the game plays through the audio service (AudioManager).
const std::vector<std::string>& serviceSoundNames();

/// Outlines of the polygon enemy shapes in sprite units (the sprite spans -1..1, y up).
const std::vector<std::pair<std::string, std::vector<V2>>>& enemyOutlines();

void addShapes(std::vector<ImageAsset>& out);
void addEffects(std::vector<ImageAsset>& out);
void addSkins(std::vector<ImageAsset>& out);
void addCards(std::vector<ImageAsset>& out);
void addSounds(std::vector<SoundAsset>& out);
void addBoss(std::vector<ImageAsset>& out);
/// The elemental balls, effect particles and the sounds of effects and tools.
void addElements(std::vector<ImageAsset>& images, std::vector<SoundAsset>& sounds);

/// Writes 16-bit PCM mono WAV at 44.1 kHz. Samples are clamped to [-1, 1].
bool saveWav(const std::vector<float>& samples, const std::string& path);

}  // namespace ag
