#pragma once
// The elemental side of a board scene: the effect pools and the death bomb in both modes, the
// ball records back at their starting values, and in mode 1 the tool buttons. Its `dump`
// sections: "fx" (per pool: created, in use, free; objects made in the last turn) and "tools"
// (the three counters and the held tool).
#include <string_view>

namespace qe {
class GameObject;
}

namespace elements {

/// Builds the pools' object and, for mode 1, the tools; called once by the board builder.
void BuildBoardElements(int mode);
/// "fire", "poison", "lightning", "ice", "water", "clone" or "normal".
const char* BallKind(const qe::GameObject* ball);

}  // namespace elements
