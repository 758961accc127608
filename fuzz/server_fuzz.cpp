// The back end's request handling behind its HTTP layer: Service::Handle with any path, header
// and body. Input: a byte choosing the call (the last choice is a path we do not serve), a byte
// of flags (1: send the login's token, 2: send it twice, 4: the body as raw bytes instead of the
// rest encrypted the way the game encrypts a request), then the rest.
#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "Service.h"
#include "SqliteStore.h"
#include "online/BackEnd.h"

namespace {

struct Backend {
  qserver::Config config;
  std::unique_ptr<qserver::SqliteStore> store;
  std::unique_ptr<qserver::Service> service;
  std::string header;  // "Bearer <token>" of an account registered at start

  Backend() {
    config.dataDir = fuzz::Scratch() / "server";
    config.database = "fuzz.db";
    config.regionName = "青羽区";
    config.otherRegions = {"白羽区"};
    config.passwordIterations = 1;  // the hash's cost is not under test; executions are
    // Failed logins would soon be refused unread (429): keep the login path open to the fuzzer.
    config.loginFreeFailures = config.loginFreeFailuresPerAddress = 1 << 30;
    config.keys = fuzz::Keys();
    store = std::make_unique<qserver::SqliteStore>(config.dataDir / config.database, 1);
    service = std::make_unique<qserver::Service>(config, *store);
    online::RegisterJsonData reg;
    reg.userAccount = "fuzzer01";
    reg.userLoginPwd = reg.confirmLoginPwd = "fuzz-pass-01";
    const std::string body = Envelope(online::ToJson(reg));
    const qserver::Reply r = service->Handle({online::kRegisterPath, std::nullopt, false, body, "127.0.0.1"});
    const auto& k = config.keys;
    const auto plain = online::Aes128::AesDecrypt(r.body, k.responseKey, k.responseIv);
    if (!plain) std::abort();
    header = "Bearer " + online::ParseAnswer<online::LoginAndRegister>(*plain).data.accessToken;
  }
  std::string Envelope(std::string_view json) const {
    const auto& k = config.keys;
    return online::Aes128::Ase128DoubleEncode(json, k.innerKey, k.innerIv, k.outerKey, k.outerIv, k.saltAlphabet);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  static Backend backend;
  if (size < 2) return 0;
  constexpr size_t kCalls = std::size(online::kBackEndCalls);
  const size_t choice = data[0] % (kCalls + 1);
  const std::string_view path = choice < kCalls ? online::kBackEndCalls[choice].path : "/qorv-auth/unknown";
  const uint8_t flags = data[1];
  const std::string_view rest = fuzz::Text(data + 2, size - 2);
  const std::string body = flags & 4 ? std::string(rest) : backend.Envelope(rest);
  qserver::Call call{path, std::nullopt, (flags & 2) != 0, body, "127.0.0.1"};
  if (flags & 1) call.adminAuth = backend.header;
  const qserver::Reply reply = backend.service->Handle(call);
  if (reply.status < 200 || reply.status > 599) std::abort();
  return 0;
}
