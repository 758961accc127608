// The generated assets (tools/assetgen): the manifest names every sound the audio service plays,
// every ball skin of both modes with its list icon and every card icon, and every file it lists is
// there and loads.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#ifndef QUILLO_DEFAULT_ASSET_DIR
#error "QUILLO_DEFAULT_ASSET_DIR must name the build's asset folder (defined on the engine target)"
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every clip name the game plays through AudioManager.
const std::vector<std::string> kServiceSounds = {
    "按钮点击音效",
    "获取金币后提示音",
    "小球加入的声音",
    "道具页面弹出的声音",
    "购买提示音",
    "WEAPONS_SCI_FI_Reload_Gun_Small_Fast_03",
    "气泡提示音",
    "catAttack",
    "ball1",
    "GAME_MENU_SCORE_SFX001908",
    "GAME_MENU_SCORE_SFX001914",
};

// These are the manifest's top-level keys for pictures. The image test walks all five, so a
// section left out here has its files neither opened nor measured.
const char* const kImageSections[] = {"sprites", "skins", "skinIcons", "cards", "fx"};
const char* const kAudioSections[] = {"sounds", "music"};

fs::path assetDir() { return fs::path(QUILLO_DEFAULT_ASSET_DIR); }

// Parsed on the first call and kept for the whole process, so each test reads the same object. A
// file that can't be opened gives a null value, and malformed JSON gives a discarded one; neither
// is an object, which is what SetUp checks.
const json& manifest() {
  static const json m = [] {
    std::ifstream in(assetDir() / "manifest.json", std::ios::binary);
    if (!in) return json();
    return json::parse(in, nullptr, /*allow_exceptions=*/false);
  }();
  return m;
}

// Collects the section's "path" values for membership checks. A missing section gives an empty
// set, so lookups fail as missing names instead of throwing, and duplicate paths collapse into
// one.
std::set<std::string> pathsOf(const char* section) {
  std::set<std::string> out;
  for (const json& e : manifest().value(section, json::array())) out.insert(e.value("path", ""));
  return out;
}

class AssetsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies can index the manifest as
  // an object.
  void SetUp() override {
    ASSERT_TRUE(manifest().is_object()) << "no readable manifest.json in " << assetDir()
                                        << " (the quillo_assets target writes it)";
  }
};

TEST_F(AssetsTest, ManifestListsEverySoundOfTheServiceTable) {
  std::set<std::string> names;
  for (const json& e : manifest()["sounds"]) {
    std::string name = e.value("name", "");
    names.insert(name);
    // Both fields derive from the name: "ball1" must have path "Audios/ball1" and file
    // "Audios/ball1.wav".
    EXPECT_EQ(e.value("path", ""), "Audios/" + name);
    EXPECT_EQ(e.value("file", ""), "Audios/" + name + ".wav");
  }
  // The check goes one way: extra sounds in the manifest are accepted, a missing one is not.
  for (const std::string& name : kServiceSounds) EXPECT_TRUE(names.count(name)) << "sound missing: " << name;
}

TEST_F(AssetsTest, ManifestHasGameAndBossMusicLoops) {
  std::set<std::string> roles;
  for (const json& e : manifest()["music"]) {
    roles.insert(e.value("role", ""));
    // The fallbacks false and 0.0 make an entry without the field fail.
    EXPECT_TRUE(e.value("loop", false)) << e.dump();
    double seconds = e.value("seconds", 0.0);
    EXPECT_GE(seconds, 10.0) << e.dump();
    EXPECT_LE(seconds, 20.0) << e.dump();
  }
  EXPECT_TRUE(roles.count("game"));
  EXPECT_TRUE(roles.count("boss"));
}

