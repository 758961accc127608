/*
 * Runs the permission pass as a coroutine on one component, which Instance finds or creates. Start
 * launches the first pass and Visit launches later ones, with started_ and running_ keeping the
 * two from overlapping. The stored "ID" value carries a storage refusal over to later passes.
 */
#include "ads/ApplyPermissions.h"

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/World.h"
#include "platform/Permissions.h"

namespace {
constexpr const char* kRead = "android.permission.READ_EXTERNAL_STORAGE";
constexpr const char* kVibrate = "android.permission.VIBRATE";
constexpr const char* kWrite = "android.permission.WRITE_EXTERNAL_STORAGE";
}  // namespace

ApplyPermissions* ApplyPermissions::Instance() {
  if (auto* live = instance.get()) return live;
  if (auto* found = qe::World::Get().FindObjectOfType<ApplyPermissions>()) return found;
  auto* obj = qe::GameObject::Create("ApplyPermissions");
  return obj->AddComponent<ApplyPermissions>();
}

void ApplyPermissions::Awake() { instance = qe::Ref<ApplyPermissions>(this); }

void ApplyPermissions::Start() {
  started_ = true;
  Init(qe::Ref<ApplyPermissions>(this)).Forget();
}

void ApplyPermissions::Visit() {
  if (!started_ || running_) return;  // the first visit's Start runs the pass
  Init(qe::Ref<ApplyPermissions>(this)).Forget();
}

qe::Task<> ApplyPermissions::Init(qe::Ref<ApplyPermissions> self) {
  if (!self) co_return;
  self->running_ = true;
  if (!self->gameObject()->parent()) self->gameObject()->DontDestroyOnLoad();
  self->_olderPermissionName = {kRead, kVibrate, kWrite};
  if (qe::PlayerPrefs::GetInt("ID") == 1) {
    self->running_ = false;
    co_return;
  }
  auto& os = platform::Permissions();
  for (size_t i = 0; self && i < self->_olderPermissionName.size(); ++i) {
    co_await qe::Delay(0.1);
    // The component may be destroyed during the delay, so self is tested again before its list is
    // read.
    if (!self) co_return;
    const std::string name = self->_olderPermissionName[i];
    if (os.HasUserAuthorizedPermission(name)) continue;
    qe::Log::Info("申请" + name + "权限..");
    os.RequestUserPermission(name);
    // Refusing vibration alone leaves "ID" untouched. A storage refusal does not end this loop: if
    // reading is refused first, vibration and writing are still checked, and the next pass returns
    // early.
    if (!os.HasUserAuthorizedPermission(name) && (name == kRead || name == kWrite)) qe::PlayerPrefs::SetInt("ID", 1);
  }
  if (self) self->running_ = false;
}
