// The three encrypted local files and the login state that is saved to and restored from them.
#include "online/WriteAndReadData.h"

#include <gtest/gtest.h>

#include "engine/App.h"
#include "engine/Settings.h"
#include "online/Aes128.h"
#include "online/BackEnd.h"
#include "online/Global.h"
#include "support/TestSupport.h"

namespace {

using online::Global;
using online::WriteAndReadData;

// Checks the encrypted files in the data folder and the login state in Global that is saved to
// them. WriteData encrypts a text with the response key and IV from the settings and stores it as
// Base64; ReadData reverses this and returns nothing when it cannot. Global::CreateToken writes
// the current token through this path and InitCheakToken loads it back. Settings, data folder and
// Global are shared by the whole process, so the fixture replaces them before each test and
// restores or resets them afterwards.
const std::string kRespKey = "Mn4bVc7xZl1kJh9g", kRespIv = "5555666677778888";

class OnlineLocalFilesTest : public ::testing::Test {
 protected:
  // The old settings and folder must be saved before they are replaced, or TearDown would put the
  // test values back. The response pair equals the constants above, so tests can compute the
  // expected ciphertext themselves.
  void SetUp() override {
    saved_ = qe::Settings::Json();
    savedDataDir_ = qe::App::DataDir();
    qe::Settings::Set({{"online",
                        {{"baseUrl", "http://127.0.0.1:1"},
                         {"innerKey", "Aa1Bb2Cc3Dd4Ee5F"},
                         {"innerIv", "0000111122223333"},
                         {"outerKey", "Gg6Hh7Ii8Jj9Kk0L"},
                         {"outerIv", "4444555566667777"},
                         {"responseKey", kRespKey},
                         {"responseIv", kRespIv},
                         {"saltAlphabet", "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXY"}}}});
    qe::App::SetDataDir(dir_.path());
    Global::Reset();
  }
  void TearDown() override {
    qe::Settings::Set(saved_);
    qe::App::SetDataDir(savedDataDir_);
    Global::Reset();
  }
  std::filesystem::path File(std::string_view name) const { return dir_.path() / std::string(name); }

