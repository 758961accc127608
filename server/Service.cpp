/*
 * Answers the game's online calls: accounts, regions and roles, custom records, the leaderboard
 * and runs verified by replay. Handle finds the route, checks size and token, opens the encrypted
 * body and passes a Context to the handler, which reads its fields, asks the store and returns an
 * encrypted Reply. Verified runs take a second path: RunSubmit stores a run as pending and queues
 * it, the verifier later calls Decide, and RunState reports the outcome. The constructor must fill
 * the routes, regions and shared records before it starts the verifier, whose callback uses this
 * object.
 */
#include "Service.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

#include "Fields.h"
#include "Log.h"
#include "Tokens.h"
#include "online/Aes128.h"
#include "online/BackEnd.h"

namespace qserver {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Sizes of what a client may store; the body limit caps the rest.
constexpr size_t kMaxCustomInfoBytes = 16 * 1024;
constexpr size_t kMaxCustomNameBytes = 256;
constexpr size_t kMaxNicknameUnits = 8;
// At least what the game's name field lets a player type (24 UTF-16 units); counted after the
// name is cleaned, so markup a player typed does not count against it.
constexpr size_t kMaxRankingNameUnits = 24;
constexpr size_t kMaxRankingNameBytes = 1024;
// Any number of 18 digits fits in an int64_t, so DigitsValue cannot overflow on a field read with
// this limit.
constexpr size_t kMaxIdDigits = 18;

// What the player may read in `msg` (the nickname form shows it as it is).
constexpr std::string_view kMsgOk = "成功";
constexpr std::string_view kMsgBadRequest = "请求格式错误";
constexpr std::string_view kMsgBadLogin = "账号或密码错误";
constexpr std::string_view kMsgNoToken = "登录已失效,请重新登录";
constexpr std::string_view kMsgServer = "服务器繁忙,请稍后再试";

// The paths of verified runs, beside the leaderboard's own.
constexpr std::string_view kRunSubmitPath = "/quillo/v1/run-submit";
constexpr std::string_view kRunStatePath = "/quillo/v1/run-state";
constexpr std::string_view kRunRenamePath = "/quillo/v1/run-rename";
constexpr std::string_view kDailyBoardPath = "/quillo/v1/daily-board";
constexpr std::string_view kMsgUnknownBuild = "这个版本的成绩无法验证,请更新游戏";
constexpr std::string_view kMsgVerifyBusy = "验证繁忙,请稍后再试";
constexpr std::string_view kMsgWrongKey = "这个成绩属于另一台设备";
constexpr size_t kInstallKeyHex = 64;
constexpr int kMaxDailyLimit = 100;

// Rounds up, so that a player who waits the stated time is not early: 1 ms gives 1 second and 1001
// ms gives 2.
std::string TooManyAttempts(std::chrono::milliseconds wait) {
  const auto seconds = std::max<int64_t>(1, (wait.count() + 999) / 1000);
  return "登录尝试过于频繁,请" + std::to_string(seconds) + "秒后再试";
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string IsoNow() {
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The game's records differ in the type of `code`: some calls expect the number 200, others the
// string "200". The route's integerCode makes the choice.
ordered_json CodeOf(int status, bool integerCode) {
  return integerCode ? ordered_json(status) : ordered_json(std::to_string(status));
}

// Invalid UTF-8 is replaced instead of throwing, so a stored name with broken bytes cannot keep an
// answer from being sent.
std::string Dump(const ordered_json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The account rules the game checks before it sends, checked again here in the same order;
// the message is the game's own for that rule.
std::optional<std::string_view> AccountRuleBroken(std::string_view account, std::string_view password) {
  // Lengths are tested before characters, and that decides the message: six Chinese characters
  // pass the length rule and are then refused as special characters.
  const size_t a = Text::Utf16Length(account), p = Text::Utf16Length(password);
  if (a < 6 || a > 12) return "账号长度应在6-12";
  if (p < 6 || p > 12) return "密码长度应在6-12";
  if (!Text::IsSevenBit(account)) return "账号不能包含特殊字符";
  if (!Text::IsSevenBit(password)) return "密码不能包含特殊字符";
  return std::nullopt;
}

online::UsersRoleDtoList RoleRecordOut(const RoleRecord& r) {
  online::UsersRoleDtoList out;
  out.accountId = std::to_string(r.accountId);
  out.id = std::to_string(r.id);
  out.loginType = 1;
  out.regionId = std::to_string(r.regionId);
  out.userNickname = r.nickname;
  out.userStatus = r.status;
  return out;
}

// The types are those of the game's record: the id of the player goes out as a number and the
// score as a string.
online::PaiHangData EntryOut(const RankingEntry& e) {
  online::PaiHangData out;
  out.customTypr = e.board;
  out.id = e.id;
  out.info = e.name;
  out.outsideId = DigitsValue(e.outsideId);
  out.rankingValue = std::to_string(e.value);
  return out;
}

// Shared records of the game: a JSON list of {customType, info, name}, written by the operator.
void LoadSystemCustom(const std::filesystem::path& file, Store& store) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the shared records file " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  // Parsing with exceptions off gives a discarded value for bad JSON, so that case and a document
  // that is not a list share one error.
  const json doc = json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array())
    throw std::runtime_error("the shared records file " + file.string() + " is not a JSON list");
  size_t index = 0;
  for (const auto& item : doc) {
    try {
      const Fields f(item);
      const auto type = static_cast<int32_t>(f.Integer("customType", kInt32Min, kInt32Max));
      // Records are stored one by one, so those ahead of a bad entry are already in the store when
      // the exception stops the start.
      store.PutSystemCustom(type, f.Text("info", kMaxCustomInfoBytes), f.Text("name", kMaxCustomNameBytes));
    } catch (const BadField& e) {
      // The index counts from 0, so "entry 2" is the third record of the file.
      throw std::runtime_error("the shared records file " + file.string() + ", entry " + std::to_string(index) +
                               ": " + e.what());
    }
    ++index;
  }
}

}  // namespace

// What one request hands to its handler, alive only for the duration of Handle. f() dereferences
// the optional unchecked, so only handlers on routes with a body may call it; `grant` is filled
// only on token routes and is otherwise default-constructed.
struct Service::Context {
  const Route& route;
  std::optional<Fields> fields;  // the request record, for calls with a body
  TokenGrant grant;              // for token calls
  std::string_view peer;         // the client's address
  const Fields& f() const { return *fields; }
};

Service::Service(const Config& config, Store& store)
    : config_(config),
      store_(store),
      hasher_(config.passwordIterations),
      limiter_({config.loginFreeFailures, config.loginFreeFailuresPerAddress,
                std::chrono::milliseconds(config.loginDelayBaseMs), std::chrono::milliseconds(config.loginDelayMaxMs)}) {
  // Pairs each path with its method. The table of the game's calls is walked below and looks its
  // handlers up here, so a new call needs an entry in both.
  const std::pair<std::string_view, Handler> handlers[] = {
      {online::kLoginPath, &Service::Login},
      {online::kRegisterPath, &Service::Register},
      {online::kRegionRoleListPath, &Service::RegionRoleList},
      {online::kAddUserRolePath, &Service::AddUserRole},
      {online::kGoUserRolePath, &Service::GoUserRole},
      {online::kUpdateNicknamePath, &Service::UpdateNickname},
      {online::kSubmitCustomInfoPath, &Service::SubmitCustom},
      {online::kGetCustomInfoPath, &Service::GetCustom},
      {online::kGetSysCustomInfoPath, &Service::GetSystemCustom},
      {online::kGetRankingPath, &Service::GetRanking},
      {online::kSubmitRankingPath, &Service::SubmitRanking},
  };
  // Whether a call carries the token and a body comes from the table the game uses too.
  for (const auto& call : online::kBackEndCalls) {
    Route route;
    route.token = call.tokenHeader;
    route.body = !call.requestRecord.empty();
    // Only calls answered with this record, the leaderboard's, carry a numeric code. The handlers
    // repeat the choice in the last argument of Answer and Refuse, and the two must agree.
    route.integerCode = call.answerRecord == "GetPaiHangDataInfo";
    for (const auto& [path, handler] : handlers)
      if (path == call.path) route.handler = handler;
    // A call in the game's table without a handler stops the server at start instead of failing
    // when a player first uses it.
    if (!route.handler) throw std::logic_error("no handler for " + std::string(call.path));
    routes_.emplace(std::string(call.path), route);
  }
  // These calls are not in the game's table, so their flags are set by hand. Their handlers read
  // the body and do not use the grant; where ownership matters, they compare an install key
  // instead.
  const std::pair<std::string_view, Handler> ours[] = {
      {kRunSubmitPath, &Service::RunSubmit},
      {kRunStatePath, &Service::RunState},
      {kRunRenamePath, &Service::RunRename},
      {kDailyBoardPath, &Service::DailyBoard},
  };
  for (const auto& [path, handler] : ours) routes_.emplace(std::string(path), Route{false, true, true, handler});

  // Numbers follow the order of the configuration: the main region gets "1", the first of the
  // others "2", and so on.
  int number = 1;
  const std::string now = IsoNow();
  auto ensure = [&](const std::string& name) {
    RegionRecord r;
    r.name = name;
    r.regionNo = std::to_string(number++);
    r.createTime = now;
    store_.EnsureRegion(r);
  };
  ensure(config_.regionName);
  for (const auto& other : config_.otherRegions) ensure(other);
  if (!config_.systemCustomFile.empty()) LoadSystemCustom(config_.systemCustomFile, store_);
  // Has to come last: it queues the pending runs, and from then on Decide may be called on this
  // object.
  StartVerifier();
}

// The verifier's callback holds `this` and uses the store and the configuration, so the verifier
// is destroyed first, while the other members still exist.
Service::~Service() { verifier_.reset(); }

// Base64 adds a third each time, and three layers make 64/27, about 2.4 times the replay's size.
// The factor 3 covers that: a 2 MiB replay grows to roughly 4.7 MiB and is allowed 6 MiB, plus the
// ordinary limit for the other fields.
size_t Service::BodyLimit(std::string_view path) const {
  // The replay travels as Base64 inside the JSON, which the envelope encrypts and Base64s twice.
  if (path == kRunSubmitPath) return config_.maxBodyBytes + static_cast<size_t>(config_.maxReplayBytes) * 3;
  return config_.maxBodyBytes;
}

bool Service::Serves(std::string_view path) const { return routes_.find(path) != routes_.end(); }

// Names the two calls that derive a key from a password, which takes far more processor time than
// the others.
bool Service::Costly(std::string_view path) const {
  return path == online::kLoginPath || path == online::kRegisterPath;
}

// A store that throws counts as not ready, so the caller gets a plain yes or no.
bool Service::Ready() {
  try {
    return store_.Ready();
  } catch (const std::exception&) {
    return false;
  }
}

// Builds the same envelope as Wrap but leaves it unencrypted. Handle uses it where a request is
// turned away before its body could be read: unknown path, oversized body, unreadable envelope.
std::string Service::PlainError(int status, std::string_view msg, bool integerCode) {
  ordered_json j = ordered_json::object();
  j["code"] = CodeOf(status, integerCode);
  j["data"] = nullptr;
  j["msg"] = msg;
  j["success"] = false;
  return Dump(j);
}


namespace {
// The common envelope of the answers. ordered_json keeps the keys in the order they are set here,
// and `data` is null in refusals.
ordered_json Wrap(int code, bool integerCode, const ordered_json& data, std::string_view msg, bool success) {
  ordered_json j = ordered_json::object();
  j["code"] = CodeOf(code, integerCode);
  j["data"] = data;
  j["msg"] = msg;
  j["success"] = success;
  return j;
}
}  // namespace

// The encrypted answers all pass through here. `note` stays out of the body, so it may say more
// than the player is told.
Reply Service::Encrypt(int status, const ordered_json& answer, std::string note) const {
  Reply r;
  r.status = status;
  r.body = online::Aes128::AesEncrypt(Dump(answer), config_.keys.responseKey, config_.keys.responseIv);
  r.note = std::move(note);
  return r;
}

// The status is used both for HTTP and for `code`, and `success` is true only for 200.
Reply Service::Answer(int status, const ordered_json& data, std::string_view msg, bool integerCode) const {
  return Encrypt(status, Wrap(status, integerCode, data, msg, status == 200), {});
}

// A refusal by the rules of the game: HTTP says 200 and the reason is in `code` and `msg`. Use
// Fail when the HTTP status itself must show the error.
Reply Service::Refuse(int code, std::string_view msg, std::string note, bool integerCode) const {
  return Encrypt(200, Wrap(code, integerCode, nullptr, msg, false), std::move(note));
}

Reply Service::Fail(int status, std::string_view msg, std::string note, bool integerCode) const {
  return Encrypt(status, Wrap(status, integerCode, nullptr, msg, false), std::move(note));
}

// Success has code 0 on the run calls, where Answer would send 200.
Reply Service::RunAnswer(const ordered_json& data, std::string_view msg) const {
  return Encrypt(200, Wrap(0, true, data, msg, true), {});
}

// Having no record yet is an ordinary outcome for a new player, so the note stays empty although
// the code is 404.
Reply Service::NoRecord(bool integerCode) const {
  return Encrypt(200, Wrap(404, integerCode, nullptr, "没有该类型的数据", false), {});
}

// The store is given only the token's hash; the token itself exists just in the answer. One
// reading of the clock serves both times, and the lifetime is converted to milliseconds: 3600
// seconds adds 3600000.
std::string Service::Issue(const TokenGrant& grant) {
  const std::string token = Tokens::Make();
  const int64_t now = NowMs();
  store_.IssueToken(Tokens::Hash(token), grant, now + config_.tokenLifetimeSeconds * 1000, now);
  return token;
}

// Checks run from cheap to costly: path, size, token, then decryption and parsing. A call that
// fails its token check therefore costs no decryption. Exceptions from handlers end in the catch
// clauses below and become encrypted error answers.
Reply Service::Handle(const Call& call) {
  const auto it = routes_.find(call.path);
  if (it == routes_.end()) {
    Reply r{404, PlainError(404, "没有这个接口", false), false, "unknown path"};
    return r;
  }
  const Route& route = it->second;
  const bool ic = route.integerCode;
  try {
    if (call.body.size() > BodyLimit(call.path))
      return {413, PlainError(413, kMsgBadRequest, ic), false, "body too large"};

    Context c{route, std::nullopt, {}, call.peer};
    if (route.token) {
      if (!call.adminAuth) return Refuse(401, kMsgNoToken, "no admin-auth header", ic);
      // With two headers it would be unclear which token counts, so neither is used.
      if (call.adminAuthRepeated) return Refuse(401, kMsgNoToken, "admin-auth sent more than once", ic);
      const auto token = Tokens::FromHeader(*call.adminAuth);
      if (!token) return Refuse(401, kMsgNoToken, "admin-auth is not a bearer token", ic);
      // Tokens are looked up by hash, as Issue stored them, and the current time lets the store
      // leave out expired ones.
      const auto grant = store_.FindToken(Tokens::Hash(*token), NowMs());
      if (!grant) return Refuse(401, kMsgNoToken, "unknown or expired token", ic);
      c.grant = *grant;
    }

    // Declared outside the block so that it still exists while the handler reads the fields made
    // from it.
    json record;
    if (route.body) {
      // The three ways a body can be unreadable give the client the same answer; only the note
      // tells them apart.
      const Reply unreadable{400, PlainError(400, kMsgBadRequest, ic), false, {}};
      if (call.body.empty()) {
        Reply r = unreadable;
        r.note = "empty body";
        return r;
      }
      const auto& k = config_.keys;
      const auto text = online::Aes128::DoubleDecode(call.body, k.innerKey, k.innerIv, k.outerKey, k.outerIv);
      if (!text) {
        Reply r = unreadable;
        r.note = "body is not a readable envelope";
        return r;
      }
      record = json::parse(*text, nullptr, false);
      if (record.is_discarded()) {
        Reply r = unreadable;
        r.note = "decrypted request is not JSON";
        return r;
      }
      c.fields.emplace(record);
    }
    return (this->*route.handler)(c);
  } catch (const BadField& e) {
    // Handlers do not catch BadField themselves: a missing or wrong field leaves the handler at
    // once and ends here, with its message shown to the client. That is why they read their fields
    // before they change anything.
    return Fail(400, std::string(kMsgBadRequest) + ": " + e.what(), std::string("bad request: ") + e.what(), ic);
  } catch (const StoreError& e) {
    // The store's message goes to the note only; the player gets the general text.
    return Fail(500, kMsgServer, std::string("storage: ") + e.what(), ic);
  } catch (const std::exception& e) {
    // Library messages may quote input; log only the kind of fault.
    return Fail(500, kMsgServer, std::string("internal error (") + typeid(e).name() + ")", ic);
  }
}

// Accounts --------------------------------------------------------------------------------------

Reply Service::Login(const Context& c) {
  const auto& f = c.f();
  // Read for the check alone: a bad value throws BadField, and the result is not needed.
  f.Integer("userType", kInt32Min, kInt32Max);
  f.Text("deviceToken", 256);
  const std::string password = f.Text("userLoginPwd", 64);
  const std::string account = f.Text("userAccount", 64);

  // Every refusal looks and takes the same: a name that breaks the rules, an unknown name and a
  // wrong password all cost one key derivation and get one answer.
  // Past a few failures an attempt must wait, and is refused unhashed until then.
  const auto now = LoginLimiter::Clock::now();
  // Waiting is judged by account and address together, before the store is asked or a password
  // hashed.
  if (const auto wait = limiter_.Wait(account, c.peer, now); wait.count() > 0)
    return Refuse(429, TooManyAttempts(wait), "login attempt too soon after failures", false);
  const Reply refused = Refuse(401, kMsgBadLogin, "login refused", false);
  // Each refusal after the wait check must go through here, or that attempt would not count
  // towards the next delay.
  const auto failed = [&] {
    limiter_.Failed(account, c.peer, now);
    return refused;
  };
  if (AccountRuleBroken(account, password)) {
    // Stands in for the real check, so the time taken does not show that the name was refused
    // without a lookup.
    hasher_.VerifyNothing(password);
    return failed();
  }
  const auto found = store_.FindAccount(account);
  if (!found) {
    hasher_.VerifyNothing(password);
    return failed();
  }
  const auto verdict = hasher_.Verify(password, found->passwordHash);
  if (!verdict.match) return failed();
  // Passes only the account; no success is recorded for the address here.
  limiter_.Succeeded(account);
  // Login is the one moment when the password of an existing account is at hand, so an outdated
  // hash can be replaced only now.
  if (verdict.rehash) store_.UpdatePasswordHash(found->id, hasher_.Hash(password));

  online::LoginAndRegisterToken data;
  // This token names an account but no role. UpdateNickname refuses it until AddUserRole or
  // GoUserRole has issued one with a role.
  data.accessToken = Issue({found->id, std::nullopt});
  data.expiresIn = std::to_string(config_.tokenLifetimeSeconds);
  data.tokenType = Tokens::kType;
  return Answer(200, data, "登录成功", false);
}

Reply Service::Register(const Context& c) {
  const auto& f = c.f();
  const std::string confirm = f.Text("confirmLoginPwd", 64);
  f.Text("deviceToken", 256);
  const std::string account = f.Text("userAccount", 64);
  const std::string password = f.Text("userLoginPwd", 64);
  f.Integer("userType", kInt32Min, kInt32Max);

  const auto now = LoginLimiter::Clock::now();
  // The account is left empty because the name does not exist yet; only the address can have
  // failures to wait for.
  if (const auto wait = limiter_.Wait({}, c.peer, now); wait.count() > 0)
    return Refuse(429, TooManyAttempts(wait), "registration attempt too soon after failures", false);
  // Rules and the repeated password are checked before hashing, so a simple typing error costs no
  // key derivation and is not counted as a failure.
  if (auto broken = AccountRuleBroken(account, password))
    return Refuse(400, *broken, "registration breaks the account rules", false);
  if (confirm != password) return Refuse(400, "两次输入的密码不一致", "passwords differ", false);

  // A taken name has cost a hash (and tells whether the name exists): counted on the address.
  const auto created = store_.CreateAccount(account, hasher_.Hash(password));
  // There is no lookup beforehand: the store's answer to the insert decides whether the name is
  // free. Checking first would leave a gap in which another request could take it.
  if (!created.value) {
    limiter_.Failed({}, c.peer, now);
    return Refuse(409, "该用户已存在", "account name taken", false);
  }

  online::LoginAndRegisterToken data;
  data.accessToken = Issue({created.value->id, std::nullopt});
  data.expiresIn = std::to_string(config_.tokenLifetimeSeconds);
  data.tokenType = Tokens::kType;
  return Answer(200, data, "注册成功", false);
}

// Regions and roles -----------------------------------------------------------------------------

Reply Service::RegionRoleList(const Context& c) {
  // Works from the grant alone and does not call f(). Regions without a role of this account
  // appear with an empty role list.
  ordered_json list = ordered_json::array();
  for (const auto& entry : store_.RegionsWithRoles(c.grant.accountId)) {
    online::RegionalInfoData r;
    r.createTime = entry.region.createTime;
    r.id = std::to_string(entry.region.id);
    r.introduce = entry.region.introduce;
    r.regionName = entry.region.name;
    r.regionNo = entry.region.regionNo;
    r.regionStatus = entry.region.status;
    r.regionType = entry.region.type;
    for (const auto& role : entry.roles) r.usersRoleDtoList.push_back(RoleRecordOut(role));
    r.whereOpen = entry.region.whereOpen;
    list.push_back(r);
  }
  return Answer(200, list, kMsgOk, false);
}

namespace {
online::Token RoleToken(std::string token, int64_t lifetimeSeconds) {
  online::Token t;
  t.accessToken = std::move(token);
  // The record holds 32 bits, so a longer lifetime is cut to the maximum: 3000000000 seconds is
  // reported as 2147483647. The token itself keeps its full lifetime in the store.
  t.expiresIn = static_cast<int32_t>(std::min<int64_t>(lifetimeSeconds, kInt32Max));
  t.loginType = 1;
  t.tokenType = Tokens::kType;
  return t;
}
}  // namespace

Reply Service::AddUserRole(const Context& c) {
  const int64_t regionId = DigitsValue(c.f().Digits("regionId", kMaxIdDigits));
  // The limit is handed to the store instead of being counted here, so that check and insert can
  // be one step even with several servers.
  const auto created = store_.CreateRole(c.grant.accountId, regionId, config_.maxRolesPerRegion);
  // Both refusals must be answered before created.value is used below. A further kind of refusal
  // from CreateRole would need its own branch here.
  if (created.refusal == Refusal::NotFound) return Refuse(404, "大区不存在", "unknown region", false);
  if (created.refusal == Refusal::LimitReached)
    return Refuse(409, "该大区的角色数量已达上限", "role limit reached", false);
  // The role goes into a new token, so later calls take it from the grant and not from a field the
  // client fills in.
  const std::string token = Issue({c.grant.accountId, created.value->id});
  return Answer(200, RoleToken(token, config_.tokenLifetimeSeconds), "角色创建成功", false);
}

Reply Service::GoUserRole(const Context& c) {
  const auto& f = c.f();
  const int64_t regionId = DigitsValue(f.Digits("regionId", kMaxIdDigits));
  // The game sends the role's id under the name "rootId".
  const int64_t roleId = DigitsValue(f.Digits("rootId", kMaxIdDigits));
  // Account, region and role must all match, so the id of another player's role gives the same
  // answer as one that does not exist.
  const auto role = store_.FindRole(c.grant.accountId, regionId, roleId);
  if (!role) return Refuse(404, "角色不存在", "no such role of this account in this region", false);
  const std::string token = Issue({c.grant.accountId, role->id});
  return Answer(200, RoleToken(token, config_.tokenLifetimeSeconds), "进入角色成功", false);
}

Reply Service::UpdateNickname(const Context& c) {
  const auto& f = c.f();
  const auto gender = static_cast<int32_t>(f.Integer("userGender", 0, 2));
  const std::string nickname = f.Text("userNickname", 64);
  // Counted in UTF-16 units, where a character outside the basic plane takes two: four such emoji
  // already fill the limit of 8.
  const size_t units = Text::Utf16Length(nickname);
  if (units < 1 || units > kMaxNicknameUnits) return Refuse(400, "昵称长度不符合要求", "nickname length", false);
  if (Text::HasControl(nickname)) return Refuse(400, "昵称不能包含控制字符", "nickname control character", false);
  // The role comes from the token, so a player can rename only the role that was entered. A token
  // straight from Login has none.
  if (!c.grant.roleId) return Refuse(403, "请先进入角色", "nickname with a token of no role", false);
  // False means that the role no longer exists although its token is still valid.
  if (!store_.SetNickname(*c.grant.roleId, nickname, gender))
    return Refuse(404, "角色不存在", "role of the token is gone", false);
  return Answer(200, nickname, "修改成功", false);
}

// Custom data ---------------------------------------------------------------------------------------

Reply Service::SubmitCustom(const Context& c) {
  const auto& f = c.f();
  const auto type = static_cast<int32_t>(f.Integer("customType", kInt32Min, kInt32Max));
  const std::string info = f.Text("info", kMaxCustomInfoBytes);
  const std::string name = f.Text("name", kMaxCustomNameBytes);
  // The only refusal expected here is the record limit, so an empty value is answered as exactly
  // that.
  const auto put = store_.PutCustom(c.grant.accountId, type, info, name, config_.maxCustomRecords);
  if (!put.value) return Refuse(409, "自定义数据数量已达上限", "custom record limit reached", false);
  // The answer is built from the stored record, not from the request, so the client sees what was
  // kept and its id.
  online::GetCustomResponse out{put.value->type, put.value->info, put.value->name, std::to_string(put.value->id)};
  return Answer(200, ordered_json(out), "保存成功", false);
}

Reply Service::GetCustom(const Context& c) {
  const auto type = static_cast<int32_t>(c.f().Integer("customType", kInt32Min, kInt32Max));
  const auto record = store_.GetCustom(c.grant.accountId, type);
  if (!record) return NoRecord(false);
  online::GetCustomResponse out{record->type, record->info, record->name, std::to_string(record->id)};
  return Answer(200, ordered_json(out), kMsgOk, false);
}

Reply Service::GetSystemCustom(const Context& c) {
  // These records are shared by all players and were loaded from the operator's file, so the
  // account plays no part and no id is sent.
  const auto type = static_cast<int32_t>(c.f().Integer("customType", kInt32Min, kInt32Max));
  const auto record = store_.GetSystemCustom(type);
  if (!record) return NoRecord(false);
  online::SendCostomTypeJson out{record->type, record->info, record->name};
  return Answer(200, ordered_json(out), kMsgOk, false);
}

// Leaderboard -------------------------------------------------------------------------------------

Reply Service::GetRanking(const Context& c) {
  const auto& f = c.f();
  const auto board = static_cast<int32_t>(f.Integer("customType", kInt32Min, kInt32Max));
  const auto ranking = f.Integer("ranking", 1, kInt32Max);
  // Only configured boards exist for the client; an unlisted number is refused before the store is
  // asked.
  if (std::find(config_.rankingBoards.begin(), config_.rankingBoards.end(), board) == config_.rankingBoards.end())
    return Refuse(404, "排行榜不存在", "unknown board", true);
  ordered_json list = ordered_json::array();
  // The requested count is cut to the configured maximum: asking for 1000 with a maximum of 100
  // reads 100 entries. While runs are verified, only verified entries are requested.
  for (const auto& e : store_.TopRanking(board, static_cast<int>(std::min<int64_t>(ranking, config_.rankingMax)), config_.verifyRuns))
    list.push_back(EntryOut(e));
  return Answer(200, list, kMsgOk, true);
}

Reply Service::SubmitRanking(const Context& c) {
  const auto& f = c.f();
  const auto board = static_cast<int32_t>(f.Integer("customType", kInt32Min, kInt32Max));
  // What is shown is what is kept: control characters, direction overrides and markup go first.
  const std::string name = Text::CleanName(f.Text("info", kMaxRankingNameBytes));
  const std::string outsideId = f.Digits("outsideId", kMaxIdDigits);
  // Up to 18 digits are read without overflow, and the range is checked afterwards: 2147483647 is
  // accepted and 2147483648 refused.
  const int64_t value = DigitsValue(f.Digits("rankingValue", kMaxIdDigits));
  if (std::find(config_.rankingBoards.begin(), config_.rankingBoards.end(), board) == config_.rankingBoards.end())
    return Refuse(404, "排行榜不存在", "unknown board", true);
  if (value > kInt32Max) return Refuse(400, "分数不符合要求", "score beyond 32 bits", true);
  // Measured after cleaning, so a name made only of markup or control characters has length 0 and
  // is refused.
  const size_t units = Text::Utf16Length(name);
  if (units < 1 || units > kMaxRankingNameUnits) return Refuse(400, "昵称长度不符合要求", "ranking name length", true);
  // While runs are verified, a score sent here only counts once a replay of it has verified.
  const RankingEntry stored = config_.verifyRuns ? store_.SubmitClaim(board, outsideId, name, value, NowMs())
                                                 : store_.SubmitRanking(board, outsideId, name, value, NowMs());
  // The game expects a list here as well, so the single stored entry is wrapped in one.
  ordered_json list = ordered_json::array();
  list.push_back(EntryOut(stored));
  return Answer(200, list, "上传成功", true);
}

}  // namespace qserver

