// Base64 and the single AES pass of answers and local files: never a crash, and what decodes
// encodes back to the same bytes.
#include <cstdlib>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  const std::string_view text = fuzz::Text(data, size);
  if (const auto bytes = online::Aes128::Base64Decode(text)) {
    const auto again = online::Aes128::Base64Decode(online::Aes128::Base64Encode(*bytes));
    if (!again || *again != *bytes) std::abort();
  }
  const auto& k = fuzz::Keys();
  if (const auto plain = online::Aes128::AesDecrypt(text, k.responseKey, k.responseIv)) {
    const auto again = online::Aes128::AesDecrypt(online::Aes128::AesEncrypt(*plain, k.responseKey, k.responseIv),
                                                  k.responseKey, k.responseIv);
    if (!again || *again != *plain) std::abort();
  }
  return 0;
}
