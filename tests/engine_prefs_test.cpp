// Stored keys: defaults, types, persistence across restarts and recovery from a damaged file.
#include <gtest/gtest.h>

#include "engine/Prefs.h"
#include "engine/World.h"
#include "support/TestSupport.h"

namespace {

using qe::PlayerPrefs;

// Tests close the store and reopen it from file(), so this path must be the one the base fixture
// opened; otherwise the reopened store would lack the values just written.
class PrefsTest : public test::EngineTest {
 protected:
  std::filesystem::path file() const { return dataDir_.path() / "prefs.db"; }
};

TEST_F(PrefsTest, AbsentKeysAndKeysOfAnotherTypeReadAsDefaults) {
  EXPECT_EQ(PlayerPrefs::GetInt("fenshu"), 0);
  EXPECT_EQ(PlayerPrefs::GetFloat("audioTime"), 0.0f);
  EXPECT_EQ(PlayerPrefs::GetString("id"), "");
  EXPECT_EQ(PlayerPrefs::GetFloat("bgmVolumScale", 1.0f), 1.0f);
  PlayerPrefs::SetInt("coinCount", 12);
  // The key holds the int 12. Defaults of -1 and "x" differ from both a converted 12 and the plain
  // 0 or "", so only a type mismatch that returns the caller's default passes.
  EXPECT_EQ(PlayerPrefs::GetFloat("coinCount", -1), -1);
  EXPECT_EQ(PlayerPrefs::GetString("coinCount", "x"), "x");
  EXPECT_TRUE(PlayerPrefs::HasKey("coinCount"));
  PlayerPrefs::DeleteKey("coinCount");
  EXPECT_FALSE(PlayerPrefs::HasKey("coinCount"));
}

TEST_F(PrefsTest, ValuesSurviveARestartIncludingDeletesAndUnicodeKeys) {
  PlayerPrefs::SetInt("coinCount", 1500);
  PlayerPrefs::SetFloat("volume", 0.25f);
  PlayerPrefs::SetString("name", "小明");
  PlayerPrefs::SetInt("图像 34@3x", 1);
  // Saved first and deleted afterwards, so the row is already stored and only the flush in Close
  // can carry the delete to the file.
  PlayerPrefs::SetInt("gone", 5);
  PlayerPrefs::Save();
  PlayerPrefs::DeleteKey("gone");
  PlayerPrefs::Close();  // exit flushes
  PlayerPrefs::Open(file());
  EXPECT_EQ(PlayerPrefs::GetInt("coinCount"), 1500);
  EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("volume"), 0.25f);
  EXPECT_EQ(PlayerPrefs::GetString("name"), "小明");
  EXPECT_EQ(PlayerPrefs::GetInt("图像 34@3x"), 1);
  EXPECT_FALSE(PlayerPrefs::HasKey("gone"));
}

TEST_F(PrefsTest, SceneLoadWritesToTheFileAtOnce) {
  qe::World::Get().RegisterScene(3, "three", [] {});
  PlayerPrefs::SetInt("gamemode", 1);
  qe::World::Get().LoadScene(3);
  // A second connection sees the row without any further save.
  PlayerPrefs::Close();
  PlayerPrefs::Open(file());
  EXPECT_EQ(PlayerPrefs::GetInt("gamemode"), 1);
}

TEST_F(PrefsTest, ADamagedFileIsMovedAsideAndPlayGoesOnWithDefaults) {
  PlayerPrefs::SetInt("coinCount", 7);
  // Closed before the overwrite, so no later flush writes over the damage.
  PlayerPrefs::Close();
  test::WriteFile(file(), std::string(4096, '\x5a'));  // not a database any more
  test::LogCapture log;
  EXPECT_TRUE(PlayerPrefs::Open(file()));
  EXPECT_EQ(PlayerPrefs::GetInt("coinCount"), 0);
  EXPECT_TRUE(log.Contains("damaged"));
  bool aside = false;
  // The name is matched by prefix because its ending is not fixed here.
  for (auto& e : std::filesystem::directory_iterator(dataDir_.path()))
    aside |= e.path().filename().string().starts_with("prefs.db.damaged-");
  EXPECT_TRUE(aside);
  // Writing 3 and reopening shows the replacement file really persists: 3 is neither the lost 7
  // nor the default 0.
  PlayerPrefs::SetInt("coinCount", 3);
  PlayerPrefs::Close();
  PlayerPrefs::Open(file());
  EXPECT_EQ(PlayerPrefs::GetInt("coinCount"), 3);
}

}  // namespace
