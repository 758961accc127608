#pragma once
// Removes its object once more than LifeTime seconds of game time have passed since it was
// created (the one-shot sound objects of AudioUtility live exactly as long as their clip).
#include "engine/Object.h"

class TimedSelfDestruct : public qe::Component {
 public:
  /// Seconds of game time to live.
  float LifeTime = 1.0f;
  /// Game time at creation. Kept in double: a float of the game clock loses milliseconds
  /// after a few hours of play.
  double m_SpawnTime = 0;

  void Awake() override;
  void Update() override;
};
