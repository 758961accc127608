#pragma once
// The day's run: every player who starts it on the same date (UTC) gets the same board and
// draws, because the match's random source starts from a seed made from the date alone. The
// back end's verifier checks a daily run's seed against the same function.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace match {

/// The seed of the day "YYYY-MM-DD" (a valid calendar date), or nullopt for any other text.
std::optional<uint64_t> DailySeed(std::string_view day);
/// Today's date in UTC as "YYYY-MM-DD".
std::string TodayUtc();
/// True for a valid calendar date written "YYYY-MM-DD" (years 2000 to 9999).
bool IsDay(std::string_view day);

}  // namespace match
