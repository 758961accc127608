#pragma once
// The services the match reaches: sound, the tip bubble, rewarded videos and the haptic pulse.
// One place for them keeps the match code readable and lets tests see what was asked for.
#include <string>
#include <string_view>

namespace match {

/// Plays a 2D effect by name ("ball1") through the scene's audio service.
void PlaySound(std::string_view name);
/// Loads the clip and makes its request counter now: its first PlaySound then reads no file
/// and allocates nothing.
void PrepareSound(std::string_view name);
/// How many times PlaySound was asked for this name since start-up (diagnostics and tests).
int SoundRequests(std::string_view name);

/// Shows a one-line message in the scene's tip bubble.
void ShowTip(std::string_view message);

/// A rewarded video is loaded and ready to show.
bool RewardVideoReady();
void ShowRewardVideo();
void LoadRewardVideo();
void LoadBanner();
bool BannerLoaded();
void ShowBanner();

/// The audio service's first set-up and its music stop.
void InitAudio();
void StopMusic();

/// One rigid-impact pulse through the platform's haptics.
void HapticPulse();
/// Pulses asked for since start-up (tests).
int HapticPulses();

/// The text shown when a reward is asked for and no video is loaded.
inline constexpr const char* kAdNotReady = "广告还未加载完毕,请检查网络";

}  // namespace match
