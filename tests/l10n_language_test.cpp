// The language table, the device language, localized labels and bad language files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "engine/App.h"
#include "engine/Object.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "l10n/LanguageDiagnostics.h"
#include "l10n/LanguageManager.h"
#include "l10n/Z_Text.h"
#include "platform/DeviceLanguage.h"
#include "support/TestSupport.h"
#include "ui/EventManager.h"
#include "ui/LittleTip.h"

namespace {

using qe::GameObject;

// A small table: entry 0 is the game's name, which never changes; 7 and 9 share a text.
constexpr const char* kTable = R"([
  {"_id": 0, "_Chinese": "Quillo", "_English": "Quillo"},
  {"_id": 5, "_Chinese": "开始游戏", "_English": "Start"},
  {"_id": 7, "_Chinese": "返回", "_English": "Back"},
  {"_id": 9, "_Chinese": "回去", "_English": "Back"},
  {"_id": 3, "_Chinese": "设置", "_English": "Settings"}
])";

// Gives each test an assets folder of its own, where it can write the jsonInfo.txt it needs, and a
// device language through QUILLO_LANGUAGE. Init reads the file and picks the language, ChangeYY
// switches to English and ChangeJT to Chinese; the labels hear of it through the "language" event
// and look their text up again. LanguageManager is a singleton and _lang is static, so it is reset
// both before and after a test.
class LanguageTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    saved_ = qe::App::AssetsDir();
    qe::App::SetAssetsDir(assets_.path());
    // Chinese is the starting language unless a test sets another device language before its Init.
    setenv("QUILLO_LANGUAGE", "zh_CN", 1);
    LanguageManager::Instance()->Reset();
    LittleTip::currentLanguage = nullptr;
  }
  void TearDown() override {
    EngineTest::TearDown();
    LanguageManager::Instance()->Reset();
    unsetenv("QUILLO_LANGUAGE");
    // The LanguageFile test at the end reads the shipped file through AssetsDir, so the real
    // folder has to come back.
    qe::App::SetAssetsDir(saved_);
  }
  // Takes effect only at an Init that still has to read the file: once a table is loaded, a
  // rewritten file is ignored until Reset.
  void WriteTable(const std::string& text) { test::WriteFile(assets_.path() / "jsonInfo.txt", text); }
  LanguageManager* Lm() { return LanguageManager::Instance(); }
  /// A localized label showing text, awake and enabled.
  Z_Text* Label(const std::string& text, GameObject* parent = nullptr) {
    auto* obj = GameObject::Create("label", parent);
    auto* t = obj->AddComponent<Z_Text>();
    t->SetText(text);
    return t;
  }
  /// Counts "language" events while alive.
  struct EventCount {
    int n = 0;
    void On(const EventManager::EventDelegate::Args&) { ++n; }
    EventCount() { EventManager::Instance().Resister("language", EventManager::EventDelegate::Bind(this, &EventCount::On)); }
    // Binds the same object and method again to name the handler to remove. Left registered, it
    // would be called on a counter that no longer exists.
    ~EventCount() { EventManager::Instance().UnRegister("language", EventManager::EventDelegate::Bind(this, &EventCount::On)); }
  };
  test::TempDir assets_;
  std::filesystem::path saved_;
};

