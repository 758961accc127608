/*
 * Puts the server's verdicts on screen and sends a day's finished run to its board. RunStateLine
 * turns the answers of VerifiedRuns::FetchState into a coloured pill, either once or by polling
 * after a submit. DailyBoardPanel fetches one mode's board, draws it as rows and writes the
 * player's place both in the panel and on the start screen's strip. DailyRunSubmit stores the
 * ending in a preference first and sends it a moment later; DailyBoardPanel::Start calls the same
 * sender, so an ending left over from an earlier session is picked up there.
 */
#include "online/VerifiedUi.h"

#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Diagnostics.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "engine/Settings.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "match/DailySeed.h"
#include "match/GameState.h"
#include "match/LevelMove.h"
#include "match/RunRecord.h"
#include "match/RunSave.h"
#include "online/OnlineUi.h"
#include "online/paiHangBangPanel.h"
#include "ui/FlowWidgets.h"
#include "ui/UiKit.h"
#include "ui/tipManager.h"

namespace online {

using namespace ui::widgets;

namespace {

constexpr qe::Color kPending{0.95f, 0.68f, 0.20f, 1};
constexpr qe::Color kVerified{0.20f, 0.70f, 0.42f, 1};
constexpr qe::Color kRefused{0.86f, 0.30f, 0.32f, 1};
constexpr qe::Color kStrip{0.13f, 0.17f, 0.32f, 1};
constexpr int kBoard = 2;  // the leaderboard's board number
constexpr int kDailyLimit = 10;

// The id is made once and stored under the same preference that paiHangBangPanel reads, so board
// calls and leaderboard submits name the same player.
std::string PlayerId() {
  if (qe::PlayerPrefs::GetString("id").empty()) qe::PlayerPrefs::SetString("id", paiHangBangPanel::RandomId());
  return qe::PlayerPrefs::GetString("id");
}

void SetText(qe::Text* t, std::string_view s) {
  if (t) t->SetText(s);
}

// Rows are named by their place; anything else is not a row.
size_t RowPlace(const std::string& name) {
  // Digits build the number from the left: "12" gives 1, then 1 * 10 + 2 = 12. Any other
  // character, or an empty name, gives 0, which is never above the count of shown rows, so Draw
  // leaves such children alone. The check on n comes before the multiplication and keeps the
  // result at 10009 or less.
  size_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9' || n > 1000) return 0;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

void RegisterDump() {
  // The instances are looked up when the dump is taken, so it holds only the parts whose Instance
  // is set at that moment.
  qe::Diagnostics::AddDumpSection("verified", [] {
    nlohmann::json j = VerifiedRuns::Describe();
    if (RunStateLine* l = RunStateLine::Instance.get())
      j["own"] = {{"state", l->state}, {"shown", l->label ? l->label->text() : ""}, {"polls", l->polls}};
    if (DailyBoardPanel* d = DailyBoardPanel::Instance.get()) j["daily"] = d->Describe();
    return j;
  });
}

}  // namespace

// RunStateLine -------------------------------------------------------------------------------------

void RunStateLine::Awake() {
  Instance = this;
  RegisterDump();
}

void RunStateLine::Show(const RunState& s) {
  // Compared before state is overwritten: the reason is tipped only on the step into "refused", so
  // asking again about the same refused run stays silent.
  const bool changed = s.state != state;
  state = s.state;
  reason = s.reason;
  const std::string text = VerifiedRuns::StateText(state);
  if (qe::GameObject* obj = pill ? pill->gameObject() : nullptr) obj->SetActive(!text.empty());
  SetText(label.get(), text);
  // Whatever is neither verified nor refused takes the pending colour; for "none" it does not
  // matter, as the empty word has hidden the pill.
  if (auto* p = pill.get()) p->color = state == "verified" ? kVerified : state == "refused" ? kRefused : kPending;
  if (changed && state == "refused" && !reason.empty()) tipManager::qaq->tip(reason);
}

void RunStateLine::Refresh() {
  if (watching_) return;  // a watch after a submit is already asking
  // A request still under way is dropped, so two polls never compete for the pill.
  if (running_) StopCoroutine(running_);
  running_ = StartCoroutine(Poll(false));
}

void RunStateLine::Watch() {
  if (running_) StopCoroutine(running_);
  // The run was just sent: it is pending until the server says otherwise.
  RunState pending;
  // Passing through pending also resets the comparison in Show: when the run before was refused
  // and this one is too, the new reason is tipped again.
  pending.state = "pending";
  Show(pending);
  // Holds off Refresh while the watch runs; the end of Poll(true) clears it.
  watching_ = true;
  running_ = StartCoroutine(Poll(true));
}

// Sends one request at once when untilDecided is false. Otherwise it sends up to 12, each after a
// wait, and stops early on a state other than "pending" or "none".
qe::Routine RunStateLine::Poll(bool untilDecided) {
  polls = 0;
  double wait = qe::Settings::GetNumber("online.verifyPollSeconds", 1);
  // About a minute in all; the panel's next opening asks again.
  const int maxPolls = untilDecided ? 12 : 1;
  for (int i = 0; i < maxPolls; ++i) {
    if (untilDecided) {
      co_await qe::WaitRealSeconds(wait);  // real time: the open panel holds the game
      // With the default of 1 second the waits are 1, 1.5, 2.25, 3.4, 5.1 and 7.6, then 10 six
      // times, about 81 seconds without the time the requests take.
      wait = std::min(wait * 1.5, 10.0);
    }
    ++polls;
    // The empty day asks about the normal board, not a day's board.
    std::optional<RunState> s = co_await VerifiedRuns::FetchState(board, PlayerId(), "");
    if (!s) continue;  // no answer: quiet, like the leaderboard's own failures
    // Right after a submit the server may not have the run yet: still pending to the player.
    if (untilDecided && s->state == "none") continue;
    Show(*s);
    if (s->state != "pending") break;
  }
  // A watch that another one replaced never gets here.
  if (untilDecided) watching_ = false;
}

void BuildRunStateLine(qe::GameObject* panel) {
  auto* obj = qe::GameObject::Create("RunState", panel);
  Place(obj, {1, 0}, {-66, 56}, {108, 44});
  auto* pill = Panel(obj, kPending, 22, false);
  pill->raycastTarget = false;
  auto* text = Label(obj, "Label", "", 20, {0.5f, 0.5f}, {0, 0}, {100, 40}, kInk, true);
  text->bestFit = true;
  text->minFontSize = 12;
  // The component sits on the panel, not on the pill's object: Show switches that object off, and
  // paiHangBangPanel finds the line with GetComponent on its own object.
  auto* line = panel->AddComponent<RunStateLine>();
  line->label = text;
  line->pill = pill;
  obj->SetActive(false);
}

// DailyBoardPanel ----------------------------------------------------------------------------------

void DailyBoardPanel::Awake() {
  Instance = this;
  RegisterDump();
}

void DailyBoardPanel::Start() {
  // Retries an ending that an earlier session could not deliver; when its answer comes, the board
  // is fetched again.
  SendPendingDayRun();
  day = match::GameDay();
  // Any stored value but 1 counts as mode 0, since there are just two tabs and two boards.
  mode = qe::PlayerPrefs::GetInt("gamemode") == 1 ? 1 : 0;
  SetMode(mode);
}

void DailyBoardPanel::Open() {
  if (ani) ani->SetBool("pause", true);
  day = match::GameDay();  // the same day the "今日挑战" buttons start
  Refresh();
}

void DailyBoardPanel::Close() {
  if (ani) ani->SetBool("pause", false);
}

void DailyBoardPanel::SetMode(int m) {
  // Set before Refresh, because Load reads mode when it asks. m is an index into tabs, so 0 or 1.
  mode = m;
  for (int i = 0; i < 2; ++i)
    if (qe::GameObject* t = tabs[i].get())
      if (auto* img = t->GetComponent<qe::Image>()) img->color = i == mode ? (i == 0 ? kCyan : kViolet) : kSlate;
  Refresh();
}

void DailyBoardPanel::Refresh() {
  // Only the newest fetch may draw; rows already on screen stay until its answer comes.
  if (running_) StopCoroutine(running_);
  running_ = StartCoroutine(Load());
}

qe::Routine DailyBoardPanel::Load() {
  ++fetches;
  // The mode may change during the wait. The copy lets Load drop an answer that belongs to the
  // other tab.
  const int asked = mode;
  std::optional<DailyBoard> b = co_await VerifiedRuns::FetchDailyBoard(day, asked, PlayerId(), kDailyLimit);
  if (!b || asked != mode) co_return;  // no answer: the strip keeps what it showed
  // Counts only answers that are drawn, so it falls behind fetches when a request fails or is
  // replaced.
  ++answers;
  Draw(*b);
}

void DailyBoardPanel::Draw(const DailyBoard& b) {
  // Kept for Describe, which reports the entries as received and not as the rows show them.
  last = b;
  qe::GameObject* list = content.get();
  size_t shown = 0;
  for (const DailyEntry& e : b.entries) {
    if (!list || shown >= static_cast<size_t>(kDailyLimit)) break;
    // Rows are named by their position, not by the server's rank: entries ranked 1, 1, 3 fill rows
    // "1", "2" and "3" and still show their own ranks. A row is looked up first and made from the
    // template only when it does not exist yet.
    const std::string r = std::to_string(++shown);
    qe::GameObject* row = list->Find(r);
    if (!row && (row = qe::Resources::Instantiate("item/排行", list))) row->SetName(r);
    if (!row) break;
    // A shorter list may have hidden this row earlier. After ten entries and then three, rows "4"
    // to "10" are switched off below, not destroyed, and come back here when needed.
    row->SetActive(true);
    auto set = [row](const char* child, const std::string& text) {
      if (qe::GameObject* o = row->Find(child))
        if (auto* l = o->GetComponent<qe::Label>()) l->SetText(text);
    };
    set("奖杯 (1)", std::to_string(e.rank > 0 ? e.rank : static_cast<int>(shown)));
    set("姓名", PlainName(e.name));
    set("分数", std::to_string(e.score));
  }
  // Unlike the all-time list, a day's list is replaced whole: yesterday's rows must not linger.
  if (list)
    for (size_t i = 0; i < list->childCount(); ++i)
      if (qe::GameObject* row = list->GetChild(i); RowPlace(row->name()) > shown) row->SetActive(false);
  // The note about an empty day shows exactly when no row was filled.
  if (auto* s = status.get()) s->gameObject()->SetActive(shown == 0);

  // A rank wins over the state, so a ranked player sees "#3 · 1234" even while a newer run is
  // pending. Without a rank, only pending and refused have their own word; any other state reads
  // as not on the board.
  std::string place;
  if (b.mine.rank > 0)
    place = "#" + std::to_string(b.mine.rank) + " · " + std::to_string(b.mine.score);
  else if (b.mine.state == "pending" || b.mine.state == "refused")
    place = VerifiedRuns::StateText(b.mine.state);
  else
    place = "未上榜";
  SetText(summary.get(), place);
  SetText(mine.get(), place);
}

nlohmann::json DailyBoardPanel::Describe() const {
  nlohmann::json rows = nlohmann::json::array();
  for (const DailyEntry& e : last.entries) rows.push_back({{"rank", e.rank}, {"name", e.name}, {"score", e.score}});
  return {{"day", day},
          {"mode", mode},
          {"rows", rows},
          {"mine", {{"rank", last.mine.rank}, {"score", last.mine.score}, {"state", last.mine.state}}},
          {"summary", summary ? summary->text() : ""},
          {"fetches", fetches},
          {"answers", answers},
          {"open", ani ? ani->GetBool("pause") : false}};
}

void BuildDailyBoard(qe::GameObject* canvas) {
  // The strip: between the tagline and the mode cards, as wide as the cards.
  auto* strip = qe::GameObject::Create("DailyBoard", canvas);
  Place(strip, {0.5f, 1}, {0, -336}, {440, 46});
  Panel(strip, kStrip, 23, false);
  auto* open = strip->AddComponent<qe::Button>();
  auto* caption = Label(strip, "Caption", "今日挑战榜", 20, {0, 0.5f}, {20, 0}, {230, 40}, kGold, true);
  caption->gameObject()->GetComponent<qe::RectTransform>()->pivot = {0, 0.5f};
  caption->alignment = qe::TextAnchor::MiddleLeft;
  caption->bestFit = true;
  caption->minFontSize = 12;
  auto* summary = Label(strip, "Summary", "未上榜", 20, {1, 0.5f}, {-20, 0}, {170, 40}, kInk, true);
  summary->gameObject()->GetComponent<qe::RectTransform>()->pivot = {1, 0.5f};
  summary->alignment = qe::TextAnchor::MiddleRight;
  summary->bestFit = true;
  summary->minFontSize = 12;
  // Moves the strip to the settings panel's place among the canvas's children, so it does not stay
  // last, after that panel.
  if (qe::GameObject* settings = canvas->Find("SettingsPanel")) strip->SetSiblingIndex(settings->GetSiblingIndex());

  auto lp = uikit::MakeListPanel(canvas, "DailyBoardPanel", {500, 760}, kHidden, "今日挑战榜", 8);
  auto* p = lp.panel->AddComponent<DailyBoardPanel>();
  p->ani = lp.animator;
  p->content = lp.content;
  // This label is on the strip, outside the panel, so the player's place can be read without
  // opening it; Draw writes the same text to it and to mine.
  p->summary = summary;
  auto* list = lp.panel->Find("List")->GetComponent<qe::RectTransform>();
  list->sizeDelta = {-40, -250};  // below the mode buttons, above the player's own line
  list->anchoredPosition = {0, -25};
  // The listeners hold this reference instead of p, so a tap that comes after the component is
  // gone finds null and does nothing.
  qe::Ref<DailyBoardPanel> ref(p);
  const struct {
    const char* caption;
    float x;
  } tabs[] = {{"经典模式", -110}, {"升级模式", 110}};
  // The index is both the tab's slot and the mode it selects. Both tabs start grey; SetMode,
  // called from Start, colours the chosen one.
  for (int i = 0; i < 2; ++i) {
    auto* b = PillButton(lp.panel, i == 0 ? "Mode0" : "Mode1", tabs[i].caption, kSlate, {0.5f, 1}, {tabs[i].x, -110},
                         {200, 52}, [ref, i] {
                           if (auto* d = ref.get()) d->SetMode(i);
                         },
                         22);
    p->tabs[i] = b->gameObject();
  }
  auto* mineRow = qe::GameObject::Create("Mine", lp.panel);
  Place(mineRow, {0.5f, 0}, {0, 60}, {440, 56});
  Panel(mineRow, kStrip, 16, false)->raycastTarget = false;
  auto* mineCaption = Label(mineRow, "Caption", "我的排名", 20, {0, 0.5f}, {20, 0}, {200, 44}, kInkSoft, true);
  mineCaption->gameObject()->GetComponent<qe::RectTransform>()->pivot = {0, 0.5f};
  mineCaption->alignment = qe::TextAnchor::MiddleLeft;
  p->mine = Label(mineRow, "Value", "未上榜", 22, {1, 0.5f}, {-20, 0}, {200, 44}, kInk, true);
  p->mine->gameObject()->GetComponent<qe::RectTransform>()->pivot = {1, 0.5f};
  p->mine->alignment = qe::TextAnchor::MiddleRight;
  p->mine->bestFit = true;
  p->mine->minFontSize = 12;
  p->status = Label(lp.panel, "Empty", "还没有人完成今天的挑战", 20, {0.5f, 0.5f}, {0, 40}, {420, 40}, kInkSoft);
  p->status->bestFit = true;
  p->status->minFontSize = 12;

  open->onClick.AddSceneListener([ref] {
    if (auto* d = ref.get()) d->Open();
  });
  lp.close->onClick.AddSceneListener([ref] {
    if (auto* d = ref.get()) d->Close();
  });
}

// DailyRunSubmit -----------------------------------------------------------------------------------

namespace {

// Holds the last ending as JSON, such as {"mode":0,"score":1234}. DailyRunSubmit writes it, and
// SendPendingDayRun removes it when it is settled or of no use.
constexpr const char* kPendingKey = "dailyRunPending";
// True from a submit until its final reply, retries included. It belongs to no component, so a
// panel that starts meanwhile cannot send the same ending twice.
bool sendingDayRun = false;

// A player without a leaderboard name still shows on the day's board, under a name from the id.
std::string BoardName(const std::string& id) {
  // The name uses the last four characters of the id: "1234567890123456" becomes "玩家3456". An id
  // of four characters or fewer is used whole.
  std::string name = qe::PlayerPrefs::GetString("name");
  return name.empty() ? "玩家" + id.substr(id.size() > 4 ? id.size() - 4 : 0) : name;
}

qe::Task<void> SendLater(double seconds) {
  // Real time, so the wait also ends while the game's own time is stopped.
  co_await qe::WaitRealSeconds(seconds);
  SendPendingDayRun();
}

}  // namespace

void SendPendingDayRun() {
  const std::string text = qe::PlayerPrefs::GetString(kPendingKey);
  if (text.empty() || sendingDayRun) return;
  // With exceptions off, a text that does not parse gives a discarded value, which is not an
  // object. Missing fields default to null and fail the integer test, so the reads further down
  // cannot throw.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object() || !j.value("mode", nlohmann::json()).is_number_integer() ||
      !j.value("score", nlohmann::json()).is_number_integer()) {
    qe::Log::Warn("the remembered end of a day's run is damaged; it is dropped");
    qe::PlayerPrefs::DeleteKey(kPendingKey);
    return;
  }
  const int mode = j["mode"].get<int>() == 1 ? 1 : 0;
  // The day comes from the recording, not the clock, so a run started before midnight goes to the
  // board of the day it was played for.
  const std::string day = ReplayDay(match::RunSave::ReplayFile(mode));
  if (day.empty()) {  // not a day's run (or its recording is gone): nothing to send
    qe::PlayerPrefs::DeleteKey(kPendingKey);
    return;
  }
  qe::Log::Info("the day's run of " + day + " goes up to its board");
  const std::string id = PlayerId();
  // SubmitRun returns whether anything was sent. Only then will the callback run and clear the
  // flag.
  sendingDayRun = VerifiedRuns::SubmitRun(kBoard, mode, std::to_string(j["score"].get<int64_t>()), BoardName(id), id,
                                          day, [text](const VerifyReply& r) {
                                            // Cleared on failure too, or no later call could try
                                            // again in this session.
                                            sendingDayRun = false;
                                            // Asked again at the next start: no answer, or a busy server.
                                            if (!r.answered || (!r.ok() && r.code == 503)) return;
                                            // Another run may have ended during the submit and
                                            // stored its own ending. Only the text that was sent
                                            // is removed, so the newer one stays for a later call.
                                            // A refusal other than 503 also counts as settled.
                                            if (qe::PlayerPrefs::GetString(kPendingKey) == text)
                                              qe::PlayerPrefs::DeleteKey(kPendingKey);
                                            if (DailyBoardPanel* d = DailyBoardPanel::Instance.get()) d->Refresh();
                                          });
  // Nothing was sent, so the callback will not run and the ending is dropped here.
  if (!sendingDayRun) qe::PlayerPrefs::DeleteKey(kPendingKey);
}

// Acts once on the failure panel's appearance, not on each frame it is visible. When the panel
// goes away sent_ is reset, so the next ending is sent as well.
void DailyRunSubmit::LateUpdate() {
  LevelMove* b = board.get();
  const bool lost = b && b->failedAni && b->failedAni->GetBool("pause");
  if (!lost) {
    sent_ = false;
    return;
  }
  if (sent_) return;
  sent_ = true;
  // Stored before the delay, so closing the game during it loses nothing. Endings of normal runs
  // are stored too; SendPendingDayRun drops them when the recording names no day.
  qe::PlayerPrefs::SetString(kPendingKey,
                             nlohmann::json{{"mode", mode}, {"score", qe::PlayerPrefs::GetInt("fenshu")}}.dump());
  // The recording is flushed every few frames: let the last of the run reach the file.
  SendLater(qe::Settings::GetNumber("online.dailySubmitDelaySeconds", 0.5)).Forget();
}

void BuildDailyRunSubmit(qe::GameObject* host, LevelMove* board, int mode) {
  auto* d = host->AddComponent<DailyRunSubmit>();
  d->board = board;
  d->mode = mode;
}

}  // namespace online
