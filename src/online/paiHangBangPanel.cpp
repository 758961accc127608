/*
 * Runs the leaderboard: it fetches and draws the list, decides when a score is worth uploading,
 * and handles renames. GetPaiHang starts a fetch and then runs the automatic upload check without
 * waiting, so that check works with flagFenshu from an earlier answer. Submit sends the score both
 * to VerifiedRuns and, through Publish, to the leaderboard, and a success leads back to
 * GetPaiHang. Score, name, id and weekly bests live in PlayerPrefs, which is how the panel and the
 * separate PaiHangBang opener show the same values.
 */
#include "online/paiHangBangPanel.h"

#include <charconv>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>

#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/Utf8.h"
#include "match/GameState.h"
#include "online/BackEnd.h"
#include "online/Calls.h"
#include "online/VerifiedRuns.h"
#include "online/VerifiedUi.h"
#include "ui/AudioManager.h"
#include "ui/tipManager.h"

namespace online {
namespace {

constexpr const char* kRowTemplate = "item/排行";
constexpr const char* kOpenSound = "GAME_MENU_SCORE_SFX001908";
constexpr const char* kCloseSound = "GAME_MENU_SCORE_SFX001914";

int StoredScore() { return qe::PlayerPrefs::GetInt("fenshu"); }
std::string StoredName() { return qe::PlayerPrefs::GetString("name"); }

// A running game's own mode comes first; the stored one serves scenes without a gameState.
int CurrentMode() {
  if (gameState* g = gameState::Instance.get()) return g->gamemode;
  return qe::PlayerPrefs::GetInt("gamemode");
}

// Board 2 in mode 1 gives "2WeekMaxFenshu1", so each board and mode has its own best.
std::string WeekKey(int board, int mode) { return std::to_string(board) + "WeekMaxFenshu" + std::to_string(mode); }

void SetLabel(qe::GameObject* obj, std::string_view text) {
  if (!obj) return;
  if (auto* l = obj->GetComponent<qe::Label>()) l->SetText(text);
}

void Play(const char* sound) {
  if (AudioManager* a = AudioManager::Instance()) a->PlaySoundEff2D(sound, false);
}

}  // namespace

// Walks the name by whole UTF-8 characters and puts one space in place of each control, line break
// or direction mark, so a name cannot break or reorder its row. Other characters are copied
// unchanged.
std::string PlainName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const size_t next = qe::utf8::Next(name, i);
    std::string_view ch = name.substr(i, next - i);
    i = next;
    const auto c0 = static_cast<unsigned char>(ch[0]);
    // The ranges compare bytes, which works because UTF-8 keeps code point order: U+202A to U+202E
    // are E2 80 AA to E2 80 AE.
    const bool control = (ch.size() == 1 && (c0 < 0x20 || c0 == 0x7F)) || ch == "\xC2\x85" ||
                         // U+200E/F, U+202A..U+202E, U+2066..U+2069: marks that reorder the row
                         ch == "\u200E" || ch == "\u200F" || (ch >= "\u202A" && ch <= "\u202E") ||
                         (ch >= "\u2066" && ch <= "\u2069") || ch == "\u2028" || ch == "\u2029";
    out += control ? std::string_view(" ") : ch;
  }
  return out;
}

// Raises the mode's stored best to the current score if that is higher and returns the result:
// with 50 stored, a score of 80 is written and returned, while 30 leaves and returns 50.
int UpdateMaxFenshu(int mode) {
  const std::string key = "MaxFenshu" + std::to_string(mode);
  const int s = StoredScore();
  const int best = qe::PlayerPrefs::GetInt(key);
  if (best == 0 || best < s) {
    qe::PlayerPrefs::SetInt(key, s);
    return s;
  }
  return best;
}

// paiHangBangPanel -----------------------------------------------------------------------------

void paiHangBangPanel::Awake() {
  Instance = this;
  if (!ani) ani = gameObject()->GetComponent<qe::Animator>();
  RegisterOnlineDump();
}

void paiHangBangPanel::Start() {
  // The id must be in place before anything is uploaded, since Publish sends randomId with each
  // score.
  if (qe::PlayerPrefs::GetString("id").empty()) qe::PlayerPrefs::SetString("id", RandomId());
  randomId = qe::PlayerPrefs::GetString("id");
  GetPaiHang();  // firstFlag is still set: this fetch uploads nothing
  gamemode = CurrentMode();
}

std::string paiHangBangPanel::RandomId() {
  static std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> digit(0, 9);
  std::string id;
  // Built as text, so leading zeros stay and the id always has 16 digits.
  for (int i = 0; i < 16; ++i) id += static_cast<char>('0' + digit(rng));
  return id;
}

