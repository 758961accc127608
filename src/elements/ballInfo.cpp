/*
 * Holds the starting values of the elemental balls, registers a factory for each record path and
 * writes the values back into the shared records.
 */
#include "elements/ballInfo.h"

#include <memory>

#include "engine/Prefs.h"
#include "engine/Resources.h"

namespace elements {

// The braces follow ballInfo's field order: damage, number, radius, ballBuff, doubleExplosionLvl.
ballInfo FireStart() { return {5, 3, 3.5f, false, 0}; }
ballInfo DuStart() { return {1, 3, 2.6f, false, 2}; }
ballInfo ElecStart() { return {5, 3, 4.0f, false, 0}; }

void RegisterBallRecords() {
  qe::Resources::RegisterData<ballBasicInfo>(kBallData, [] { return std::make_shared<ballBasicInfo>(); });
  qe::Resources::RegisterData<ballInfo>(kFireBallData, [] { return std::make_shared<ballInfo>(FireStart()); });
  qe::Resources::RegisterData<ballInfo>(kDuBallData, [] { return std::make_shared<ballInfo>(DuStart()); });
  qe::Resources::RegisterData<ballInfo>(kElecBallData, [] { return std::make_shared<ballInfo>(ElecStart()); });
}

void ResetBallRecords() {
  // Writes through the loaded pointer instead of swapping the object, so holders of the shared
  // record see the reset. A record that fails to load is skipped.
  if (auto* b = qe::Resources::Load<ballBasicInfo>(kBallData)) {
    b->damage = 1;
    b->baoji = 0;
    b->zhenDong = qe::PlayerPrefs::GetInt("ZD") == 1;
  }
  if (auto* r = qe::Resources::Load<ballInfo>(kFireBallData)) *r = FireStart();
  if (auto* r = qe::Resources::Load<ballInfo>(kDuBallData)) *r = DuStart();
  if (auto* r = qe::Resources::Load<ballInfo>(kElecBallData)) *r = ElecStart();
}

}  // namespace elements
