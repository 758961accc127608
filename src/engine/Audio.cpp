#include "engine/Audio.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/App.h"
#include "engine/Diagnostics.h"
#include "engine/Log.h"

namespace qe {
namespace {

struct State {
  // Room for a board's sources and channels: a source's first play (a new ball's) grows nothing.
  State() {
    sources.reserve(1024);
    channelTaken.reserve(1024);
  }
  bool tried = false;  // Init has run since start-up or the last Shutdown
  bool open = false;
  bool listenerPaused = false;
  float listenerVolume = 1;
  std::vector<AudioSource*> sources;
  std::vector<bool> channelTaken;  // by channel number
  int allocated = 0;               // channels the mixer has
  AudioSource* musicOwner = nullptr;
  // Keyed by assets folder and path, so tests that point the assets elsewhere get fresh clips.
  // Clips are never freed while the process runs: sources keep plain pointers to them.
  std::unordered_map<std::string, std::unique_ptr<AudioClip>> clips;
  std::unordered_set<std::string> reported;
};
State& S() {
  static State s;
  return s;
}

void WarnOnce(const std::string& key, const std::string& line) {
  if (S().reported.insert(key).second) Log::Warn(line);
}

bool KnownExtension(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".wav" || ext == ".ogg" || ext == ".mp3" || ext == ".flac";
}

int AcquireChannel() {
  auto& s = S();
  int ch = 0;
  while (ch < static_cast<int>(s.channelTaken.size()) && s.channelTaken[ch]) ++ch;
  if (ch == static_cast<int>(s.channelTaken.size())) s.channelTaken.push_back(true);
  else s.channelTaken[ch] = true;
  if (s.open && ch >= s.allocated) s.allocated = Mix_AllocateChannels(std::max(s.allocated * 2, ch + 1));
  return ch;
}

// SDL_mixer marks a paused channel with the SDL_GetTicks() of the pause, so a pause made in the
// first millisecond after SDL's timer starts (it starts with the audio subsystem in Init) stores 0,
// which reads as "not paused": the sound plays on. Let that millisecond pass first.
void PauseChannel(int channel) {
  while (SDL_GetTicks() == 0) SDL_Delay(1);
  Mix_Pause(channel);
}

void RegisterDiagnostics() {
  static bool done = false;
  if (done) return;
  done = true;
  Diagnostics::AddObjectDescriber([](const GameObject& obj, nlohmann::json& j) {
    auto* src = obj.GetComponent<AudioSource>();
    if (!src) return;
    j["audio"] = {{"clip", src->clipName()}, {"playing", src->isPlaying()}};
  });
  Diagnostics::AddDumpSection("audio", [] {
    return nlohmann::json{{"device", S().open}, {"paused", S().listenerPaused}, {"volume", S().listenerVolume}};
  });
}

}  // namespace

// Device ---------------------------------------------------------------------------------------

bool Audio::Init() {
  auto& s = S();
  if (s.open) return true;
  if (s.tried) return false;  // already failed: stay silent without asking the driver again
  s.tried = true;
  RegisterDiagnostics();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::Warn(std::string("no sound device, running silent: ") + SDL_GetError());
    return false;
  }
  Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3);  // WAV needs neither; a missing decoder only costs those formats
  if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    Log::Warn(std::string("cannot open the sound device, running silent: ") + Mix_GetError());
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  s.open = true;
  s.allocated = Mix_AllocateChannels(std::max(kChannels, static_cast<int>(s.channelTaken.size())));
  // Sources made while silent (or before a restart) take their volume and hold now.
  for (auto* src : s.sources) {
    src->ApplyVolume();
    src->ApplyPause();
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  Log::Info("sound: " + std::to_string(kFrequency) + " Hz stereo, " + std::to_string(s.allocated) + " channels (" +
            (driver ? driver : "?") + ")");
  return true;
}

void Audio::Shutdown() {
  auto& s = S();
  s.tried = false;
  if (!s.open) return;
  Mix_HaltChannel(-1);
  Mix_HaltMusic();
  s.musicOwner = nullptr;
  for (auto& [key, clip] : s.clips)
    if (clip) clip->Release();
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  s.open = false;
  s.allocated = 0;
}

