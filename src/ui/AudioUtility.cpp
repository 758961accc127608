/*
 * Plays one-shot effects and background music through qe::AudioSource components. Each effect gets
 * an object of its own with a timed removal, while music goes through one shared source, kept in a
 * function-local reference that Bg_AudioAudioSource fills on demand. Both play methods check their
 * on/off flag first and take their clip from GetAudioClip.
 */
#include "ui/AudioUtility.h"

#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "ui/TimedSelfDestruct.h"

namespace {

constexpr const char* kBgName = "bg_AudioAudioSource";

qe::Ref<qe::AudioSource>& BgSource() {
  static qe::Ref<qe::AudioSource> source;
  return source;
}

}  // namespace

qe::AudioSource* AudioUtility::Bg_AudioAudioSource() {
  auto& cached = BgSource();
  if (auto* s = cached.get()) return s;
  qe::AudioSource* s = nullptr;
  // An object already in the scene under this name is reused; the find runs only while the cached
  // reference is empty.
  if (auto* obj = qe::World::Get().Find(kBgName)) s = obj->GetComponent<qe::AudioSource>();
  if (!s) s = qe::GameObject::Create(kBgName)->AddComponent<qe::AudioSource>();
  cached = s;
  return s;
}

qe::GameObject* AudioUtility::PlaySoundEffect(const std::string& audioClipName, qe::Vec2 position, float spatialBlend,
                                              float rolloffDistanceMin) {
  (void)spatialBlend;
  (void)rolloffDistanceMin;
  if (!isOnSoundEffect) return nullptr;
  qe::AudioClip* clip = GetAudioClip(audioClipName);
  if (!clip) return nullptr;  // an object that plays nothing would only wait to be removed
  auto* obj = qe::GameObject::Create("");
  obj->SetPosition(position);
  auto* src = obj->AddComponent<qe::AudioSource>();
  src->clip = clip;
  src->Play();
  // The object lives as long as its clip: a length of 1.5 gives a LifeTime of 1.5.
  obj->AddComponent<TimedSelfDestruct>()->LifeTime = clip->length();
  return obj;
}

void AudioUtility::PlayBgMusic(const std::string& audioClipName, qe::Vec2 position, float spatialBlend, bool loop,
                               float rolloffDistanceMin) {
  (void)spatialBlend;
  (void)rolloffDistanceMin;
  // Checked before the source is fetched, so a call while music is off creates no object.
  if (!isOnBG) return;
  qe::AudioSource* src = Bg_AudioAudioSource();
  src->gameObject()->SetPosition(position);
  src->clip = GetAudioClip(audioClipName);
  src->loop = loop;
  src->SetVolume(1.0f);
  src->Play();
}

// Switching on only sets the flag; music is heard again after the next PlayBgMusic.
void AudioUtility::SetBgMusic(bool isOn) {
  isOnBG = isOn;
  // Only a source that exists can be playing; switching off must not make one.
  if (auto* s = BgSource().get(); s && !isOn && s->isPlaying()) s->Stop();
}

qe::AudioClip* AudioUtility::GetAudioClip(const std::string& path) {
  qe::AudioClip* clip = qe::AudioClip::Load(path);
  if (!clip) qe::Log::Warn("没有找到该音频");
  return clip;
}
