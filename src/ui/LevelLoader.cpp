#include "ui/LevelLoader.h"

#include <algorithm>
#include <cstdio>

#include "engine/Animator.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/World.h"

void LevelLoader::startGameMode0() { Begin(0, kMode0SceneIndex); }
void LevelLoader::startGameMode1() { Begin(1, kMode1SceneIndex); }

void LevelLoader::Begin(int mode, int scene) {
  // A second press while the first scene loads would start a second load over it.
  if (loading_) {
    qe::Log::Info("LevelLoader: a scene is already loading; the press is ignored");
    return;
  }
  qe::PlayerPrefs::SetInt("gamemode", mode);
  if (!qe::World::Get().HasScene(scene)) {
    qe::Log::Error("LevelLoader: there is no scene " + std::to_string(scene) + "; staying here");
    return;
  }
  loading_ = true;
  StartCoroutine(LoadLevel(scene));
}

qe::Routine LevelLoader::LoadLevel(int scene) {
  co_await qe::NextFrame();
  if (ani) ani->SetTrigger("start");
  operation = qe::World::Get().LoadSceneAsync(scene);
}

void Loading::OnEnable() { StartCoroutine(LoadScene()); }

qe::Routine Loading::LoadScene() {
  operation = qe::World::Get().LoadSceneAsync(kMode1SceneIndex);
  operation->allowSceneActivation = false;
  // Yield between polls so the loading screen keeps being drawn.
  while (operation->progress < 0.9f) {
    char line[48];
    std::snprintf(line, sizeof line, " progress = %g", static_cast<double>(operation->progress));
    qe::Log::Info(line);
    co_await qe::NextFrame();
  }
  operation->allowSceneActivation = true;
  co_await qe::NextFrame();
  if (operation->isDone) qe::Log::Info("完成加载");
}

void LoadingBar::LateUpdate() {
  std::shared_ptr<qe::AsyncOperation> op;
  if (auto* l = loader.get()) op = l->operation;
  if (!op)
    if (auto* l = loading.get()) op = l->operation;
  float p = op ? op->progress : 0.0f;
  // Activation happens at 0.9: show that as full, the rest is the switch itself.
  int pct = static_cast<int>(std::min(1.0f, p / 0.9f) * 100.0f + 0.5f);
  if (fill) fill->fillAmount = pct / 100.0f;
  if (percent && pct != shown_) percent->SetText(std::to_string(pct) + "%");
  shown_ = pct;
}
