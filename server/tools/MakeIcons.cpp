// Draws the icons of the more-games list: a rounded tile in two tones with one bold shape,
// 128 x 128 RGBA, written as PNG without any image library (stored deflate blocks; the files
// are small enough that compression does not matter).
//
//   quillo-server-icons server/static/more-games/icons
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 128;

struct Rgba {
  uint8_t r, g, b, a;
};

// The pixels start fully transparent and lie row by row from the top; at() does not check its
// range.
class Image {
 public:
  Image() : pixels_(kSize * kSize, Rgba{0, 0, 0, 0}) {}
  Rgba& at(int x, int y) { return pixels_[static_cast<size_t>(y * kSize + x)]; }
  const std::vector<Rgba>& pixels() const { return pixels_; }

 private:
  std::vector<Rgba> pixels_;
};

// The CRC-32 that PNG asks for, one table lookup per byte. The value is inverted on entry and on
// return, so passing one call's result as crc continues over the next piece.
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Most significant byte first, as PNG and the zlib checksum need: 128 becomes 0, 0, 0, 128.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// The length counts the data alone, while the CRC covers type and data. An empty IEND thus has
// length 0 and still a CRC. The type must have four characters.
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  Put32(png, Crc32(body.data(), body.size()));
}

std::vector<uint8_t> EncodePng(const Image& image) {
  // Filter byte 0 in front of every row, then a zlib stream of stored blocks.
  std::vector<uint8_t> raw;
  for (int y = 0; y < kSize; ++y) {
    raw.push_back(0);
    for (int x = 0; x < kSize; ++x) {
      const Rgba p = image.pixels()[static_cast<size_t>(y * kSize + x)];
      raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
    }
  }
  std::vector<uint8_t> z{0x78, 0x01};
  // A stored block holds at most 65535 bytes, as its length field has 16 bits. The rows come to
  // 128 * (1 + 512) = 65664 bytes, so there are two blocks, of 65535 and 129. Only the last starts
  // with 1; the length follows low byte first, then its complement.
  for (size_t at = 0; at < raw.size();) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    at += n;
  }
  // Adler-32 over the unpacked bytes, not the blocks. Reducing at each step keeps both sums far
  // from overflow.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, b << 16 | a);

  std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, kSize);
  Put32(header, kSize);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

// Coverage of a pixel by a shape, from 4 x 4 samples, so edges are smooth.
template <class Inside>
float Coverage(int x, int y, Inside inside) {
  // Samples lie at 0.125, 0.375, 0.625 and 0.875 of the pixel in both directions; 8 hits of 16
  // give 0.5.
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4) ? 1 : 0;
  return hits / 16.0f;
}

// Over an opaque pixel, an opaque 200 at coverage 0.5 on 100 gives 150, and alpha stays 255.
void Blend(Rgba& dst, Rgba src, float coverage) {
  const float a = coverage * src.a / 255.0f;
  const float keep = 1 - a;
  dst.r = static_cast<uint8_t>(std::lround(src.r * a + dst.r * keep));
  dst.g = static_cast<uint8_t>(std::lround(src.g * a + dst.g * keep));
  dst.b = static_cast<uint8_t>(std::lround(src.b * a + dst.b * keep));
  dst.a = static_cast<uint8_t>(std::lround(255 * (a + dst.a / 255.0f * keep)));
}

// Measures the distance to the inner square from 30 to 98. Beside a straight edge only one axis
// differs; at the corner (4, 4) both differ by 26, and 676 + 676 is more than 676, so it is
// outside.
bool InRoundedTile(float x, float y) {
  const float r = 26, lo = 4, hi = kSize - 4;
  const float cx = std::clamp(x, lo + r, hi - r), cy = std::clamp(y, lo + r, hi - r);
  return x >= lo && x <= hi && y >= lo && y <= hi && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// Counts the edges crossed to the right of the point; an odd number means inside. Horizontal edges
// fail the first test, so the division never meets a zero height.
bool InPolygon(float x, float y, const std::vector<std::array<float, 2>>& poly) {
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const auto& a = poly[i];
    const auto& b = poly[j];
    if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
  }
  return inside;
}

// Corners alternate between the two radii, starting straight up because y grows downwards. Five
// points give ten corners, 36 degrees apart.
std::vector<std::array<float, 2>> Star(float cx, float cy, float outer, float inner, int points) {
  std::vector<std::array<float, 2>> poly;
  for (int i = 0; i < points * 2; ++i) {
    const float r = i % 2 ? inner : outer;
    const float angle = static_cast<float>(-M_PI / 2 + i * M_PI / points);
    poly.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
  }
  return poly;
}

struct Icon {
  const char* file;
  Rgba top, bottom, shape;
  int kind;  // 0 disc with a ring, 1 star, 2 stacked blocks
};

// The tile must be drawn before the shape, since the second pass reads the alpha left by the
// first.
Image Draw(const Icon& icon) {
  Image image;
  for (int y = 0; y < kSize; ++y) {
    const float t = y / float(kSize - 1);
    // The differences are signed ints, so a darker bottom works: red from 38 to 18 is 27 at row
    // 64.
    const Rgba tone{static_cast<uint8_t>(icon.top.r + (icon.bottom.r - icon.top.r) * t),
                    static_cast<uint8_t>(icon.top.g + (icon.bottom.g - icon.top.g) * t),
                    static_cast<uint8_t>(icon.top.b + (icon.bottom.b - icon.top.b) * t), 255};
    for (int x = 0; x < kSize; ++x) Blend(image.at(x, y), tone, Coverage(x, y, InRoundedTile));
  }
  // Centred at 68 because a five-pointed star reaches 44 up but only about 35.6 down: it spans 24
  // to 103.6, nearly even around 64.
  const auto star = Star(64, 68, 44, 19, 5);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      float c = 0;
      if (icon.kind == 0) {
        c = Coverage(x, y, [](float px, float py) {
          const float d = std::hypot(px - 64, py - 64);
          // A disc of radius 22, a gap of 10, then a ring 8 wide.
          return d <= 22 || (d >= 32 && d <= 40);
        });
      } else if (icon.kind == 1) {
        c = Coverage(x, y, [&](float px, float py) { return InPolygon(px, py, star); });
      } else {
        c = Coverage(x, y, [](float px, float py) {
          // The blocks are 76, 56 and 32 wide, each centred on x = 64 and 22 high, with gaps of 4.
          const bool low = px >= 26 && px <= 102 && py >= 78 && py <= 100;
          const bool mid = px >= 36 && px <= 92 && py >= 52 && py <= 74;
          const bool top = px >= 48 && px <= 80 && py >= 26 && py <= 48;
          return low || mid || top;
        });
      }
      // Pixels the tile left transparent stay so, and the shape cannot spill over its edge.
      if (c > 0 && image.at(x, y).a > 0) Blend(image.at(x, y), icon.shape, c);
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quillo-server-icons DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const Icon icons[] = {
      {"orbit.png", {38, 70, 160, 255}, {18, 28, 84, 255}, {255, 214, 90, 255}, 0},
      {"starfall.png", {150, 60, 190, 255}, {60, 20, 110, 255}, {255, 246, 214, 255}, 1},
      {"stacker.png", {40, 170, 140, 255}, {14, 80, 84, 255}, {240, 255, 250, 255}, 2},
  };
  for (const auto& icon : icons) {
    const auto png = EncodePng(Draw(icon));
    std::ofstream out(dir / icon.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // The first failure ends the run; icons written before it stay in the folder.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (dir / icon.file).c_str());
      return 1;
    }
  }
  return 0;
}
