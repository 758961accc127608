#pragma once
// The music of a mode-1 match: the match track until a boss enters, the boss track while it
// lives, the match track again once it dies. One per match scene, on its own audio source.
#include <vector>

#include "engine/Object.h"

namespace qe {
class AudioClip;
class AudioSource;
}  // namespace qe

class bossSkill : public qe::Component {
 public:
  static inline qe::Ref<bossSkill> Instance;

  std::vector<qe::AudioClip*> clips;      ///< 0: the match music, 1: the boss music
  qe::AudioSource* audioSource = nullptr;  ///< taken from this object when the match starts

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  /// Clip 1 on the source.
  void PlayBossMusic();
  /// Clip 0 on the source.
  void EndBossMusic();

 private:
  void Play(size_t index);
};
