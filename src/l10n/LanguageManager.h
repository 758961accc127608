#pragma once
// The game's texts in simplified Chinese and English. Translation works by value: a label's
// current text is looked up in the table from "jsonInfo.txt" (in any language) and replaced by
// the same entry's text in the display language.
//
//   LanguageManager::Instance()->Init();   // reads the file once, raises "language"
//   LanguageManager::Instance()->ChangeYY();
//   label->SetText(LanguageManager::Instance()->ChangeLang("开始游戏"));   // "Start"
//
// The display language is picked from the device the first time the file is read, unless the
// player has already chosen one with the language buttons; a choice stands for the process.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class lang : int32_t {
  简体中文 = 0,
  繁体中文 = 1,  ///< no code selects it and the table holds no texts for it
  英语 = 2,
};

/// One entry of the language file.
struct word {
  int _id = 0;
  std::string _Chinese;
  std::string _English;
  bool hasChinese = false;  ///< the file gave a Chinese text (it may be empty)
  bool hasEnglish = false;
};

class LanguageManager {
 public:
  static LanguageManager* Instance();

  /// The display language; 0 until Init decides.
  static inline lang _lang = lang::简体中文;

  /// Entry number to its texts by language.
  std::map<int, std::map<lang, std::string>> language;
  /// The entries as read from the file.
  std::vector<word> words = std::vector<word>(100);
  /// True once the file has been read.
  bool start = false;

  /// Loads the table on its first successful call and picks the language (the device's, unless
  /// the player chose one); every call that has a table raises "language". A file that cannot
  /// be read leaves the table empty and the game in Chinese, with one log line per process.
  void Init();
  /// Entry id's text: Chinese when `_lang` is 0, English otherwise; "" for an unknown id.
  std::string GetString(int id) const;
  bool HasInAll(std::string_view s) const;
  /// The first entry, in file order, that holds s in any language; -1 when none.
  int InWhich(std::string_view s) const;
  /// s in the display language; s itself when no entry holds it or the entry has no text in
  /// that language.
  std::string ChangeLang(std::string_view s) const;
  /// The same without a copy: a view of the entry's text, or of s itself (valid as long as s is
  /// and the entries are unchanged).
  std::string_view ChangeLangView(std::string_view s) const;
  /// Simplified Chinese / English, chosen by the player; raise "language".
  void ChangeJT();
  void ChangeYY();
  /// Sets the text of entry id in language l (the entry is made when missing; it keeps the
  /// place of its first appearance).
  void AddLang(lang l, int id, const std::string& s);
  /// Reads the file into `words`; false, with the reason, when it is missing or not a list.
  bool ReadDatasJson(std::string* error);

  /// Parses the file's text: a JSON array of objects with "_id", "_Chinese" and "_English"
  /// (member names in any case; other members ignored). Entries without a whole-number id of 0
  /// or more are left out and counted in *skipped. False, with the reason, when the text is not an array.
  static bool ParseWords(std::string_view text, std::vector<word>* out, std::string* error, int* skipped = nullptr);
  /// "jsonInfo.txt" in the assets folder.
  static std::string FilePath();

  /// The player picked a language this process (it stands over the device's).
  bool chosen() const { return chosen_; }
  /// Back to a fresh process: empty table, Chinese, nothing chosen (tests).
  void Reset();

 private:
  LanguageManager() = default;
  void Raise();
  void Reindex() const;
  std::vector<int> order_;  // entry numbers in the order they were first added
  bool chosen_ = false;
  bool reportedFailure_ = false;
  // Text -> first entry holding it, rebuilt after the table changes.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  mutable std::unordered_map<std::string, int, TextHash, std::equal_to<>> index_;
  mutable bool indexDirty_ = true;
};
