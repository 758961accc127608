#pragma once
// Scene 0, the start screen: the title, the two mode buttons, the settings (sound, volume,
// vibration), sharing, and the loading screen shown while a board loads. The start-up consent,
// permissions, splash and language buttons join it later; its canvas leaves room for them.
namespace scenes {

void BuildStartScene();

}  // namespace scenes
