#pragma once
// A recorded run as the game sends it to the back end: zlib-compressed (RFC 1950), then Base64.
// Header-only, for the tests and the benchmarks.
#include <zlib.h>

#include <string>

#include "online/Aes128.h"

namespace test {

inline std::string Compressed(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), 9);
  out.resize(size);
  return out;
}

inline std::string PackedReplay(const std::string& text) { return online::Aes128::Base64Encode(Compressed(text)); }

}  // namespace test