TEST(DeviceLanguage, LocalesNameTheirSystemLanguage) {
  struct Case {
    const char* locale;
    const char* name;
  };
  // The region TW or HK or the script Hant makes Chinese traditional, and a bare "zh" counts as
  // simplified. Underscore and hyphen both work as separators, a system language name passes
  // through unchanged, and an empty or unlisted locale gives "Unknown".
  const Case cases[] = {
      {"zh_TW", "ChineseTraditional"}, {"zh-Hant-HK", "ChineseTraditional"}, {"zh_HK", "ChineseTraditional"},
      {"zh_CN", "ChineseSimplified"},  {"zh", "ChineseSimplified"},          {"zh-Hans", "ChineseSimplified"},
      {"fr_FR", "French"},             {"en_US", "English"},                 {"ChineseTraditional", "ChineseTraditional"},
      {"", "Unknown"},                 {"xx", "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SystemLanguageName(c.locale), c.name) << c.locale;
}

TEST_F(LanguageTest, TheDeviceLanguagePicksChineseOrEnglish) {
  struct Case {
    const char* device;
    lang expected;
  };
  // Devices set to traditional Chinese get the simplified texts too; everything that is not
  // Chinese, an unknown language included, gets English.
  const Case cases[] = {{"zh_TW", lang::简体中文}, {"ChineseTraditional", lang::简体中文}, {"zh_CN", lang::简体中文},
                        {"fr_FR", lang::英语},      {"en_GB", lang::英语},                 {"xx", lang::英语}};
  WriteTable(kTable);
  for (const Case& c : cases) {
    // The table is read only once, so without a Reset the later cases would not start afresh.
    Lm()->Reset();
    setenv("QUILLO_LANGUAGE", c.device, 1);
    Lm()->Init();
    EXPECT_TRUE(Lm()->start);
    EXPECT_EQ(LanguageManager::_lang, c.expected) << c.device;
  }
}

TEST_F(LanguageTest, LookupByValueFollowsFileOrderAndMergesRepeatedIds) {
  // 9 comes before 7 in this file, and 5 appears twice: its later texts replace the earlier
  // ones, and it keeps the place of its first appearance, ahead of 6.
  WriteTable(R"([
    {"_id": 5, "_Chinese": "旧的", "_English": "Old"},
    {"_id": 9, "_Chinese": "回去", "_English": "Back"},
    {"_id": 7, "_Chinese": "返回", "_English": "Back"},
    {"_id": 6, "_Chinese": "共用", "_English": "Shared"},
    {"_id": 5, "_Chinese": "新的", "_English": "Shared"}
  ])");
  Lm()->Init();
  EXPECT_EQ(Lm()->InWhich("Back"), 9);
  EXPECT_EQ(Lm()->InWhich("返回"), 7);
  // After merging, the order is 5, 9, 7, 6, so entry 5 is found before 6 although its "Shared"
  // stands last in the file.
  EXPECT_EQ(Lm()->InWhich("Shared"), 5);
  EXPECT_EQ(Lm()->InWhich("旧的"), -1);
  EXPECT_EQ(Lm()->InWhich("新的"), 5);
  EXPECT_EQ(Lm()->InWhich("back"), -1) << "the comparison is exact";
  EXPECT_FALSE(Lm()->HasInAll(""));
  EXPECT_EQ(Lm()->GetString(5), "新的");
  Lm()->ChangeYY();
  EXPECT_EQ(Lm()->GetString(5), "Shared");
  // The text is found in entry 7 by its Chinese and comes back in the language now selected.
  EXPECT_EQ(Lm()->ChangeLang("返回"), "Back");
  EXPECT_EQ(Lm()->ChangeLang("in no entry"), "in no entry");
}

TEST_F(LanguageTest, MemberNamesInAnyCaseAndEntriesWithoutAnIdLeftOut) {
  WriteTable(R"([
    {"_ID": 1, "_chinese": "", "_ENGLISH": "Empty in Chinese", "note": "ignored"},
    {"_Chinese": "没有编号", "_English": "No id"},
    {"_id": "2", "_Chinese": "文字编号", "_English": "Text id"},
    {"_id": 4, "_Chinese": "只有中文"},
    {"_id": -1, "_Chinese": "负数编号", "_English": "Negative id"},
    {"_id": 4294967297, "_Chinese": "太大", "_English": "Wraps onto 1"},
    {"_id": 1e30, "_Chinese": "太大", "_English": "Far too big"},
    {"_id": 6.0, "_Chinese": "六", "_English": "Six"},
    "not an entry"
  ])");
  test::LogCapture log;
  Lm()->Init();
  ASSERT_TRUE(Lm()->start);
  EXPECT_TRUE(Lm()->HasInAll("")) << "entry 1 holds an empty text";
  EXPECT_EQ(Lm()->InWhich("Empty in Chinese"), 1);
  EXPECT_EQ(Lm()->InWhich("No id"), -1);
  EXPECT_EQ(Lm()->InWhich("Text id"), -1);
  EXPECT_EQ(Lm()->InWhich("Negative id"), -1);
  // 4294967297 is 2^32 + 1 and would turn into 1 if it were cut to 32 bits, taking over entry 1.
  EXPECT_EQ(Lm()->InWhich("Wraps onto 1"), -1);
  EXPECT_EQ(Lm()->InWhich("Far too big"), -1);
  // 6.0 is written as a fraction but is a whole number, so the entry stays.
  EXPECT_EQ(Lm()->InWhich("Six"), 6);
  // The six are the entry with no id, the text "2", -1, 2^32 + 1, 1e30 and the bare string.
  EXPECT_TRUE(log.Contains("6 entries without a whole-number \"_id\" of 0 or more left out"));
  // An entry without an English text keeps its Chinese in English.
  Lm()->ChangeYY();
  EXPECT_EQ(Lm()->ChangeLang("只有中文"), "只有中文");
}

