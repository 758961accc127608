/*
 * Every request passes through Handle, which takes the one mutex, decodes the body, branches on
 * the path and replies through Answer. A submitted recording is judged at once, but its run is
 * stored as pending; the verdict comes out when its state has been polled often enough or when its
 * day's board is fetched. The first honest run ties a player's id to the install key that sent it,
 * and later calls for that id with another key are refused. Tests set the public fields to shape
 * the next answers, then read back what arrived through Requests, Bodies and Runs.
 */
#pragma once
// A small stand-in for the back end's verified-run paths on 127.0.0.1, speaking the game's
// envelope (double-encrypted requests, answers under the response key). It "verifies" a run the
// simple way: the recording inflates, names the day it claims, and its last frame's score equals
// the submitted score. It answers the leaderboard's own submit and fetch too (verified entries
// only), so the panels run their whole course against it.
#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Settings.h"
#include "online/Aes128.h"
#include "online/BackEnd.h"
#include "online/Request.h"
#include "online/VerifiedRuns.h"
#include "online_loopback.h"

namespace verifiedfake {

using nlohmann::json;

/// The score on the last frame line of a recording ("f DT SCORE BOARD BALLS"), or nothing.
inline std::optional<long long> LastScore(const std::string& replay) {
  // Later frame lines overwrite earlier ones, so "f 0.008 120 ..." as the last one yields 120. A
  // frame line that does not parse leaves the previous score, and a recording with no frames
  // yields nothing, which equals no submitted score.
  std::istringstream in(replay);
  std::string line;
  std::optional<long long> score;
  while (std::getline(in, line))
    if (line.rfind("f ", 0) == 0) {
      std::istringstream w(line);
      std::string f, dt;
      long long s = 0;
      if (w >> f >> dt >> s) score = s;
    }
  return score;
}

// Reading stops at "begin", so only the header can name a day. An empty result matches a submit
// without a day, which means a recording that names one cannot pass as an ordinary run.
inline std::string HeaderDay(const std::string& replay) {
  std::istringstream in(replay);
  std::string line;
  while (std::getline(in, line) && line != "begin")
    if (line.rfind("daily ", 0) == 0) return line.substr(6);
  return {};
}

// honest holds the verdict from the moment of the submit, while state is what callers are told; it
// moves once, from pending to verified or refused.
struct Run {
  std::string outsideId, name, daily, key, state = "pending";
  long long score = 0;
  int mode = 0;
  bool honest = false;
  int pollsLeft = 0;  // state requests answered "pending" before the verdict
};

class Fake {
 public:
  Fake() : keys_(online::Request::Keys()), server_([this](const httplib::Request& q, httplib::Response& r) {
    Handle(q, r);
  }) {}

  std::string url() const { return server_.url(); }
  std::vector<loopback::Seen> Requests() { return server_.Requests(); }
  /// The decoded request JSON of every call to path, in order.
  std::vector<nlohmann::ordered_json> Bodies(std::string_view path) {
    // A body that fails to decrypt is left out, so the list can be shorter than the number of
    // calls; one that decrypts but is not JSON is kept as a discarded value. ordered_json
    // preserves the order in which the fields were sent.
    std::vector<nlohmann::ordered_json> out;
    for (const auto& s : server_.Requests())
      if (s.path == path)
        if (auto text = online::Aes128::DoubleDecode(s.body, keys_.innerKey, keys_.innerIv, keys_.outerKey, keys_.outerIv))
          out.push_back(nlohmann::ordered_json::parse(*text, nullptr, false));
    return out;
  }
  std::vector<Run> Runs() {
    std::lock_guard lock(m_);
    return runs_;
  }

  // What the next answers are.
  int busyAnswers = 0;        ///< run-submits answered 503 before one is taken
  // When set, a busy answer also carries HTTP status 503; otherwise the 503 is only the envelope's
  // code under status 200.
  bool busyAsHttpStatus = false;
  int refuseCode = 0;         ///< every run-submit refused with this code (0: none)
  std::string refuseMsg;
  // Copied into each run at its submit, so a later change affects only later runs.
  int pendingPolls = 1;       ///< state requests that still say "pending"

 private:
  // The envelope's code and the HTTP status are separate: a refusal normally travels with status
  // 200, and success is true only for code 0.
  void Answer(httplib::Response& res, int code, const json& data, const std::string& msg = {}, int status = 200) {
    json j = {{"code", code}, {"data", data}, {"msg", msg}, {"success", code == 0}};
    res.status = status;
    res.set_content(online::Aes128::AesEncrypt(j.dump(), keys_.responseKey, keys_.responseIv), "text/plain");
  }

