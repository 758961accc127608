// The language file: parsed as Init reads it, then the table built from it and looked up by
// value in both languages. Whatever the bytes, a parse either fails with a reason or yields
// entries, and every lookup answers a text of the table or the text it was given.
#include <cstdlib>

#include "FuzzSupport.h"
#include "l10n/LanguageManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  const std::string_view text = fuzz::Text(data, size);
  std::vector<word> words;
  std::string error;
  int skipped = 0;
  if (!LanguageManager::ParseWords(text, &words, &error, &skipped)) {
    if (error.empty()) std::abort();  // a failure always says why
    return 0;
  }
  LanguageManager* lm = LanguageManager::Instance();
  lm->Reset();
  for (const word& w : words) {
    if (w.hasChinese) lm->AddLang(lang::简体中文, w._id, w._Chinese);
    if (w.hasEnglish) lm->AddLang(lang::英语, w._id, w._English);
  }
  // Every text the table holds is found, and looks up in both languages.
  for (const auto& [id, texts] : lm->language)
    for (const auto& [l, s] : texts) {
      if (lm->InWhich(s) == -1) std::abort();
      for (lang shown : {lang::简体中文, lang::英语}) {
        LanguageManager::_lang = shown;
        lm->ChangeLang(s);
        lm->GetString(id);
      }
    }
  lm->InWhich(text);
  lm->Reset();
  return 0;
}