TEST_F(AssetsTest, EveryListedImageExistsAndLoadsAtItsSize) {
  size_t count = 0;
  for (const char* section : kImageSections) {
    // Indexing a const json needs the key to be present, so this must stop the test before the
    // loop below.
    ASSERT_TRUE(manifest().contains(section)) << section;
    for (const json& e : manifest()[section]) {
      const std::string file = e.value("file", "");
      EXPECT_EQ(file, e.value("path", "") + ".png");
      const fs::path full = assetDir() / fs::path(file);
      SDL_Surface* s = IMG_Load(full.string().c_str());
      // Fatal, because the lines below dereference the surface.
      ASSERT_NE(s, nullptr) << section << ": " << file << ": " << IMG_GetError();
      // The fallback -1 can't equal a real dimension, so an entry without a size fails.
      EXPECT_EQ(s->w, e.value("width", -1)) << file;
      EXPECT_EQ(s->h, e.value("height", -1)) << file;
      EXPECT_TRUE(SDL_ISPIXELFORMAT_ALPHA(s->format->format)) << file << " has no alpha";
      SDL_FreeSurface(s);
      ++count;
    }
  }
  // Keeps empty sections from passing unnoticed; the count runs over all the image sections
  // together.
  EXPECT_GT(count, 100u);
}

TEST_F(AssetsTest, EveryListedSoundExistsAndLoadsAsMonoPcm) {
  for (const char* section : kAudioSections) {
    ASSERT_TRUE(manifest().contains(section)) << section;
    for (const json& e : manifest()[section]) {
      const std::string file = e.value("file", "");
      const fs::path full = assetDir() / fs::path(file);
      SDL_AudioSpec spec;
      Uint8* buf = nullptr;
      Uint32 len = 0;
      ASSERT_NE(SDL_LoadWAV(full.string().c_str(), &spec, &buf, &len), nullptr) << file << ": " << SDL_GetError();
      EXPECT_EQ(spec.freq, 44100) << file;
      EXPECT_EQ(spec.format, AUDIO_S16LSB) << file;
      EXPECT_EQ(spec.channels, 1) << file;
      EXPECT_GT(len, 0u) << file;
      // Mono 16-bit samples take two bytes each, so 88200 bytes are 44100 samples, or 1 second.
      // The tolerance is one millisecond, about 44 samples.
      EXPECT_NEAR(len / 2.0 / 44100.0, e.value("seconds", 0.0), 0.001) << file;
      SDL_FreeWAV(buf);
    }
  }
}

TEST_F(AssetsTest, EverySkinOfBothModesExistsWithItsListIcon) {
  const std::set<std::string> skins = pathsOf("skins"), icons = pathsOf("skinIcons");
  std::vector<std::string> expected, expectedIcons;
  // For these skins the icon is a separate picture: skin 21 is "Skins/21@3x" and its icon
  // "Skins/21".
  for (int i = 0; i <= 21; ++i) {
    expected.push_back("Skins/" + std::to_string(i) + "@3x");
    expectedIcons.push_back("Skins/" + std::to_string(i));
  }
  // Added to the skins only, so no list icon is required for it.
  expected.push_back("Skins/图像 0@3x");  // mode 1's default selection
  // Here the skin and its icon share one path, which must be listed in both sections.
  for (int i = 34; i <= 58; ++i) {
    expected.push_back("Skins/图像 " + std::to_string(i) + "@3x");
    expectedIcons.push_back("Skins/图像 " + std::to_string(i) + "@3x");
  }
  for (const std::string& p : expected) {
    EXPECT_TRUE(skins.count(p)) << "skin missing from manifest: " << p;
    EXPECT_TRUE(fs::is_regular_file(assetDir() / fs::path(p + ".png"))) << p;
  }
  for (const std::string& p : expectedIcons) {
    EXPECT_TRUE(icons.count(p)) << "list icon missing from manifest: " << p;
    EXPECT_TRUE(fs::is_regular_file(assetDir() / fs::path(p + ".png"))) << p;
  }
}

TEST_F(AssetsTest, EveryCardIconAndEnemyShapeExists) {
  const std::set<std::string> cards = pathsOf("cards"), sprites = pathsOf("sprites");
  // Only the manifest is searched here, for 0 to 30 inclusive; the image test opens the files,
  // since it walks "cards" and "sprites" too.
  for (int i = 0; i <= 30; ++i) EXPECT_TRUE(cards.count("lvl/" + std::to_string(i))) << i;
  for (const char* shape : {"triangle", "circle", "square", "pentagon"})
    EXPECT_TRUE(sprites.count(std::string("Sprites/") + shape)) << shape;
}

}  // namespace