  // Searches from the newest run back, so a resubmit hides the older one. The pointer refers into
  // runs_ and is good only until the next run is added, so it is used under the lock.
  Run* Newest(const std::string& id, const std::string& daily) {
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
      if (it->outsideId == id && it->daily == daily) return &*it;
    return nullptr;
  }
  const std::string* Bound(const std::string& id) {
    auto it = bound_.find(id);
    return it == bound_.end() ? nullptr : &it->second;
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(m_);
    auto text = online::Aes128::DoubleDecode(req.body, keys_.innerKey, keys_.innerIv, keys_.outerKey, keys_.outerIv);
    // An undecodable body becomes null and bad JSON a discarded value; neither is an object, so
    // both get the same 400.
    json q = text ? json::parse(*text, nullptr, false) : json();
    if (!q.is_object()) return Answer(res, 400, nullptr, "请求格式错误");
    auto str = [&q](const char* k) { return q.value(k, std::string()); };

    // The claimed score is accepted but not stored, as the list below is built only from verified
    // runs.
    if (req.path == online::kSubmitRankingPath) return Answer(res, 0, nullptr);
    if (req.path == online::kGetRankingPath) {
      json list = json::array();
      std::vector<Run> best;
      for (const Run& r : runs_)
        if (r.state == "verified" && r.daily.empty()) best.push_back(r);
      std::sort(best.begin(), best.end(), [](const Run& a, const Run& b) { return a.score > b.score; });
      for (const Run& r : best)
        list.push_back({{"customTypr", 2}, {"id", 1}, {"info", r.name}, {"outsideId", std::stoll(r.outsideId)},
                        {"rankingValue", std::to_string(r.score)}});
      return Answer(res, 0, list);
    }
    const std::string key = str("installKey"), id = str("outsideId");
    if (req.path == online::kRunSubmitPath) {
      // Busy comes before all other checks, so a turned-away recording is not yet marked as seen
      // and can be sent again.
      if (busyAnswers > 0) {
        --busyAnswers;
        return Answer(res, 503, nullptr, "验证繁忙,请稍后再试", busyAsHttpStatus ? 503 : 200);
      }
      if (refuseCode) return Answer(res, refuseCode, nullptr, refuseMsg);
      if (key.size() != 64) return Answer(res, 400, nullptr, "bad key");
      auto packed = online::Aes128::Base64Decode(str("replay"));
      auto replay = packed ? online::Inflate(*packed, size_t{32} << 20) : std::nullopt;
      if (!replay || replay->rfind("quillo-replay 1\n", 0) != 0) return Answer(res, 400, nullptr, "not a replay");
      // insert both tests and records the recording, identified by a hash of its inflated text, so
      // repacking the same replay differently does not make it new.
      if (!seen_.insert(std::hash<std::string>{}(*replay)).second) return Answer(res, 409, nullptr, "sent before");
      if (const std::string* b = Bound(id); b && *b != key) return Answer(res, 403, nullptr, "not yours");
      Run r;
      r.outsideId = id;
      r.name = str("info");
      r.daily = str("daily");
      r.key = key;
      r.mode = q.value("mode", 0);
      // std::stoll throws on an empty string, so a missing score is read as 0.
      r.score = std::stoll(str("rankingValue").empty() ? "0" : str("rankingValue"));
      r.honest = LastScore(*replay) == r.score && HeaderDay(*replay) == r.daily;
      r.pollsLeft = pendingPolls;
      // emplace keeps an existing entry, and a dishonest run never claims an id.
      if (r.honest) bound_.emplace(id, key);
      runs_.push_back(r);
      return Answer(res, 0, {{"runId", runs_.size()}, {"state", "pending"}});
    }
    if (req.path == online::kRunStatePath) {
      if (const std::string* b = Bound(id); b && *b != key) return Answer(res, 403, nullptr, "not yours");
      Run* r = Newest(id, str("daily"));
      if (!r) return Answer(res, 0, {{"state", "none"}, {"score", 0}, {"verifiedScore", 0}, {"rank", 0}, {"reason", ""}});
      // The count is tested before it drops: with pollsLeft 1 the first poll still says pending
      // and the second gives the verdict.
      if (r->state == "pending" && r->pollsLeft-- <= 0) r->state = r->honest ? "verified" : "refused";
      return Answer(res, 0,
                    {{"state", r->state}, {"score", r->score}, {"verifiedScore", r->state == "verified" ? r->score : 0},
                     {"rank", r->state == "verified" ? 1 : 0},
                     {"reason", r->state == "refused" ? "回放的结果与上传的分数不符" : ""}});
    }
    if (req.path == online::kRunRenamePath) {
      const std::string* b = Bound(id);
      return b && *b != key ? Answer(res, 403, nullptr, "not yours") : Answer(res, 0, nullptr);
    }
    if (req.path == online::kDailyBoardPath) {
      const std::string day = str("day");
      const int mode = q.value("mode", 0);
      std::map<std::string, Run> best;
      for (Run& r : runs_) {
        if (r.daily != day || r.mode != mode) continue;
        // r is a reference, so the verdict is kept for later state requests as well, whatever
        // polls were left.
        if (r.state == "pending") r.state = r.honest ? "verified" : "refused";  // a day's run is checked at once
        // count is asked first because operator[] would insert an empty run. Each player keeps one
        // entry, and on equal scores the earlier run stays.
        if (r.state == "verified" && (!best.count(r.outsideId) || best[r.outsideId].score < r.score)) best[r.outsideId] = r;
      }
      std::vector<Run> order;
      for (auto& [k, r] : best) order.push_back(r);
      std::sort(order.begin(), order.end(), [](const Run& a, const Run& b) { return a.score > b.score; });
      // A player without a verified run that day keeps this default of rank 0 and state none;
      // ranks in the list start at 1.
      json entries = json::array(), mine = {{"rank", 0}, {"score", 0}, {"state", "none"}};
      for (size_t i = 0; i < order.size(); ++i) {
        entries.push_back({{"rank", i + 1}, {"name", order[i].name}, {"score", order[i].score}});
        if (order[i].outsideId == id) mine = {{"rank", i + 1}, {"score", order[i].score}, {"state", "verified"}};
      }
      return Answer(res, 0, {{"day", day}, {"entries", entries}, {"mine", mine}});
    }
    Answer(res, 404, nullptr, "no such path", 404);
  }

  online::CipherKeys keys_;
  std::mutex m_;
  std::vector<Run> runs_;
  // Maps a player's outsideId to the install key of their first honest run.
  std::map<std::string, std::string> bound_;
  std::set<size_t> seen_;
  loopback::Server server_;  // last: its threads stop before the rest goes
};

}  // namespace verifiedfake
