#include "LoginLimiter.h"

#include <algorithm>

namespace qserver {

std::chrono::milliseconds LoginLimiter::WaitIn(const Table& table, std::string_view key, Clock::time_point now) const {
  const auto it = table.find(std::string(key));
  if (it == table.end() || it->second.allowedFrom <= now) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(it->second.allowedFrom - now);
}

std::chrono::milliseconds LoginLimiter::Wait(std::string_view account, std::string_view address,
                                             Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return std::max(account.empty() ? std::chrono::milliseconds(0) : WaitIn(accounts_, account, now),
                  WaitIn(addresses_, address, now));
}

void LoginLimiter::Count(Table& table, std::string_view key, int freeFailures, Clock::time_point now) {
  auto it = table.find(std::string(key));
  if (it == table.end()) {
    if (table.size() >= rules_.maxEntries) {
      std::erase_if(table, [&](const auto& kv) { return kv.second.allowedFrom <= now; });
      if (table.size() >= rules_.maxEntries) table.clear();
    }
    it = table.emplace(std::string(key), Entry{}).first;
  }
  Entry& e = it->second;
  if (now - e.last > rules_.forgetAfter) e.failures = 0;
  e.last = now;
  ++e.failures;
  const int over = e.failures - freeFailures;
  if (over <= 0) return;
  auto delay = rules_.baseDelay;
  for (int i = 1; i < over && delay < rules_.maxDelay; ++i) delay *= 2;
  e.allowedFrom = now + std::min(delay, rules_.maxDelay);
}

void LoginLimiter::Failed(std::string_view account, std::string_view address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!account.empty()) Count(accounts_, account, rules_.freeFailures, now);
  Count(addresses_, address, rules_.freeFailuresPerAddress, now);
}

void LoginLimiter::Succeeded(std::string_view account) {
  std::lock_guard lock(mutex_);
  accounts_.erase(std::string(account));
}

}  // namespace qserver
