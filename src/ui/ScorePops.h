#pragma once
#include "engine/Math.h"
#include "engine/Object.h"

/// Short "+N" numbers that rise and fade where an enemy was killed, N being the number it had
/// when it appeared (what the match paid for it). Kills are queued by Kill() from wherever the
/// death happens and shown from the component's own update, so no tree changes happen inside
/// a contact handler. The numbers come from a pool of world labels made at start.
class ScorePops : public qe::Component {
 public:
  static constexpr int kPool = 16;
  static constexpr float kLife = 0.7f;  ///< seconds, game time
  static constexpr float kScale = 2.4f;  ///< a pop's scale at rest
  static constexpr float kGrow = 1.3f;   ///< how much bigger it gets at its peak
  static inline qe::Ref<ScorePops> Instance;
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void LateUpdate() override;
  /// Queues a pop at a world point (dropped when the queue is full: a pop is only a hint).
  static void Kill(qe::Vec2 at, int amount);
  int shownCount() const { return shown_; }

 private:
  struct Pending {
    qe::Vec2 at;
    int amount;
  };
  Pending queue_[kPool];
  int queued_ = 0;
  qe::GameObject* pops_[kPool] = {};
  float age_[kPool] = {};
  qe::Vec2 from_[kPool];
  int next_ = 0;
  int shown_ = 0;
};
