#pragma once
// The start-up scene's own content: the language buttons, the permissions notice, the user
// agreement panel and the components that run the consent, the ad start and the permission
// pass. The start scene's builder calls BuildStartUp once with its canvas.
#include "engine/Object.h"

class ADStart;

namespace ads {

/// Builds it all on canvas (call before the loading screen, which must stay on top). Returns
/// the ADStart on the canvas.
ADStart* BuildStartUp(qe::GameObject* canvas);

}  // namespace ads
