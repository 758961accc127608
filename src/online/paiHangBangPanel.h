#pragma once
// The leaderboard: a shared top list of scores under player-chosen names, no account needed
// (the player is a random 16-digit id kept on the device). paiHangBangPanel sits on the panel:
// it fetches and draws the list, keeps the id and name, and decides when a score may go up.
// PaiHangBang sits on the board's leaderboard button and opens the panel during a match.
//
// Upload rules, with S the stored "fenshu", W the stored "2WeekMaxFenshu<mode>" and F the lowest
// score of the last list drawn to its end: a new best is stored as W first; the automatic check
// after a fetch refuses S <= F, the upload button only S < F. Names of other players are shown
// as plain text: tags and control characters in them change nothing.
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "engine/Object.h"

namespace qe {
class Animator;
class Button;
class InputField;
class Text;
}  // namespace qe

namespace online {

/// Longest leaderboard name the back end keeps, in UTF-16 units.
inline constexpr size_t kRankingNameMax = 24;

/// The name as a row shows it: control and direction-override characters become spaces.
std::string PlainName(std::string_view name);

class paiHangBangPanel : public qe::Component {
 public:
  qe::ObjectRef phContent;  ///< rows "1", "2", ... made from "item/排行"
  std::string randomId;
  qe::Ref<qe::Text> now_score, max_score;
  qe::Ref<qe::InputField> name;
  int flagFenshu = 0;
  int gamemode = 0;
  int weekCount = 1;
  qe::ObjectRef qiansan;  ///< the podium: three places, child 0 of each holds the name
  bool shangChuanFlag = false;
  bool firstFlag = true;
  qe::Ref<qe::Animator> ani;  ///< bool "pause" shows the panel
  /// The last upload, for "dump": none, sent, uploaded, refused (by the button's rules), failed.
  std::string uploadState = "none";

  void Awake() override;
  void Start() override;

  void getServer() { weekCount = 2; }
  static std::string RandomId();
  void GetPaiHang();
  void startPaiHang();
  void SetPaiHang();
  void changePaiHang() { SetPaiHang(); }
  void setName();
  void ChangeName();
  void openPaihang();
  void ClosePangHang();

  /// Draws a list answer (public for the tests of the drawing rules).
  void DrawAnswer(const std::string& text);

  /// The stored W for the current board and mode.
  int WeekBest() const;
  /// What "dump" shows: rows, F, the flags, the last upload's outcome.
  static nlohmann::json Describe();
  /// The live panel of the scene, or null.
  static inline qe::Ref<paiHangBangPanel> Instance;

 private:
  struct Outcome {
    bool answered = false;  ///< an answer of the expected shape came
    bool success = false;
    std::string msg;
  };
  /// Sends the stored name with rankingValue; done hears how it ended while the panel lives.
  void Publish(std::string rankingValue, std::function<void(paiHangBangPanel&, const Outcome&)> done);
  void Submit(int value, bool fromButton);
  void Tip(std::string_view text);
};

class PaiHangBang : public qe::Component {
 public:
  qe::ObjectRef paihangbang;
  qe::Ref<qe::Animator> paihangAni;
  qe::Ref<qe::Button> closeBtn;
  qe::Ref<qe::Text> name, now_score, max_score, week_max_score;

  void Awake() override;
  /// Wires closeBtn to ClosePangHang.
  void Start() override;
  /// A tap on the button: ignored while the game is held.
  void Tap();
  void OpenPaiHang();
  void ClosePangHang();
};

/// Stored best score for mode, raised to S when it is 0 or below S; returns it.
int UpdateMaxFenshu(int mode);

}  // namespace online
