#pragma once
// Everything the game and the back end agree on: the paths below the API base URL, whether a
// call carries the "admin-auth" header, and every record sent or read. Requests are written
// compactly in the field order declared here (ordered_json); answers are read leniently, the
// way a forgiving JSON binder would: a missing member keeps its default, null reads as empty,
// numbers and texts convert into each other, and a member of a plainly wrong kind fails.
//
//   std::string body = online::ToJson(online::LoginJsonData{.userLoginPwd = p, .userAccount = a});
//   auto answer = online::ParseAnswer<online::LoginAndRegister>(text);  // throws WireError
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace online {

// ---------------------------------------------------------------------------------------------
// Paths (POST, below the API base URL)

inline constexpr std::string_view kLoginPath = "/qorv-auth/app/login/v3/auth";
inline constexpr std::string_view kRegisterPath = "/qorv-auth/app/login/v3/register";
inline constexpr std::string_view kRegionRoleListPath = "/qorv-auth/app-login/region/v2/get-region-role-list";
inline constexpr std::string_view kAddUserRolePath = "/qorv-auth/app-login/region/v2/add-user-role";
inline constexpr std::string_view kGoUserRolePath = "/qorv-auth/app-login/region/v2/go-user-role";
inline constexpr std::string_view kUpdateNicknamePath = "/qorv-user-info/app/user-info/v2/update-nickname";
inline constexpr std::string_view kSubmitCustomInfoPath = "/qorv-user-info/app/user-custom/v2/user-submit-custom-info";
inline constexpr std::string_view kGetCustomInfoPath = "/qorv-user-info/app/user-custom/v2/user-get-custom-info";
inline constexpr std::string_view kGetSysCustomInfoPath = "/qorv-user-info/app/user-custom/v2/user-get-sys-custom-info";
inline constexpr std::string_view kGetRankingPath = "/qorv-user-info/app/user-custom/v2/outside-get-custom-ranking";
inline constexpr std::string_view kSubmitRankingPath = "/qorv-user-info/app/user-custom/v2/outside-submit-custom-ranking";

/// One back-end call: its path, whether the game sends "admin-auth", and the record names.
struct BackEndCall {
  std::string_view path;
  bool tokenHeader;
  std::string_view requestRecord;  ///< empty: the call has no body
  std::string_view answerRecord;
};

inline constexpr BackEndCall kBackEndCalls[] = {
    {kLoginPath, false, "LoginJsonData", "LoginAndRegister"},
    {kRegisterPath, false, "RegisterJsonData", "LoginAndRegister"},
    {kRegionRoleListPath, true, "", "RegionalInfo"},
    {kAddUserRolePath, true, "RequestRole", "ResponseForToken"},
    {kGoUserRolePath, true, "RequestRegionalData", "ResponseForToken"},
    {kUpdateNicknamePath, true, "UpdataName", "ResponseForAll<string>"},
    {kSubmitCustomInfoPath, true, "SendCostomTypeJson", "ResponseForAll<GetCustomResponse>"},
    {kGetCustomInfoPath, true, "GetCustomTypeJson", "ResponseForAll<GetCustomResponse>"},
    {kGetSysCustomInfoPath, true, "GetCustomTypeJson", "ResponseForAll<SendCostomTypeJson>"},
    {kGetRankingPath, false, "RequestPaiHangData", "GetPaiHangDataInfo"},
    {kSubmitRankingPath, false, "SetPaiHangJsonData", "GetPaiHangDataInfo"},
};

// ---------------------------------------------------------------------------------------------
// Reading and writing records

/// An answer that is not JSON or not of the expected shape. The message names the member,
/// never a value, so it is safe to log.
struct WireError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace wire {
void ReadValue(const nlohmann::json& v, std::string& out);
void ReadValue(const nlohmann::json& v, int32_t& out);
void ReadValue(const nlohmann::json& v, int64_t& out);
void ReadValue(const nlohmann::json& v, bool& out);

template <class T>
void ReadValue(const nlohmann::json& v, std::vector<T>& out);

// Records: anything with a from_json found by lookup.
template <class T>
void ReadValue(const nlohmann::json& v, T& out) {
  if (v.is_null()) return;
  if (!v.is_object()) throw WireError("expected an object");
  from_json(v, out);
}

template <class T>
void ReadValue(const nlohmann::json& v, std::vector<T>& out) {
  if (v.is_null()) return;
  if (!v.is_array()) throw WireError("expected a list");
  out.clear();
  out.reserve(v.size());
  for (const auto& item : v) ReadValue(item, out.emplace_back());
}

/// Reads member name of object j into out; a missing member leaves out as it is.
template <class T>
void Read(const nlohmann::json& j, const char* name, T& out) {
  auto it = j.find(name);
  if (it == j.end()) return;
  try {
    ReadValue(*it, out);
  } catch (const WireError& e) {
    throw WireError(std::string(name) + ": " + e.what());
  }
}
}  // namespace wire

#define QUILLO_WIRE_READ(field) ::online::wire::Read(nlohmann_json_j, #field, nlohmann_json_t.field);
/// Declares the writer (ordered, compact) and the lenient reader of a record.
#define QUILLO_WIRE_RECORD(Type, ...)                                                        \
  inline void to_json(nlohmann::ordered_json& nlohmann_json_j, const Type& nlohmann_json_t) { \
    nlohmann_json_j = nlohmann::ordered_json::object();                                       \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))                  \
  }                                                                                           \
  inline void from_json(const nlohmann::json& nlohmann_json_j, Type& nlohmann_json_t) {      \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(QUILLO_WIRE_READ, __VA_ARGS__))                  \
  }

