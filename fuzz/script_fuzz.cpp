// Headless run scripts: any text parses to commands or to one error naming the line.
#include <cstdlib>

#include "FuzzSupport.h"
#include "app/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  std::string error;
  const auto commands = app::ParseScript(std::string(fuzz::Text(data, size)), "fuzz.txt", &error);
  if (!commands && error.rfind("fuzz.txt:", 0) != 0) std::abort();
  return 0;
}
