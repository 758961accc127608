#include "elements/Links.h"

namespace elements {

int DeathBombDamage() { return 0; }
void AddDamageData(int, int) {}

}  // namespace elements