int paiHangBangPanel::WeekBest() const { return qe::PlayerPrefs::GetInt(WeekKey(weekCount, gamemode)); }

void paiHangBangPanel::Tip(std::string_view text) { tipManager::qaq->tip(text); }

void paiHangBangPanel::GetPaiHang() {
  getServer();
  const std::string body = ToJson(RequestPaiHangData{.customType = weekCount, .ranking = 100});
  // The answer can arrive after the panel is gone; the callbacks then find null and do nothing.
  qe::Ref<paiHangBangPanel> self(this);
  StartCoroutine(CallOrFail(
      [body](Request::Action a) { return Request::HttpRequestToIEnumerator(std::string(kGetRankingPath), body, a); },
      [self](std::string text) {
        if (auto* p = self.get()) p->DrawAnswer(text);
      },
      [self] {
        // Only an open panel says so; a fetch behind the board stays quiet.
        auto* p = self.get();
        if (p && p->ani && p->ani->GetBool("pause")) p->Tip(kNetworkTip);
      }));
  startPaiHang();  // does not wait for the answer: it compares with the last list's F
}

void paiHangBangPanel::DrawAnswer(const std::string& text) {
  GetPaiHangDataInfo info;
  try {
    info = ParseAnswer<GetPaiHangDataInfo>(text);
  } catch (const WireError& e) {
    qe::Log::Warn(std::string("leaderboard answer: ") + e.what());
    if (ani && ani->GetBool("pause")) Tip(kNetworkTip);
    return;
  }
  if (!info.success) return;
  qe::Log::Info("成功获取排行榜");
  qe::GameObject* content = phContent.get();
  // Drawing stops at the first entry with score "0". In that case, or with an empty list, the last
  // entry is never reached and flagFenshu keeps its value.
  for (size_t i = 0; i < info.data.size() && info.data[i].rankingValue != "0"; ++i) {
    const PaiHangData& entry = info.data[i];
    const std::string r = std::to_string(i + 1);
    const std::string shown = PlainName(entry.info);
    if (content) {
      // Rows are found by their place and reused by later fetches. The place label is set only on
      // creation, as row "3" stays third whatever entry fills it.
      if (!content->Find(r)) {
        if (qe::GameObject* row = qe::Resources::Instantiate(kRowTemplate, content)) {
          row->SetName(r);
          SetLabel(row->Find("奖杯 (1)"), r);
        }
      }
      SetLabel(content->Find(r + "/姓名"), shown);
      SetLabel(content->Find(r + "/分数"), entry.rankingValue);
    }
    // The first three names also go to the podium, into the first child of each place.
    if (i < 3)
      if (qe::GameObject* podium = qiansan.get(); podium && i < podium->childCount())
        if (qe::GameObject* place = podium->GetChild(i); place && place->childCount() > 0)
          SetLabel(place->GetChild(0), shown);
    if (i + 1 == info.data.size()) {
      int value = 0;
      const std::string& v = entry.rankingValue;
      // The whole text must be a number that fits an int: "350" sets the lowest score to 350,
      // while "350a" or a value too large only logs a warning.
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
      if (ec != std::errc() || end != v.data() + v.size())
        qe::Log::Warn("leaderboard: the last score is not a whole number; the lowest score stays " +
                      std::to_string(flagFenshu));
      else
        flagFenshu = value;
    }
  }
}

// The automatic upload behind each fetch. It needs a name and a score above the week's best, and
// says nothing to the player when it declines.
void paiHangBangPanel::startPaiHang() {
  if (firstFlag) {
    // Skips one check only. Start relies on the flag's first value, and Submit sets it again
    // before its own fetch.
    firstFlag = false;
    return;
  }
  getServer();
  if (StoredName().empty()) return;
  const int s = StoredScore(), w = WeekBest();
  const std::string key = WeekKey(weekCount, gamemode);
  // A best of 0 means none is stored yet, so the first score goes up without a comparison to the
  // list.
  if (w != 0 && s <= w) return;
  if (w != 0) {
    // The new best is kept even when it is too low for the list: with a best of 200, a score of
    // 300 and a lowest entry of 350, 300 is stored and nothing is sent.
    qe::PlayerPrefs::SetInt(key, s);
    if (s <= flagFenshu) return;
  } else {
    qe::PlayerPrefs::SetInt(key, s);
  }
  Submit(s, false);
}

