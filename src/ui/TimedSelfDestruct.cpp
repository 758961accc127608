/*
 * Awake() stores the clock; Update() compares against it, skipping objects already being
 * destroyed.
 */
#include "ui/TimedSelfDestruct.h"

#include "engine/Time.h"

void TimedSelfDestruct::Awake() { m_SpawnTime = qe::Time::time; }

void TimedSelfDestruct::Update() {
  if (qe::Time::time > m_SpawnTime + LifeTime && !gameObject()->destroyPending()) gameObject()->Destroy();
}
