/*
 * Builds the account, leaderboard and more-games panels in code and hands their controls to the
 * components that run them. BuildStartOnlineUi puts all three on the start canvas together with
 * their buttons; BuildBoardOnlineUi adds just the leaderboard and a button in the top bar. Row and
 * entry templates are registered by the panel builders, so the lists can be filled afterwards.
 * Creation order matters throughout: later siblings lie on top, and some children are found by
 * index. Object names matter too, as clips and lookups use them.
 */
#include "online/OnlineUi.h"

#include <nlohmann/json.hpp>

#include "engine/Animator.h"
#include "engine/Diagnostics.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "online/Calls.h"
#include "online/LoginPanel1.h"
#include "online/MoreGamePanel.h"
#include "online/paiHangBangPanel.h"
#include "online/VerifiedUi.h"
#include "ui/FlowWidgets.h"
#include "ui/UiKit.h"
#include "ui/tipManager.h"

namespace online {

using namespace ui::widgets;

namespace {

constexpr qe::Color kField{0.06f, 0.08f, 0.17f, 1};
constexpr qe::Color kRow{0.16f, 0.18f, 0.29f, 1};
constexpr qe::Color kSilver{0.78f, 0.82f, 0.90f, 1};
constexpr qe::Color kBronze{0.86f, 0.55f, 0.32f, 1};

// Text that is shown as it came (names, scores, what is typed):
// never translated, never markup.
qe::Text* Plain(qe::GameObject* parent, const std::string& name, float fontSize, qe::Vec2 anchor, qe::Vec2 pos,
                qe::Vec2 size, qe::Color color = kInk, bool bold = false) {
  auto* obj = qe::GameObject::Create(name, parent);
  Place(obj, anchor, pos, size);
  auto* t = obj->AddComponent<qe::Text>();
  t->fontSize = fontSize;
  t->color = color;
  t->bold = bold;
  t->richText = false;
  // The text must not catch presses meant for the button, field or list beneath it.
  t->raycastTarget = false;
  return t;
}

template <class T>
void OnClick(qe::Button* b, T* target, void (T::*verb)()) {
  // A Ref instead of the bare pointer, so a press after the target is gone does nothing.
  qe::Ref<T> ref(target);
  b->onClick.AddSceneListener([ref, verb] {
    if (auto* p = ref.get()) (p->*verb)();
  });
}

// A modal card that pops in: a dim layer over the screen and the card on it.
qe::GameObject* Card(qe::GameObject* root, qe::Vec2 size, const char* title) {
  // Made before the card so that it lies behind it. The names "Dim" and "Card" are the targets of
  // the login form's "open" clip; renaming them here would leave the clip without its objects.
  Full("Dim", root)->AddComponent<qe::Image>()->color = kDim;
  auto* card = qe::GameObject::Create("Card", root);
  Place(card, {0.5f, 0.5f}, {0, 40}, size);
  Panel(card, kNavyPanel, 28);
  // The title box is 120 narrower than the card: on a card 460 wide it gets 340, with 60 free on
  // both sides.
  Label(card, "Title", title, 30, {0.5f, 1}, {0, -46}, {size.x - 120, 50}, kInk, true);
  return card;
}

qe::Button* CloseCross(qe::GameObject* card) {
  auto* obj = qe::GameObject::Create("Close", card);
  Place(obj, {1, 1}, {-40, -40}, {56, 56});
  // A radius of half the 56 side turns the square into a circle.
  Panel(obj, kSlate, 28, false);
  Label(obj, "Label", "×", 30, {0.5f, 0.5f}, {0, 2}, {56, 56}, kInk, true);
  return obj->AddComponent<qe::Button>();
}

// Account -------------------------------------------------------------------------------------

void BuildAccountPanel(qe::GameObject* canvas, qe::Button* opener) {
  // The component sits on this root, which stays active; opening and closing switch the form
  // objects beneath it.
  auto* root = Full("LoginPanel1", canvas);
  root->GetComponent<qe::RectTransform>()->sizeDelta = {0, 0};
  auto* panel = root->AddComponent<LoginPanel1>();
  // The start screen's own button opens the form. LoginPanel1::Start attaches the handlers to this
  // and the other buttons, so the fields have to be set before Start runs.
  panel->loginBtn = opener;

  auto* login = Full("loginPanel", root);
  auto* card = Card(login, {460, 500}, "账号登录");
  // The 6-12 in the hint repeats the limits in AccountRuleMessage, which are applied when a button
  // is tapped; change both together.
  panel->account = MakeTextField(card, "account", "账号 (6-12位字母或数字)", {0.5f, 1}, {0, -130}, {380, 64},
                                 qe::ContentType::Standard, 0);
  panel->password = MakeTextField(card, "password", "密码 (6-12位)", {0.5f, 1}, {0, -214}, {380, 64},
                                  qe::ContentType::Password, 0);
  panel->logBtn = PillButton(card, "logBtn", "登录", kGreen, {0.5f, 0}, {-100, 130}, {170, 68}, nullptr);
  panel->regBtn = PillButton(card, "regBtn", "注册", kCyan, {0.5f, 0}, {100, 130}, {170, 68}, nullptr);
  Label(card, "Hint", "新账号点「注册」,已有账号点「登录」", 18, {0.5f, 0}, {0, 56}, {400, 30}, kInkSoft);
  panel->closeBtn = CloseCross(card);
  auto* open = login->AddComponent<qe::Animator>();
  // Unscaled time keeps the entrance independent of the game's time scale.
  open->updateMode = qe::Animator::UpdateMode::Unscaled;
  // At(0) puts the fade back at the start, so the dim layer fades in over 0.2 s while the card
  // pops for 0.25 s.
  open->OnTrigger("open", qe::Clip("open").Target("Card").Pop(0.25f).At(0).Target("Dim").Fade(0, 1, 0.2f));
  panel->loginOnAnime = open;
  panel->loginPanel = login;
  login->SetActive(false);

  auto* naming = Full("setNamePanel", root);
  auto* ncard = Card(naming, {460, 340}, "设置昵称");
  // The 1-8 in the hint goes with kNicknameMax in the login code.
  panel->nickName = MakeTextField(ncard, "nickName", "昵称 (1-8个字)", {0.5f, 1}, {0, -130}, {380, 64},
                                  qe::ContentType::Standard, 0);
  panel->enterGameBtn = PillButton(ncard, "enterGameBtn", "进入游戏", kGreen, {0.5f, 0}, {0, 64}, {260, 68}, nullptr);
  panel->setNamePanel = naming;
  naming->SetActive(false);

  // The message strip: over both forms, near the top of the screen.
  auto* strip = qe::GameObject::Create("tishiXS", root);
  Place(strip, {0.5f, 1}, {0, -150}, {460, 64});
  // The strip lies over the forms, so it lets presses through to the fields and buttons under it.
  Panel(strip, {0.05f, 0.07f, 0.15f, 0.94f}, 32)->raycastTarget = false;
  // The panel's own messages have their English; the back end's and the greeting show as they come.
  panel->tishiContent = Label(strip, "tishiContent", "", 22, {0.5f, 0.5f}, {0, 0}, {420, 56}, kInk);
  panel->tishiContent->richText = false;
  // The back end's messages can be of any length; a long one shrinks from 22 down to 12 to fit the
  // strip.
  panel->tishiContent->bestFit = true;
  panel->tishiContent->minFontSize = 12;
  panel->tishiContent->richText = false;  // the back end's messages show as written
  auto* tip = strip->AddComponent<qe::Animator>();
  tip->updateMode = qe::Animator::UpdateMode::Unscaled;
  // The strip pops in for 0.2 s, stays until 2.2 s and has shrunk to nothing at 2.4 s. It is not
  // deactivated, so the next message has to fire the trigger again.
  tip->OnTrigger("tip", qe::Clip("tip").Pop(0.2f).At(2.2f).ScaleTo(0, 0.2f, qe::Ease::InBack));
  panel->tishi = tip;
  panel->tishiXS = strip;
  strip->SetActive(false);
}

// Leaderboard ---------------------------------------------------------------------------------

qe::GameObject* MakeRankRow(qe::GameObject* parent) {
  auto* row = qe::GameObject::Create("排行", parent);
  uikit::Rect(row, {0.5f, 1}, {0.5f, 1}, {}, {0, 52});
  auto* bg = row->AddComponent<qe::Image>();
  bg->color = kRow;
  bg->cornerRadius = 12;
  bg->raycastTarget = false;  // presses go to the list, which scrolls
  Plain(row, "奖杯 (1)", 22, {0, 0.5f}, {40, 0}, {60, 44}, kGold, true);
  auto* name = Plain(row, "姓名", 22, {0, 0.5f}, {90, 0}, {250, 44});
  name->alignment = qe::TextAnchor::MiddleLeft;
  // With the pivot on the left edge, the 90 above is where the name begins; the box then runs from
  // 90 to 340.
  name->gameObject()->GetComponent<qe::RectTransform>()->pivot = {0, 0.5f};
  name->wrap = false;
  // A long name shrinks down to size 12 on its single line instead of wrapping into the next row.
  name->bestFit = true;
  name->minFontSize = 12;
  auto* score = Plain(row, "分数", 22, {1, 0.5f}, {-70, 0}, {120, 44}, kInk, true);
  score->alignment = qe::TextAnchor::MiddleRight;
  return row;
}

// What the two callers need to wire the panel in their own way. The pointers do not own anything;
// the objects belong to the scene.
struct Leaderboard {
  paiHangBangPanel* panel = nullptr;
  qe::Button* close = nullptr;
  qe::Text *nowScore = nullptr, *maxScore = nullptr, *weekMax = nullptr;
};

Leaderboard BuildLeaderboardPanel(qe::GameObject* canvas) {
  // Registered before the panel is made, so the template is there by the time rows are asked for.
  qe::Resources::RegisterTemplate("item/排行", MakeRankRow);
  Leaderboard out;
  // 780 high: its upload button stays clear of the banner advert along the bottom.
  auto lp = uikit::MakeListPanel(canvas, "paiHangBangPanel", {500, 780}, kHidden, "排行榜", 8);
  auto* p = lp.panel->AddComponent<paiHangBangPanel>();
  p->ani = lp.animator;
  p->phContent = lp.content;
  out.panel = p;
  out.close = lp.close;
  // The list starts below the player's own figures and the podium.
  auto* list = lp.panel->Find("List")->GetComponent<qe::RectTransform>();
  // Taken off the panel's 780 this leaves a list 300 high, and the shift below centres it 530 from
  // the top. It runs from 380 to 680, between the podium's end at 330 and the upload button's top
  // edge at 692.
  list->sizeDelta = {-40, -480};  // ends above the upload button
  list->anchoredPosition = {0, -140};

  // The player's own line: name field with its change button, this and the best score.
  p->name = MakeTextField(lp.panel, "name", "输入排行榜昵称", {0, 1}, {170, -100}, {300, 56},
                          qe::ContentType::Standard, 0);
  auto* rename = PillButton(lp.panel, "setName", "修改", kCyan, {1, 1}, {-90, -100}, {130, 56}, nullptr, 22);
  OnClick(rename, p, &paiHangBangPanel::setName);
  // Returns the value text, not the box. BuildStartOnlineUi reaches the box as the value's parent,
  // to hide or move it, so the value must stay a direct child.
  auto figure = [&lp](const char* name, const char* caption, float x) {
    auto* box = qe::GameObject::Create(name, lp.panel);
    Place(box, {0.5f, 1}, {x, -168}, {150, 60});
    Label(box, "Caption", caption, 16, {0.5f, 1}, {0, -12}, {150, 24}, kInkSoft);
    auto* value = Plain(box, "Value", 24, {0.5f, 0}, {0, 16}, {150, 32}, kInk, true);
    static const std::string kZero = "0";  // not a literal: g++ 12 -O3 warns falsely on short literal copies
    value->SetText(kZero);
    return value;
  };
  // Boxes 150 wide at a spacing of 160 leave 10 between neighbours.
  out.nowScore = figure("now_score", "本局得分", -160);
  out.maxScore = figure("max_score", "最高得分", 0);
  out.weekMax = figure("week_max_score", "本周最佳", 160);
  // The panel itself gets two of the figures; the weekly one leaves through the returned struct,
  // for PaiHangBang.
  p->now_score = out.nowScore;
  p->max_score = out.maxScore;

  // The podium: three places, the name in child 0 of each.
  auto* podium = qe::GameObject::Create("qiansan", lp.panel);
  Place(podium, {0.5f, 1}, {0, -270}, {460, 120});
  const struct {
    const char* place;
    float x, height;
    qe::Color color;
  } places[] = {{"1", 0, 110, kGold}, {"2", -150, 90, kSilver}, {"3", 150, 76, kBronze}};
  // The order of the array is the order of the children, so child 0 of the podium is first place,
  // although it stands in the middle.
  for (const auto& pl : places) {
    auto* obj = qe::GameObject::Create(pl.place, podium);
    // Half the height as offset from the bottom puts the three blocks on one base line: 110 high
    // is centred at 55, 76 high at 38.
    Place(obj, {0.5f, 0}, {pl.x, pl.height * 0.5f}, {140, pl.height});
    Panel(obj, kRow, 14, false)->raycastTarget = false;
    // Made before the place number, which keeps the name at child 0.
    auto* nameText = Plain(obj, "Name", 18, {0.5f, 1}, {0, -24}, {130, 34}, kInk, true);
    nameText->wrap = false;
    nameText->bestFit = true;
    nameText->minFontSize = 10;
    Label(obj, "Place", pl.place, 26, {0.5f, 0}, {0, 24}, {60, 36}, pl.color, true);
  }
  p->qiansan = podium;

  auto* upload = PillButton(lp.panel, "SetPaiHang", "上传分数", kGreen, {0.5f, 0}, {0, 56}, {260, 64}, nullptr);
  OnClick(upload, p, &paiHangBangPanel::SetPaiHang);
  BuildRunStateLine(lp.panel);  // pending / verified / refused of this player's newest run
  return out;
}

// More games ----------------------------------------------------------------------------------

qe::GameObject* MakeOtherGameEntry(qe::GameObject* parent) {
  // MoreGamePanel fills the children by index: 0 icon, 1 name, 2 description. A new child has to
  // go after them.
  auto* item = qe::GameObject::Create("otherGame", parent);
  uikit::Rect(item, {0.5f, 1}, {0.5f, 1}, {}, {0, 112});
  Panel(item, kRow, 16, false);
  // Left without a handler here; FinishEntry adds it after the icon download, so until then a tap
  // opens nothing.
  item->AddComponent<qe::Button>();
  auto* icon = qe::GameObject::Create("Icon", item);  // child 0
  Place(icon, {0, 0.5f}, {60, 0}, {88, 88});
  auto* img = icon->AddComponent<qe::Image>();
  img->preserveAspect = true;
  img->color = {1, 1, 1, 0};  // shown once its icon has arrived
  img->raycastTarget = false;
  auto* title = Plain(item, "Name", 24, {0, 1}, {118, -30}, {300, 36}, kInk, true);  // child 1
  // With a left pivot the text starts at 118, which is 14 past the icon's right edge at 104.
  title->gameObject()->GetComponent<qe::RectTransform>()->pivot = {0, 0.5f};
  title->alignment = qe::TextAnchor::MiddleLeft;
  auto* des = Plain(item, "Des", 17, {0, 0}, {118, 38}, {320, 52}, kInkSoft);  // child 2
  des->gameObject()->GetComponent<qe::RectTransform>()->pivot = {0, 0.5f};
  des->alignment = qe::TextAnchor::MiddleLeft;
  return item;
}

MoreGamePanel* BuildMoreGamePanel(qe::GameObject* canvas) {
  // The same string as kEntryTemplate in the panel's code; the two must change together.
  qe::Resources::RegisterTemplate("Item/otherGame", MakeOtherGameEntry);
  auto lp = uikit::MakeListPanel(canvas, "MoreGamePanel", {500, 760}, kHidden, "更多游戏", 12);
  auto* p = lp.panel->AddComponent<MoreGamePanel>();
  // Animator, content and status have to be in place before the panel's Start, which begins to
  // fill them.
  p->ani = lp.animator;
  p->content = lp.content;
  p->status = Label(lp.panel, "Status", "", 20, {0.5f, 0.5f}, {0, 0}, {420, 40}, kInkSoft);
  OnClick(lp.close, p, &MoreGamePanel::close);
  return p;
}

}  // namespace

qe::InputField* MakeTextField(qe::GameObject* parent, const std::string& name, const std::string& placeholder,
                              qe::Vec2 anchor, qe::Vec2 pos, qe::Vec2 size, qe::ContentType type, int limit) {
  auto* obj = qe::GameObject::Create(name, parent);
  Place(obj, anchor, pos, size);
  Panel(obj, kField, 14, false);
  auto* field = obj->AddComponent<qe::InputField>();
  field->contentType = type;
  field->characterLimit = limit;
  // 32 less than the field's width, so 16 is free on both sides: a field 380 wide gets 348 for its
  // text.
  auto* hint = Label(obj, "Placeholder", placeholder, 20, {0.5f, 0.5f}, {0, 0}, {size.x - 32, size.y}, kSlate);
  hint->alignment = qe::TextAnchor::MiddleLeft;
  hint->wrap = false;
  hint->bestFit = true;
  hint->minFontSize = 12;
  // Plain, unlike the hint: what the player types is neither translated nor read as markup.
  auto* text = Plain(obj, "Text", 22, {0.5f, 0.5f}, {0, 0}, {size.x - 32, size.y});
  text->alignment = qe::TextAnchor::MiddleLeft;
  text->wrap = false;
  // Ties the two children to the field, which otherwise has nothing to show the input or the hint
  // in.
  field->textComponent = text;
  field->placeholder = hint->gameObject();
  return field;
}

void BuildStartOnlineUi(qe::GameObject* canvas) {
  // The three buttons are 150 wide with centres 165 apart, so 15 is left between them.
  auto* account = PillButton(canvas, "Account", "账号", kSlate, {0.5f, 0}, {-165, 208}, {150, 64}, nullptr, 24);
  auto* board = PillButton(canvas, "Leaderboard", "排行榜", kSlate, {0.5f, 0}, {0, 208}, {150, 64}, nullptr, 24);
  auto* more = PillButton(canvas, "MoreGames", "更多游戏", kSlate, {0.5f, 0}, {165, 208}, {150, 64}, nullptr, 24);
  // Under the settings panel when it is open, like the other buttons of the screen.
  if (qe::GameObject* settings = canvas->Find("SettingsPanel")) {
    const int at = settings->GetSiblingIndex();
    // Inserting at one fixed index pushes the earlier ones up, so the reversed list ends in the
    // order account, board, more. With the settings panel at index 4 they land on 4, 5 and 6, and
    // the panel moves to 7, above them.
    for (qe::Button* b : {more, board, account}) b->gameObject()->SetSiblingIndex(at);
  }

  Leaderboard lb = BuildLeaderboardPanel(canvas);
  // Outside a match: the two scores only, spread over the line.
  lb.weekMax->gameObject()->parent()->SetActive(false);
  // Placed a second time: with the weekly box hidden, centres at -100 and 100 leave a gap of 50
  // between the two.
  Place(lb.nowScore->gameObject()->parent(), {0.5f, 1}, {-100, -168}, {150, 60});
  Place(lb.maxScore->gameObject()->parent(), {0.5f, 1}, {100, -168}, {150, 60});
  OnClick(board, lb.panel, &paiHangBangPanel::openPaihang);
  OnClick(lb.close, lb.panel, &paiHangBangPanel::ClosePangHang);

  MoreGamePanel* games = BuildMoreGamePanel(canvas);
  OnClick(more, games, &MoreGamePanel::Open);

  BuildDailyBoard(canvas);  // today's board of the day's run
  BuildAccountPanel(canvas, account);
  // A bubble that already exists is kept, so a second one is not made.
  if (!tipManager::qaq.get()) MakeTipBubble(canvas);
}

void BuildBoardOnlineUi(qe::GameObject* topBar) {
  qe::GameObject* canvas = nullptr;
  // There is no break on purpose of the result: the last canvas found on the way up wins, so the
  // panel goes on the outermost one, not on a canvas nested around the bar.
  for (qe::GameObject* o = topBar; o; o = o->parent())
    if (o->GetComponent<qe::Canvas>()) canvas = o;
  // Without a canvas neither the panel nor its button is made; a null topBar ends here as well.
  if (!canvas) return;
  Leaderboard lb = BuildLeaderboardPanel(canvas);
  auto* obj = qe::GameObject::Create("PaiHangBang", topBar);
  Place(obj, {1, 0.5f}, {-170, 0}, {48, 48});
  Panel(obj, {0.17f, 0.21f, 0.36f, 1}, 24, false);
  Label(obj, "Label", "榜", 22, {0.5f, 0.5f}, {0, 1}, {48, 48}, kGold, true);
  auto* button = obj->AddComponent<qe::Button>();
  // This component runs the panel during a match and gets its parts, the weekly figure included.
  // The score texts are the same objects the panel itself holds.
  auto* pb = obj->AddComponent<PaiHangBang>();
  pb->paihangbang = lb.panel->gameObject();
  pb->paihangAni = lb.panel->ani;
  // Handed over without a listener, unlike on the start screen, where ClosePangHang is attached to
  // it directly.
  pb->closeBtn = lb.close;
  pb->now_score = lb.nowScore;
  pb->max_score = lb.maxScore;
  pb->week_max_score = lb.weekMax;
  OnClick(button, pb, &PaiHangBang::Tap);
}

void RegisterOnlineDump() {
  // The function captures nothing and looks the panels up when a dump is made, so it does not hold
  // on to a destroyed one. Without a more-games panel the "moreGames" key is left out.
  qe::Diagnostics::AddDumpSection("online", [] {
    nlohmann::json j = LoginPanel1::Describe();
    j["leaderboard"] = paiHangBangPanel::Describe();
    if (MoreGamePanel* m = MoreGamePanel::Instance.get()) j["moreGames"] = m->Describe();
    return j;
  });
}

}  // namespace online