  test::TempDir dir_;
  nlohmann::json saved_;
  std::filesystem::path savedDataDir_;
};

TEST_F(OnlineLocalFilesTest, FilesRoundTripAndHoldOnlyTheBase64Ciphertext) {
  struct Case {
    std::string_view file;
    std::string content;
  } cases[] = {
      {online::kTokenFile, "{\"accessToken\":\"a\",\"expiresIn\":0,\"loginType\":1,\"tokenType\":\"Bearer\"}"},
      {online::kLoginAndRegisterTokenFile, "{\"accessToken\":\"a\",\"expiresIn\":\"7200\",\"tokenType\":\"Bearer\"}"},
      {online::kLastZhuangHaoFile, "player01"},
      {online::kLastZhuangHaoFile, "玩家 with spaces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    WriteAndReadData::WriteData(c.file, c.content);
    EXPECT_EQ(WriteAndReadData::ReadData(c.file), c.content);
    const std::string raw = test::ReadFile(File(c.file));
    // Encryption is deterministic here, so the file can be compared with a freshly computed
    // ciphertext; an extra byte at either end would fail.
    EXPECT_EQ(raw, online::Aes128::AesEncrypt(c.content, kRespKey, kRespIv));  // no BOM, no line end
    EXPECT_EQ(raw.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // Masking with perms::all leaves the permission bits, which must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(std::filesystem::status(File(c.file)).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // No temporary file may stay beside the target after a write.
  EXPECT_FALSE(std::filesystem::exists(File("LastZhuangHao.txt.tmp")));
}

TEST_F(OnlineLocalFilesTest, SecondWriteReplacesTheFirst) {
  // The first text is the longer one on purpose: overwriting without truncating would leave its
  // tail behind and spoil the Base64.
  WriteAndReadData::WriteData(online::kLastZhuangHaoFile, "a-much-longer-first-account-name");
  WriteAndReadData::WriteData(online::kLastZhuangHaoFile, "second");
  EXPECT_EQ(WriteAndReadData::ReadData(online::kLastZhuangHaoFile), "second");
}

TEST_F(OnlineLocalFilesTest, MissingOrDamagedFilesGiveNothing) {
  {
    test::LogCapture log;
    EXPECT_FALSE(WriteAndReadData::ReadData(online::kTokenFile).has_value());
    // A missing file is logged with exactly this one line.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"没有读取到文件"});
  }
  const std::string good = online::Aes128::AesEncrypt("player01", kRespKey, kRespIv);
  // "player01" is valid Base64 but decodes to 6 bytes, not a whole block. The shortened ciphertext
  // drops from 24 to 20 characters, which is 15 bytes. The last two are a text encrypted under
  // another key and a good one behind a byte-order mark, which is not skipped.
  const std::string damaged[] = {
      "",
      "player01",
      good.substr(0, good.size() - 4),
      online::Aes128::AesEncrypt("player01", "Zz9Yy8Xx7Ww6Vv5U", kRespIv),
      std::string("\xef\xbb\xbf") + good,  // a byte-order mark in front
  };
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    test::WriteFile(File(online::kLastZhuangHaoFile), text);
    test::LogCapture log;
    EXPECT_FALSE(WriteAndReadData::ReadData(online::kLastZhuangHaoFile).has_value());
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

// Names that climb out of the folder, contain a subfolder, are absolute or are empty make
// WriteData throw, while ReadData just returns nothing.
TEST_F(OnlineLocalFilesTest, OnlyPlainNamesInsideTheDataFolder) {
  for (const char* name : {"../token.txt", "sub/token.txt", "/etc/passwd", "..", ""}) {
    EXPECT_THROW(WriteAndReadData::WriteData(name, "x"), std::invalid_argument) << name;
    test::LogCapture log;
    EXPECT_FALSE(WriteAndReadData::ReadData(name).has_value()) << name;
  }
}

TEST_F(OnlineLocalFilesTest, WriteErrorsReachTheCallerWithoutTheContent) {
  const auto notAFolder = dir_.path() / "plain-file";
  test::WriteFile(notAFolder, "x");
  // The data folder is now an ordinary file, so nothing can be created inside it and the write has
  // to fail.
  qe::App::SetDataDir(notAFolder);
  try {
    WriteAndReadData::WriteData(online::kTokenFile, "tok-should-not-appear");
    FAIL() << "expected a write error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).find("tok-should-not-appear"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("token.txt"), std::string::npos);
  }
}

TEST_F(OnlineLocalFilesTest, CreateTokenSavesZeroAndOneWhateverTheBackEndSent) {
  Global::tokenType = "Bearer";
  Global::accessToken = "acc-1";
  Global::CreateToken();
  // expiresIn 0 and loginType 1 are written as fixed values; the test sets just the type and the
  // token.
  EXPECT_EQ(WriteAndReadData::ReadData(online::kTokenFile),
            "{\"accessToken\":\"acc-1\",\"expiresIn\":0,\"loginType\":1,\"tokenType\":\"Bearer\"}");
}

TEST_F(OnlineLocalFilesTest, InitCheakTokenRestoresTheSavedToken) {
  Global::tokenType = "Bearer";
  Global::accessToken = "acc-1";
  Global::CreateToken();
  // Clears the values in memory, so what is found after InitCheakToken can only have come from the
  // file.
  Global::Reset();
  ASSERT_TRUE(Global::accessToken.empty());
  test::LogCapture log;
  EXPECT_TRUE(Global::InitCheakToken());
  EXPECT_EQ(Global::tokenType, "Bearer");
  EXPECT_EQ(Global::accessToken, "acc-1");
  EXPECT_TRUE(log.Contains(File(online::kTokenFile).string()));
  // The log may name the path but must not contain the token.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("acc-1"), std::string::npos) << line;
}

TEST_F(OnlineLocalFilesTest, InitCheakTokenLeavesTheFieldsWhenThereIsNoUsableFile) {
  Global::tokenType = "Keep";
  Global::accessToken = "me";
  {
    test::LogCapture log;
    EXPECT_FALSE(Global::InitCheakToken());
    EXPECT_TRUE(log.lines().empty());  // no file: not even a line
  }
  // These are encrypted properly, so reading succeeds and the failure comes from parsing. In the
  // last one accessToken is fine and expiresIn is out of range, so the fields may be assigned only
  // after the whole record has been read.
  const std::string encrypted[] = {"[1,2]", "not json", "{\"accessToken\":{\"x\":1}}", "",
                                   "{\"accessToken\":\"a\",\"expiresIn\":1e400}"};
  for (const auto& plain : encrypted) {
    SCOPED_TRACE(plain);
    WriteAndReadData::WriteData(online::kTokenFile, plain);
    test::LogCapture log;
    EXPECT_FALSE(Global::InitCheakToken());
    EXPECT_EQ(Global::tokenType, "Keep");
    EXPECT_EQ(Global::accessToken, "me");
  }
  // This text is not ciphertext at all, so the failure comes from decryption, and the old token
  // must still survive it.
  test::WriteFile(File(online::kTokenFile), "damaged");
  EXPECT_FALSE(Global::InitCheakToken());
  EXPECT_EQ(Global::accessToken, "me");
}

}  // namespace