void paiHangBangPanel::SetPaiHang() {
  getServer();
  // Set by a successful upload, automatic ones included, and cleared by
  // PaiHangBang::ClosePangHang, so the button works again after that.
  if (shangChuanFlag) {
    Tip("分数已上传!");
    return;
  }
  if (StoredName().empty()) {
    Tip("请输入昵称!");
    return;
  }
  const int s = StoredScore(), w = WeekBest();
  const std::string key = WeekKey(weekCount, gamemode);
  if (w != 0 && s <= w) {
    uploadState = "refused";
    Tip("本周历史最高分为" + std::to_string(w) + ",请提高分数后再上传!");
    return;
  }
  if (w != 0) {
    qe::PlayerPrefs::SetInt(key, s);
    // A score equal to the lowest entry passes here, while the automatic check turns it away.
    if (s < flagFenshu) {
      uploadState = "refused";
      Tip("请提高分数后再上传!");
      return;
    }
  } else {
    qe::PlayerPrefs::SetInt(key, s);
  }
  Submit(s, true);
}

// Sends one score under the stored name and id, and gives done the outcome if the panel still
// exists. Submit uses it for new scores and ChangeName for renames.
void paiHangBangPanel::Publish(std::string rankingValue, std::function<void(paiHangBangPanel&, const Outcome&)> done) {
  const std::string body = ToJson(SetPaiHangJsonData{weekCount, StoredName(), randomId, std::move(rankingValue)});
  qe::Ref<paiHangBangPanel> self(this);
  auto finish = [self, done](Outcome o) {
    if (auto* p = self.get()) done(*p, o);
  };
  StartCoroutine(CallOrFail(
      [body](Request::Action a) { return Request::HttpRequestToIEnumerator(std::string(kSubmitRankingPath), body, a); },
      [finish](std::string text) {
        Outcome o;
        // An answer that cannot be parsed leaves the outcome as it is when the call itself fails,
        // so the player gets the network tip for both.
        try {
          const auto r = ParseAnswer<GetPaiHangDataInfo>(text);
          o.success = r.success;
          o.answered = true;
          o.msg = r.msg;
        } catch (const WireError& e) {
          qe::Log::Warn(std::string("leaderboard submit answer: ") + e.what());
        }
        finish(o);
      },
      [finish] { finish(Outcome{}); }));
}

void paiHangBangPanel::Submit(int value, bool fromButton) {
  uploadState = "sent";
  // The score counts once the server has replayed the run that made it.
  VerifiedRuns::SubmitRun(weekCount, gamemode, std::to_string(value), StoredName(), randomId, "");
  // The line shows pending at once and polls by itself; it does not depend on how Publish ends.
  if (auto* line = gameObject()->GetComponent<RunStateLine>()) line->Watch();
  Publish(std::to_string(value), [fromButton](paiHangBangPanel& p, const Outcome& o) {
    if (!o.success) {
      p.uploadState = "failed";
      // No answer gives the network tip; otherwise the server's message is used, or the fixed text
      // if that is empty. Automatic uploads fail silently.
      if (fromButton) p.Tip(!o.answered ? std::string(kNetworkTip) : o.msg.empty() ? "分数上传失败!" : o.msg);
      return;
    }
    qe::Log::Info("成功上传分数");
    p.uploadState = "uploaded";
    if (fromButton) p.Tip("分数上传成功!");
    // The fetch that shows the new score skips the automatic check: with a score of 0 the
    // stored best stays 0, and every check would upload again, without end.
    p.firstFlag = true;
    p.GetPaiHang();
    p.shangChuanFlag = true;
  });
}

void paiHangBangPanel::setName() {
  const std::string typed = name ? name->text() : std::string();
  if (typed.empty()) {
    Tip("请输入昵称!");
    return;
  }
  // The back end keeps names up to its limit and refuses longer ones; say so before sending.
  if (qe::utf8::Utf16Length(typed) > kRankingNameMax) {
    Tip("昵称不能超过" + std::to_string(kRankingNameMax) + "个字!");
    return;
  }
  // Stored first, because ChangeName reads the name back from the preferences. It stays stored if
  // the server then refuses it.
  qe::PlayerPrefs::SetString("name", typed);
  ChangeName();
}

void paiHangBangPanel::ChangeName() {
  getServer();
  // A bound entry takes the new name only when this install's key confirms it.
  VerifiedRuns::Rename(weekCount, StoredName(), randomId);
  // A rename is a submit of the same weekly best under the new name. Without a best it sends 0, a
  // score at which DrawAnswer stops.
  Publish(std::to_string(WeekBest()), [](paiHangBangPanel& p, const Outcome& o) {
    if (!o.success) {
      p.Tip(!o.answered ? std::string(kNetworkTip) : o.msg.empty() ? "修改失败!" : o.msg);
      return;
    }
    p.Tip("修改成功!");
    p.GetPaiHang();
  });
}

