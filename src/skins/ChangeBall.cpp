#include "skins/ChangeBall.h"

#include "engine/Controls.h"
#include "engine/Display.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "ui/AudioManager.h"
#include "ui/tipManager.h"

namespace {
constexpr const char* kCoins = "coinCount";
constexpr const char* kShortage = "金币不足!\n需要{0}个金币解锁";

std::string Format(std::string pattern, int n) {
  return pattern.replace(pattern.find("{0}"), 3, std::to_string(n));
}
int ModeNow() { return qe::PlayerPrefs::GetInt("gamemode") == 0 ? 0 : 1; }
}  // namespace

namespace skins {

TemplateLook& BallTemplate() {
  static TemplateLook look;
  return look;
}

void SetBallImage(qe::GameObject* ball, const std::string& image) {
  auto* s = ball ? ball->GetComponent<qe::SpriteRenderer>() : nullptr;
  if (!s) return;
  s->SetSprite(image);
  s->color = {1, 1, 1, 1};
}

void ApplyTemplateLook(qe::GameObject* ball, qe::Component* trail) {
  const TemplateLook& look = BallTemplate();
  if (!look.sprite.empty()) SetBallImage(ball, look.sprite);
  if (trail && !look.trail) trail->SetEnabled(false);
}

}  // namespace skins

std::string ChangeBall::BallImage(int mode, int id) {
  return mode == 0 ? "Skins/" + std::to_string(id) + "@3x" : "Skins/图像 " + std::to_string(id) + "@3x";
}
std::string ChangeBall::IconImage(int mode, int id) {
  return mode == 0 ? "Skins/" + std::to_string(id) : BallImage(1, id);
}
std::string ChangeBall::UnlockKey(int mode, int id) {
  return mode == 0 ? "skin" + std::to_string(id) : "图像 " + std::to_string(id) + "@3x";
}
const char* ChangeBall::SelectionKey(int mode) { return mode == 0 ? "selectSkin" : "selectSkin1"; }

void ChangeBall::Start() {
  std::vector<qe::GameObject*> balls = qe::World::Get().FindGameObjectsWithTag("ball");
  qe::PlayerPrefs::SetInt("skin0", 1);
  qe::PlayerPrefs::SetInt("图像 34@3x", 1);
  const int mode = ModeNow();
  const std::string image = BallImage(mode, qe::PlayerPrefs::GetInt(SelectionKey(mode)));
  for (qe::GameObject* b : balls) skins::SetBallImage(b, image);
  skins::BallTemplate().sprite = image;
  // A ball turns as it rolls: the skin's turned looks are sampled now, not in play.
  if (qe::Display::renderer()) qe::Textures::PrepareLooks(qe::Textures::Get(image));
  if (mode == 1)
    for (int id = 34; id <= 58; ++id) CreateItem1(id);
  else
    for (int id = 0; id <= 21; ++id) CreateItem(id);
  // The marker starts on the stored selection (mode 1's default, 0, is not in its list).
  qe::GameObject* list = itemPos.get();
  qe::GameObject* current = list ? list->Find(std::to_string(qe::PlayerPrefs::GetInt(SelectionKey(mode)))) : nullptr;
  if (current)
    MarkSelected(current);
  else if (auto* marker = select.get())
    marker->SetActive(false);
}

void ChangeBall::CreateItem(int id) { Create(0, id); }
void ChangeBall::CreateItem1(int id) { Create(1, id); }
void ChangeBall::unlockSkin(int id, qe::GameObject* obj) { Unlock(0, id, obj); }
void ChangeBall::unlockSkin1(int id, qe::GameObject* obj) { Unlock(1, id, obj); }
void ChangeBall::selectSkin(int id, qe::GameObject* obj) { Select(0, id, obj); }
void ChangeBall::selectSkin1(int id, qe::GameObject* obj) { Select(1, id, obj); }

void ChangeBall::setCoin() { qe::PlayerPrefs::SetInt(kCoins, qe::PlayerPrefs::GetInt(kCoins) - 5); }

void ChangeBall::Create(int mode, int id) {
  qe::GameObject* item = qe::Resources::Instantiate(mode == 0 ? "Item/SkinItem" : "Item/SkinItem1", itemPos.get());
  if (!item) return;
  item->SetName(std::to_string(id));
  qe::GameObject* icon = item->Find("Image");
  qe::GameObject* lock = item->Find("Image/lock");
  if (auto* img = icon ? icon->GetComponent<qe::Image>() : nullptr) img->SetSprite(IconImage(mode, id));
  if (lock && qe::PlayerPrefs::GetInt(UnlockKey(mode, id)) != 0) lock->SetActive(false);
  qe::Ref<ChangeBall> self(this);
  qe::ObjectRef itemRef(item);
  if (auto* b = lock ? lock->GetComponent<qe::Button>() : nullptr)
    b->onClick.AddListener([self, itemRef, mode] {
      auto* p = self.get();
      qe::GameObject* it = itemRef.get();
      if (!p || !it) return;
      int skin = std::stoi(it->name());
      if (mode == 0)
        p->unlockSkin(skin, it);
      else
        p->unlockSkin1(skin, it);
    });
  auto* pick = item->GetComponent<qe::Button>();
  if (!pick) pick = item->AddComponent<qe::Button>();
  pick->onClick.AddListener([self, itemRef, mode, id] {
    auto* p = self.get();
    if (!p || !itemRef) return;
    if (mode == 0)
      p->selectSkin(id, itemRef.get());
    else
      p->selectSkin1(id, itemRef.get());
  });
}

void ChangeBall::Unlock(int mode, int id, qe::GameObject* obj) {
  int coins = qe::PlayerPrefs::GetInt(kCoins);
  if (coins >= kPrice) {
    qe::PlayerPrefs::SetInt(UnlockKey(mode, id), 1);
    qe::PlayerPrefs::SetInt(kCoins, coins - kPrice);
    if (qe::GameObject* lock = obj ? obj->Find("Image/lock") : nullptr) lock->SetActive(false);
    AudioManager::Instance()->PlaySoundEff2D("购买提示音", false);
  } else {
    tipManager::qaq->tip(Format(kShortage, kPrice));
  }
}

void ChangeBall::Select(int mode, int id, qe::GameObject* obj) {
  qe::PlayerPrefs::SetInt(SelectionKey(mode), id);
  AudioManager::Instance()->PlaySoundEff2D("WEAPONS_SCI_FI_Reload_Gun_Small_Fast_03", false);
  if (obj) MarkSelected(obj);
  const std::string image = BallImage(mode, id);
  skins::BallTemplate() = {image, false};
  for (const char* tag : {"ball", "bigball"})
    for (qe::GameObject* b : qe::World::Get().FindGameObjectsWithTag(tag)) skins::SetBallImage(b, image);
}

void ChangeBall::MarkSelected(qe::GameObject* item) {
  qe::GameObject* marker = select.get();
  if (!marker) return;
  marker->SetActive(true);
  marker->SetParent(item, false);
  marker->SetLocalPosition({0, 0});
  if (auto* rt = marker->GetComponent<qe::RectTransform>()) rt->anchoredPosition = {0, 0};
}
