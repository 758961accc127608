#include "ads/StartUpUi.h"

#include "ads/ADStart.h"
#include "ads/ApplyPermissions.h"
#include "engine/Controls.h"
#include "engine/Prefs.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "l10n/Z_Text.h"
#include "platform/Permissions.h"
#include "ui/FlowWidgets.h"

namespace ads {

using namespace ui::widgets;

namespace {

// The agreement in Chinese; the language file holds its English.
const char* const kAgreementText =
    "欢迎来到 Quillo！开始游戏前，请阅读以下用户协议与隐私政策。\n\n"
    "一、游戏内容\nQuillo 是一款单机休闲游戏。金币、皮肤与升级只在游戏中使用，没有现实价值，也不能兑换。\n\n"
    "二、我们保存的数据\n游戏进度、金币、设置和最高分保存在你的设备上。只有当你登录账号或提交排行榜分数时，"
    "你的玩家编号、昵称和分数才会发送到我们的服务器。\n\n"
    "三、权限\n存储权限用于保存游戏进度，震动权限用于击中方块时的震动反馈。拒绝权限不会影响正常游戏。\n\n"
    "四、广告\n游戏通过广告服务展示开屏、横幅和激励视频广告。广告服务可能按其隐私政策收集设备信息。"
    "观看激励视频完全自愿。\n\n"
    "五、未成年人\n未成年人请在监护人同意和陪同下游戏，并合理安排游戏时间。\n\n"
    "六、联系我们\n如有问题或想删除你的账号数据，可以通过游戏商店页面联系我们。\n\n"
    "点击“同意”即表示你已阅读并接受以上内容。";

constexpr qe::Color kCardColor{0.10f, 0.14f, 0.27f, 1};

// The user agreement: a card with a title, the text in a scrolling list, and the button that
// closes it. Hidden until ADStart shows it.
qe::GameObject* BuildAgreement(qe::GameObject* canvas) {
  auto* root = Full("xieyi", canvas);
  Full("Dim", root)->AddComponent<qe::Image>()->color = kDim;  // takes every press while shown
  auto* card = qe::GameObject::Create("Card", root);
  Place(card, {0.5f, 0.5f}, {0, 0}, {480, 800});
  Panel(card, kCardColor, 28);
  Label(card, "Title", "用户协议与隐私政策", 30, {0.5f, 1}, {0, -50}, {430, 50}, kInk, true);
  Label(card, "Hint", "上下滑动查看全文", 18, {0.5f, 1}, {0, -88}, {430, 28}, kInkSoft);

  auto* list = qe::GameObject::Create("List", card);
  Place(list, {0.5f, 1}, {0, -112}, {432, 560}, {0.5f, 1});
  list->AddComponent<qe::RectMask>();
  auto* scroll = list->AddComponent<qe::ScrollRect>();
  auto* content = qe::GameObject::Create("Content", list);
  Place(content, {0.5f, 1}, {0, 0}, {420, 0}, {0.5f, 1});
  auto* layout = content->AddComponent<qe::VerticalLayoutGroup>();
  layout->childControlWidth = false;
  layout->fitContentHeight = true;
  scroll->content = content;
  auto* body = Label(content, "Text", kAgreementText, 20, {0.5f, 1}, {0, 0}, {416, 200}, kInk);
  body->bestFit = false;
  body->wrap = true;
  body->alignment = qe::TextAnchor::UpperLeft;
  body->gameObject()->AddComponent<Text_AutoFit>()->fitHeight = true;

  qe::ObjectRef self(root);
  PillButton(card, "Agree", "同意", kGreen, {0.5f, 0}, {0, 62}, {300, 76},
             [self] {
               if (auto* r = self.get()) r->SetActive(false);
             },
             28);
  root->SetActive(false);
  return root;
}

// Why the game asks for its permissions; shown while some permission is still missing and
// the player has not refused storage yet.
void BuildPermissionNotice(qe::GameObject* canvas) {
  auto* root = Full("QuanXIanPanel", canvas);
  Full("Dim", root)->AddComponent<qe::Image>()->color = kDim;
  auto* card = qe::GameObject::Create("Card", root);
  Place(card, {0.5f, 0.5f}, {0, 0}, {440, 420});
  Panel(card, kCardColor, 28);
  Label(card, "Title", "权限说明", 30, {0.5f, 1}, {0, -50}, {400, 50}, kInk, true);
  auto* text = Label(card, "Text", "我们会申请存储权限来保存游戏进度，申请震动权限来给出击中反馈。拒绝权限不影响游戏。",
                     21, {0.5f, 0.5f}, {0, 20}, {380, 170}, kInkSoft);
  text->wrap = true;
  auto* panel = root->AddComponent<QuanXIanPanel>();
  qe::Ref<QuanXIanPanel> p(panel);
  PillButton(card, "Close", "知道了", kGreen, {0.5f, 0}, {0, 60}, {260, 72},
             [p] {
               if (auto* q = p.get()) q->Close();
             },
             26);
}

bool SomePermissionMissing() {
  auto& os = platform::Permissions();
  for (const char* name : {"android.permission.READ_EXTERNAL_STORAGE", "android.permission.VIBRATE",
                           "android.permission.WRITE_EXTERNAL_STORAGE"})
    if (!os.HasUserAuthorizedPermission(name)) return true;
  return false;
}

}  // namespace

ADStart* BuildStartUp(qe::GameObject* canvas) {
  auto* start = canvas->AddComponent<ADStart>();
  qe::Ref<ADStart> s(start);
  if (qe::PlayerPrefs::GetInt("ID") != 1 && SomePermissionMissing()) BuildPermissionNotice(canvas);
  start->g = BuildAgreement(canvas);
  // Above the agreement, so it can be read in either language. Each button names its language
  // in that language, whatever is shown.
  PillButton(canvas, "jt", "中文", kSlate, {1, 1}, {-186, -44}, {104, 52},
             [s] {
               if (auto* a = s.get()) a->jt();
             },
             20);
  PillButton(canvas, "yy", "English", kSlate, {1, 1}, {-72, -44}, {112, 52},
             [s] {
               if (auto* a = s.get()) a->yy();
             },
             20);
  ApplyPermissions::Instance()->Visit();
  return start;
}

}  // namespace ads
