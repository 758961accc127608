#pragma once
// Login state of the process: the API base URL and the token the back end handed out at login,
// registration and role entry. Only the account panel writes the token; every request reads it.
// The token does not come back by itself at start: InitCheakToken restores it from "token.txt".
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Coroutine.h"
#include "online/BackEnd.h"

namespace online {

/// Per-account record types of the custom data store.
enum class CustomTypeEnum : int32_t {
  ShangCiTuiChuShiJian = 55555555,
  ClearedBoss = 55555556,
};

/// Shared (system) record types.
enum class SystemCustomTypeEnum : int32_t {
  DitTuSystemCustomEnum = 1,
  LoadResourceSystemCustomEnum = 2,
  SystemCustomOfMeiRiFuBenBaoshiType = 3,
  SystemCustomOfMeiRiFuBenJingYanType = 4,
  SystemCustomOfMeiRiFuBenJinBiType = 5,
  SystemCustomOfChuangTianGuanType = 6,
};

struct Global {
  /// API base URL (online.baseUrl), read from the settings on first use, without trailing "/".
  static std::string& urlRoot();
  static inline std::string accessToken;
  static inline std::string tokenType;

  /// Saves the current token to "token.txt" (expiresIn 0, loginType 1). Throws when the file
  /// cannot be written.
  static void CreateToken();
  /// If "token.txt" exists: logs its path and takes the token type and access token from it.
  /// True when restored; a damaged file leaves the fields as they are (one log line).
  static bool InitCheakToken();

  /// Back to the state of a fresh process: base URL from the settings, no token, no custom
  /// data answers (tests).
  static void Reset();

  // Custom data store ---------------------------------------------------------------------------
  /// The whole decoded answer of the last successful system-record fetch; empty until then.
  static inline std::string resResult;
  /// success of the last submit answer; false until then.
  static inline bool iSPustCustomDataSuccess = false;

  /// Submits a per-account record; returns at once, the answer sets iSPustCustomDataSuccess
  /// (an answer of the wrong shape leaves it as it was).
  static void PustCustomData(int32_t type, std::string info, std::string name);
  /// Fetches a per-account record. Fails with RequestError (no answer) or WireError (not an
  /// answer of that shape).
  static qe::Task<ResponseForAll<GetCustomResponse>> GetCustomData(int32_t CustomType);
  /// Fetches a shared record, run at once: on success resResult takes the whole answer,
  /// otherwise the answer's msg is logged and resResult stays.
  static void RequestSystemCustomData(int32_t systemtype);
  /// Fills head, a record with one member named key, from the payload of resResult. Throws
  /// WireError when there is no fetched record or it does not parse into T; head stays then.
  template <class T>
  static void GetSystemCustomData(T& head, std::string_view key) {
    const nlohmann::json j = ParseObject(SystemCustomPayload(key));
    T out{};
    try {
      from_json(j, out);
    } catch (const nlohmann::json::exception& e) {
      throw WireError(std::string("system record does not fit (") + e.what() + ")");
    }
    head = std::move(out);
  }
  /// The JSON text {"key":<info>} that GetSystemCustomData parses, from resResult.
  static std::string SystemCustomPayload(std::string_view key);

  /// Display names; "没有这一类型的备注" for a value without one.
  static std::string GetCustomTypeEnumName(int32_t costomType);
  static std::string GetSystemCustomTypeEnum(int32_t systemEnum);
};

}  // namespace online
