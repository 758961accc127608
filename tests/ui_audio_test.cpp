// The audio service, the sound settings and the one-shot sound helpers, on the dummy sound
// device. The device plays in real time on its own thread, so waits for a clip to end are
// deadlines, never timings.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/App.h"
#include "engine/Audio.h"
#include "engine/Controls.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "support/TestSupport.h"
#include "ui/AudioManager.h"
#include "ui/AudioUtility.h"
#include "ui/TimedSelfDestruct.h"
#include "ui/yinliang.h"

namespace {

using qe::AudioListener;
using qe::AudioSource;
using qe::GameObject;

// A quiet mono 16-bit 44.1 kHz tone.
void WriteWav(const std::filesystem::path& file, float seconds) { test::WriteWav(file, seconds, 2000, 330); }

// Puts the test clips in the fixture's own asset folder before it opens the device. Tests that
// fill channels rely on the long clips still playing when they look, so such a channel stays busy
// until it is stopped.
class SoundTest : public test::SoundTestBase {
 protected:
  void SetUp() override {
    SoundTestBase::SetUp();
    // Long clips ("long1".."long9") outlast any test; "short" ends within a frame or two.
    for (int i = 1; i <= 9; ++i) WriteWav(assets_.path() / ("Audios/long" + std::to_string(i) + ".wav"), 4.0f);
    WriteWav(assets_.path() / "Audios/short.wav", 0.05f);
    WriteWav(assets_.path() / "Audios/ball1.wav", 4.0f);
    ASSERT_TRUE(qe::Audio::Init()) << "the tests need the dummy sound device (SDL_AUDIODRIVER=dummy)";
  }
  // Instance() finds or makes the service but does not build its channels, so Init() is called
  // here; a repeat is harmless.
  static AudioManager* Service() {
    AudioManager* m = AudioManager::Instance();
    m->Init();
    return m;
  }
  // The clip name on each effect channel that is playing, "" for a free one.
  static std::vector<std::string> Channels(AudioManager* m) {
    std::vector<std::string> out;
    for (auto* s : m->audioSourceList) out.push_back(s->isPlaying() ? s->clipName() : "");
    return out;
  }
};

// Access and channels ----------------------------------------------------------------------------

TEST_F(SoundTest, InstanceFindsTheScenesServiceOrMakesOneThatGoesWithTheScene) {
  // The scene builders are empty, so an AudioManager found after a load can only come from
  // Instance() or from the test itself.
  auto& world = qe::World::Get();
  world.RegisterScene(0, "a", [] {});
  world.RegisterScene(1, "b", [] {});
  world.LoadScene(0);

  AudioManager* made = AudioManager::Instance();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->gameObject()->name(), "AudioManager");
  EXPECT_EQ(made->gameObject()->parent(), nullptr);
  EXPECT_EQ(AudioManager::Instance(), made);

  world.LoadScene(1);
  EXPECT_FALSE(AudioManager::instance) << "the service must not survive a scene load";
  // A scene that carries its own service is served by it, not by a new object.
  auto* own = GameObject::Create("Sound")->AddComponent<AudioManager>();
  EXPECT_EQ(AudioManager::Instance(), own);
  EXPECT_EQ(world.Find("AudioManager"), nullptr);
}

