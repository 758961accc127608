#include "ui/AudioManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/World.h"

namespace {

constexpr const char* kClipFolder = "Audios/";

// A scale read back from its stored key: absent keeps the default; a value of the wrong type or
// outside 0..1 would silence or overdrive the game, so it is reported once and made sane.
float ReadScale(const char* key, float current) {
  if (!qe::PlayerPrefs::HasKey(key)) return current;
  float v = qe::PlayerPrefs::GetFloat(key, std::numeric_limits<float>::quiet_NaN());
  if (std::isnan(v)) {
    qe::Log::Warn(std::string("AudioManager: stored key \"") + key + "\" is not a float; using " +
                  std::to_string(current));
    return current;
  }
  if (v < 0.0f || v > 1.0f) {
    float c = std::clamp(v, 0.0f, 1.0f);
    qe::Log::Warn(std::string("AudioManager: stored key \"") + key + "\" = " + std::to_string(v) +
                  " is outside 0..1; using " + std::to_string(c));
    return c;
  }
  return v;
}

bool Playing(const qe::AudioSource* s, std::string_view name) {
  return s && s->isPlaying() && s->clip && s->clipName() == name;
}

}  // namespace

AudioManager* AudioManager::Instance() {
  if (auto* live = instance.get()) return live;
  if (auto* found = qe::World::Get().FindObjectOfType<AudioManager>()) {
    instance = found;
    return found;
  }
  // Made under the loaded scene, so the next scene load drops it with everything else.
  auto* obj = qe::GameObject::Create("AudioManager");
  auto* made = obj->AddComponent<AudioManager>();
  instance = made;
  return made;
}

void AudioManager::Awake() {
  if (!instance) instance = this;
}

void AudioManager::OnDestroy() {
  if (instance.get() == this) instance = qe::Ref<AudioManager>();
}

void AudioManager::Init() {
  // The match start calls this once; a second call must not stack up more channels.
  if (musicAudio || !audioSourceList.empty()) return;
  thisTrans = gameObject();
  bgmVolumScale = ReadScale("bgmVolumScale", bgmVolumScale);
  effVolumScale = ReadScale("effVolumScale", effVolumScale);

  musicAudio = thisTrans->AddComponent<qe::AudioSource>();
  musicAudio->playOnAwake = false;
  musicAudio->loop = true;
  musicAudio->SetVolume(bgmVolumScale);

  audioSourceList.reserve(kEffectChannels);
  for (int i = 1; i <= kEffectChannels; ++i) {
    auto* child = qe::GameObject::Create("AudioSource" + std::to_string(i), thisTrans);
    auto* src = child->AddComponent<qe::AudioSource>();
    src->playOnAwake = false;
    src->loop = false;
    audioSourceList.push_back(src);
  }
}

qe::AudioClip* AudioManager::ClipByName(std::string_view name) {
  // The path is built in a buffer kept between calls: a sound is asked for on every hit.
  static std::string path;
  path.assign(kClipFolder).append(name);
  // The clip cache logs a missing file once per path; nothing more to say here.
  return qe::AudioClip::Load(path);
}

qe::AudioSource* AudioManager::FreeEffectChannel() const {
  for (auto* s : audioSourceList)
    if (s && !s->isPlaying()) return s;
  return nullptr;
}

void AudioManager::PlaySoundEff2D(std::string_view name, bool loop) { PlaySoundEff2D(GetClipByName(name), loop); }

void AudioManager::PlaySoundEff2DEx(std::string_view name, bool loop) { PlaySoundEff2D(name, loop); }

void AudioManager::PlaySoundEff2D(qe::AudioClip* clip, bool loop) {
  if (!clip) return;
  // While the listener is paused (muted, or an advert showing) a one-shot would only be held
  // and burst out with the others on resume, long after its moment.
  if (!loop && qe::AudioListener::pause()) return;
  qe::AudioSource* s = FreeEffectChannel();
  if (!s) return;  // all busy or not initialised: skipped, see the header
  s->loop = loop;
  s->clip = clip;
  s->SetVolume(effVolumScale);
  s->Play();
}

bool AudioManager::IsPlaySoundEff(std::string_view name) const {
  return std::any_of(audioSourceList.begin(), audioSourceList.end(), [&](auto* s) { return Playing(s, name); });
}

void AudioManager::StopSoundEff(std::string_view name) {
  for (auto* s : audioSourceList)
    if (Playing(s, name)) s->Stop();
}

void AudioManager::StopSoundEff(const qe::AudioClip* clip) {
  if (clip) StopSoundEff(clip->name());
}

void AudioManager::StopSoundEffEx(std::string_view assetPath) {
  std::string_view name = assetPath;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  StopSoundEff(name);
}

void AudioManager::StopAllSoudEff() {
  for (auto* s : audioSourceList)
    if (s) s->Stop();
}

void AudioManager::Pause() {
  if (musicAudio) musicAudio->Pause();
  for (auto* s : audioSourceList)
    if (s) s->Pause();
}

void AudioManager::UnPause() {
  if (musicAudio) musicAudio->UnPause();
  for (auto* s : audioSourceList)
    if (s) s->UnPause();
}

void AudioManager::Stop() {
  if (musicAudio) musicAudio->Stop();
  StopAllSoudEff();
}

void AudioManager::SetMute(bool mute) {
  if (musicAudio) musicAudio->SetMute(mute);
  for (auto* s : audioSourceList)
    if (s) s->SetMute(mute);
}

void AudioManager::SetBGMVolumScale(float scale) {
  bgmVolumScale = scale;
  qe::PlayerPrefs::SetFloat("bgmVolumScale", scale);
  if (musicAudio) musicAudio->SetVolume(scale);
}

void AudioManager::SetEFFVolumScale(float scale) {
  effVolumScale = scale;
  qe::PlayerPrefs::SetFloat("effVolumScale", scale);
}

void AudioManager::StopMusic() {
  if (musicAudio) musicAudio->Stop();
}

bool AudioManager::IsPlayMusic(std::string_view name) const { return Playing(musicAudio, name); }

void AudioManager::PlayMusic(const std::string& name, bool loop) {
  if (IsPlayMusic(name)) return;
  PlayOnMusicChannel(GetClipByName(name), loop);
}

void AudioManager::PlayMusic(qe::AudioClip* clip) { PlayOnMusicChannel(clip, true); }

void AudioManager::PlayOnMusicChannel(qe::AudioClip* clip, bool loop) {
  if (!clip || !musicAudio) return;
  musicAudio->clip = clip;
  musicAudio->loop = loop;
  musicAudio->SetVolume(bgmVolumScale);
  musicAudio->Play();
}

void AudioManager::PlayMusicEx(const std::string& assetName) {
  PlayMusic(qe::AudioClip::Load(assetName));
}
