#pragma once
// The board scenes: scene 1 (mode 0) and scene 2 (the same board, mode 1), the templates they
// use ("Item/ball", the four enemies, the items, "FX/catSlash"), the ball record and the board's
// `dump` sections ("board", "balls").
//
// Geometry, world units (the camera, centred at y = -1, shows 27 above and below and 15.19 to each side on
// a 540 x 960 window):
//   walls          inner faces at x = -14.6 / 14.6 and y = 21.5 (top); floor top at y = -22.6
//   rows           10 rows "0".."9", 3.9 apart, bottom row at y = -15.7; each row's origin at
//                  x = -11.7, its 7 slots "0".."6" at local x = (6 - i) * 3.9 (slot "6" leftmost)
//   enemies        shapes 2.94 across (sprite 3.2), turned 0..89 degrees
//   launcher       at (0, -20.8); muzzle 1.8 along the barrel; balls rest on the floor
//   balls          radius 0.45, mass 0.08 (launch speed 3.5 * 100 * 0.01 / 0.08 = 43.75 / s)
//   physics step   0.01 s of game time: one step per 120 Hz frame at time scale 1.2
#include "engine/Math.h"

class LevelCreate;

namespace scenes {

constexpr int kBoardScene = 1;
constexpr int kBoardSceneMode1 = 2;

namespace board {
constexpr float kSlot = 3.9f;
constexpr int kRows = 10;
constexpr int kSlots = 7;
constexpr float kRowX = -11.7f;
constexpr float kBottomRowY = -15.7f;
constexpr float kWallX = 14.6f;
constexpr float kTopY = 21.5f;
constexpr float kFloorY = -22.6f;
constexpr qe::Vec2 kLauncher{0, -20.8f};
constexpr float kMuzzle = 1.8f;
constexpr float kBallRadius = 0.45f;
constexpr float kBallMass = 0.08f;
constexpr float kEnemySprite = 3.2f;
/// The dark rim around enemy numbers, as a share of the font size.
constexpr float kNumberOutline = 0.12f;
constexpr float kPhysicsStep = 0.01f;
constexpr float kCameraHalfHeight = 27;
/// The camera looks a little below the board's centre: the bottom strip is left to the banner.
constexpr float kCameraY = -1.0f;
/// Physics layers besides the balls' 7, 8 and 9.
constexpr int kLayerEnemy = 10;
constexpr int kLayerItem = 11;
constexpr int kLayerSlash = 12;
/// The side lift zones "Wall_NL" and "Wall_NR": they meet launched balls (layer 7) only.
constexpr int kLayerLiftZone = 13;
/// Reference pixels of the board's UI column (540 x 960, y up from the bottom) of a world point.
inline qe::Vec2 RefOf(qe::Vec2 world) {
  float ppu = 960.0f / (2 * kCameraHalfHeight);
  return {270 + world.x * ppu, 480 + (world.y - kCameraY) * ppu};
}
// Colours of the board's UI.
constexpr qe::Color kInk{1, 1, 1, 1};
constexpr qe::Color kMuted{0.72f, 0.78f, 0.95f, 1};
constexpr qe::Color kGold{1.0f, 0.82f, 0.30f, 1};
constexpr qe::Color kGreen{0.26f, 0.78f, 0.52f, 1};
constexpr qe::Color kChip{0.15f, 0.19f, 0.38f, 0.96f};
}  // namespace board

/// Registers scenes 1 and 2, the templates, the ball record and the dump sections (idempotent).
void RegisterBoard();
/// Builds the board of a mode (0 or 1); its mode marker stores "gamemode" as it is created.
void BuildBoardScene(int mode);
/// The HUD's turn counter, ball-count chip, margins, game-over numbers and score pops (BoardHud.cpp).
void BuildBoardHud(int mode, LevelCreate* rows);
/// Gravity, step and which layers touch: the board's physics settings.
void ApplyBoardPhysics();

}  // namespace scenes
