#include "scenes/Scenes.h"

#include "engine/World.h"
#include "scenes/DemoScene.h"
#include "scenes/StartScene.h"

namespace scenes {

void RegisterAll() {
  auto& world = qe::World::Get();
  world.RegisterScene(kStartScene, "start", BuildStartScene);
  world.RegisterScene(kDemoScene, "demo", BuildDemoScene);
}

}  // namespace scenes