TEST_F(LanguageTest, LocalizedLabelsFollowTheLanguage) {
  WriteTable(kTable);
  Lm()->Init();
  // Four kinds of label: one with an entry, one showing entry 0, one with a text in no entry, and
  // one that is inactive when the language changes.
  Z_Text* start = Label("开始游戏");
  Z_Text* name = Label("Quillo");
  Z_Text* free = Label("分数 42");
  Z_Text* later = Label("设置");
  later->gameObject()->SetActive(false);
  Frames(1);

  Lm()->ChangeYY();
  EXPECT_EQ(start->text(), "Start");
  EXPECT_EQ(name->text(), "Quillo");
  EXPECT_EQ(free->text(), "分数 42") << "a text in no entry is shown as written";
  EXPECT_EQ(later->text(), "Settings") << "an inactive label still hears the change";
  later->gameObject()->SetActive(true);
  EXPECT_EQ(later->text(), "Settings");
  // Code writing Chinese while English is selected shows the English entry.
  start->SetText("返回");
  EXPECT_EQ(start->text(), "Back");
  // No entry of this table holds an empty text, so the empty string stays as written.
  start->SetText("");
  EXPECT_EQ(start->text(), "");

  Lm()->ChangeJT();
  EXPECT_EQ(name->text(), "Quillo");
  EXPECT_EQ(later->text(), "设置");
  // It works the other way round as well: English written while Chinese is selected shows the
  // Chinese entry.
  start->SetText("Start");
  EXPECT_EQ(start->text(), "开始游戏");

  // A label that is gone no longer listens.
  size_t before = EventManager::Instance().HandlerCount("language");
  later->gameObject()->Destroy();
  Frames(1);
  // Exactly one handler goes, the destroyed label's own; the other labels keep listening.
  EXPECT_EQ(EventManager::Instance().HandlerCount("language"), before - 1);
}

TEST_F(LanguageTest, EntryZeroIsNeverReplaced) {
  // Entry 0's English text is also entry 3's: a label showing it stays as it is.
  WriteTable(R"([{"_id": 0, "_Chinese": "Quillo", "_English": "Settings"},
                 {"_id": 3, "_Chinese": "设置", "_English": "Settings"}])");
  Lm()->Init();
  Z_Text* t = Label("Settings");
  Frames(1);
  // "Settings" is found in entry 0 first. Were entry 3 used, the label would now show its Chinese
  // text.
  Lm()->ChangeJT();
  EXPECT_EQ(t->text(), "Settings");
  t->SetText("Quillo");
  Lm()->ChangeYY();
  EXPECT_EQ(t->text(), "Quillo");
}

TEST_F(LanguageTest, RichLabelsTakeWritesAndTranslateLikePlainOnes) {
  WriteTable(kTable);
  Lm()->Init();
  auto* obj = GameObject::Create("rich");
  auto* t = obj->AddComponent<Z_TMP_Text>();
  EXPECT_TRUE(t->richText);
  t->SetText("开始游戏");
  Frames(1);
  Lm()->ChangeYY();
  EXPECT_EQ(t->text(), "Start");
  // The text with its tags is in no entry as a whole, so it is shown as written.
  t->SetText("<color=yellow>Tip:</color>");
  EXPECT_EQ(t->text(), "<color=yellow>Tip:</color>");
}

TEST_F(LanguageTest, APlayersChoiceStandsOverTheDeviceLanguage) {
  // Chosen before the file could be read: the first Init that reads it keeps the choice.
  setenv("QUILLO_LANGUAGE", "zh_CN", 1);
  Lm()->ChangeYY();
  // There is no file yet, so start stays false and a later Init tries again.
  Lm()->Init();
  EXPECT_FALSE(Lm()->start);
  WriteTable(kTable);
  Lm()->Init();
  EXPECT_TRUE(Lm()->start);
  // The device says Chinese, so English can come only from the earlier ChangeYY.
  EXPECT_EQ(LanguageManager::_lang, lang::英语);

  // Chosen after: a later Init (the boss's) reads nothing again and keeps the choice.
  Lm()->Reset();
  setenv("QUILLO_LANGUAGE", "en_US", 1);
  Lm()->Init();
  EXPECT_EQ(LanguageManager::_lang, lang::英语);
  Lm()->ChangeJT();
  // Puts an empty table on disk: if Init read it again, the lookup of "Start" below would no
  // longer find entry 5.
  WriteTable("[]");
  EventCount events;
  Lm()->Init();
  EXPECT_EQ(events.n, 1) << "every Init with a table raises \"language\"";
  EXPECT_EQ(LanguageManager::_lang, lang::简体中文);
  EXPECT_EQ(Lm()->InWhich("Start"), 5) << "the table is read once";
}