namespace qserver {

// Verified runs ------------------------------------------------------------------------------------

namespace {

// Accepts lower-case hex only. Keys are compared by the hash of their text, so the same key in
// capitals would count as a different one.
bool IsInstallKey(std::string_view key) {
  if (key.size() != kInstallKeyHex) return false;
  for (char ch : key)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

// "YYYY-MM-DD" in form; whether it is a real date is the verifier's check of the seed.
bool LooksLikeDay(std::string_view day) {
  // The length is tested first, which makes the fixed positions valid to read. "2024-13-99"
  // passes, as only the form is looked at.
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (size_t i = 0; i < day.size(); ++i)
    if (i != 4 && i != 7 && (day[i] < '0' || day[i] > '9')) return false;
  return true;
}

std::optional<std::string> ReplayCompressed(const std::string& base64) {
  return online::Aes128::Base64Decode(base64);
}

}  // namespace

// Copies the limits from the configuration, settles which builds can be verified, starts the
// verifier and then queues the runs left pending. RunSubmit depends on the limits, the build list
// and the verifier set here.
void Service::StartVerifier() {
  replayLimits_.maxCompressedBytes = static_cast<size_t>(config_.maxReplayBytes);
  replayLimits_.maxInflatedBytes = static_cast<size_t>(config_.maxReplayInflatedBytes);
  replayLimits_.maxPlaySeconds = config_.maxReplaySeconds;
  VerifierLimits limits;
  limits.binary = config_.verifyBinary.string();
  limits.workers = config_.verifyWorkers;
  limits.queue = static_cast<size_t>(config_.verifyQueue);
  limits.cpuSeconds = config_.verifyCpuSeconds;
  // The setting is in MiB: 512 becomes 536870912 bytes.
  limits.memoryBytes = static_cast<size_t>(config_.verifyMemoryMb) << 20;
  limits.wallSeconds = config_.verifyWallSeconds;
  builds_ = config_.verifyBuilds;
  // With no builds configured, the verifier's own version is the one accepted. If it gives none,
  // the server still starts, but the list stays empty and RunSubmit refuses each replay as an
  // unknown build.
  if (builds_.empty()) {
    if (auto version = VerifierVersion(limits)) {
      builds_.push_back(*version);
    } else {
      Log::Error("verifier " + limits.binary + " does not answer --version: no run can be verified");
    }
  }
  // Copied into the callback, so inflating a job does not touch this object. Jobs carry compressed
  // bytes and are inflated through the callback, which keeps waiting runs small in memory.
  const size_t cap = replayLimits_.maxInflatedBytes;
  verifier_ = std::make_unique<Verifier>(
      limits,
      [cap](const Verifier::Job& job) -> std::optional<std::string> {
        bool tooLarge = false;
        return InflateCapped(job.compressed, cap, &tooLarge);
      },
      [this](const Verifier::Job& job, const VerifyAnswer& answer) { Decide(job, answer); });
  // Runs that were waiting when the server last stopped.
  size_t requeued = 0;
  for (auto& run : store_.PendingRuns()) {
    // The store holds the Base64 text as it was sent. If it cannot be decoded, the job gets empty
    // bytes, from which InflateCapped returns nothing.
    Verifier::Job job{run.id, run.claimed, ReplayCompressed(run.replay).value_or(std::string())};
    verifier_->Enqueue(std::move(job), true);
    ++requeued;
  }
  if (requeued > 0) Log::Info("verification: " + std::to_string(requeued) + " pending runs queued again");
}

// Turns the verifier's answer into a stored verdict. The order of the branches matters: how the
// process ended comes first, then its exit code, and only then the comparison of frames and score,
// which mean something only after a completed replay. `v.reason` is shown to the player, `why`
// goes to the log.
void Service::Decide(const Verifier::Job& job, const VerifyAnswer& a) {
  RunVerdict v;
  v.runId = job.runId;
  std::string why;  // for the log
  if (a.end == VerifyAnswer::End::Failed) {
    // Our fault, not the run's: it stays pending and is tried again at the next start.
    Log::Error("run " + std::to_string(job.runId) + ": the verifier failed (" + (a.error.empty() ? "no answer" : a.error) +
               "); the run stays pending");
    // Returning without a call to DecideRun is what leaves the run pending, so StartVerifier finds
    // it again.
    return;
  }
  if (a.end == VerifyAnswer::End::Killed) {
    v.reason = "回放超出了验证的时间或内存限制";
    why = "over the verifier's limits (" + a.error + ")";
  } else if (a.exitCode == 3) {
    v.reason = std::string(kMsgUnknownBuild);
    why = "recorded by another build";
  } else if (a.exitCode == 2) {
    v.reason = "回放无法读取";
    why = "the verifier cannot read it";
  } else if (!a.ok) {
    v.firstDiff = a.firstDiff;
    v.reason = "回放在第" + std::to_string(a.firstDiff) + "帧与记录不符";
    why = "the replay differs from its recording";
  } else if (a.score != job.claimed) {
    // All frames matched and only the result differs, so the difference is placed at the end of
    // the replay.
    v.firstDiff = a.frames;
    v.reason = "回放的得分(" + std::to_string(a.score) + ")与提交的成绩不符";
    why = "it ends with " + std::to_string(a.score) + ", not the claimed " + std::to_string(job.claimed);
  } else {
    // The one branch that accepts a run: the replay matched its recording and ended with exactly
    // the claimed score.
    v.verified = true;
  }
  try {
    const auto run = store_.DecideRun(v, config_.verifyRuns, NowMs());
    if (!run) return;
    // The stored state decides, not `v.verified`: the store can still refuse a run whose replay
    // was right. In that case `why` is empty and is filled in below.
    if (run->state == "verified") {
      Log::Info("run " + std::to_string(job.runId) + " verified: score " + std::to_string(job.claimed) + ", " +
                std::to_string(a.frames) + " frames");
    } else {
      if (why.empty()) why = "its player id is bound to another install key";
      Log::Warn("run " + std::to_string(job.runId) + " refused: " + why + " (first differing frame " +
                std::to_string(run->firstDiff) + ")");
    }
  } catch (const StoreError& e) {
    // This runs as a callback of the verifier, outside Handle and its catch clauses, so a storage
    // error has to be caught and logged here.
    Log::Error("run " + std::to_string(job.runId) + ": cannot store the verdict: " + e.what());
  }
}

Reply Service::RunSubmit(const Context& c) {
  // Takes a run in, but does not judge its score. Fields and replay are checked, the run is stored
  // as pending, and only then is it queued; the client learns the outcome by asking RunState.
  const auto& f = c.f();
  RunClaim run;
  run.board = static_cast<int32_t>(f.Integer("customType", kInt32Min, kInt32Max));
  run.outsideId = f.Digits("outsideId", kMaxIdDigits);
  run.name = Text::CleanName(f.Text("info", kMaxRankingNameBytes));
  run.claimed = DigitsValue(f.Digits("rankingValue", kMaxIdDigits));
  const std::string key = f.Text("installKey", kInstallKeyHex);
  run.mode = static_cast<int32_t>(f.Integer("mode", 0, 1));
  run.day = f.Text("daily", 10);
  // The body's limit is used for this field too; the exact size limits of a replay are applied by
  // DecodeReplay.
  const std::string replay = f.Text("replay", BodyLimit(kRunSubmitPath));
  if (std::find(config_.rankingBoards.begin(), config_.rankingBoards.end(), run.board) == config_.rankingBoards.end())
    return Refuse(404, "排行榜不存在", "unknown board", true);
  if (run.claimed > kInt32Max) return Refuse(400, "分数不符合要求", "score beyond 32 bits", true);
  const size_t units = Text::Utf16Length(run.name);
  if (units < 1 || units > kMaxRankingNameUnits) return Refuse(400, "昵称长度不符合要求", "ranking name length", true);
  if (!IsInstallKey(key)) return Refuse(400, kMsgBadRequest, "install key is not 64 hex digits", true);
  if (!run.day.empty() && !LooksLikeDay(run.day)) return Refuse(400, kMsgBadRequest, "daily is not a date", true);

  // Everything that needs no replaying is decided here, before a worker is involved.
  DecodedReplay decoded = DecodeReplay(replay, replayLimits_);
  if (decoded.fault == DecodedReplay::Fault::TooLarge) return Refuse(413, "回放过大", decoded.why, true);
  if (decoded.fault != DecodedReplay::Fault::None) return Refuse(400, "回放无法读取", decoded.why, true);
  // The claimed mode and day must match the replay's own header, or a run could be entered on a
  // board it was not played for. For an ordinary run both days are empty.
  if (decoded.summary.mode != run.mode) return Refuse(400, "回放无法读取", "replay of another mode", true);
  if (decoded.summary.daily != run.day) return Refuse(400, "回放无法读取", "replay of another day's board", true);
  if (std::find(builds_.begin(), builds_.end(), decoded.summary.version) == builds_.end())
    return Refuse(422, kMsgUnknownBuild, "replay of a build we do not verify", true);
  // Asked before AddRun, so a run refused for lack of room is not stored, and sending it again is
  // not taken for a duplicate.
  if (!verifier_->HasRoom()) return Refuse(503, kMsgVerifyBusy, "verification queue full", true);

  run.keyHash = Tokens::Hash(key);
  // Hashes the inflated text, so the same replay compressed differently is still recognised as a
  // duplicate.
  run.replaySha = Tokens::Hash(decoded.text);
  // Kept as Base64, the form that StartVerifier decodes when it queues pending runs again.
  run.replay = replay;
  const auto added = store_.AddRun(run, NowMs());
  // Both refusals have to be handled before added.value is used for the job below.
  if (added.refusal == Refusal::Duplicate) return Refuse(409, "这个回放已经提交过", "replay sent before", true);
  if (added.refusal == Refusal::Forbidden) return Refuse(403, kMsgWrongKey, "install key differs from the bound one", true);
  // Stored as pending first, so a full queue or a stop can only delay it.
  verifier_->Enqueue({added.value->id, run.claimed, std::move(decoded.compressed)}, true);
  ordered_json data = {{"runId", added.value->id}, {"state", "pending"}};
  return RunAnswer(data, kMsgOk);
}

// Reports the newest run together with the standing already reached. The key is checked before
// anything about the player is returned, since the player id alone does not prove who is asking.
Reply Service::RunState(const Context& c) {
  const auto& f = c.f();
  const auto board = static_cast<int32_t>(f.Integer("customType", kInt32Min, kInt32Max));
  const std::string outsideId = f.Digits("outsideId", kMaxIdDigits);
  const std::string key = f.Text("installKey", kInstallKeyHex);
  const std::string day = f.Text("daily", 10);
  if (!IsInstallKey(key)) return Refuse(400, kMsgBadRequest, "install key is not 64 hex digits", true);
  const std::string keyHash = Tokens::Hash(key);
  const auto bound = store_.BoundKey(outsideId);
  // The request names no mode, so -1 is passed for it. With a day the board is -1 as well, as a
  // daily run is found by its day.
  const auto newest = store_.NewestRun(outsideId, day, day.empty() ? board : -1, -1);
  // A bound key decides if there is one. Before that, the key of the newest run must match. An id
  // with neither passes and gets state "none" with zeros.
  if ((bound && *bound != keyHash) || (!bound && newest && newest->keyHash != keyHash))
    return Refuse(403, kMsgWrongKey, "run state asked with another key", true);
  const auto standing = day.empty() ? store_.RankingStanding(board, outsideId)
                                    : store_.DailyStanding(day, newest ? newest->mode : 0, outsideId);
  // `score` is the newest run's claim and `verifiedScore` the standing, so they may differ: a
  // pending run of 900 beside a verified 700 shows both. Rank 0 means there is no standing.
  ordered_json data = {{"state", newest ? newest->state : "none"},
                       {"score", newest ? newest->claimed : 0},
                       {"verifiedScore", standing ? standing->value : 0},
                       {"rank", standing ? standing->rank : 0},
                       {"reason", newest ? newest->reason : ""}};
  return RunAnswer(data, kMsgOk);
}

Reply Service::RunRename(const Context& c) {
  const auto& f = c.f();
  // Checked for form only: the board is not passed to RenameEntry, which gets just the id, the
  // key's hash and the name.
  f.Integer("customType", kInt32Min, kInt32Max);
  const std::string outsideId = f.Digits("outsideId", kMaxIdDigits);
  const std::string key = f.Text("installKey", kInstallKeyHex);
  // Cleaned and measured by the same rules as in RunSubmit, so a rename cannot bring in a name
  // that a submission would refuse.
  const std::string name = Text::CleanName(f.Text("info", kMaxRankingNameBytes));
  if (!IsInstallKey(key)) return Refuse(400, kMsgBadRequest, "install key is not 64 hex digits", true);
  const size_t units = Text::Utf16Length(name);
  if (units < 1 || units > kMaxRankingNameUnits) return Refuse(400, "昵称长度不符合要求", "ranking name length", true);
  // An id bound to no key has no verified entry to rename.
  if (store_.RenameEntry(outsideId, Tokens::Hash(key), name) == Refusal::Forbidden)
    return Refuse(403, kMsgWrongKey, "rename with another key", true);
  return RunAnswer(nullptr, "修改成功");
}

Reply Service::DailyBoard(const Context& c) {
  // Shows one day's board for one mode, with the asking player's own place beside it. No install
  // key is needed, and for that player only rank, score and state are returned.
  const auto& f = c.f();
  const std::string day = f.Text("day", 10);
  const auto mode = static_cast<int32_t>(f.Integer("mode", 0, 1));
  // Read as text because it may be empty: a client without an id gets the board, and `mine` keeps
  // its default values.
  const std::string outsideId = f.Text("outsideId", kMaxIdDigits);
  const auto limit = static_cast<int>(f.Integer("limit", 1, kMaxDailyLimit));
  if (!LooksLikeDay(day)) return Refuse(400, kMsgBadRequest, "day is not a date", true);
  ordered_json entries = ordered_json::array();
  // Ranks are counted by position in the list, so equal scores get successive numbers: 500, 500,
  // 400 become ranks 1, 2 and 3.
  int64_t rank = 0;
  for (const auto& e : store_.DailyTop(day, mode, limit))
    entries.push_back({{"rank", ++rank}, {"name", e.name}, {"score", e.value}});
  ordered_json mine = {{"rank", 0}, {"score", 0}, {"state", "none"}};
  if (!outsideId.empty()) {
    if (const auto standing = store_.DailyStanding(day, mode, outsideId)) {
      mine["rank"] = standing->rank;
      mine["score"] = standing->value;
    }
    // Looked up apart from the standing, so a first run still being verified shows its state while
    // rank and score remain 0.
    if (const auto newest = store_.NewestRun(outsideId, day, -1, mode)) mine["state"] = newest->state;
  }
  ordered_json data = {{"day", day}, {"entries", entries}, {"mine", mine}};
  return RunAnswer(data, kMsgOk);
}

}  // namespace qserver
