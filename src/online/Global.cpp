/*
 * Keeps the login state in static members: the base URL, the access token and the token type.
 * CreateToken writes the current token to its file and InitCheakToken loads it back, so both token
 * members must be set before CreateToken runs.
 */
#include "online/Global.h"

#include <system_error>

#include "engine/Log.h"
#include "engine/Settings.h"
#include "online/BackEnd.h"
#include "online/WriteAndReadData.h"

namespace online {
namespace {

std::string BaseUrlSetting() {
  // The call paths begin with a slash, so a trailing one here would be doubled.
  std::string url = qe::Settings::GetString("online.baseUrl");
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (url.empty()) qe::Log::Error("online.baseUrl is not set; requests to the back end will fail");
  return url;
}

}  // namespace

// The setting is read on the first call and then kept; Reset reads it again.
std::string& Global::urlRoot() {
  static std::string url = BaseUrlSetting();
  return url;
}

void Global::Reset() {
  urlRoot() = BaseUrlSetting();
  accessToken.clear();
  tokenType.clear();
  resResult.clear();
  iSPustCustomDataSuccess = false;
}

void Global::CreateToken() {
  Token token;
  token.accessToken = accessToken;
  token.expiresIn = 0;
  token.loginType = 1;
  token.tokenType = tokenType;
  WriteAndReadData::WriteData(kTokenFile, ToJson(token));
}

bool Global::InitCheakToken() {
  const auto path = WriteAndReadData::FullPath(kTokenFile);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  qe::Log::Info(path.string());
  const auto text = WriteAndReadData::ReadData(kTokenFile);
  if (!text) return false;  // ReadData has said why
  try {
    // Parsed into a local first, so a throw leaves both login members as they were.
    const Token token = ParseAnswer<Token>(*text);
    accessToken = token.accessToken;
    tokenType = token.tokenType;
    return true;
  } catch (const WireError& e) {
    qe::Log::Warn(std::string("token.txt does not hold a token, keeping the current login: ") + e.what());
    return false;
  }
}

}  // namespace online