bool Audio::available() { return S().open; }

// Clips ----------------------------------------------------------------------------------------

AudioClip* AudioClip::Load(std::string_view resourcePath) {
  auto& s = S();
  if (!s.tried) Audio::Init();
  // Sounds are asked for by path on every hit: the key is built in a buffer kept between calls,
  // so a clip already loaded is found without allocating.
  static std::string lookup;
  lookup.assign(App::AssetsDir().native()).append(1, '\n').append(resourcePath);
  if (auto it = s.clips.find(lookup); it != s.clips.end()) return it->second.get();
  const std::string key = lookup;
  std::string path(resourcePath);

  std::filesystem::path rel(path);
  std::filesystem::path base = rel.is_absolute() ? rel : App::AssetsDir() / rel;
  std::filesystem::path file;
  std::error_code ec;
  if (KnownExtension(rel)) {
    if (std::filesystem::is_regular_file(base, ec)) file = base;
  } else {
    for (const char* ext : {".wav", ".ogg", ".mp3"}) {
      std::filesystem::path candidate = base;
      candidate += ext;
      if (std::filesystem::is_regular_file(candidate, ec)) {
        file = candidate;
        break;
      }
    }
  }
  std::unique_ptr<AudioClip> clip;
  if (file.empty()) {
    WarnOnce("missing\n" + key, "sound " + path + " not found (" + base.string() + ".wav/.ogg/.mp3)");
  } else {
    std::string name = KnownExtension(rel) ? rel.stem().string() : rel.filename().string();
    clip = std::make_unique<AudioClip>(path, std::move(name), file);
    if (s.open && !clip->Chunk()) {
      WarnOnce("decode\n" + key, "sound " + path + " cannot be decoded: " + std::string(Mix_GetError()));
      clip.reset();
    }
  }
  return (s.clips[key] = std::move(clip)).get();
}

AudioClip::~AudioClip() = default;  // samples are freed by Audio::Shutdown, while the mixer lives

Mix_Chunk* AudioClip::Chunk() {
  if (!chunk_ && S().open) chunk_ = Mix_LoadWAV(file_.string().c_str());
  return chunk_;
}

Mix_Music* AudioClip::Music() {
  if (!music_ && !musicFailed_ && S().open) {
    music_ = Mix_LoadMUS(file_.string().c_str());
    if (!music_) {
      musicFailed_ = true;
      WarnOnce("music\n" + file_.string(), "sound " + path_ + " cannot be streamed as music: " + Mix_GetError());
    }
  }
  return music_;
}

void AudioClip::Release() {
  if (chunk_) Mix_FreeChunk(chunk_);
  if (music_) Mix_FreeMusic(music_);
  chunk_ = nullptr;
  music_ = nullptr;
  musicFailed_ = false;
}

float AudioClip::length() const {
  int freq = 0, channels = 0;
  Uint16 format = 0;
  // A sample freed when the device closed loads again on demand, for its length as for play.
  Mix_Chunk* chunk = const_cast<AudioClip*>(this)->Chunk();
  if (!chunk || !Mix_QuerySpec(&freq, &format, &channels) || freq <= 0 || channels <= 0) return 0;
  float bytesPerFrame = static_cast<float>(SDL_AUDIO_BITSIZE(format) / 8 * channels);
  return static_cast<float>(chunk->alen) / bytesPerFrame / static_cast<float>(freq);
}

// Sources --------------------------------------------------------------------------------------

AudioSource::AudioSource() {
  RegisterDiagnostics();
  S().sources.push_back(this);
}

AudioSource::~AudioSource() {
  auto& s = S();
  if (OwnsMusic()) {
    if (s.open) Mix_HaltMusic();
    s.musicOwner = nullptr;
  }
  if (channel_ >= 0) {
    if (s.open) Mix_HaltChannel(channel_);
    s.channelTaken[channel_] = false;
  }
  std::erase(s.sources, this);
}

bool AudioSource::OwnsMusic() const { return S().musicOwner == this; }