void paiHangBangPanel::openPaihang() {
  if (auto* f = name.get()) f->SetText(StoredName());
  if (auto* t = now_score.get()) t->SetText(std::to_string(StoredScore()));
  // Run before the label is filled, so a new record already shows as the maximum.
  const int best = UpdateMaxFenshu(gamemode);
  if (auto* t = max_score.get()) t->SetText(std::to_string(best));
  // Stops the game behind the panel until ClosePangHang sets the speed to 1.2; the speed from
  // before is not kept.
  qe::Time::timeScale = 0;
  if (ani) ani->SetBool("pause", true);
  Play(kOpenSound);
  GetPaiHang();
  // If GetPaiHang has just uploaded a score, a watch is already running and Refresh leaves it
  // alone.
  if (auto* line = gameObject()->GetComponent<RunStateLine>()) line->Refresh();
}

void paiHangBangPanel::ClosePangHang() {
  if (ani) ani->SetBool("pause", false);
  qe::Time::timeScale = 1.2f;
  Play(kCloseSound);
}

nlohmann::json paiHangBangPanel::Describe() {
  nlohmann::json j = nlohmann::json::object();
  paiHangBangPanel* p = Instance.get();
  if (!p) return j;
  nlohmann::json rows = nlohmann::json::array();
  // Reads the rows back from the widgets, so the dump tells what is drawn, not what the server
  // sent. A missing child or label gives an empty text.
  if (qe::GameObject* content = p->phContent.get())
    for (size_t i = 0; i < content->childCount(); ++i) {
      qe::GameObject* row = content->GetChild(i);
      auto text = [row](const char* child) {
        qe::GameObject* o = row->Find(child);
        auto* l = o ? o->GetComponent<qe::Label>() : nullptr;
        return l ? l->text() : std::string();
      };
      rows.push_back({{"rank", row->name()}, {"name", text("姓名")}, {"score", text("分数")}});
    }
  j["rows"] = std::move(rows);
  j["lowestScore"] = p->flagFenshu;
  j["weekBest"] = p->WeekBest();
  j["uploaded"] = p->shangChuanFlag;
  j["firstFlag"] = p->firstFlag;
  j["upload"] = p->uploadState;
  j["name"] = StoredName();
  j["open"] = p->ani ? p->ani->GetBool("pause") : false;
  return j;
}

// PaiHangBang ----------------------------------------------------------------------------------

void PaiHangBang::Awake() {
  if (auto* panel = paihangbang.get(); panel && !paihangAni) paihangAni = panel->GetComponent<qe::Animator>();
}

void PaiHangBang::Start() {
  qe::Ref<PaiHangBang> self(this);
  if (auto* b = closeBtn.get())
    b->onClick.AddListener([self] {
      if (auto* p = self.get()) p->ClosePangHang();
    });
}

void PaiHangBang::Tap() {
  if (qe::Time::timeScale == 0) return;  // the game is held by another panel
  OpenPaiHang();
}

// Fills the labels from stored values only: unlike paiHangBangPanel::openPaihang it neither
// fetches the list nor stops the game's time.
void PaiHangBang::OpenPaiHang() {
  if (auto* a = paihangAni.get()) a->SetBool("pause", true);
  paiHangBangPanel* panel = paihangbang ? paihangbang->GetComponent<paiHangBangPanel>() : nullptr;
  const int mode = CurrentMode();
  if (panel && panel->name) panel->name->SetText(StoredName());
  if (auto* t = name.get()) t->SetText(StoredName());
  if (auto* t = now_score.get()) t->SetText(std::to_string(StoredScore()));
  const int best = UpdateMaxFenshu(mode);
  if (auto* t = max_score.get()) t->SetText(std::to_string(best));
  // Without a panel component the weekly best is read for board 1.
  const int board = panel ? panel->weekCount : 1;
  if (auto* t = week_max_score.get()) t->SetText(std::to_string(qe::PlayerPrefs::GetInt(WeekKey(board, mode))));
  Play(kOpenSound);
}

void PaiHangBang::ClosePangHang() {
  qe::Log::Info("关闭排行榜");
  if (auto* a = paihangAni.get()) a->SetBool("pause", false);
  if (paihangbang)
    if (auto* panel = paihangbang->GetComponent<paiHangBangPanel>()) panel->shangChuanFlag = false;
  Play(kCloseSound);
}

}  // namespace online
