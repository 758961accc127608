#include "scenes/Scenes.h"

#include "engine/World.h"
#include "scenes/DemoScene.h"

namespace scenes {

void RegisterAll() {
  auto& world = qe::World::Get();
  // Until the start screen exists, the demo scene stands in as scene 0.
  if (!world.HasScene(kStartScene)) world.RegisterScene(kStartScene, "demo", BuildDemoScene);
  world.RegisterScene(kDemoScene, "demo", BuildDemoScene);
}

}  // namespace scenes