void AudioSource::Play() {
  auto& s = S();
  if (!isActiveAndEnabled()) {
    // Said once per object name; a repeat (a ball switched off as it hits) builds no text.
    static std::unordered_set<size_t> said;
    const std::string_view name = gameObject() ? std::string_view(gameObject()->name()) : std::string_view("?");
    if (said.insert(std::hash<std::string_view>{}(name)).second) {
      std::string who(name);
      WarnOnce("inactive\n" + who, "sound source on \"" + who + "\" is inactive: not played");
    }
    return;
  }
  if (!clip || !s.open) return;
  paused_ = false;
  if (music) {
    Mix_Music* m = clip->Music();
    if (!m) return;
    if (channel_ >= 0) Mix_HaltChannel(channel_);
    s.musicOwner = this;  // another music source loses the stream
    ApplyVolume();
    if (Mix_PlayMusic(m, loop ? -1 : 0) != 0) {
      WarnOnce("playmusic\n" + clip->resourcePath(), "music " + clip->resourcePath() + " not played: " + Mix_GetError());
      s.musicOwner = nullptr;
      return;
    }
    ApplyPause();
    return;
  }
  Mix_Chunk* chunk = clip->Chunk();
  if (!chunk) return;
  if (OwnsMusic()) {
    Mix_HaltMusic();
    s.musicOwner = nullptr;
  }
  if (channel_ < 0) channel_ = AcquireChannel();
  ApplyVolume();
  if (Mix_PlayChannel(channel_, chunk, loop ? -1 : 0) < 0) {
    WarnOnce("play\n" + clip->resourcePath(), "sound " + clip->resourcePath() + " not played: " + Mix_GetError());
    return;
  }
  ApplyPause();
}

void AudioSource::Stop() {
  auto& s = S();
  paused_ = false;
  if (!s.open) return;
  if (OwnsMusic()) {
    Mix_HaltMusic();
    s.musicOwner = nullptr;
  }
  if (channel_ >= 0) Mix_HaltChannel(channel_);
}

void AudioSource::Pause() {
  paused_ = true;
  ApplyPause();
}

void AudioSource::UnPause() {
  paused_ = false;
  ApplyPause();
}

bool AudioSource::isPlaying() const {
  if (!S().open || paused_) return false;
  if (OwnsMusic()) return Mix_PlayingMusic() != 0;
  return channel_ >= 0 && Mix_Playing(channel_) != 0;
}

void AudioSource::SetVolume(float v) {
  volume_ = std::clamp(v, 0.0f, 1.0f);
  ApplyVolume();
}

void AudioSource::SetMute(bool m) {
  mute_ = m;
  ApplyVolume();
}

const std::string& AudioSource::clipName() const {
  static const std::string none;
  return clip ? clip->name() : none;
}

void AudioSource::OnEnable() {
  if (playOnAwake) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::ApplyVolume() {
  auto& s = S();
  if (!s.open) return;
  float v = mute_ ? 0.0f : volume_ * s.listenerVolume;
  int level = static_cast<int>(std::lround(v * MIX_MAX_VOLUME));
  if (OwnsMusic()) Mix_VolumeMusic(level);
  if (channel_ >= 0) Mix_Volume(channel_, level);
}

void AudioSource::ApplyPause() {
  auto& s = S();
  if (!s.open) return;
  bool hold = paused_ || s.listenerPaused;
  if (OwnsMusic()) {
    if (hold) Mix_PauseMusic();
    else Mix_ResumeMusic();
  }
  if (channel_ >= 0) {
    if (hold) PauseChannel(channel_);
    else Mix_Resume(channel_);
  }
}

// Listener -------------------------------------------------------------------------------------

void AudioListener::SetPause(bool paused) {
  auto& s = S();
  s.listenerPaused = paused;
  for (auto* src : s.sources) src->ApplyPause();
}

bool AudioListener::pause() { return S().listenerPaused; }

void AudioListener::SetVolume(float v) {
  auto& s = S();
  s.listenerVolume = std::clamp(v, 0.0f, 1.0f);
  for (auto* src : s.sources) src->ApplyVolume();
}

float AudioListener::volume() { return S().listenerVolume; }

}  // namespace qe