TEST_F(LanguageTest, ADamagedOrMissingFileKeepsTheGameInChineseWithOneLogLine) {
  struct Case {
    const char* what;
    const char* text;  // null: no file
  };
  // Valid JSON is not enough: an object or a number in place of the array counts as damaged too.
  const Case cases[] = {{"missing", nullptr},
                        {"not JSON", "{{{ not json"},
                        {"cut short", R"([{"_id": 1, "_Chinese": "开始)"},
                        {"an object", R"({"_id": 1, "_Chinese": "开始游戏"})"},
                        {"a number", "42"},
                        {"empty", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lm()->Reset();
    std::filesystem::remove(assets_.path() / "jsonInfo.txt");
    if (c.text) WriteTable(c.text);
    // With a good table this device would get English, so Chinese below shows that a failed read
    // does not apply the device language.
    setenv("QUILLO_LANGUAGE", "en_US", 1);
    Z_Text* t = Label("开始游戏");
    EventCount events;
    test::LogCapture log;
    Lm()->Init();
    // A second failed try must not add another error line.
    Lm()->Init();
    EXPECT_FALSE(Lm()->start);
    EXPECT_EQ(LanguageManager::_lang, lang::简体中文);
    EXPECT_EQ(events.n, 0);
    EXPECT_EQ(log.Count(qe::LogLevel::Error), 1u);
    EXPECT_TRUE(log.Contains("jsonInfo.txt")) << "the line names the file";
    EXPECT_EQ(t->text(), "开始游戏");
    // The language buttons still answer and nothing breaks.
    Lm()->ChangeYY();
    EXPECT_EQ(t->text(), "开始游戏");
    EXPECT_EQ(Lm()->InWhich("开始游戏"), -1);
    t->gameObject()->Destroy();
    Frames(1);
  }
}

TEST_F(LanguageTest, TheRotatingHintFollowsTheLanguage) {
  WriteTable(kTable);
  Lm()->Init();
  Lm()->ChangeYY();
  GameObject* tip = MakeLittleTip(nullptr);
  Frames(1);
  auto* lt = tip->GetComponent<LittleTip>();
  // r is the index of the tip on show, so the same index in the list of the current language must
  // give the label's text after the title.
  EXPECT_EQ(tip->GetComponent<qe::Label>()->text(), lt->title + std::string(LittleTip::littleTipsEng[lt->r]));
  Lm()->ChangeJT();
  // Picks a tip anew after the switch; only then is the label compared with the Chinese list.
  lt->ChangeRandomLittleTip();
  EXPECT_EQ(tip->GetComponent<qe::Label>()->text(), lt->title + std::string(LittleTip::littleTips[lt->r]));
}

TEST(LanguageText, ChineseIsSeenInTextsThatHoldIt) {
  const std::pair<const char*, bool> cases[] = {
      {"开始游戏", true}, {"Start", false}, {"Loading…", false}, {"金币不足!", true},
      {"“quoted”", false}, {"，", true},     {"A · B", false},    {"", false}};
  // Being outside ASCII is not enough: the ellipsis, the curly quotes and the middle dot do not
  // count, but the full-width comma does.
  for (auto& [text, chinese] : cases) EXPECT_EQ(l10n::HasChinese(text), chinese) << text;
}

}  // namespace

namespace {

TEST(LanguageFile, TheShippedFileHasOneEntryPerIdAndBothLanguagesInEach) {
  // Entries merged from several branches must not share a number: a shared one merges two
  // unrelated entries into one.
  std::string text = test::ReadFile(qe::App::AssetsDir() / "jsonInfo.txt");
  std::vector<word> words;
  std::string error;
  // Starts at a value that no count can have, so the 0 expected below must come from ParseWords.
  int skipped = -1;
  ASSERT_TRUE(LanguageManager::ParseWords(text, &words, &error, &skipped)) << error;
  EXPECT_EQ(skipped, 0);
  ASSERT_FALSE(words.empty());
  // The entry that is never replaced has to stand first, because a text shared by several entries
  // belongs to the first one in the file.
  EXPECT_EQ(words[0]._id, 0);
  std::set<int> ids;
  std::set<std::string> chinese;
  for (const word& w : words) {
    // insert reports false in second when the value was already in the set.
    EXPECT_TRUE(ids.insert(w._id).second) << "id " << w._id << " is used twice";
    // Lookup goes by text and stops at the first match, so a second entry with the same Chinese
    // could not be reached through it.
    EXPECT_TRUE(chinese.insert(w._Chinese).second) << "\"" << w._Chinese << "\" has two entries";
    // The flags tell a member that is absent from one that is there but empty; a shipped entry may
    // have neither gap.
    EXPECT_TRUE(w.hasChinese && w.hasEnglish && !w._Chinese.empty() && !w._English.empty()) << w._id;
    // Catches a Chinese text copied into the English member and left untranslated.
    EXPECT_FALSE(l10n::HasChinese(w._English)) << w._id << ": " << w._English;
  }
}

}  // namespace
