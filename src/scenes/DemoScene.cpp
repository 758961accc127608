#include "scenes/DemoScene.h"

#include "engine/Input.h"
#include "engine/Prefs.h"
#include "engine/Time.h"

namespace scenes {

void DemoTicker::Start() { StartCoroutine(Tick()); }

void DemoTicker::Update() {
  gameObject()->SetLocalRotation(gameObject()->localRotation() + 90.0f * qe::Time::deltaTime);
  if (qe::Input::GetKeyDown(qe::Key::Space)) qe::Time::timeScale = qe::Time::timeScale == 0 ? 1.0f : 0.0f;
}

qe::Routine DemoTicker::Tick() {
  while (true) {
    co_await qe::WaitSeconds(0.5);
    qe::PlayerPrefs::SetInt("demoTicks", qe::PlayerPrefs::GetInt("demoTicks") + 1);
  }
}

void BuildDemoScene() {
  qe::Time::timeScale = 1.0f;
  auto* root = qe::GameObject::Create("Demo");
  auto* spinner = qe::GameObject::Create("Spinner", root);
  spinner->SetTag("demo");
  spinner->SetLocalPosition({0, 2});
  spinner->AddComponent<DemoTicker>();
}

}  // namespace scenes
