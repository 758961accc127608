// A submitted run's replay as the back end takes it in: Base64, then zlib inflation with its cap,
// then the header and frame count it checks itself. Input: a byte choosing the stage (raw zlib
// bytes, a Base64 text, an inflated replay text), then the rest. Nothing may inflate past the cap,
// and a text both the back end and the game's parser accept must say the same mode, day and
// number of frames to both.
#include <cstdlib>

#include "FuzzSupport.h"
#include "RunReplay.h"
#include "app/Replay.h"

namespace {

constexpr size_t kCap = 1 << 20;

void Compare(const std::string& text) {
  std::string why, error;
  const auto summary = qserver::SummarizeReplay(text, &why);
  const auto parsed = app::ParseReplay(text, &error);
  if (!summary || !parsed) return;
  if (summary->mode != parsed->header.mode || summary->daily != parsed->header.daily ||
      summary->frames != static_cast<int64_t>(parsed->frames.size()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  if (size < 1) return 0;
  const std::string_view rest = fuzz::Text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      bool tooLarge = false;
      const auto text = qserver::InflateCapped(rest, kCap, &tooLarge);
      if (text && (tooLarge || text->size() > kCap)) std::abort();
      if (text) Compare(*text);
      break;
    }
    case 1: {
      qserver::ReplayLimits limits;
      limits.maxCompressedBytes = 64 << 10;
      limits.maxInflatedBytes = kCap;
      const auto decoded = qserver::DecodeReplay(rest, limits);
      if (decoded.fault == qserver::DecodedReplay::Fault::None) {
        if (decoded.text.size() > kCap || decoded.compressed.size() > limits.maxCompressedBytes) std::abort();
        Compare(decoded.text);
      }
      break;
    }
    default: {
      const std::string text(rest);
      Compare(text);
      // Round trip: what we compress inflates back to the same text.
      bool tooLarge = false;
      if (text.size() <= kCap && qserver::InflateCapped(qserver::Deflate(text), kCap, &tooLarge) != text) std::abort();
      break;
    }
  }
  return 0;
}
