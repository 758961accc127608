/*
 * Downloads a JSON list of games with a plain GET and turns it into tappable entries in the panel.
 * Awake settles the address, then Start runs Build, which works strictly in sequence: the list,
 * then for each game an entry with its name, the icon download, and last the icon, description and
 * tap handler. A failed download ends the sequence and leaves what was made so far, while an icon
 * that arrives but does not decode is merely logged. The outcome is kept in the status text and
 * built_, which Describe reports.
 */
#include "online/MoreGamePanel.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "online/BackEnd.h"
#include "online/Calls.h"
#include "online/Request.h"
#include "platform/UrlOpener.h"

namespace online {
namespace {

// Must equal the name under which BuildMoreGamePanel registers its template, or no entry can be
// made.
constexpr const char* kEntryTemplate = "Item/otherGame";
constexpr size_t kLoggedBodyBytes = 2000;  // the list is public, but a huge answer must not flood the log

// The image flag is the one difference between the two downloads: the list is read from the
// result's body, an icon from its image bytes.
qe::Http::Request Get(std::string url, bool image) {
  qe::Http::Request r;
  r.method = qe::Http::Method::Get;
  r.url = std::move(url);
  r.headers.emplace_back("Content-Type", "application/json;charset=utf-8");
  r.wantImage = image;
  return r;
}

// Turns a failed outcome into an exception, so the callers go on with good results only. The
// status is added when it is not 0, as in "(status 404)".
qe::Http::Result Checked(qe::Http::Result result, const std::string& url) {
  if (!result.ok()) {
    std::string why = url + ": " + qe::Http::OutcomeName(result.outcome);
    if (result.status) why += " (status " + std::to_string(result.status) + ")";
    throw RequestError(why, result.outcome, result.status);
  }
  return result;
}

}  // namespace

// The address is taken by value because it is needed again after the wait, for the error text.
qe::Task<std::string> HttpRequestByNoEnc(std::string url) {
  qe::Http::Result r = Checked(co_await qe::Http::Send(Get(url, false)), url);
  qe::Log::Error("未加密请求,返回数据:" + r.body.substr(0, kLoggedBodyBytes));
  co_return std::move(r.body);
}

qe::Task<std::string> HttpRequestByNoEncToSprits(std::string url) {
  qe::Http::Result r = Checked(co_await qe::Http::Send(Get(url, true)), url);
  // The string is a plain byte container here; building it from the range keeps zero bytes inside
  // the image.
  co_return std::string(r.image.begin(), r.image.end());
}

// All or nothing: one entry that is not an object throws away the whole list. "[]" gives an empty
// list, while "{}" and "[1]" throw.
std::vector<moreGame> ParseMoreGames(const std::string& text) {
  // With exceptions switched off the parser returns a discarded value for bad text, so it ends in
  // the same WireError as a wrong top-level type.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) throw WireError("the more-games list is not a JSON array");
  std::vector<moreGame> out;
  for (const auto& e : j) {
    if (!e.is_object()) throw WireError("a more-games entry is not an object");
    moreGame g;
    wire::Read(e, "androidLink", g.androidLink);
    wire::Read(e, "image", g.image);
    wire::Read(e, "name", g.name);
    wire::Read(e, "shareLink", g.shareLink);
    wire::Read(e, "isOpen", g.isOpen);
    wire::Read(e, "des", g.des);
    wire::Read(e, "appleId", g.appleId);
    out.push_back(std::move(g));
  }
  return out;
}

void MoreGamePanel::Awake() {
  Instance = this;
  // An animator or address set beforehand is kept; these are fallbacks.
  if (!ani) ani = gameObject()->GetComponent<qe::Animator>();
  if (_url.empty()) _url = MoreGamesUrlSetting();
  RegisterOnlineDump();
}

void MoreGamePanel::Start() { StartCoroutine(Build()); }

void MoreGamePanel::Open() {
  if (ani) ani->SetBool("pause", true);
}

void MoreGamePanel::close() {
  if (ani) ani->SetBool("pause", false);
}

// The text is kept even without a label, so "dump" can show it. An empty text hides the label,
// which is how "加载中..." goes away once the list is in.
void MoreGamePanel::Status(std::string_view text) {
  statusText_ = text;
  if (auto* t = status.get()) {
    t->SetText(text);
    t->gameObject()->SetActive(!text.empty());
  }
}

namespace {
// The download as an optional, so the building routine has no try block around its waits.
qe::Task<std::optional<std::string>> TryGet(std::string url, bool image) {
  // Stays empty when the download throws. The reason is logged here, since the caller sees only
  // that the value is missing.
  std::optional<std::string> out;
  try {
    if (image)
      out = co_await HttpRequestByNoEncToSprits(url);
    else
      out = co_await HttpRequestByNoEnc(url);
  } catch (const std::exception& e) {
    qe::Log::Warn(std::string("more games: ") + e.what());
  }
  co_return out;
}
}  // namespace

// True means the list was read, even if it holds no games; Build then loops zero times under
// "暂无更多游戏". A missing text and one that does not parse show the same message.
bool MoreGamePanel::TakeList(const std::optional<std::string>& text) {
  if (text) {
    try {
      moreGames = ParseMoreGames(*text);
      Status(moreGames.empty() ? "暂无更多游戏" : "");
      return true;
    } catch (const WireError& e) {
      qe::Log::Warn(std::string("more games: ") + e.what());
    }
  }
  Status("游戏列表加载失败,请检查网络");
  return false;
}

// Shows the name at once, before the icon is fetched. The child count is checked here, so
// FinishEntry can rely on children 0 to 2 being there.
qe::GameObject* MoreGamePanel::MakeEntry(const moreGame& g) {
  qe::Log::Info(g.name);
  qe::GameObject* parent = content.get();
  qe::GameObject* entry = parent ? qe::Resources::Instantiate(kEntryTemplate, parent) : nullptr;
  if (!entry || entry->childCount() < 3) {
    qe::Log::Warn("more games: no entry template to show the list in");
    return nullptr;
  }
  if (auto* l = entry->GetChild(1)->GetComponent<qe::Label>()) l->SetText(g.name);
  return entry;
}

void MoreGamePanel::FinishEntry(qe::GameObject* entry, const moreGame& g, const std::string& icon) {
  // The template's icon starts fully transparent, so one that does not decode stays invisible
  // while the rest of the entry is still filled in.
  if (auto* img = entry->GetChild(0)->GetComponent<qe::Image>()) {
    if (img->SetImageBytes(icon))
      img->color.a = 1;
    else
      qe::Log::Warn("more games: the icon of \"" + g.name + "\" does not decode");
  }
  if (auto* l = entry->GetChild(2)->GetComponent<qe::Label>()) l->SetText(g.des);
  if (auto* b = entry->GetComponent<qe::Button>()) {
    // The handler keeps its own copy of the link, as it lives on after the reference g has ended.
    const std::string link = g.shareLink;
    b->onClick.AddListener([link] { platform::UrlOpener().Open(link); });
  }
}

qe::Routine MoreGamePanel::Build() {
  std::optional<std::string> text, icon;
  qe::GameObject* entry = nullptr;
  size_t i = 0;
  Status("加载中...");
  text = co_await TryGet(_url, false);
  if (!TakeList(text)) {
    built_ = true;
    co_return;
  }
  // With three games and a failing second icon, the first entry is complete, the second shows only
  // its name and the third is not made.
  for (i = 0; i < moreGames.size(); ++i) {
    entry = MakeEntry(moreGames[i]);
    if (!entry) break;
    icon = co_await TryGet(moreGames[i].image, true);
    if (!icon) {
      Status("图标加载失败,请检查网络");
      break;
    }
    FinishEntry(entry, moreGames[i], *icon);
  }
  // Means that building has ended, not that it succeeded; the early exit above sets it too.
  built_ = true;
}

nlohmann::json MoreGamePanel::Describe() const {
  // Names are read from the entries on screen, not from moreGames, so a list cut short shows as
  // such. An entry without a label adds an empty name and keeps the positions in step.
  nlohmann::json names = nlohmann::json::array();
  if (qe::GameObject* c = content.get())
    for (size_t i = 0; i < c->childCount(); ++i) {
      qe::GameObject* e = c->GetChild(i);
      auto* l = e->childCount() > 1 ? e->GetChild(1)->GetComponent<qe::Label>() : nullptr;
      names.push_back(l ? l->text() : std::string());
    }
  return {{"entries", names}, {"built", built_}, {"status", statusText_}, {"open", ani ? ani->GetBool("pause") : false}};
}

}  // namespace online