TEST_F(SoundTest, InitBuildsTheMusicChannelAndEightNamedEffectChannelsOnce) {
  AudioManager* m = AudioManager::Instance();
  m->PlaySoundEff2D("long1", false);  // before Init: no channel, nothing happens
  EXPECT_FALSE(m->IsPlaySoundEff("long1"));

  // Called twice on purpose: the counts of eight below could not hold if the second call built
  // channels again.
  m->Init();
  m->Init();
  GameObject* obj = m->gameObject();
  EXPECT_EQ(m->thisTrans, obj);
  ASSERT_EQ(m->audioSourceList.size(), 8u);
  ASSERT_EQ(obj->childCount(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(obj->GetChild(i)->name(), "AudioSource" + std::to_string(i + 1));
    EXPECT_EQ(m->audioSourceList[i]->gameObject(), obj->GetChild(i));
    EXPECT_FALSE(m->audioSourceList[i]->loop);
    EXPECT_FALSE(m->audioSourceList[i]->playOnAwake);
  }
  ASSERT_NE(m->musicAudio, nullptr);
  // The music source sits on the service's own object, which is why the children are the eight
  // effect channels alone.
  EXPECT_EQ(m->musicAudio->gameObject(), obj);
  EXPECT_TRUE(m->musicAudio->loop);
  EXPECT_FALSE(m->musicAudio->playOnAwake);
}

TEST_F(SoundTest, NineRequestsInAFrameFillChannelsOneToEightAndSkipTheNinth) {
  AudioManager* m = Service();
  // The clips last 4 s, so no channel comes free before the ninth request, which must be skipped
  // rather than push out a playing clip.
  for (int i = 1; i <= 9; ++i) m->PlaySoundEff2D("long" + std::to_string(i), false);
  std::vector<std::string> expected;
  for (int i = 1; i <= 8; ++i) expected.push_back("long" + std::to_string(i));
  EXPECT_EQ(Channels(m), expected);
  EXPECT_FALSE(m->IsPlaySoundEff("long9"));
  // The caller is not disturbed, and the eight go on.
  Frames(3);
  EXPECT_EQ(Channels(m), expected);
}

TEST_F(SoundTest, AFinishedChannelIsTheFirstReused) {
  AudioManager* m = Service();
  // Channel 1 holds the one clip that can end soon, so the request after the wait has a single
  // free channel to take.
  m->PlaySoundEff2D("short", false);
  for (int i = 2; i <= 8; ++i) m->PlaySoundEff2D("long" + std::to_string(i), false);
  // The device thread plays in real time and can be starved on a busy machine: wait generously.
  ASSERT_TRUE(Within(10, [m] { return !m->audioSourceList[0]->isPlaying(); })) << "channel 1 never ended";
  // The wait may last up to 10 s, longer than the 4 s clips; if it ran that long, channel 2 would
  // be free too and the checks below would mean nothing.
  ASSERT_TRUE(m->audioSourceList[1]->isPlaying());

  m->PlaySoundEff2DEx("long9", false);
  EXPECT_EQ(Channels(m)[0], "long9");
  EXPECT_EQ(Channels(m)[7], "long8");
}

TEST_F(SoundTest, EffectsTakeTheScaleInForceWhenTheyStart) {
  AudioManager* m = Service();
  m->PlaySoundEff2D("long1", false);
  m->SetEFFVolumScale(0.5f);
  m->PlaySoundEff2D("long2", false);
  // long1 started at the default scale of 1 and keeps it; long2, started after the change, gets
  // 0.5.
  EXPECT_FLOAT_EQ(m->audioSourceList[0]->volume(), 1.0f);
  EXPECT_FLOAT_EQ(m->audioSourceList[1]->volume(), 0.5f);
  EXPECT_FLOAT_EQ(m->GetEFFVolumScale(), 0.5f);

  m->PlayMusic("long3", true);
  m->SetBGMVolumScale(0.25f);
  EXPECT_FLOAT_EQ(m->musicAudio->volume(), 0.25f);  // music follows at once
  EXPECT_TRUE(m->IsPlayMusic("long3"));
  m->StopMusic();
  EXPECT_FALSE(m->IsPlayMusic("long3"));
}

TEST_F(SoundTest, VolumeScalesComeBackAfterARestart) {
  AudioManager* m = Service();
  m->SetEFFVolumScale(0.5f);
  m->SetBGMVolumScale(0.25f);

  // A restart: the store is closed and opened again, the scene and its service are new.
  qe::World::Get().Clear();
  qe::PlayerPrefs::Close();
  ASSERT_TRUE(qe::PlayerPrefs::Open(dataDir_.path() / "prefs.db"));
  // Clear removed the old service, so this one is new and can know the scales only from the
  // reopened file.
  AudioManager* fresh = Service();
  EXPECT_FLOAT_EQ(fresh->GetEFFVolumScale(), 0.5f);
  EXPECT_FLOAT_EQ(fresh->GetBGMVolumScale(), 0.25f);
  EXPECT_FLOAT_EQ(fresh->musicAudio->volume(), 0.25f);
  fresh->PlaySoundEff2D("long1", false);
  EXPECT_FLOAT_EQ(fresh->audioSourceList[0]->volume(), 0.5f);
}

TEST_F(SoundTest, AStoredScaleOfTheWrongKindIsReportedAndMadeSane) {
  // A value of the wrong kind falls back to 1, even the int 1, which looks right; a float out of
  // range is pulled to the nearer end, so 3 becomes 1 and -2 becomes 0.
  struct Case {
    const char* what;
    std::function<void()> store;
    float expected;
  };
  const Case cases[] = {
      {"an int", [] { qe::PlayerPrefs::SetInt("effVolumScale", 1); }, 1.0f},
      {"a text", [] { qe::PlayerPrefs::SetString("effVolumScale", "loud"); }, 1.0f},
      {"above 1", [] { qe::PlayerPrefs::SetFloat("effVolumScale", 3.0f); }, 1.0f},
      {"below 0", [] { qe::PlayerPrefs::SetFloat("effVolumScale", -2.0f); }, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The scale is read when the service is set up, so the old service must go before each case;
    // otherwise it would answer with the scale it already holds.
    qe::World::Get().Clear();
    c.store();
    test::LogCapture log;
    AudioManager* m = Service();
    EXPECT_FLOAT_EQ(m->GetEFFVolumScale(), c.expected);
    EXPECT_TRUE(log.Contains("effVolumScale"));
  }
}

TEST_F(SoundTest, StopsAndQueriesGoByClipName) {
  AudioManager* m = Service();
  // ball1 sits on channels 1 and 3 with long1 between them, so a stop that ended at the first
  // match would leave ball1 playing.
  m->PlaySoundEff2D("ball1", false);
  m->PlaySoundEff2D("long1", false);
  m->PlaySoundEff2D("ball1", false);
  EXPECT_TRUE(m->IsPlaySoundEff("ball1"));

  m->StopSoundEffEx("Audios/ball1.wav");
  EXPECT_FALSE(m->IsPlaySoundEff("ball1"));
  EXPECT_TRUE(m->IsPlaySoundEff("long1"));

  m->StopSoundEff("nothing");  // not playing: nothing happens
  m->StopSoundEff(m->GetClipByName("long1"));
  EXPECT_FALSE(m->IsPlaySoundEff("long1"));

  m->PlaySoundEff2D("long2", true);
  m->StopAllSoudEff();
  EXPECT_EQ(Channels(m), std::vector<std::string>(8, ""));
}

TEST_F(SoundTest, AMissingClipPlaysNothingAndTakesNoChannel) {
  AudioManager* m = Service();
  EXPECT_EQ(m->GetClipByName("no such sound"), nullptr);
  m->PlaySoundEff2D("no such sound", false);
  m->PlaySoundEff2D(static_cast<qe::AudioClip*>(nullptr), false);
  EXPECT_EQ(Channels(m), std::vector<std::string>(8, ""));
  // Landing on channel 1 shows that neither failed request kept a channel.
  m->PlaySoundEff2D("long1", false);
  EXPECT_EQ(Channels(m)[0], "long1");
}

TEST_F(SoundTest, EffectsRequestedWhileMutedAreDroppedNotHeldForLater) {
  AudioManager* m = Service();
  AudioListener::SetPause(true);
  // Nine requests, one more than the channels, so an effect held back in a channel or beyond them
  // would show once sound is back.
  for (int i = 1; i <= 9; ++i) m->PlaySoundEff2D("long" + std::to_string(i), false);
  AudioListener::SetPause(false);
  // Unmuting must not release a burst of stale effects, and every channel is free.
  EXPECT_EQ(Channels(m), std::vector<std::string>(8, ""));
  m->PlaySoundEff2D("long1", false);
  EXPECT_EQ(Channels(m)[0], "long1");
}

TEST_F(SoundTest, EverySoundTheGamePlaysHasAGeneratedClip) {
  // Swaps the fixture's folder for the game's own assets before any clip is looked up; TearDown
  // puts back the folder saved before either.
  qe::App::SetAssetsDir(QUILLO_DEFAULT_ASSET_DIR);
  AudioManager* m = Service();
  for (const char* name : {"按钮点击音效", "获取金币后提示音", "小球加入的声音", "道具页面弹出的声音", "购买提示音",
                           "WEAPONS_SCI_FI_Reload_Gun_Small_Fast_03", "气泡提示音", "catAttack", "ball1",
                           "GAME_MENU_SCORE_SFX001908", "GAME_MENU_SCORE_SFX001914"}) {
    qe::AudioClip* clip = m->GetClipByName(name);
    ASSERT_NE(clip, nullptr) << name;
    EXPECT_EQ(clip->name(), name);
    EXPECT_GT(clip->length(), 0.0f) << name;
  }
}

// The sound switch and the slider -----------------------------------------------------------------

class SoundSwitchTest : public SoundTest {
 protected:
  static SpriteSwitcher* Switcher(GameObject* sw) {
    GameObject* bg = sw->Find("Container/Background");
    return bg ? bg->GetComponent<SpriteSwitcher>() : nullptr;
  }
};

TEST_F(SoundSwitchTest, TwoClicksMuteThenUnmuteAndStoreEachChoice) {
  test::LogCapture log;
  GameObject* sw = MakeSoundSwitch(nullptr);
  Frames(1);
  EXPECT_TRUE(log.Contains("打开音量"));
  EXPECT_FALSE(AudioListener::pause());
  ASSERT_NE(Switcher(sw), nullptr);
  // The switcher is on when sound is off: its state follows the mute, as does the stored value, 1
  // for muted and 0 for audible.
  EXPECT_FALSE(Switcher(sw)->isOn());

  struct Step {
    int stored;
    bool paused;
    const char* line;
  };
  for (Step s : {Step{1, true, "关闭音量"}, Step{0, false, "打开音量"}}) {
    // A new capture per click takes over the log lines, so the count of one below covers that
    // click alone.
    test::LogCapture click;
    sw->GetComponent<qe::Button>()->Click();
    // The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(qe::PlayerPrefs::GetInt("YL", -1), s.stored);
    EXPECT_EQ(AudioListener::pause(), s.paused);
    EXPECT_EQ(Switcher(sw)->isOn(), s.paused);
    EXPECT_TRUE(click.Contains(s.line)) << s.line;
    ASSERT_EQ(click.lines().size(), 1u);
  }
}

TEST_F(SoundSwitchTest, TheStoredMuteIsAppliedWhenTheSwitchIsMadeAgain) {
  qe::PlayerPrefs::SetInt("YL", 1);
  test::LogCapture log;
  GameObject* sw = MakeSoundSwitch(nullptr);
  Frames(1);
  EXPECT_TRUE(AudioListener::pause());
  EXPECT_TRUE(Switcher(sw)->isOn());
  EXPECT_TRUE(log.Contains("关闭音量"));

  // The muted switch silences the service's channels as well.
  AudioManager* m = Service();
  m->PlaySoundEff2D("long1", false);
  EXPECT_FALSE(m->IsPlaySoundEff("long1"));
}

TEST_F(SoundSwitchTest, AStoredMuteOfTheWrongKindLeavesSoundOnAndSaysSo) {
  // The right digit in the wrong kind: a text "1" must not be read as the int 1 that mutes.
  qe::PlayerPrefs::SetString("YL", "1");
  test::LogCapture log;
  MakeSoundSwitch(nullptr);
  // No frame has run yet: the key is read, and reported, while the switch is being made.
  EXPECT_FALSE(AudioListener::pause());
  EXPECT_TRUE(log.Contains("\"YL\""));
}

TEST_F(SoundSwitchTest, TheSliderSetsTheListenerVolumeAndStoresIt) {
  GameObject* sw = MakeSoundSwitch(nullptr);
  // The slider is handed the switch's yinliang component, so the switch has to be made first.
  GameObject* slider = MakeVolumeSlider(nullptr, sw->GetComponent<yinliang>());
  Frames(1);
  slider->GetComponent<qe::Slider>()->SetValue(0.3f);
  EXPECT_FLOAT_EQ(AudioListener::volume(), 0.3f);
  EXPECT_FLOAT_EQ(qe::PlayerPrefs::GetFloat("volume", -1), 0.3f);
}

// The stored volume comes back at the next start, in the slider and the listener; a stored value
// outside 0..1 is reported and leaves the listener's volume.
TEST_F(SoundSwitchTest, TheStoredVolumeIsRestoredWhenTheSliderIsMadeAgain) {
  struct Case {
    float stored;
    float expected;
    bool warns;
  };
  // 0.3 and 0 are in range and come back as stored, with 0 not taken for a missing value; 7 and
  // -0.5 each log one warning and leave the 1 set at the top of the round.
  for (Case c : {Case{0.3f, 0.3f, false}, Case{0.0f, 0.0f, false}, Case{7.0f, 1.0f, true}, Case{-0.5f, 1.0f, true}}) {
    SCOPED_TRACE(c.stored);
    // A round would otherwise inherit the last one's volume, and the case of 7 follows one that
    // ends at 0.
    AudioListener::SetVolume(1);
    qe::PlayerPrefs::SetFloat("volume", c.stored);
    test::LogCapture log;
    GameObject* sw = MakeSoundSwitch(nullptr);
    GameObject* slider = MakeVolumeSlider(nullptr, sw->GetComponent<yinliang>());
    Frames(1);
    EXPECT_FLOAT_EQ(slider->GetComponent<qe::Slider>()->value(), c.expected);
    EXPECT_FLOAT_EQ(AudioListener::volume(), c.expected);
    EXPECT_EQ(log.Count(qe::LogLevel::Warn), c.warns ? 1u : 0u);
    // The old pair goes, and a frame runs, before the next round stores its value and builds a new
    // pair.
    sw->Destroy();
    slider->Destroy();
    Frames(1);
  }
}

// One-shot sounds and their self-removal ---------------------------------------------------------

TEST_F(SoundTest, TimedSelfDestructGoesInTheFirstFrameAfterItsLifetime) {
  GameObject* obj = GameObject::Create("fx");
  obj->AddComponent<TimedSelfDestruct>()->LifeTime = 1.0f;
  // The handle turns false when the object goes, at which point obj can no longer be used.
  qe::ObjectRef ref(obj);
  const float dt = 1.0f / 16;  // exact in binary: 16 frames are exactly one second
  // Sixteen frames reach 1.0 exactly and the object stays, so the lifetime must be passed, not
  // just met; the seventeenth counted frame, at 1.0625, removes it.
  Frames(16, dt);
  EXPECT_TRUE(ref) << "gone at exactly its lifetime";
  qe::Time::timeScale = 0;
  // 100 frames are 6.25 real seconds, far past the lifetime, yet scaled time adds nothing.
  Frames(100, dt);
  EXPECT_TRUE(ref) << "game time stood still";
  qe::Time::timeScale = 1;
  Frames(1, dt);
  EXPECT_FALSE(ref);
}

TEST_F(SoundTest, AOneShotEffectPlaysOnItsOwnObjectAndRemovesItselfWhenDone) {
  GameObject* obj = AudioUtility::PlaySoundEffect("Audios/short", {2, 3});
  ASSERT_NE(obj, nullptr);
  qe::ObjectRef ref(obj);
  EXPECT_EQ(obj->position().x, 2);
  EXPECT_EQ(obj->position().y, 3);
  EXPECT_TRUE(obj->GetComponent<AudioSource>()->isPlaying());
  // The lifetime matches the clip's length, 0.05 s for short, so the object goes soon after its
  // sound ends.
  EXPECT_NEAR(obj->GetComponent<TimedSelfDestruct>()->LifeTime, 0.05f, 0.01f);
  EXPECT_TRUE(Within(3, [&] { return !ref; }));

  test::LogCapture log;
  EXPECT_EQ(AudioUtility::PlaySoundEffect("Audios/none", {}), nullptr);
  EXPECT_TRUE(log.Contains("没有找到该音频"));

  // The switch belongs to no object of this test, so it is turned on again at the end; left off,
  // later one-shot effects would return null.
  AudioUtility::SetSoundEffect(false);
  EXPECT_EQ(AudioUtility::PlaySoundEffect("Audios/short", {}), nullptr);
  AudioUtility::SetSoundEffect(true);
}

TEST_F(SoundTest, BackgroundMusicUsesASourceOfItsOwnNeverTheServicesChannels) {
  AudioManager* m = Service();
  AudioSource* bg = AudioUtility::Bg_AudioAudioSource();
  EXPECT_EQ(bg->gameObject()->name(), "bg_AudioAudioSource");
  EXPECT_NE(bg, m->musicAudio);
  for (auto* s : m->audioSourceList) EXPECT_NE(bg, s);
  // Asking again gives the same source, so a second request does not lay one piece of music over
  // another.
  EXPECT_EQ(AudioUtility::Bg_AudioAudioSource(), bg);

  AudioUtility::PlayBgMusic("Audios/long1", {1, 1});
  EXPECT_TRUE(bg->isPlaying());
  EXPECT_EQ(bg->clipName(), "long1");
  // Switching off stops the current music and also blocks later requests, as the next PlayBgMusic
  // shows.
  AudioUtility::SetBgMusic(false);
  EXPECT_FALSE(bg->isPlaying());
  AudioUtility::PlayBgMusic("Audios/long1", {1, 1});
  EXPECT_FALSE(bg->isPlaying()) << "music is switched off";
  AudioUtility::SetBgMusic(true);
}

}  // namespace
