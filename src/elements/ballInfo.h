#pragma once
// The ball data records: one shared object per resource path, so a card that changes a field
// reaches every ball of that kind at once, those already on the board included.
//
//   ballInfo* fire = qe::Resources::Load<ballInfo>(elements::kFireBallData);
//   fire->damage += 1;   // every fire ball explodes harder from its next blast on
//
// Every match starts from the starting values below whatever an earlier match left in them
// (ResetBallRecords, called when a board is built; the card panel may call it again).

/// The elemental ball record (fire, poison, lightning). Field meanings differ per kind.
struct ballInfo {
  int damage = 0;              ///< fire/lightning: damage of one blast; poison: seconds of poison
  int number = 0;              ///< blasts (clouds, discharges) per launch
  float radius = 0;            ///< fire/poison: blast radius; lightning: highest chain index
  bool ballBuff = false;       ///< fire: the fire ring is on
  int doubleExplosionLvl = 0;  ///< fire/lightning: critical level (chance level in 10); poison: strength
};

/// The normal ball record, "BallData/ballData".
struct ballBasicInfo {
  int damage = 1;         ///< damage of a normal ball's hit
  bool zhenDong = false;  ///< vibrate on enemy hits (mirrors the stored key "ZD")
  int baoji = 0;          ///< physical critical level; nothing reads it
};

namespace elements {

inline constexpr const char* kBallData = "BallData/ballData";
inline constexpr const char* kFireBallData = "BallData/fireBallData";
inline constexpr const char* kDuBallData = "BallData/duBallData";
inline constexpr const char* kElecBallData = "BallData/elecBallData";

/// The starting values of each record.
ballInfo FireStart();
ballInfo DuStart();
ballInfo ElecStart();

/// Registers the four records by path; records loaded before are made afresh on their next load.
void RegisterBallRecords();
/// Puts every record back to its starting values; the normal ball's vibration follows "ZD".
void ResetBallRecords();

}  // namespace elements
