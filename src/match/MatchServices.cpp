/*
 * Forwards the match's requests for sound, tips, ads and haptics to the singletons that serve
 * them, and counts the sound and haptic requests on the way. The counts go up before the service
 * is called, so they tell what was asked for, not what was played.
 */
#include "match/MatchServices.h"

#include <map>

#include "ads/ADManager.h"
#include "platform/Haptics.h"
#include "ui/AudioManager.h"
#include "ui/tipManager.h"

namespace match {
namespace {

// The transparent comparator lets find take a string_view, so looking up a known name builds no
// std::string.
std::map<std::string, int, std::less<>>& Requests() {
  static std::map<std::string, int, std::less<>> m;
  return m;
}
int hapticPulses = 0;

int& RequestsOf(std::string_view name) {
  auto& m = Requests();
  auto it = m.find(name);
  if (it == m.end()) it = m.emplace(std::string(name), 0).first;  // one allocation per name, ever
  return it->second;
}

}  // namespace

void PlaySound(std::string_view name) {
  ++RequestsOf(name);
  AudioManager::Instance()->PlaySoundEff2D(name, false);
}

void PrepareSound(std::string_view name) {
  // Called only for its side effect: a new name gets an entry with count 0, so preparing does not
  // count as a request.
  RequestsOf(name);
  AudioManager::ClipByName(name);
}

int SoundRequests(std::string_view name) {
  auto& m = Requests();
  auto it = m.find(name);
  return it == m.end() ? 0 : it->second;
}

void ShowTip(std::string_view message) { tipManager::qaq->tip(message); }

bool RewardVideoReady() { return ads::ADManager::Instance()->rewardAd != nullptr; }
void ShowRewardVideo() { ads::ADManager::Instance()->ShowRewardAd(); }
void LoadRewardVideo() { ads::ADManager::Instance()->LoadRewardAd(); }
void LoadBanner() { ads::ADManager::Instance()->LoadExpressBannerAd(); }
bool BannerLoaded() { return ads::ADManager::Instance()->mExpressBannerAd != nullptr; }
void ShowBanner() { ads::ADManager::Instance()->ShowExpressBannerAd(); }

void InitAudio() { AudioManager::Instance()->Init(); }
void StopMusic() { AudioManager::Instance()->StopMusic(); }

void HapticPulse() {
  ++hapticPulses;
  platform::Haptics().RigidImpact();
}
int HapticPulses() { return hapticPulses; }

}  // namespace match
