#include "scenes/Scenes.h"

#include "engine/World.h"
#include "l10n/LanguageDiagnostics.h"
#include "scenes/BoardScene.h"
#include "scenes/DemoScene.h"
#include "scenes/StartScene.h"

namespace scenes {

void RegisterAll() {
  auto& world = qe::World::Get();
  world.RegisterScene(kStartScene, "start", BuildStartScene);
  world.RegisterScene(kDemoScene, "demo", BuildDemoScene);
  RegisterBoard();  // scene 1: the mode-0 board; scene 2: the same board in mode 1
  l10n::RegisterDiagnostics();
}

}  // namespace scenes
