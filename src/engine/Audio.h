#pragma once
// Sound over SDL_mixer: the device, clips by resource path, sound sources and the global
// listener.
//
//   qe::Audio::Init();                                   // after SDL_Init (once; idempotent)
//   auto* src = obj->AddComponent<qe::AudioSource>();
//   src->clip = qe::AudioClip::Load("Audios/ball1");     // null when missing: Play does nothing
//   src->Play();
//   qe::AudioListener::SetPause(true);                   // holds every sound (adverts, mute)
//   qe::Audio::Shutdown();                               // before SDL_Quit
//
// Without a sound device (or when it cannot open) the game runs silent: that is logged once,
// clips still load by name (length 0) and sources play nothing and report not playing.
// Each source owns one mixer channel for its life; a source flagged `music` plays on the
// mixer's single music stream instead (the last music source to play holds it).
#include <SDL_mixer.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/Object.h"

namespace qe {

struct Audio {
  static constexpr int kFrequency = 44100;
  static constexpr int kChannels = 32;  // effect pool + music sources of a scene, with room
  /// Opens the device (44.1 kHz stereo) and allocates the mixer channels. Call after SDL_Init;
  /// loading a clip calls it too. False when running silent.
  static bool Init();
  /// Stops every sound, frees the loaded samples and closes the device. Call before SDL_Quit.
  /// Clips and sources stay valid; samples load again after the next Init.
  static void Shutdown();
  /// Whether the device is open.
  static bool available();
};

class AudioClip {
 public:
  /// "Audios/ball1" -> <assets>/Audios/ball1.wav, else .ogg, else .mp3 (a path with one of those
  /// extensions is taken as it is). Cached: the same path gives the same clip for the process.
  /// Null, with one log line per path, when there is no such file or it cannot be decoded.
  static AudioClip* Load(std::string_view resourcePath);

  /// The file name without folder and extension ("ball1"): what callers compare.
  const std::string& name() const { return name_; }
  const std::string& resourcePath() const { return path_; }
  const std::filesystem::path& file() const { return file_; }
  /// Seconds; 0 while running silent.
  float length() const;

  AudioClip(std::string path, std::string name, std::filesystem::path file)
      : path_(std::move(path)), name_(std::move(name)), file_(std::move(file)) {}
  ~AudioClip();
  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;

 private:
  friend class AudioSource;
  friend struct Audio;
  Mix_Chunk* Chunk();
  Mix_Music* Music();
  void Release();

  std::string path_, name_;
  std::filesystem::path file_;
  Mix_Chunk* chunk_ = nullptr;
  Mix_Music* music_ = nullptr;
  bool musicFailed_ = false;
};

class AudioSource : public Component {
 public:
  AudioSource();
  ~AudioSource() override;

  AudioClip* clip = nullptr;
  /// Applies from the next Play.
  bool loop = false;
  /// Plays each time the source becomes active.
  bool playOnAwake = false;
  /// Plays on the music stream (long tracks streamed from the file) instead of a channel.
  bool music = false;

  /// Plays the clip from the start (does nothing without a clip or while inactive).
  void Play();
  void Stop();
  /// Holds the sound where it is; UnPause goes on from there.
  void Pause();
  void UnPause();
  /// True from Play until the clip ends or is stopped; false while paused by Pause(). A sound
  /// held by the listener's pause still counts as playing (it goes on when the listener does).
  bool isPlaying() const;
  /// 0..1, applied at once (times the listener's volume).
  void SetVolume(float volume);
  float volume() const { return volume_; }
  void SetMute(bool mute);
  bool mute() const { return mute_; }
  /// The clip's name, empty without a clip.
  const std::string& clipName() const;
  /// The mixer channel of this source (-1 for music or before the first play).
  int channel() const { return channel_; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend struct AudioListener;
  friend struct Audio;
  void ApplyVolume();
  void ApplyPause();
  bool OwnsMusic() const;

  int channel_ = -1;
  float volume_ = 1;
  bool mute_ = false;
  bool paused_ = false;
};

/// The one listener: holds or lowers every sound in the game.
struct AudioListener {
  static void SetPause(bool paused);
  static bool pause();
  /// Master volume 0..1 (default 1).
  static void SetVolume(float volume);
  static float volume();
};

}  // namespace qe
