/*
 * Checks calendar dates and hashes a valid one into a 64-bit seed that depends on its ten
 * characters alone, with a separate helper that formats the current UTC date in the same form.
 */
#include "match/DailySeed.h"

#include <ctime>

namespace match {

bool IsDay(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (d[i] < '0' || d[i] > '9') return false;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (d[i] - '0');
    return v;
  };
  int y = num(0, 4), m = num(5, 2), day = num(8, 2);
  if (y < 2000 || m < 1 || m > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // 2024-02-29 passes because 2024 is a leap year; 2100-02-29 fails, since 2100 divides by 100 but
  // not by 400.
  return day <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::optional<uint64_t> DailySeed(std::string_view day) {
  if (!IsDay(day)) return std::nullopt;
  // FNV-1a over the date, then a splitmix64 finaliser so neighbouring dates land far apart.
  uint64_t h = 14695981039346656037ull;
  // The string_view leaves out the literal's closing null, which a loop over the array itself
  // would hash too. Unsigned arithmetic wraps modulo 2^64.
  for (char c : std::string_view("quillo-daily:")) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  for (char c : day) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  h += 0x9e3779b97f4a7c15ull;
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

std::string TodayUtc() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace match
