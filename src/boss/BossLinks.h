#pragma once
// What the boss asks of services that other parts of the game provide: the card-draw bonus of
// a boss kill and the language table's first load.
namespace boss {

/// The upgrade progress's boss bonus: the next turn end opens a card draw.
void KillBossBonus();
/// Loads the language table (once) and has every label follow the display language.
void InitLanguage();

}  // namespace boss
