// The encrypted local files: the bytes on disk as they are (first byte even), or a correctly
// encrypted file whose plain text is the input (odd), read back and, for "token.txt", restored
// as the login.
#include "FuzzSupport.h"
#include "engine/App.h"
#include "online/Global.h"
#include "online/WriteAndReadData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  if (size == 0) return 0;
  const std::string_view rest = fuzz::Text(data + 1, size - 1);
  const std::string_view names[] = {online::kTokenFile, online::kLoginAndRegisterTokenFile, online::kLastZhuangHaoFile};
  for (std::string_view name : names) {
    if (data[0] % 2 == 0) fuzz::WriteFile(qe::App::DataDir() / std::string(name), rest);
    else online::WriteAndReadData::WriteData(name, rest);
    online::WriteAndReadData::ReadData(name);
  }
  online::Global::Reset();
  online::Global::InitCheakToken();
  return 0;
}
