/*
 * Keeps one looping music track on the object's audio source: Start finds the source and begins
 * clip 0 through EndBossMusic, and both public calls go through Play, which does nothing without a
 * source.
 */
#include "boss/bossSkill.h"

#include <string>

#include "engine/Audio.h"
#include "engine/Log.h"
#include "l10n/LanguageManager.h"

void bossSkill::Awake() {
  Instance = this;
  LanguageManager::Instance()->Init();  // the language table's first load, if the start screen has not
}

void bossSkill::Start() {
  audioSource = gameObject()->GetComponent<qe::AudioSource>();
  if (!audioSource) qe::Log::Warn("bossSkill: no audio source on \"" + gameObject()->name() + "\"; the boss plays silent");
  EndBossMusic();
}

void bossSkill::OnDestroy() {
  if (Instance.get() == this) Instance = nullptr;
}

void bossSkill::PlayBossMusic() { Play(1); }
void bossSkill::EndBossMusic() { Play(0); }

void bossSkill::Play(size_t index) {
  if (!audioSource) return;
  // A null entry counts as missing too; the track already playing then goes on.
  if (index >= clips.size() || !clips[index]) {
    qe::Log::Warn("bossSkill: no music clip " + std::to_string(index));
    return;
  }
  audioSource->clip = clips[index];
  audioSource->loop = true;
  audioSource->Play();
}
