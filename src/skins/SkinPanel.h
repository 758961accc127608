#pragma once
// The skin panel's content and its list item templates ("Item/SkinItem", "Item/SkinItem1").
// The board's flow UI calls BuildSkinPanel once with the panel's card.
#include <functional>

#include "engine/Object.h"

class ChangeBall;

namespace skins {

/// Registers the two list item templates (idempotent).
void RegisterSkinItemTemplates();

/// Fills card (a 480 x 720 panel card) with the title, the player's coins, the grid of skins
/// of the mode and the back button (onBack); returns the ChangeBall on the card.
ChangeBall* BuildSkinPanel(qe::GameObject* card, int mode, std::function<void()> onBack);

}  // namespace skins
