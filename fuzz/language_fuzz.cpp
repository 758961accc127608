// The language file (jsonInfo.txt): any text is a table of entries or one clear error.
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "l10n/LanguageManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  std::vector<word> words;
  std::string error;
  int skipped = 0;
  if (!LanguageManager::ParseWords(fuzz::Text(data, size), &words, &error, &skipped) && error.empty()) std::abort();
  return 0;
}
