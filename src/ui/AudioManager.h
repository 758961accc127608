#pragma once
// The scene's audio service: short 2D effects by clip name on eight reusable effect channels,
// one music channel, and the two volume scales kept in stored keys.
//
//   AudioManager::Instance()->Init();                          // once, by the match start
//   AudioManager::Instance()->PlaySoundEff2D("ball1", false);  // "Audios/ball1"
//   AudioManager::Instance()->StopMusic();                     // before a restart reloads
//
// Instance() finds the scene's service or makes a scene object "AudioManager" for it; it is
// dropped with its scene. Until Init has run there are no channels and effects are skipped.
// A request that finds all eight channels busy is skipped too: a missed tick of a ball hit is
// better than cutting off a sound that is still playing, and the caller never notices.
// One-shots requested while the listener is paused (sound muted, an advert up) are dropped
// rather than held: held, they would all burst out together when sound comes back.
#include <string>
#include <string_view>
#include <vector>

#include "engine/Object.h"

namespace qe {
class AudioClip;
class AudioSource;
}  // namespace qe

class AudioManager : public qe::Component {
 public:
  /// Number of effect channels ("AudioSource1" .. "AudioSource8").
  static constexpr int kEffectChannels = 8;

  /// The current scene's service: the last one known while it lives, else one found in the
  /// scene, else a new scene object "AudioManager". Never null.
  static AudioManager* Instance();
  /// The service of the current scene (empty once its object is gone).
  static inline qe::Ref<AudioManager> instance;

  float bgmVolumScale = 1.0f;  ///< music volume 0..1, stored key "bgmVolumScale"
  float effVolumScale = 1.0f;  ///< effect volume 0..1, stored key "effVolumScale"
  std::vector<qe::AudioSource*> audioSourceList;  ///< effect channels 1..8, in creation order
  qe::AudioSource* musicAudio = nullptr;          ///< the music channel, on this object
  qe::GameObject* thisTrans = nullptr;            ///< this object, parent of the effect channels

  void Awake() override;
  void OnDestroy() override;

  /// Builds the music channel and the eight effect channels; a second call does nothing.
  void Init();

  /// Loads "Audios/" + name and plays it on the first free effect channel.
  void PlaySoundEff2D(std::string_view name, bool loop);
  void PlaySoundEff2DEx(std::string_view name, bool loop);
  /// Plays a loaded clip on the first free effect channel at effVolumScale; null is ignored.
  void PlaySoundEff2D(qe::AudioClip* clip, bool loop);
  /// The clip at "Audios/" + name, or null.
  qe::AudioClip* GetClipByName(std::string_view name) { return ClipByName(name); }
  static qe::AudioClip* ClipByName(std::string_view name);

  /// Whether any effect channel is playing a clip of that name.
  bool IsPlaySoundEff(std::string_view name) const;
  /// Stops every effect channel playing a clip of that name.
  void StopSoundEff(std::string_view name);
  void StopSoundEff(const qe::AudioClip* clip);
  /// "Audios/ball1.wav" -> stops "ball1": folder and extension are dropped.
  void StopSoundEffEx(std::string_view assetPath);
  void StopAllSoudEff();

  /// Music channel first, then every effect channel.
  void Pause();
  void UnPause();
  void Stop();
  void SetMute(bool mute);

  /// Stored in "bgmVolumScale" and applied to the music channel at once.
  void SetBGMVolumScale(float scale);
  /// Stored in "effVolumScale"; effects already playing keep their volume.
  void SetEFFVolumScale(float scale);
  float GetBGMVolumScale() const { return bgmVolumScale; }
  float GetEFFVolumScale() const { return effVolumScale; }

  void StopMusic();
  bool IsPlayMusic(std::string_view name) const;
  /// Plays the clip at "Audios/" + name on the music channel unless it is already playing.
  void PlayMusic(const std::string& name, bool loop);
  /// Loops the clip on the music channel at bgmVolumScale.
  void PlayMusic(qe::AudioClip* clip);
  /// The same, for a clip named by asset path ("Audios/bgm_game").
  void PlayMusicEx(const std::string& assetName);

  /// The channel the next effect would take, or null when all are busy (or Init has not run).
  qe::AudioSource* FreeEffectChannel() const;

 private:
  void PlayOnMusicChannel(qe::AudioClip* clip, bool loop);
};
