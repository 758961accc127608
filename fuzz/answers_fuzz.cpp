// Every answer record the game reads from the back end, the records of the local files, and
// the more-games list.
// A bad answer is a WireError; anything else escaping (or a crash) is a fault.
#include "FuzzSupport.h"
#include "online/BackEnd.h"
#include "online/MoreGamePanel.h"

namespace {

template <class T>
void Parse(std::string_view text) {
  try {
    const T record = online::ParseAnswer<T>(text);
    // What the game writes back out of a record it read must be JSON it can read again.
    (void)online::ParseAnswer<T>(online::ToJson(record));
  } catch (const online::WireError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  const std::string_view text = fuzz::Text(data, size);
  Parse<online::LoginAndRegister>(text);
  Parse<online::RegionalInfo>(text);
  Parse<online::ResponseForToken>(text);
  Parse<online::ResponseForAll<std::string>>(text);
  Parse<online::ResponseForAll<online::GetCustomResponse>>(text);
  Parse<online::ResponseForAll<online::SendCostomTypeJson>>(text);
  Parse<online::GetPaiHangDataInfo>(text);
  Parse<online::Token>(text);
  Parse<online::LoginAndRegisterToken>(text);
  try {
    online::ParseMoreGames(std::string(text));
  } catch (const online::WireError&) {
  }
  return 0;
}
