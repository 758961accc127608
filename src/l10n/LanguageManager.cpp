/*
 * Loads the text table and answers lookups by text or by id. Init reads and parses the file into
 * `words`, then AddLang copies the entries into `language` and notes in order_ where each id first
 * came. Lookups by text go through index_, a cache that AddLang and Reset mark stale and Reindex
 * rebuilds on the next search. A language switch sets `_lang` before raising the event, since
 * labels translate against it when they hear it.
 */
#include "l10n/LanguageManager.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/App.h"
#include "engine/Log.h"
#include "platform/DeviceLanguage.h"
#include "ui/EventManager.h"

namespace {

bool SameName(std::string_view a, std::string_view b) {
  // tolower is undefined for a negative char other than EOF, hence the casts; the lengths must
  // match before std::equal may walk b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

LanguageManager* LanguageManager::Instance() {
  static LanguageManager* languageManager = new LanguageManager();  // lives for the process
  return languageManager;
}

std::string LanguageManager::FilePath() { return (qe::App::AssetsDir() / "jsonInfo.txt").string(); }

bool LanguageManager::ParseWords(std::string_view text, std::vector<word>* out, std::string* error, int* skipped) {
  // Exceptions are off, so bad text comes back as a discarded value. *out is assigned only after
  // the whole list has been read and stays untouched on failure.
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) {
    *error = "not JSON";
    return false;
  }
  if (!j.is_array()) {
    *error = "not a list of entries";
    return false;
  }
  std::vector<word> words;
  int bad = 0;
  for (const auto& e : j) {
    if (!e.is_object()) {
      ++bad;
      continue;
    }
    word w;
    bool hasId = false;
    for (auto it = e.begin(); it != e.end(); ++it) {
      const std::string& key = it.key();
      const auto& v = it.value();
      if (SameName(key, "_id")) {
        // Range first: a number past int would wrap onto another entry's id, and converting
        // such a double is undefined.
        constexpr double kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
        // Unsigned goes first because is_number_integer is true for it too, and a value past int64
        // would turn negative in the branch below.
        if (v.is_number_unsigned()) {
          if (v.get<uint64_t>() <= uint64_t(kMax)) w._id = static_cast<int>(v.get<uint64_t>()), hasId = true;
        } else if (v.is_number_integer()) {
          const int64_t n = v.get<int64_t>();
          if (n >= kMin && n <= kMax) w._id = static_cast<int>(n), hasId = true;
        } else if (v.is_number_float()) {
          const double d = v.get<double>();
          // A float counts when it is whole: 12.0 becomes 12, while 12.5 leaves the entry without
          // an id.
          if (d >= kMin && d <= kMax && d == std::floor(d)) w._id = static_cast<int>(d), hasId = true;
        }
      } else if (SameName(key, "_Chinese") && v.is_string()) {
        w._Chinese = v.get<std::string>();
        w.hasChinese = true;
      } else if (SameName(key, "_English") && v.is_string()) {
        w._English = v.get<std::string>();
        w.hasEnglish = true;
      }
    }
    // -1 is what a lookup answers for "in no entry", so no entry may have it (nor any other
    // number below 0).
    if (!hasId || w._id < 0) {
      ++bad;
      continue;
    }
    words.push_back(std::move(w));
  }
  *out = std::move(words);
  if (skipped) *skipped = bad;
  return true;
}

bool LanguageManager::ReadDatasJson(std::string* error) {
  std::string path = FilePath();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + " cannot be read";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  int skipped = 0;
  std::string why;
  if (!ParseWords(text.str(), &words, &why, &skipped)) {
    *error = path + " is " + why;
    return false;
  }
  if (skipped > 0)
    qe::Log::Warn("language file: " + std::to_string(skipped) + " entries without a whole-number \"_id\" of 0 or more left out");
  return true;
}

void LanguageManager::Init() {
  if (!start) {
    std::string error;
    if (!ReadDatasJson(&error)) {
      // Labels keep the texts the scenes wrote (Chinese); a later Init tries again.
      if (!reportedFailure_) qe::Log::Error("language: " + error + "; the game stays in Chinese");
      reportedFailure_ = true;
      return;
    }
    for (const word& w : words) {
      // An empty text that the file gave goes in as well, since the flag is tested and not the
      // string. When two entries share an id, the later one's texts overwrite the earlier's.
      if (w.hasChinese) AddLang(lang::简体中文, w._id, w._Chinese);
      if (w.hasEnglish) AddLang(lang::英语, w._id, w._English);
    }
    // A language the player picked before the table was there stands over the device's.
    if (!chosen_) {
      _lang = lang::简体中文;
      std::string name = platform::SystemLanguageName(platform::DeviceLocale());
      _lang = name.find("Chinese") != std::string::npos ? lang::简体中文 : lang::英语;
    }
    start = true;
  }
  Raise();
}

std::string LanguageManager::GetString(int id) const {
  auto it = language.find(id);
  if (it == language.end()) return {};
  // No fallback here: an entry without the wanted text gives "", unlike ChangeLangView, which
  // hands back its input.
  auto t = it->second.find(_lang == lang::简体中文 ? lang::简体中文 : lang::英语);
  return t == it->second.end() ? std::string() : t->second;
}

void LanguageManager::Reindex() const {
  if (!indexDirty_) return;
  index_.clear();
  // emplace keeps an existing key, so a text held by several entries belongs to the earliest: if
  // ids 5 and 2 come in that order and both hold "OK", it maps to 5. at() finds each id because
  // AddLang fills order_ and `language` together.
  for (int id : order_)
    for (const auto& [l, text] : language.at(id)) index_.emplace(text, id);
  indexDirty_ = false;
}

bool LanguageManager::HasInAll(std::string_view s) const { return InWhich(s) != -1; }

int LanguageManager::InWhich(std::string_view s) const {
  if (language.empty()) return -1;
  Reindex();
  // The transparent hash lets a string_view be looked up without building a std::string.
  auto it = index_.find(s);
  return it == index_.end() ? -1 : it->second;
}

std::string LanguageManager::ChangeLang(std::string_view s) const { return std::string(ChangeLangView(s)); }

std::string_view LanguageManager::ChangeLangView(std::string_view s) const {
  int id = InWhich(s);
  if (id == -1) return s;
  const auto& texts = language.at(id);
  auto t = texts.find(_lang);
  return t == texts.end() ? s : std::string_view(t->second);
}

void LanguageManager::ChangeJT() {
  _lang = lang::简体中文;
  chosen_ = true;
  Raise();
}

void LanguageManager::ChangeYY() {
  _lang = lang::英语;
  chosen_ = true;
  Raise();
}

void LanguageManager::AddLang(lang l, int id, const std::string& s) {
  auto [it, added] = language.try_emplace(id);
  if (added) order_.push_back(id);
  it->second[l] = s;
  // Only marked here, so loading the table costs one rebuild at the next search instead of one per
  // text.
  indexDirty_ = true;
}

void LanguageManager::Raise() { EventManager::Instance().DispatchEvent("language", {}); }

// Leaves registered listeners alone and raises no event, so labels keep their shown text until
// something else refreshes them.
void LanguageManager::Reset() {
  _lang = lang::简体中文;
  language.clear();
  words = std::vector<word>(100);
  start = false;
  order_.clear();
  chosen_ = false;
  reportedFailure_ = false;
  index_.clear();
  indexDirty_ = true;
}
