// The client side of the custom data store: per-account records by type, shared records by
// system type, and the display names of the known types.
#include <string>

#include "engine/Log.h"
#include "online/BackEnd.h"
#include "online/Global.h"
#include "online/Request.h"

namespace online {
namespace {

constexpr const char* kNoName = "没有这一类型的备注";

qe::Task<void> Submit(std::string body) {
  std::string text;
  try {
    text = co_await Request::HttpRequest(std::string(kSubmitCustomInfoPath), std::move(body), true);
  } catch (const RequestError& e) {
    qe::Log::Warn(std::string("custom data not submitted: ") + e.what());
    co_return;
  }
  try {
    Global::iSPustCustomDataSuccess = ParseAnswer<ResponseForAll<GetCustomResponse>>(text).success;
  } catch (const WireError& e) {
    qe::Log::Warn(std::string("custom data submit: ") + e.what());
  }
}

qe::Task<void> FetchSystem(int32_t systemtype) {
  // Made before the wait: g++ 12 mishandles braced temporaries inside co_await.
  const std::string body = ToJson(GetCustomTypeJson{systemtype});
  std::optional<std::string> answer;
  co_await Request::HttpRequestToIEnumerator(std::string(kGetSysCustomInfoPath), body, false,
                                             [&answer](std::string text) { answer = std::move(text); });
  if (!answer) co_return;  // no answer: the request has said why
  try {
    const auto r = ParseAnswer<ResponseForAll<SendCostomTypeJson>>(*answer);
    if (r.success)
      Global::resResult = std::move(*answer);
    else
      qe::Log::Warn("system custom data " + std::to_string(systemtype) + ": " + r.msg);
  } catch (const WireError& e) {
    qe::Log::Warn(std::string("system custom data: ") + e.what());
  }
}

}  // namespace

void Global::PustCustomData(int32_t type, std::string info, std::string name) {
  Submit(ToJson(SendCostomTypeJson{type, std::move(info), std::move(name)}));  // runs on by itself
}

qe::Task<ResponseForAll<GetCustomResponse>> Global::GetCustomData(int32_t CustomType) {
  const std::string body = ToJson(GetCustomTypeJson{CustomType});
  std::string text = co_await Request::HttpRequest(std::string(kGetCustomInfoPath), body, true);
  co_return ParseAnswer<ResponseForAll<GetCustomResponse>>(text);
}

void Global::RequestSystemCustomData(int32_t systemtype) { FetchSystem(systemtype); }

std::string Global::SystemCustomPayload(std::string_view key) {
  if (resResult.empty()) throw WireError("no system record has been fetched");
  const std::string info = ParseAnswer<ResponseForAll<SendCostomTypeJson>>(resResult).data.info;
  // As a JSON string literal: only quotes and backslashes are escaped.
  std::string literal = "\"";
  for (char c : info) {
    if (c == '"' || c == '\\') literal += '\\';
    literal += c;
  }
  literal += '"';
  // Every backslash goes, and the character after it stays as it is.
  std::string text;
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\') {
      if (++i < literal.size()) text += literal[i];
      continue;
    }
    text += literal[i];
  }
  if (!text.empty() && text.front() == '"') text.replace(0, 1, "{\"" + std::string(key) + "\":");
  if (!text.empty() && text.back() == '"') text.back() = '}';
  // The payload is an answer of the back end: its size goes to the log, not its text.
  qe::Log::Info("system custom data: " + std::to_string(text.size()) + " bytes for \"" + std::string(key) + "\"");
  return text;
}

std::string Global::GetCustomTypeEnumName(int32_t costomType) {
  switch (static_cast<CustomTypeEnum>(costomType)) {
    case CustomTypeEnum::ShangCiTuiChuShiJian: return "上次退出时间";
    case CustomTypeEnum::ClearedBoss: return "已通关关卡";
  }
  return kNoName;
}

std::string Global::GetSystemCustomTypeEnum(int32_t systemEnum) {
  switch (static_cast<SystemCustomTypeEnum>(systemEnum)) {
    case SystemCustomTypeEnum::DitTuSystemCustomEnum: return "地图怪物副本信息";
    case SystemCustomTypeEnum::LoadResourceSystemCustomEnum: return "进入游戏主界面加载资源";
    default: return kNoName;
  }
}

}  // namespace online
