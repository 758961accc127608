#pragma once
// Slows down password guessing. Failed logins and registrations are counted per account name and
// per client address; past a few free failures every further attempt must wait a delay that
// doubles with each failure, up to a cap. Attempts refused for waiting are not counted, so the
// real owner is locked out at most one capped delay after a burst of guesses ends; a successful
// login clears its account's count. Counts are forgotten after a quiet quarter of an hour, and the
// tables are bounded, so a flood of made-up names cannot grow them without end.
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qserver {

class LoginLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  struct Rules {
    int freeFailures = 5;             ///< per account
    int freeFailuresPerAddress = 30;  ///< per address
    std::chrono::milliseconds baseDelay{1000};
    std::chrono::milliseconds maxDelay{30000};
    std::chrono::minutes forgetAfter{15};
    size_t maxEntries = 100000;  ///< per table
  };

  explicit LoginLimiter(Rules rules) : rules_(rules) {}

  /// How long an attempt on this account from this address must still wait; zero: go ahead.
  std::chrono::milliseconds Wait(std::string_view account, std::string_view address, Clock::time_point now);
  /// A failed attempt (wrong password, a registration refused); an empty account counts only
  /// on the address.
  void Failed(std::string_view account, std::string_view address, Clock::time_point now);
  void Succeeded(std::string_view account);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last{}, allowedFrom{};
  };
  using Table = std::unordered_map<std::string, Entry>;
  std::chrono::milliseconds WaitIn(const Table& table, std::string_view key, Clock::time_point now) const;
  void Count(Table& table, std::string_view key, int freeFailures, Clock::time_point now);

  Rules rules_;
  std::mutex mutex_;
  Table accounts_, addresses_;
};

}  // namespace qserver
