// Sound on the dummy driver: clips by resource path, sources that play and end, the listener's
// pause and volume, music, and running silent. Sounds really play (the dummy device consumes
// them in real time), so the waits below are deadlines, not timings.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/App.h"
#include "engine/Audio.h"
#include "engine/Object.h"
#include "support/TestSupport.h"

namespace {

using qe::AudioClip;
using qe::AudioListener;
using qe::AudioSource;
using qe::GameObject;

// A mono 16-bit 44.1 kHz sine, the shape of what the asset generator writes.
void WriteWav(const std::filesystem::path& file, float seconds) { test::WriteWav(file, seconds, 8000, 440); }

class AudioTest : public test::SoundTestBase {
 protected:
  void SetUp() override {
    SoundTestBase::SetUp();
    WriteWav(assets_.path() / "Audios/ball1.wav", 0.1f);
    WriteWav(assets_.path() / "Audios/按钮点击音效.wav", 0.1f);
    WriteWav(assets_.path() / "Audios/long.wav", 0.4f);
    ASSERT_TRUE(qe::Audio::Init());
  }
  AudioSource* Source(const char* clip, const char* name = "src") {
    auto* s = GameObject::Create(name)->AddComponent<AudioSource>();
    s->clip = AudioClip::Load(clip);
    return s;
  }
  void Wait(double seconds) {
    Within(seconds, [] { return false; });
  }
};

TEST_F(AudioTest, AnEffectPlaysOnTheDummyDeviceAndEnds) {
  AudioSource* s = Source("Audios/ball1");
  ASSERT_NE(s->clip, nullptr);
  EXPECT_EQ(s->clipName(), "ball1");
  EXPECT_NEAR(s->clip->length(), 0.1f, 0.01f);
  EXPECT_EQ(AudioClip::Load("Audios/ball1"), s->clip);  // cached
  EXPECT_FALSE(s->isPlaying());
  s->Play();
  EXPECT_TRUE(s->isPlaying());
  EXPECT_TRUE(Within(3, [s] { return !s->isPlaying(); }));

  // Chinese file names load like any other.
  AudioSource* click = Source("Audios/按钮点击音效", "click");
  EXPECT_EQ(click->clipName(), "按钮点击音效");
  click->Play();
  EXPECT_TRUE(click->isPlaying());
  click->Stop();
  EXPECT_FALSE(click->isPlaying());
}

TEST_F(AudioTest, TheListenerHoldsEverySoundAndKeepsASourcesOwnPause) {
  AudioSource* a = Source("Audios/ball1", "a");
  AudioSource* b = Source("Audios/ball1", "b");
  a->Play();
  b->Play();
  b->Pause();
  AudioListener::SetPause(true);
  Wait(0.5);  // far longer than the clip
  EXPECT_TRUE(a->isPlaying());  // held, not ended
  EXPECT_FALSE(b->isPlaying());
  AudioSource* late = Source("Audios/ball1", "late");
  late->Play();  // a sound started while held waits too
  EXPECT_EQ(Mix_Paused(late->channel()), 1);

  AudioListener::SetPause(false);
  EXPECT_EQ(Mix_Paused(b->channel()), 1);  // its own pause outlives the listener's
  EXPECT_TRUE(Within(3, [&] { return !a->isPlaying() && !late->isPlaying(); }));
  b->UnPause();
  EXPECT_TRUE(b->isPlaying());
  EXPECT_TRUE(Within(3, [b] { return !b->isPlaying(); }));
}

TEST_F(AudioTest, VolumeIsTheSourcesTimesTheListenersAndMuteSilences) {
  AudioSource* s = Source("Audios/long");
  s->loop = true;
  s->SetVolume(0.5f);
  s->Play();
  EXPECT_EQ(Mix_Volume(s->channel(), -1), 64);
  AudioListener::SetVolume(0.5f);
  EXPECT_EQ(Mix_Volume(s->channel(), -1), 32);
  s->SetMute(true);
  EXPECT_EQ(Mix_Volume(s->channel(), -1), 0);
  s->SetMute(false);
  EXPECT_EQ(Mix_Volume(s->channel(), -1), 32);
  Wait(0.6);
  EXPECT_TRUE(s->isPlaying());  // looping outlasts the clip
}

TEST_F(AudioTest, EverySourceHasItsOwnChannelBeyondTheFirstAllocation) {
  std::vector<AudioSource*> sources;
  for (int i = 0; i < qe::Audio::kChannels + 8; ++i) sources.push_back(Source("Audios/long", "s"));
  for (auto* s : sources) s->Play();
  std::vector<int> channels;
  for (auto* s : sources) {
    EXPECT_TRUE(s->isPlaying());
    channels.push_back(s->channel());
  }
  std::sort(channels.begin(), channels.end());
  EXPECT_EQ(std::adjacent_find(channels.begin(), channels.end()), channels.end());
  // A destroyed source gives its channel back to the next one.
  int freed = sources[3]->channel();
  sources[3]->gameObject()->Destroy();
  Frames(1);
  EXPECT_EQ(Source("Audios/long", "next")->channel(), -1);  // taken on first play
  AudioSource* next = Source("Audios/long", "next2");
  next->Play();
  EXPECT_EQ(next->channel(), freed);
}

TEST_F(AudioTest, ActivityMusicAndTheMusicStream) {
  // Deactivating stops; playOnAwake plays on each activation.
  GameObject* obj = GameObject::Create("bgm");
  obj->SetActive(false);
  auto* bgm = obj->AddComponent<AudioSource>();
  bgm->clip = AudioClip::Load("Audios/long");
  bgm->music = true;
  bgm->loop = true;
  bgm->playOnAwake = true;
  obj->SetActive(true);
  EXPECT_TRUE(bgm->isPlaying());
  EXPECT_EQ(Mix_PlayingMusic(), 1);

  // A second music source takes the one stream over.
  AudioSource* boss = Source("Audios/ball1", "boss");
  boss->music = true;
  boss->Play();
  EXPECT_TRUE(boss->isPlaying());
  EXPECT_FALSE(bgm->isPlaying());
  boss->Stop();
  EXPECT_EQ(Mix_PlayingMusic(), 0);

  bgm->Play();
  obj->SetActive(false);
  EXPECT_FALSE(bgm->isPlaying());
  EXPECT_EQ(Mix_PlayingMusic(), 0);
}

TEST_F(AudioTest, AMissingClipLogsOncePerPathAndPlaysNothing) {
  test::LogCapture log;
  EXPECT_EQ(AudioClip::Load("Audios/nothing"), nullptr);
  EXPECT_EQ(AudioClip::Load("Audios/nothing"), nullptr);
  size_t lines = 0;
  for (auto& l : log.lines()) lines += l.find("Audios/nothing") != std::string::npos;
  EXPECT_EQ(lines, 1u);
  AudioSource* s = Source("Audios/nothing");
  s->Play();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->clipName(), "");
}

TEST_F(AudioTest, WithoutADeviceTheGameRunsSilent) {
  qe::Audio::Shutdown();
  const char* before = std::getenv("SDL_AUDIODRIVER");
  std::string saved = before ? before : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  {
    test::LogCapture log;
    EXPECT_FALSE(qe::Audio::Init());
    EXPECT_FALSE(qe::Audio::Init());  // asked once, said once
    EXPECT_EQ(log.Count(qe::LogLevel::Warn), 1u);
  }
  AudioSource* s = Source("Audios/ball1");
  ASSERT_NE(s->clip, nullptr);  // known by name, so callers behave as with sound
  EXPECT_EQ(s->clip->length(), 0.0f);
  s->Play();
  EXPECT_FALSE(s->isPlaying());
  AudioListener::SetPause(true);
  AudioListener::SetVolume(0.2f);

  // Sound comes back after a restart of the device; sources made meanwhile work.
  qe::Audio::Shutdown();
  if (before) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  else unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(qe::Audio::Init());
  AudioListener::SetPause(false);
  s->Play();
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(Mix_Volume(s->channel(), -1), 26);
}

}  // namespace
