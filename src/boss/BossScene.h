#pragma once
// The boss's scene data: its template "Item/boss", the death effects "FX/StormExplosion" and
// "FX/ConfettiExplosion", the reward banner "FX/getcoin", the warning banner and the music of
// the mode-1 board, and the "boss" section of `dump`.
#include "engine/Math.h"

namespace boss {

/// Where the boss stands: above the middle of the top rows.
inline constexpr qe::Vec2 kBossHome{0, 17.4f};
/// Seconds the entrance takes; the boss music starts as it lands.
inline constexpr float kEntranceSeconds = 1.0f;

/// Registers the templates and the dump section (with the board's templates): the boss's body
/// goes on the enemies' physics layer, its entrance trigger on a layer that meets enemies only.
void RegisterBossTemplates(int enemyLayer, int enemyOnlyLayer);
/// The mode-1 board's boss pieces: the warning banner on the board's UI and bossSkill on the
/// game music object. Call once at the end of the board's build; mode 0 gets nothing.
void BuildBossUi(int mode);

}  // namespace boss