/// Compact JSON of a record, members in declared order. Bad UTF-8 in a text is replaced.
template <class T>
std::string ToJson(const T& record) {
  return nlohmann::ordered_json(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// Parses answer text (or a local file's text) that must hold a JSON object.
nlohmann::json ParseObject(std::string_view text);

/// Parses text into a record. Throws WireError when it is not JSON of that shape.
template <class T>
T ParseAnswer(std::string_view text) {
  const nlohmann::json j = ParseObject(text);
  T out{};
  try {
    from_json(j, out);
  } catch (const nlohmann::json::exception& e) {
    throw WireError(std::string("unexpected answer shape (") + e.what() + ")");
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Login state records

/// Kept in "token.txt"; also the data of the role answers.
struct Token {
  std::string accessToken;
  int32_t expiresIn = 0;
  int32_t loginType = 0;
  std::string tokenType;
};
QUILLO_WIRE_RECORD(Token, accessToken, expiresIn, loginType, tokenType)

/// The data of the login and registration answers; kept in "loginAndRegisterToken.txt".
/// A numeric expiresIn is kept as its decimal text (7200 -> "7200").
struct LoginAndRegisterToken {
  std::string accessToken;
  std::string expiresIn;
  std::string tokenType;
};
QUILLO_WIRE_RECORD(LoginAndRegisterToken, accessToken, expiresIn, tokenType)

// ---------------------------------------------------------------------------------------------
// Account: requests

struct LoginJsonData {
  int32_t userType = 1;
  std::string userLoginPwd;
  std::string userAccount;
  std::string deviceToken = "123";
};
QUILLO_WIRE_RECORD(LoginJsonData, userType, userLoginPwd, userAccount, deviceToken)

struct RegisterJsonData {
  std::string confirmLoginPwd;
  std::string deviceToken = "123";
  std::string userAccount;
  std::string userLoginPwd;
  int32_t userType = 1;
};
QUILLO_WIRE_RECORD(RegisterJsonData, confirmLoginPwd, deviceToken, userAccount, userLoginPwd, userType)

struct RequestRole {
  std::string regionId;
};
QUILLO_WIRE_RECORD(RequestRole, regionId)

struct RequestRegionalData {
  std::string regionId;
  std::string rootId;
};
QUILLO_WIRE_RECORD(RequestRegionalData, regionId, rootId)

struct UpdataName {
  int32_t userGender = 0;
  std::string userNickname;
};
QUILLO_WIRE_RECORD(UpdataName, userGender, userNickname)

// ---------------------------------------------------------------------------------------------
// Account: answers

struct LoginAndRegister {
  std::string code;
  LoginAndRegisterToken data;
  std::string msg;
  bool success = false;
};
QUILLO_WIRE_RECORD(LoginAndRegister, code, data, msg, success)

struct UsersRoleDtoList {
  std::string accountId;
  std::string id;
  int32_t loginType = 0;
  std::string regionId;
  std::string userLevelName;
  int32_t userLevelId = 0;
  std::string userNickname;
  int32_t userStatus = 0;
};
QUILLO_WIRE_RECORD(UsersRoleDtoList, accountId, id, loginType, regionId, userLevelName, userLevelId,
                   userNickname, userStatus)

struct RegionalInfoData {
  std::string createTime;
  std::string id;
  std::string introduce;
  std::string regionName;
  std::string regionNo;
  int32_t regionStatus = 0;
  int32_t regionType = 0;
  std::vector<UsersRoleDtoList> usersRoleDtoList;
  std::string whereOpen;
};
QUILLO_WIRE_RECORD(RegionalInfoData, createTime, id, introduce, regionName, regionNo, regionStatus,
                   regionType, usersRoleDtoList, whereOpen)

struct RegionalInfo {
  std::string code;
  bool success = false;
  std::vector<RegionalInfoData> data;
  std::string msg;
};
QUILLO_WIRE_RECORD(RegionalInfo, code, success, data, msg)

struct ResponseForToken {
  std::string code;
  Token data;
  std::string msg;
  bool success = false;
};
QUILLO_WIRE_RECORD(ResponseForToken, code, data, msg, success)

/// Generic answer wrapper; data is text for the nickname call, a record for the custom store.
template <class T>
struct ResponseForAll {
  std::string code;
  T data{};
  std::string msg;
  bool success = false;
};
template <class T>
void to_json(nlohmann::ordered_json& j, const ResponseForAll<T>& r) {
  j = nlohmann::ordered_json::object();
  j["code"] = r.code;
  j["data"] = r.data;
  j["msg"] = r.msg;
  j["success"] = r.success;
}
template <class T>
void from_json(const nlohmann::json& j, ResponseForAll<T>& r) {
  wire::Read(j, "code", r.code);
  wire::Read(j, "data", r.data);
  wire::Read(j, "msg", r.msg);
  wire::Read(j, "success", r.success);
}

// ---------------------------------------------------------------------------------------------
// Custom data store

struct GetCustomTypeJson {
  int32_t customType = 0;
};
QUILLO_WIRE_RECORD(GetCustomTypeJson, customType)

struct SendCostomTypeJson {
  int32_t customType = 0;
  std::string info;
  std::string name;
};
QUILLO_WIRE_RECORD(SendCostomTypeJson, customType, info, name)

struct GetCustomResponse {
  int32_t customType = 0;
  std::string info;
  std::string name;
  std::string id;
};
QUILLO_WIRE_RECORD(GetCustomResponse, customType, info, name, id)

// ---------------------------------------------------------------------------------------------
// Leaderboard

struct RequestPaiHangData {
  int32_t customType = 0;
  int32_t ranking = 100;
};
QUILLO_WIRE_RECORD(RequestPaiHangData, customType, ranking)

struct SetPaiHangJsonData {
  int32_t customType = 0;
  std::string info;
  std::string outsideId;
  std::string rankingValue;
};
QUILLO_WIRE_RECORD(SetPaiHangJsonData, customType, info, outsideId, rankingValue)

struct PaiHangData {
  int32_t customTypr = 0;
  int64_t id = 0;
  std::string info;
  int64_t outsideId = 0;  ///< 16-digit player ids do not fit 32 bits
  std::string rankingValue;
};
QUILLO_WIRE_RECORD(PaiHangData, customTypr, id, info, outsideId, rankingValue)

struct GetPaiHangDataInfo {
  int32_t code = 0;
  std::vector<PaiHangData> data;
  std::string msg;
  bool success = false;
};
QUILLO_WIRE_RECORD(GetPaiHangDataInfo, code, data, msg, success)

}  // namespace online
