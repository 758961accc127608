/*
 * Takes account input through the length and character rules, sends it to the back end and keeps
 * the token that comes back in Global. In LoginPanel1 a successful answer is saved and starts
 * GetDaquList, which picks the configured region and lets SwitchData create a role, ask for a
 * nickname or enter the named role. Tokens are taken from an answer before the next step starts,
 * since later requests read them from Global. LoginPanel sends the same two requests but stops
 * once the answer is saved. The progress shown by "dump" sits in one process-wide AccountState,
 * not in a panel.
 */
#include "online/LoginPanel1.h"

#include <nlohmann/json.hpp>

#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Diagnostics.h"
#include "engine/Log.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/Utf8.h"
#include "online/Calls.h"
#include "online/Global.h"
#include "online/Request.h"
#include "online/WriteAndReadData.h"

namespace online {
namespace {

// Counted in UTF-16 units, not bytes: eight Chinese characters pass although they take 24 bytes in
// UTF-8, while an emoji stored as a surrogate pair counts as two.
constexpr size_t kNicknameMax = 8;

// What the account panels have reached in this process, for "dump".
struct AccountState {
  bool loggedIn = false;
  std::string account, region, role, nickname;
};
// Built on first use and shared by the whole process, so the static Describe and Forget work
// without a panel and the state outlives the panel that filled it.
AccountState& State() {
  static AccountState s;
  return s;
}

// An unset field reads as empty text, which then fails the length rules, so no request is sent for
// it.
std::string TextOf(const qe::Ref<qe::InputField>& field) { return field ? field->text() : std::string(); }

// Both callers come here after checking success, so a refused login does not reach the file.
void SaveLoginAnswer(const LoginAndRegister& answer) {
  WriteAndReadData::WriteData(kLoginAndRegisterTokenFile, ToJson(answer.data));
}

// Fits both answer types whose data carries a token, LoginAndRegister and ResponseForToken. Type
// and token are taken together, so they come from the same answer.
template <class Answer>
void TakeToken(const Answer& a) {
  Global::accessToken = a.data.accessToken;
  Global::tokenType = a.data.tokenType;
}

}  // namespace

// Both lengths are tested before the characters, and the account before the password, so the
// message names the first rule broken in that order. An empty result means the pair may be sent.
std::optional<std::string> AccountRuleMessage(std::string_view account, std::string_view password) {
  auto badLength = [](std::string_view s) {
    const size_t n = qe::utf8::Utf16Length(s);
    // Both ends are allowed: 6 and 12 units pass, 5 and 13 do not.
    return n < 6 || n > 12;
  };
  if (badLength(account)) return "账号长度应在6-12";
  if (badLength(password)) return "密码长度应在6-12";
  // Six Chinese characters count as 6 units and pass the length rule, so it is this test that
  // turns them away.
  if (!qe::utf8::IsAscii(account)) return "账号不能包含特殊字符";
  if (!qe::utf8::IsAscii(password)) return "密码不能包含特殊字符";
  return std::nullopt;
}

// LoginPanel1 ----------------------------------------------------------------------------------

void LoginPanel1::Awake() { RegisterOnlineDump(); }

void LoginPanel1::Start() {
  // The listeners hold a Ref instead of the bare this pointer: a tap that comes after the panel is
  // gone finds nothing and does nothing.
  qe::Ref<LoginPanel1> self(this);
  auto wire = [&self](qe::Ref<qe::Button>& b, void (LoginPanel1::*verb)()) {
    if (b)
      b->onClick.AddListener([self, verb] {
        if (auto* p = self.get()) (p->*verb)();
      });
  };
  wire(loginBtn, &LoginPanel1::loginPanelOn);
  wire(closeBtn, &LoginPanel1::loginPanelOff);
  wire(enterGameBtn, &LoginPanel1::RequestUpdataNickname);
  wire(regBtn, &LoginPanel1::Register);
  wire(logBtn, &LoginPanel1::login);
}

void LoginPanel1::loginPanelOn() {
  // The form is made active before the trigger, because the animator that BuildAccountPanel
  // supplies sits on this same object.
  if (auto* p = loginPanel.get()) p->SetActive(true);
  if (auto* a = loginOnAnime.get()) a->SetTrigger("open");
}

void LoginPanel1::loginPanelOff() {
  if (auto* p = loginPanel.get()) p->SetActive(false);
}

void LoginPanel1::setnamePanelOn() {
  if (auto* p = setNamePanel.get()) p->SetActive(true);
}

void LoginPanel1::setnamePanelOff() {
  if (auto* p = setNamePanel.get()) p->SetActive(false);
}

// The strip stays active after its first message, and its clip ends at scale 0. It is therefore
// the trigger, not SetActive, that brings it back for the next message.
void LoginPanel1::ShowMessage(std::string_view text) {
  if (auto* t = tishiContent.get()) t->SetText(text);
  if (auto* strip = tishiXS.get()) strip->SetActive(true);
  if (auto* a = tishi.get()) a->SetTrigger("tip");
}

bool LoginPanel1::Check() {
  if (auto message = AccountRuleMessage(TextOf(account), TextOf(password))) {
    ShowMessage(*message);
    return false;
  }
  return true;
}

// The rules are applied here; RequestLogin itself sends whatever the fields hold, so a new caller
// should come through this method.
void LoginPanel1::login() {
  if (Check()) RequestLogin();
}

void LoginPanel1::Register() {
  if (Check()) RequestRegister();
}

// Serves two cases: no reply at all, and a reply that does not parse.
void LoginPanel1::NoAnswer() { ShowMessage(kNetworkTip); }

// Hands CallOrFail three functions: one starts the request, one takes the answer, one reports that
// none came. Path and body are copied into the first because path is only a view, whose text need
// not outlive this call. The other two look the panel up again through the Ref, so an answer for a
// destroyed panel is dropped.
void LoginPanel1::Call(std::string_view path, std::string body, bool tokenHeader,
                       std::function<void(LoginPanel1&, std::string)> handle) {
  qe::Ref<LoginPanel1> self(this);
  StartCoroutine(CallOrFail(
      [path = std::string(path), body = std::move(body), tokenHeader](Request::Action a) {
        return tokenHeader ? Request::HttpRequestToIEnumerator(path, body, false, std::move(a))
                           : Request::HttpRequestToIEnumerator(path, body, std::move(a));
      },
      [self, handle = std::move(handle)](std::string text) {
        if (auto* p = self.get()) handle(*p, std::move(text));
      },
      [self] {
        if (auto* p = self.get()) p->NoAnswer();
      }));
}

void LoginPanel1::RequestLogin() {
  // Kept from the moment of sending: the account recorded and saved later is the one that was
  // sent, even if the field is edited during the wait.
  const std::string typed = TextOf(account);
  Call(kLoginPath, ToJson(LoginJsonData{.userLoginPwd = TextOf(password), .userAccount = typed}), false,
       [typed](LoginPanel1& p, std::string text) { p.OnAccountAnswer(text, typed, false); });
}

void LoginPanel1::RequestRegister() {
  // The form has a single password field, so its text also serves as the confirmation.
  const std::string typed = TextOf(account), pwd = TextOf(password);
  Call(kRegisterPath, ToJson(RegisterJsonData{.confirmLoginPwd = pwd, .userAccount = typed, .userLoginPwd = pwd}),
       false, [typed](LoginPanel1& p, std::string text) { p.OnAccountAnswer(text, typed, true); });
}

// Common end of login and registration. An answer that does not parse leaves before any state
// changes, and a refused one before any file is written. Success writes the files, then starts the
// region steps.
void LoginPanel1::OnAccountAnswer(const std::string& text, const std::string& typed, bool registering) {
  LoginAndRegister answer;
  try {
    answer = ParseAnswer<LoginAndRegister>(text);
  } catch (const WireError& e) {
    qe::Log::Warn(std::string(registering ? "registration" : "login") + " answer: " + e.what());
    NoAnswer();
    return;
  }
  State().account = typed;
  // Must come before GetDaquList starts, because its request reads the token from Global.
  TakeToken(answer);
  if (registering) qe::Log::Info(answer.msg);
  if (!answer.success) {
    ShowMessage(registering ? "该用户已存在!" : "账号或密码错误!");
    return;
  }
  SaveLoginAnswer(answer);
  // LoginPanel::OnShow reads this file to fill in the account. A registration leaves the file as
  // it is.
  if (!registering) WriteAndReadData::WriteData(kLastZhuangHaoFile, typed);
  State().loggedIn = true;
  ShowMessage(registering ? "注册成功!" : "登录成功!");
  StartCoroutine(GetDaquList());
  if (registering) setnamePanelOn();
}

// Gives an empty result both for a list that does not parse and for a name that is not in it; only
// the log tells them apart.
std::optional<RegionalInfoData> LoginPanel1::GetRegionalId(std::string_view requestRegionalInfomation,
                                                           std::string_view RegionalName) {
  RegionalInfo info;
  try {
    info = ParseAnswer<RegionalInfo>(requestRegionalInfomation);
  } catch (const WireError& e) {
    qe::Log::Warn(std::string("region list: ") + e.what());
    return std::nullopt;
  }
  for (auto& region : info.data) {
    qe::Log::Info("大区数据获取" + region.regionName);
    // Moving the entry out of the local list spares a copy, and the list is dropped on return
    // anyway. With regions A, B and C and the name B, the log shows A and B, and B is returned.
    if (region.regionName == RegionalName) return std::move(region);
  }
  return std::nullopt;
}

qe::Routine LoginPanel1::GetDaquList() {
  // The callback writes into this local by reference, which holds because the coroutine's frame
  // lives on through the wait. Still empty afterwards means no answer came; an empty text counts
  // as an answer and goes on to the parser.
  std::optional<std::string> answer;
  std::optional<RegionalInfoData> region;
  qe::Routine next;
  co_await Request::HttpRequestToIEnumerator(std::string(kRegionRoleListPath), false,
                                             [&answer](std::string text) { answer = std::move(text); });
  if (!answer) {
    NoAnswer();
    co_return;
  }
  region = GetRegionalId(*answer, RegionNameSetting());
  if (!region) co_return;  // no such region: the flow ends here, as the login left it
  State().region = region->regionName;
  // SwitchData gives back either CreateRole's routine, which the wait below carries to its end, or
  // an empty routine when nothing is left to wait for.
  next = SwitchData(std::move(*region));
  co_await next;
}

// Takes the id by value so that the coroutine keeps its own copy: SwitchData passes a local and
// returns before this routine is done, so a reference would dangle.
qe::Routine LoginPanel1::CreateRole(std::string regionId) {
  // Request texts are made before the wait: g++ 12 mishandles braced temporaries inside co_await.
  const std::string body = ToJson(RequestRole{regionId});
  std::optional<std::string> answer;
  ResponseForToken r;
  co_await Request::HttpRequestToIEnumerator(std::string(kAddUserRolePath), body, false,
                                             [&answer](std::string text) { answer = std::move(text); });
  if (!answer) {
    NoAnswer();
    co_return;
  }
  try {
    r = ParseAnswer<ResponseForToken>(*answer);
  } catch (const WireError& e) {
    qe::Log::Warn(std::string("role creation answer: ") + e.what());
    NoAnswer();
    co_return;
  }
  // The role's token replaces the one from login before the nickname form opens, so the nickname
  // request goes out with the new one.
  TakeToken(r);
  if (r.success) {
    qe::Log::Info("角色创建成功 准备修改角色");
    qe::Log::Info("打开修改角色名称面板");
    setnamePanelOn();
  } else {
    qe::Log::Error(r.msg);
  }
}

void LoginPanel1::OnNamelessRoleAnswer(std::string text) {
  ResponseForToken r;
  try {
    r = ParseAnswer<ResponseForToken>(text);
  } catch (const WireError& e) {
    qe::Log::Warn(std::string("role entry answer: ") + e.what());
    NoAnswer();
    return;
  }
  TakeToken(r);
  if (r.success) {
    qe::Log::Info("打开修改角色名称面板");
    setnamePanelOn();
  }
}

// An ordinary function, not a coroutine: it runs through as soon as it is called. The region's
// first role decides between three cases: none, one without a name, one with a name. Further roles
// are ignored.
qe::Routine LoginPanel1::SwitchData(RegionalInfoData regionalInfoData) {
  const std::string regionId = regionalInfoData.id;
  // Has to stay ahead of front(), which is undefined on an empty list.
  if (regionalInfoData.usersRoleDtoList.empty()) return CreateRole(regionId);  // awaited by the caller

  // Refers into the parameter and is valid until this method returns, so the routine started below
  // takes its strings by value.
  const UsersRoleDtoList& role = regionalInfoData.usersRoleDtoList.front();
  State().role = role.id;
  if (role.userNickname.empty()) {
    qe::Log::Error("用户名字为:" + role.userNickname);
    Call(kGoUserRolePath, ToJson(RequestRegionalData{regionId, role.id}), true,
         [](LoginPanel1& p, std::string text) { p.OnNamelessRoleAnswer(std::move(text)); });
    return {};
  }

  if (auto* field = nickName.get()) field->SetText(role.userNickname);
  // Runs on its own: the greeting and the closing of the form do not wait for the answer to the
  // role entry.
  StartCoroutine(EnterRegional(role.id, regionId));
  Greet(role.userNickname);
  loginPanelOff();
  return {};
}

// The role id comes first here, while RequestRegionalData takes the region first. Both are plain
// strings, so a swap would compile unnoticed.
qe::Routine LoginPanel1::EnterRegional(std::string rootId, std::string regionalId) {
  const std::string body = ToJson(RequestRegionalData{regionalId, rootId});
  std::optional<std::string> answer;
  co_await Request::HttpRequestToIEnumerator(std::string(kGoUserRolePath), body, false,
                                             [&answer](std::string text) { answer = std::move(text); });
  if (!answer) {
    NoAnswer();
    co_return;
  }
  OnEnterRegionalAnswer(*answer);
}

void LoginPanel1::OnEnterRegionalAnswer(const std::string& text) {
  try {
    const auto r = ParseAnswer<ResponseForToken>(text);
    TakeToken(r);
    if (r.success) {
      qe::Log::Info("成功进入角色!!");
      // Writes the token held in Global, so TakeToken has to run first.
      Global::CreateToken();
    }
  } catch (const std::exception& e) {  // a wrong shape, or token.txt could not be written
    qe::Log::Warn(std::string("role entry: ") + e.what());
  }
}

// Used for a name the role already had and for one just accepted; "Ann" gives "Ann,欢迎你!".
void LoginPanel1::Greet(const std::string& nickname) {
  State().nickname = nickname;
  ShowMessage(nickname + ",欢迎你!");
}

void LoginPanel1::RequestUpdataNickname() {
  const std::string nickname = TextOf(nickName);
  const size_t units = qe::utf8::Utf16Length(nickname);
  if (units < 1 || units > kNicknameMax) {
    ShowMessage("昵称长度不符合要求");
    return;
  }
  qe::Log::Info("输入名称:" + nickname);
  Call(kUpdateNicknamePath, ToJson(UpdataName{.userNickname = nickname}), true,
       [nickname](LoginPanel1& p, std::string text) {
         ResponseForAll<std::string> r;
         try {
           r = ParseAnswer<ResponseForAll<std::string>>(text);
         } catch (const WireError& e) {
           qe::Log::Warn(std::string("nickname answer: ") + e.what());
           p.NoAnswer();
           return;
         }
         qe::Log::Info(r.msg);
         if (r.success) {
           p.Greet(nickname);
           p.loginPanelOff();
           p.setnamePanelOff();
         } else {
           p.ShowMessage(r.msg);
         }
       });
}

// Resets the progress record alone; the token in Global and the saved files stay.
void LoginPanel1::Forget() { State() = {}; }

nlohmann::json LoginPanel1::Describe() {
  const AccountState& s = State();
  return {{"loggedIn", s.loggedIn}, {"account", s.account}, {"region", s.region},
          {"role", s.role},         {"nickname", s.nickname}};
}

// LoginPanel -----------------------------------------------------------------------------------

void LoginPanel::OnShow(BasePanelData*) {
  qe::Application::targetFrameRate = 60;
  // Without a saved account the field keeps its text.
  if (auto last = WriteAndReadData::ReadData(kLastZhuangHaoFile))
    if (auto* f = account.get()) f->SetText(*last);
  if (directToMainPage) Global::InitCheakToken();
}

bool LoginPanel::Check() const { return !AccountRuleMessage(TextOf(account), TextOf(password)); }

void LoginPanel::login(qe::GameObject*) {
  if (Check()) Send(false);  // runs on by itself
}

void LoginPanel::Register(qe::GameObject*) {
  if (Check()) Send(true);
}

// The callers do not wait for this task, so it catches the request and parse errors itself and
// logs them.
qe::Task<void> LoginPanel::Send(bool registering) {
  // The fields are read before the first wait. After it the code touches only locals and static
  // state, so it does not depend on the panel still being there; keep it that way.
  const std::string typed = TextOf(account), pwd = TextOf(password);
  const std::string path(registering ? kRegisterPath : kLoginPath);
  const std::string body =
      registering ? ToJson(RegisterJsonData{.confirmLoginPwd = pwd, .userAccount = typed, .userLoginPwd = pwd})
                  : ToJson(LoginJsonData{.userLoginPwd = pwd, .userAccount = typed});
  std::string text;
  try {
    text = co_await Request::HttpRequest(path, body);
  } catch (const RequestError& e) {
    qe::Log::Warn(e.what());
    co_return;
  }
  LoginAndRegister answer;
  try {
    answer = ParseAnswer<LoginAndRegister>(text);
  } catch (const WireError& e) {
    qe::Log::Warn(std::string("login answer: ") + e.what());
    co_return;
  }
  TakeToken(answer);
  if (answer.success) {
    SaveLoginAnswer(answer);
    if (!registering) WriteAndReadData::WriteData(kLastZhuangHaoFile, typed);
  }
}

}  // namespace online
