#pragma once
// A static sound utility beside the audio service: one-shot effects on objects of their own
// (each removes itself when its clip has played) and one scene-wide background-music source.
// Nothing in the game calls it today. Our sources are 2D only: the spatial blend and roll-off
// arguments are accepted for callers written against positional sound and have no effect.
#include <string>

#include "engine/Math.h"

namespace qe {
class AudioClip;
class AudioSource;
class GameObject;
}  // namespace qe

class AudioUtility {
 public:
  /// Background music allowed.
  static inline bool isOnBG = true;
  /// One-shot effects allowed.
  static inline bool isOnSoundEffect = true;

  /// The scene-wide background source: the one made before if its object lives, else the
  /// object "bg_AudioAudioSource" of the scene, else a new one of that name. Never another
  /// component's source (the service's channels or the game music are not ours to take).
  static qe::AudioSource* Bg_AudioAudioSource();

  /// Plays the clip at resource path audioClipName (no "Audios/" prefix) on a new object at
  /// position, removed after the clip's length. Returns the object, or null when effects are
  /// off or the clip is missing.
  static qe::GameObject* PlaySoundEffect(const std::string& audioClipName, qe::Vec2 position,
                                         float spatialBlend = 0, float rolloffDistanceMin = 1);
  /// Moves the background source to position and plays the clip at volume 1.
  static void PlayBgMusic(const std::string& audioClipName, qe::Vec2 position, float spatialBlend = 0,
                          bool loop = true, float rolloffDistanceMin = 1);
  /// Switching music off stops the background source if it plays.
  static void SetBgMusic(bool isOn);
  static void SetSoundEffect(bool isOn) { isOnSoundEffect = isOn; }
  /// The clip at path; null with the log line "没有找到该音频" when there is none.
  static qe::AudioClip* GetAudioClip(const std::string& path);
};
