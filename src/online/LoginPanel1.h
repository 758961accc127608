#pragma once
// The account panel: the login form (account, password, log in, register), the nickname form,
// and the message strip. A successful login or registration leads on to the configured region
// (online.regionName) and its first role: a new account gets a role and the nickname form, an
// account whose role has a name is greeted and enters it.
//
// Every tap that passes the input rules sends a request; answers are handled as they come, in
// whatever state the panel is then. A request that gets no answer, or an answer that is not
// what the back end sends, shows the network tip on the message strip.
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Coroutine.h"
#include "engine/Object.h"
#include "online/BackEnd.h"
#include "ui/BasePanel.h"

namespace qe {
class Animator;
class Button;
class InputField;
class Text;
}  // namespace qe

namespace online {

class LoginPanel1 : public qe::Component {
 public:
  qe::Ref<qe::Button> loginBtn, closeBtn, setNameBtn, enterGameBtn, regBtn, logBtn, startBtn;
  bool isLogined = false;
  qe::Ref<qe::Animator> tishi;         ///< trigger "tip" plays the message strip's pop-up
  qe::ObjectRef tishiXS;
  qe::Ref<qe::Text> tishiContent;
  qe::Ref<qe::Animator> loginOnAnime;  ///< trigger "open" plays the login form's entrance
  qe::ObjectRef loginPanel, setNamePanel;
  qe::Ref<qe::InputField> account, password, nickName;

  void Awake() override;
  void Start() override;

  void loginPanelOn();
  void loginPanelOff();
  void setnamePanelOn();
  void setnamePanelOff();
  /// The input rules in order; the first that fails shows its message.
  bool Check();
  void login();
  void Register();
  void RequestLogin();
  void RequestRegister();
  /// The region list, then SwitchData for the configured region.
  qe::Routine GetDaquList();
  qe::Routine SwitchData(RegionalInfoData regionalInfoData);
  /// Enters the role and saves "token.txt" on success.
  qe::Routine EnterRegional(std::string rootId, std::string regionalId);
  void RequestUpdataNickname();
  /// The first region named RegionalName in the region-list answer, or nothing.
  static std::optional<RegionalInfoData> GetRegionalId(std::string_view requestRegionalInfomation,
                                                       std::string_view RegionalName);
  bool canStart() const { return isLogined; }

  /// Sets the message text, shows the strip and plays its pop-up.
  void ShowMessage(std::string_view text);

  /// What "dump" shows of the account ("online" section).
  static nlohmann::json Describe();
  /// Forgets what the account panels reached, as in a fresh process (tests).
  static void Forget();

 private:
  /// Runs a call on the panel; handle hears its answer while the panel lives, and a call that
  /// ends without one shows the network tip.
  void Call(std::string_view path, std::string body, bool tokenHeader,
            std::function<void(LoginPanel1&, std::string)> handle);
  void OnAccountAnswer(const std::string& text, const std::string& typed, bool registering);
  void NoAnswer();
  qe::Routine CreateRole(std::string regionId);
  void OnNamelessRoleAnswer(std::string text);
  void OnEnterRegionalAnswer(const std::string& text);
  void Greet(const std::string& nickname);
};

/// The second, quiet login panel of the panel framework: the same login and registration
/// without messages or region steps. Showing it fills the account from "LastZhuangHao.txt" and
/// restores the token from "token.txt".
class LoginPanel : public BasePanel {
 public:
  qe::ObjectRef loginBtn, RegistBtn;
  static inline bool directToMainPage = true;
  qe::Ref<qe::InputField> account, password;

  void OnShow(BasePanelData* panelData) override;
  /// The four input rules, without a message.
  bool Check() const;
  void login(qe::GameObject* go);
  void Register(qe::GameObject* go);

 private:
  qe::Task<void> Send(bool registering);
};

/// The account rules on their own: the message of the first rule that fails, or nothing.
std::optional<std::string> AccountRuleMessage(std::string_view account, std::string_view password);

}  // namespace online
