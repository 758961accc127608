// The request envelope (the back end's side) and the answer envelope (the game's side). The
// first byte picks how deep the input goes: as the raw body, or as the text inside a correctly
// encrypted outer layer, so the middle layer's JSON is what the fuzzer shapes.
#include "FuzzSupport.h"
#include "online/Request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  if (size == 0) return 0;
  const auto& k = fuzz::Keys();
  const std::string_view rest = fuzz::Text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      online::Aes128::DoubleDecode(rest, k.innerKey, k.innerIv, k.outerKey, k.outerIv);
      online::Request::DecodeAnswer(rest, k);
      break;
    case 1: {
      const std::string body = nlohmann::ordered_json(online::Dir2{online::Aes128::AesEncrypt(rest, k.outerKey, k.outerIv)}).dump();
      online::Aes128::DoubleDecode(body, k.innerKey, k.innerIv, k.outerKey, k.outerIv);
      break;
    }
    default: {
      const std::string answer = online::Aes128::AesEncrypt(rest, k.responseKey, k.responseIv);
      online::Request::DecodeAnswer("\"" + answer + "\"", k);
      break;
    }
  }
  return 0;
}
