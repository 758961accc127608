#include "engine/Texture.h"

#include <SDL_image.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/App.h"
#include "engine/Display.h"
#include "engine/Log.h"

namespace qe {
namespace {

constexpr int kShapeSize = 128;
// Looks kept: tinted textures (about one per enemy number and turn on the board, plus the
// balls and trails) and the shapes they are tinted from (one per sprite size and turn).
constexpr size_t kBakedLooks = 768;
constexpr size_t kShapedLooks = 512;

// Lookups by string_view, so a sprite drawn every frame finds its texture without a new string.
struct PathHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A fixed-capacity store of baked pixels or textures by look, with a hash index that never
// allocates once made: the entries are reserved up front, and when they are all taken the one
// used longest ago is given to the new look.
template <class Value>
struct LookStore {
  struct Entry {
    Textures::Look key;
    uint64_t used = 0;
    Value value;
  };
  std::vector<Entry> entries;
  std::vector<int> index;  // -1: empty; size a power of two, four times the capacity
  size_t capacity = 0;

  void Init(size_t n) {
    capacity = n;
    entries.reserve(n);
    index.assign(n * 4, -1);
  }
  static size_t Hash(const Textures::Look& k) {
    uint64_t h = reinterpret_cast<uintptr_t>(k.source) * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(k.w) << 48) ^ (uint64_t(k.h) << 32) ^ (uint64_t(k.angle) << 24) ^ k.rgb ^ (uint64_t(k.alpha) << 40);
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 31));
  }
  Entry* Find(const Textures::Look& k, uint64_t now) {
    size_t mask = index.size() - 1;
    for (size_t i = Hash(k) & mask;; i = (i + 1) & mask) {
      if (index[i] < 0) return nullptr;
      Entry& e = entries[static_cast<size_t>(index[i])];
      if (e.key == k) {
        e.used = now;
        return &e;
      }
    }
  }
  void Link(int at) {
    size_t mask = index.size() - 1;
    size_t i = Hash(entries[static_cast<size_t>(at)].key) & mask;
    while (index[i] >= 0) i = (i + 1) & mask;
    index[i] = at;
  }
  // Takes entry `at` (still under its old key) out of the index; the entries after it in its
  // run move back, so every lookup still finds its entry before the first empty slot.
  void Unlink(int at) {
    size_t mask = index.size() - 1;
    size_t hole = Hash(entries[static_cast<size_t>(at)].key) & mask;
    while (index[hole] != at) hole = (hole + 1) & mask;
    for (size_t j = (hole + 1) & mask; index[j] >= 0; j = (j + 1) & mask) {
      size_t home = Hash(entries[static_cast<size_t>(index[j])].key) & mask;
      if (((j - home) & mask) >= ((j - hole) & mask)) {
        index[hole] = index[j];
        hole = j;
      }
    }
    index[hole] = -1;
  }
  /// A slot for a new look: a fresh entry, or the least recently used one (its old value is
  /// handed back in place for reuse).
  Entry& Take(const Textures::Look& k, uint64_t now) {
    if (entries.size() < capacity) {
      entries.push_back({k, now, Value{}});
      Link(static_cast<int>(entries.size() - 1));
      return entries.back();
    }
    size_t oldest = 0;
    for (size_t i = 1; i < entries.size(); ++i)
      if (entries[i].used < entries[oldest].used) oldest = i;
    Unlink(static_cast<int>(oldest));
    entries[oldest].key = k;
    entries[oldest].used = now;
    Link(static_cast<int>(oldest));
    return entries[oldest];
  }
  template <class Fn>
  void Clear(Fn&& drop) {
    for (auto& e : entries) drop(e.value);
    entries.clear();
    std::fill(index.begin(), index.end(), -1);
  }
};

// A baked look: its texture and, on a headless display, the pixels beside it.
struct BakedLook {
  Texture texture{};
  std::vector<Uint32> pixels;
  std::vector<uint16_t> rows;
};

// Texture::rows of w x h pixels.
void RowSpans(const Uint32* px, int w, int h, std::vector<uint16_t>& rows) {
  rows.resize(static_cast<size_t>(h) * Texture::kRowCols);
  for (int y = 0; y < h; ++y) {
    const Uint32* row = px + static_cast<size_t>(y) * w;
    int first = 0, end = w;
    while (first < w && (row[first] >> 24) == 0) ++first;
    while (end > first && (row[end - 1] >> 24) == 0) --end;
    // The longest opaque run and the longest clear one within [first, end) (the first of equal
    // ones), in one pass: looks are made in play, in the frames that are busy already.
    int solid0 = first, solid1 = first, hole0 = first, hole1 = first;
    for (int x = first; x < end;) {
      const Uint32 alpha = row[x] >> 24;
      int run = x + 1;
      if (alpha == 0xFF || alpha == 0) {
        while (run < end && (row[run] >> 24) == alpha) ++run;
        int& b0 = alpha == 0xFF ? solid0 : hole0;
        int& b1 = alpha == 0xFF ? solid1 : hole1;
        if (run - x > b1 - b0) b0 = x, b1 = run;
      }
      x = run;
    }
    uint16_t* out = rows.data() + static_cast<size_t>(y) * Texture::kRowCols;
    out[0] = uint16_t(first);
    out[1] = uint16_t(solid0);
    out[2] = uint16_t(solid1);
    out[3] = uint16_t(end);
    out[4] = uint16_t(hole0);
    out[5] = uint16_t(hole1);
  }
}

// A look's shape before tinting: straight-alpha ARGB pixels.
struct Shaped {
  int w = 0, h = 0;
  std::vector<Uint32> pixels;
};

// A particle shape (one source at one size) and its tinted copies, reused least recently used
// first: once a shape has all its copies, a new colour re-tints one in place, which allocates
// nothing.
struct TintedShape {
  struct Copy {
    uint32_t argb = 0;
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    uint64_t used = 0;  // Tinted's clock
    uint64_t epoch = 0;  // the batch epoch it was last handed out in
    Texture texture{};
  };
  std::vector<Uint32> pixels;  // untinted, straight alpha, size x size
  const Texture* source = nullptr;
  int size = 0;
  std::vector<Copy> copies;    // at most `cap`, reserved when the shape is made
  size_t cap = 0;
  // On a headless display, the copies' pixels and row spans beside their textures (copy k at
  // k times a copy's share), for the batches to copy by hand. Room for every copy is reserved
  // with the shape (untouched memory until a copy uses it), so a new colour allocates nothing.
  std::vector<Uint32> kept;
  std::vector<uint16_t> keptRows;
};

struct Cache {
  SDL_Renderer* owner = nullptr;
  std::unordered_map<const Texture*, SDL_Surface*> sources;  // the pixels each texture was made from
  std::unordered_map<const SDL_Surface*, std::vector<float>> premultiplied;  // of sources looks were shaped from
  std::unordered_map<const SDL_Surface*, std::vector<float>> halved;  // the same at half size
  LookStore<Shaped> shaped;   // by look with rgb 0: turned and resampled, untinted
  LookStore<BakedLook> baked;  // by look: tinted, ready to copy
  std::vector<BakedLook> spareStorage;  // headless: pixel storage made with the store, for its new looks
  std::vector<std::vector<Uint32>> shapedSpare;  // the same for new shapes
  LookStore<TintedShape> tinted;  // particles by source and size (w = h = size)
  uint64_t epoch = 1;             // advances each time the batches are drawn
  uint64_t uses = 0;
  int64_t bakes = 0;  // the renderer every cached texture belongs to
  std::unordered_map<std::string, std::unique_ptr<Texture>, PathHash, std::equal_to<>> byPath;  // null: known missing
  std::array<std::unique_ptr<Texture>, static_cast<size_t>(ShapeKind::Count)> shapes;
  std::unordered_set<std::string> reported;
};
Cache& C() {
  static Cache c;
  return c;
}

// A texture made for another renderer is useless (and freed with it); start over.
bool Ready(Cache& c) {
  SDL_Renderer* r = Display::renderer();
  if (!r) return false;
  if (c.owner != r) {
    Textures::Clear();
    c.owner = r;
  }
  return true;
}

void ReportOnce(Cache& c, const std::string& key, const std::string& line) {
  if (c.reported.insert(key).second) Log::Warn(line);
}

std::unique_ptr<Texture> FromSurface(SDL_Renderer* r, SDL_Surface* s, bool keepPixels = true) {
  SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  // Sprites are drawn smaller than their pictures: filtering keeps their edges smooth.
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  auto tex = std::make_unique<Texture>(Texture{t, s->w, s->h});
  // The pixels stay beside the texture, so that baked looks can be made from them later.
  if (keepPixels)
    if (SDL_Surface* copy = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0)) C().sources[tex.get()] = copy;
  return tex;
}

// The source's pixels premultiplied, as floats (alpha 0..1, then each colour 0..255 times
// alpha), made the first time a look is shaped from it: a sample then costs a few
// multiply-adds a texel.
const std::vector<float>& Premultiplied(const SDL_Surface* src) {
  std::vector<float>& v = C().premultiplied[src];
  if (!v.empty()) return v;
  v.resize(static_cast<size_t>(src->w) * src->h * 4);
  float* out = v.data();
  for (int y = 0; y < src->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(src->pixels) + y * src->pitch);
    for (int x = 0; x < src->w; ++x, out += 4) {
      const Uint32 p = row[x];
      const float a = (p >> 24) / 255.f;
      out[0] = a;
      out[1] = a * ((p >> 16) & 0xFF);
      out[2] = a * ((p >> 8) & 0xFF);
      out[3] = a * (p & 0xFF);
    }
  }
  return v;
}

// Premultiplied(src) at half its size (each texel the mean of four), made the first time a
// turned look at under half the source's size is shaped from it (src's sides are even).
const std::vector<float>& Halved(const SDL_Surface* src) {
  std::vector<float>& v = C().halved[src];
  if (!v.empty()) return v;
  const std::vector<float>& full = Premultiplied(src);
  const int hw = src->w / 2, hh = src->h / 2;
  v.resize(static_cast<size_t>(hw) * hh * 4);
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < hw; ++x)
      for (int k = 0; k < 4; ++k) {
        auto at = [&](int dx, int dy) { return full[((static_cast<size_t>(2 * y + dy)) * src->w + 2 * x + dx) * 4 + k]; };
        v[(static_cast<size_t>(y) * hw + x) * 4 + k] = 0.25f * (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1));
      }
  return v;
}

// The premultiplied source (sw x sh texels) at (u, v) in texel units, bilinear; clear outside.
inline void SamplePremul(const float* px, int sw, int sh, float u, float v, float out[4]) {
  u -= 0.5f, v -= 0.5f;
  int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
  float fx = u - x0, fy = v - y0;
  for (int k = 0; k < 4; ++k) out[k] = 0;
  if (x0 < -1 || y0 < -1 || x0 >= sw || y0 >= sh) return;
  // Most samples have all four texels inside: those skip the test per texel.
  const bool inside = x0 >= 0 && y0 >= 0 && x0 + 1 < sw && y0 + 1 < sh;
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) {
      int x = x0 + dx, y = y0 + dy;
      if (!inside && (x < 0 || y < 0 || x >= sw || y >= sh)) continue;
      const float wgt = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
      const float* t = px + (static_cast<size_t>(y) * sw + x) * 4;
      for (int k = 0; k < 4; ++k) out[k] += wgt * t[k];
    }
}

// The source drawn into a box of bw x bh pixels: scaled to w x h, turned by angle degrees
// clockwise about the box's centre; several samples per pixel, each bilinear, so edges stay
// smooth when the picture shrinks or turns.
// One axis of an upright look: for each of `n` pixels, the summed bilinear weights its samples
// give the texels of a source `texels` wide (first texel, how many, and their weights).
struct AxisTaps {
  std::vector<int> first, count;
  std::vector<float> weights;  // `count` of them a pixel, one after another
  std::vector<size_t> at;      // where each pixel's weights start
};
void UprightTaps(int n, int texels, float k, int samples, AxisTaps& t) {
  t.first.assign(n, 0);
  t.count.assign(n, 0);
  t.at.assign(n, 0);
  t.weights.clear();
  // A pixel's samples reach at most k + 2 texels: room for all of them at once, not by doubling.
  t.weights.reserve(static_cast<size_t>(n) * (static_cast<size_t>(std::ceil(k)) + 3));
  const float centre = 0.5f * texels;
  for (int x = 0; x < n; ++x) {
    // The samples' texels, as SamplePremul takes them: left texel and the share of the right.
    int lo = texels, hi = -1;
    int x0s[4];
    float fs[4];
    for (int s = 0; s < samples; ++s) {
      const float u = centre + k * (x + (s + 0.5f) / samples - n * 0.5f) - 0.5f;
      x0s[s] = static_cast<int>(std::floor(u));
      fs[s] = u - x0s[s];
      lo = std::min(lo, std::max(x0s[s], 0));
      hi = std::max(hi, std::min(x0s[s] + 1, texels - 1));
    }
    t.at[x] = t.weights.size();
    if (hi < lo) continue;
    t.first[x] = lo;
    t.count[x] = hi - lo + 1;
    t.weights.resize(t.weights.size() + t.count[x], 0.f);
    float* w = t.weights.data() + t.at[x];
    for (int s = 0; s < samples; ++s) {
      // A sample wholly outside the picture takes nothing (as SamplePremul returns clear).
      if (x0s[s] < -1 || x0s[s] >= texels) continue;
      if (x0s[s] >= 0) w[x0s[s] - lo] += 1 - fs[s];
      if (x0s[s] + 1 < texels) w[x0s[s] + 1 - lo] += fs[s];
    }
  }
}

// An unturned look: the same samples as ShapeLook's, summed one axis at a time (the weights of
// a grid of bilinear samples split into a row part and a column part), which is several times
// cheaper for big pictures.
void UprightLook(const SDL_Surface* src, int w, int h, int n, std::vector<Uint32>& out) {
  static AxisTaps xs, ys;
  static std::vector<float> rows;  // the source's rows resampled to w pixels, premultiplied
  const float* texels = Premultiplied(src).data();
  UprightTaps(w, src->w, float(src->w) / w, n, xs);
  UprightTaps(h, src->h, float(src->h) / h, n, ys);
  rows.assign(static_cast<size_t>(src->h) * w * 4, 0.f);
  for (int ty = 0; ty < src->h; ++ty) {
    const float* in = texels + static_cast<size_t>(ty) * src->w * 4;
    float* row = rows.data() + static_cast<size_t>(ty) * w * 4;
    for (int x = 0; x < w; ++x) {
      const float* wt = xs.weights.data() + xs.at[x];
      const float* t = in + static_cast<size_t>(xs.first[x]) * 4;
      float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
      for (int i = 0; i < xs.count[x]; ++i, t += 4) {
        a0 += wt[i] * t[0], a1 += wt[i] * t[1], a2 += wt[i] * t[2], a3 += wt[i] * t[3];
      }
      row[x * 4] = a0, row[x * 4 + 1] = a1, row[x * 4 + 2] = a2, row[x * 4 + 3] = a3;
    }
  }
  const float samples = float(n * n);
  for (int y = 0; y < h; ++y) {
    const float* wt = ys.weights.data() + ys.at[y];
    for (int x = 0; x < w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const float* t = rows.data() + (static_cast<size_t>(ys.first[y]) * w + x) * 4;
      for (int i = 0; i < ys.count[y]; ++i, t += static_cast<size_t>(w) * 4)
        for (int k = 0; k < 4; ++k) acc[k] += wt[i] * t[k];
      float a = acc[0] / samples;
      if (a <= 0.5f / 255) continue;
      auto ch = [&](float v) { return static_cast<Uint32>(std::lround(std::clamp(v / acc[0], 0.f, 255.f))); };
      out[static_cast<size_t>(y) * w + x] =
          (static_cast<Uint32>(std::lround(a * 255)) << 24) | (ch(acc[1]) << 16) | (ch(acc[2]) << 8) | ch(acc[3]);
    }
  }
}

void ShapeLook(const SDL_Surface* src, int w, int h, int angle, int bw, int bh, std::vector<Uint32>& out) {
  out.assign(static_cast<size_t>(bw) * bh, 0);
  const float* texels = Premultiplied(src).data();
  int sw = src->w, sh = src->h;
  double rad = angle * 3.14159265358979 / 180.0;
  float c = static_cast<float>(std::cos(rad)), s = static_cast<float>(std::sin(rad));
  float kx = float(sw) / w, ky = float(sh) / h;
  // A turned look at under half the source's size samples the source halved: a quarter of the
  // samples for the same texels taken in (a new row of enemies makes several at once).
  if (angle != 0 && kx >= 2 && ky >= 2 && sw % 2 == 0 && sh % 2 == 0) {
    texels = Halved(src).data();
    sw /= 2, sh /= 2, kx /= 2, ky /= 2;
  }
  // Enough samples that neighbouring ones are at most about a texel apart. Turned looks come
  // in bursts (a new row of enemies, each at its own angle) and are made in the frame that
  // shows them: their samples may be a texel and a half apart (each is bilinear, so together
  // they still take in every texel), at under half the cost.
  const float spacing = angle == 0 ? 1.f : 1.5f;
  const int n = std::clamp(static_cast<int>(std::ceil(std::max(kx, ky) / spacing)), 1, 4);
  if (angle == 0 && bw == w && bh == h) {
    UprightLook(src, w, h, n, out);
    return;
  }
  // Back from the box to the unturned sprite (turn by -angle, y down), in texels: linear in
  // the offset from the box's centre.
  const float ux = c * kx, uy = s * kx, vx = -s * ky, vy = c * ky;
  const float uc = 0.5f * sw, vc = 0.5f * sh;
  // A pixel whose centre is this far outside the sprite (its samples spread less than a pixel
  // each way, a texel reaches its neighbours) takes nothing from it: a turned look's box is
  // half empty.
  const float reachX = w * 0.5f + 1.5f * w / sw + 1, reachY = h * 0.5f + 1.5f * h / sh + 1;
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const float cx = x + 0.5f - bw * 0.5f, cy = y + 0.5f - bh * 0.5f;
      if (std::fabs(c * cx + s * cy) > reachX || std::fabs(-s * cx + c * cy) > reachY) continue;
      float acc[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < n; ++sy)
        for (int sx = 0; sx < n; ++sx) {
          float px = x + (sx + 0.5f) / n - bw * 0.5f, py = y + (sy + 0.5f) / n - bh * 0.5f;
          float smp[4];
          SamplePremul(texels, sw, sh, uc + ux * px + uy * py, vc + vx * px + vy * py, smp);
          for (int k = 0; k < 4; ++k) acc[k] += smp[k];
        }
      float a = acc[0] / (n * n);
      if (a <= 0.5f / 255) continue;
      auto ch = [&](float v) { return static_cast<Uint32>(std::lround(std::clamp(v / acc[0], 0.f, 255.f))); };
      out[static_cast<size_t>(y) * bw + x] =
          (static_cast<Uint32>(std::lround(a * 255)) << 24) | (ch(acc[1]) << 16) | (ch(acc[2]) << 8) | ch(acc[3]);
    }
}

// Inside test of a convex polygon given counter-clockwise in a y-down frame (so clockwise
// on screen): every edge keeps the point on the same side.
bool InConvex(const float* xs, const float* ys, int n, float px, float py) {
  for (int i = 0; i < n; ++i) {
    int j = (i + 1) % n;
    float cross = (xs[j] - xs[i]) * (py - ys[i]) - (ys[j] - ys[i]) * (px - xs[i]);
    if (cross < 0) return false;
  }
  return true;
}

// Coverage of one sample point in [0,1]^2 (y down) for the shape.
float Sample(ShapeKind kind, float x, float y) {
  const float m = 1.5f / kShapeSize;  // margin so the anti-aliased rim stays inside the texture
  switch (kind) {
    case ShapeKind::Square: return (x >= m && x <= 1 - m && y >= m && y <= 1 - m) ? 1.f : 0.f;
    case ShapeKind::Circle: {
      float dx = x - 0.5f, dy = y - 0.5f;
      return dx * dx + dy * dy <= (0.5f - m) * (0.5f - m) ? 1.f : 0.f;
    }
    case ShapeKind::Disc: {
      // Solid core, then a smooth falloff to the rim: glows and particles look soft.
      float d = std::sqrt((x - 0.5f) * (x - 0.5f) + (y - 0.5f) * (y - 0.5f)) / (0.5f - m);
      if (d >= 1) return 0.f;
      if (d <= 0.45f) return 1.f;
      float t = (1 - d) / 0.55f;
      return t * t * (3 - 2 * t);
    }
    case ShapeKind::Ring: {
      float d = std::sqrt((x - 0.5f) * (x - 0.5f) + (y - 0.5f) * (y - 0.5f));
      return (d <= 0.5f - m && d >= 0.5f - m - 0.09f) ? 1.f : 0.f;
    }
    case ShapeKind::RoundRect: {
      float r = 0.22f, lo = m + r, hi = 1 - m - r;
      float cx = std::clamp(x, lo, hi), cy = std::clamp(y, lo, hi);
      float dx = x - cx, dy = y - cy;
      return dx * dx + dy * dy <= r * r && x >= m && x <= 1 - m && y >= m && y <= 1 - m ? 1.f : 0.f;
    }
    case ShapeKind::Triangle: {
      const float xs[3] = {0.5f, 1 - m, m}, ys[3] = {m, 1 - m, 1 - m};
      return InConvex(xs, ys, 3, x, y) ? 1.f : 0.f;
    }
    case ShapeKind::Pentagon: {
      // Regular, point up, as wide as the box; its shorter height is centred.
      const float rad = (1 - 2 * m) / (2 * 0.9510565f);   // width = 2 R sin 72
      const float cy = 0.5f + rad * (1 - 0.8090170f) / 2;  // spans cy - R .. cy + R cos 36
      float xs[5], ys[5];
      for (int i = 0; i < 5; ++i) {
        float a = (-90.f + 72.f * i) * 3.14159265f / 180.f;
        xs[i] = 0.5f + rad * std::cos(a);
        ys[i] = cy + rad * std::sin(a);
      }
      return InConvex(xs, ys, 5, x, y) ? 1.f : 0.f;
    }
    case ShapeKind::Count: break;
  }
  return 0.f;
}

// Straight-alpha pixels tinted by rgb (0xRRGGBB) and faded by alpha, as the renderer's colour
// modulation would: each colour channel times the tint's, divided by 255 and rounded down, and
// alpha times the fade, rounded. Products of two bytes (plus the rounding) stay under 2^16, where
// x / 255 is exactly (x * 0x8081) >> 23: with SSE2 four pixels go at once in 16-bit lanes.
void Tint(const Uint32* from, size_t n, uint32_t rgb, uint32_t alpha, Uint32* out) {
  const Uint32 tr = (rgb >> 16) & 0xFF, tg = (rgb >> 8) & 0xFF, tb = rgb & 0xFF;
  const Uint32 fade = std::min<Uint32>(alpha, 255);
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), magic = _mm_set1_epi16(short(0x8081));
  const __m128i mul = _mm_set_epi16(short(fade), short(tr), short(tg), short(tb), short(fade), short(tr), short(tg),
                                    short(tb));
  const __m128i round = _mm_set_epi16(127, 0, 0, 0, 127, 0, 0, 0);
  auto half = [&](__m128i p16) {
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(p16, mul), round);
    return _mm_srli_epi16(_mm_mulhi_epu16(x, magic), 7);
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(half(_mm_unpacklo_epi8(p, zero)), half(_mm_unpackhi_epi8(p, zero))));
  }
#endif
  for (; i < n; ++i) {
    Uint32 p = from[i];
    out[i] = ((((p >> 24) * fade + 127) / 255) << 24) | ((((p >> 16) & 0xFF) * tr / 255) << 16) |
             ((((p >> 8) & 0xFF) * tg / 255) << 8) | ((p & 0xFF) * tb / 255);
  }
}

// Scratch row spans, kept between bakes.
std::vector<uint16_t>& RowScratch() {
  static std::vector<uint16_t> v;
  return v;
}

// Scratch pixels for tinting, kept between bakes.
std::vector<Uint32>& TintScratch() {
  static std::vector<Uint32> v;
  return v;
}

SDL_Surface* DrawShape(ShapeKind kind) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kShapeSize, kShapeSize, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  constexpr int kSub = 4;  // 4 x 4 samples per pixel give smooth edges
  auto* px = static_cast<Uint32*>(s->pixels);
  for (int y = 0; y < kShapeSize; ++y) {
    for (int x = 0; x < kShapeSize; ++x) {
      float sum = 0;
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx)
          sum += Sample(kind, (x + (sx + 0.5f) / kSub) / kShapeSize, (y + (sy + 0.5f) / kSub) / kShapeSize);
      auto a = static_cast<Uint32>(std::lround(sum / (kSub * kSub) * 255.f));
      px[y * (s->pitch / 4) + x] = (a << 24) | 0x00FFFFFFu;
    }
  }
  return s;
}

}  // namespace

const Texture* Textures::Get(std::string_view resourcePath) {
  auto& c = C();
  if (Ready(c))
    if (auto it = c.byPath.find(resourcePath); it != c.byPath.end()) return it->second.get();
  std::string key(resourcePath);
  if (!Ready(c)) {
    ReportOnce(c, key, "texture " + key + ": no renderer");
    return nullptr;
  }
  std::filesystem::path file(key);
  if (file.is_relative()) file = App::AssetsDir() / file;
  if (!file.has_extension()) file += ".png";
  std::unique_ptr<Texture> tex;
  if (SDL_RWops* rw = SDL_RWFromFile(file.string().c_str(), "rb")) {
    if (SDL_Surface* s = LoadPng(rw)) {
      tex = FromSurface(c.owner, s);
      SDL_FreeSurface(s);
    }
    SDL_RWclose(rw);
  }
  if (!tex) ReportOnce(c, key, "texture " + key + " not loaded (" + file.string() + "): " + SDL_GetError());
  return (c.byPath[key] = std::move(tex)).get();
}

SDL_Surface* Textures::LoadPng(SDL_RWops* rw) {
  // Signature, then the IHDR chunk, which a valid file must have first: length, type, width,
  // height (big-endian).
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char head[24];
  const Sint64 start = SDL_RWtell(rw);
  if (start < 0 || SDL_RWread(rw, head, 1, sizeof head) != sizeof head || !std::equal(kSignature, kSignature + 8, head)) {
    SDL_SetError("not a PNG picture");
    return nullptr;
  }
  auto be32 = [&](int at) {
    return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 | uint32_t(head[at + 3]);
  };
  const uint32_t w = be32(16), h = be32(20);
  if (std::string_view(reinterpret_cast<const char*>(head + 12), 4) != "IHDR" || w == 0 || h == 0) {
    SDL_SetError("PNG picture without a valid header");
    return nullptr;
  }
  if (w > uint32_t(kMaxPictureSide) || h > uint32_t(kMaxPictureSide)) {
    SDL_SetError("PNG picture of %u x %u pixels is larger than %d on a side", unsigned(w), unsigned(h), kMaxPictureSide);
    return nullptr;
  }
  if (SDL_RWseek(rw, start, RW_SEEK_SET) < 0) return nullptr;
  return IMG_LoadPNG_RW(rw);
}

const Texture* Textures::Shape(ShapeKind kind) {
  auto& c = C();
  auto i = static_cast<size_t>(kind);
  if (i >= c.shapes.size() || !Ready(c)) return nullptr;
  if (!c.shapes[i]) {
    if (SDL_Surface* s = DrawShape(kind)) {
      c.shapes[i] = FromSurface(c.owner, s);
      SDL_FreeSurface(s);
    }
  }
  return c.shapes[i].get();
}

void Textures::PrepareLooks(const Texture* source) {
  auto& c = C();
  auto src = c.sources.find(source);
  if (src == c.sources.end() || !src->second) return;
  Premultiplied(src->second);
  if (src->second->w % 2 == 0 && src->second->h % 2 == 0) Halved(src->second);
}

const Texture* Textures::Baked(const Look& look) {
  auto& c = C();
  if (!look.source || look.w <= 0 || look.h <= 0 || !Ready(c)) return nullptr;
  if (c.baked.capacity == 0) {
    c.baked.Init(kBakedLooks);
    if (Display::canvas()) {
      // Storage for the pixels of every look the store will hold, taken up front so that new
      // looks in play do not allocate (an enemy-sized turned look fits; larger ones grow).
      constexpr size_t kSide = 88;
      c.spareStorage.resize(kBakedLooks);
      for (BakedLook& b : c.spareStorage) {
        b.pixels.reserve(kSide * kSide);
        b.rows.reserve(kSide * Texture::kRowCols);
      }
    }
    c.shaped.Init(kShapedLooks);
    // Likewise for the shapes of the first looks (a board's turned enemies fit), on every display.
    constexpr size_t kShapedSide = 88, kShapedSpare = kShapedLooks;
    c.shapedSpare.resize(kShapedSpare);
    for (auto& v : c.shapedSpare) v.reserve(kShapedSide * kShapedSide);
  }
  ++c.uses;
  // Only looks that passed the tests below are kept, so a hit needs none of them.
  if (auto* e = c.baked.Find(look, c.uses)) return e->value.texture.texture ? &e->value.texture : nullptr;
  if (look.w > 2048 || look.h > 2048 || double(look.w) * look.h > 1 << 21) return nullptr;
  // A picture blown up far past its pixels is left to the renderer's own filter; a generated
  // shape (flat, soft-edged) bakes at any size: a wall band is a square drawn many times taller.
  bool shape = std::any_of(c.shapes.begin(), c.shapes.end(), [&](const auto& t) { return t.get() == look.source; });
  if (!shape && (look.w > 2 * look.source->width || look.h > 2 * look.source->height)) return nullptr;
  auto src = c.sources.find(look.source);
  if (src == c.sources.end() || !src->second) return nullptr;

  Look shapeKey = look;
  shapeKey.rgb = 0;
  shapeKey.alpha = 0;
  auto* shaped = c.shaped.Find(shapeKey, c.uses);
  if (!shaped) {
    shaped = &c.shaped.Take(shapeKey, c.uses);
    Shaped& sh = shaped->value;
    if (sh.pixels.capacity() == 0 && !c.shapedSpare.empty()) {
      sh.pixels.swap(c.shapedSpare.back());
      c.shapedSpare.pop_back();
    }
    // Unturned: the sprite's own size. Turned: a square that holds it at every angle, so the
    // textures of one sprite share a size and a dropped one can take a new look's pixels.
    int d = static_cast<int>(std::ceil(std::sqrt(double(look.w) * look.w + double(look.h) * look.h))) + 2;
    sh.w = look.angle == 0 ? look.w : d;
    sh.h = look.angle == 0 ? look.h : d;
    ShapeLook(src->second, look.w, look.h, look.angle, sh.w, sh.h, sh.pixels);
  }
  const Shaped& sh = shaped->value;

  auto& entry = c.baked.Take(look, c.uses);
  Texture& t = entry.value.texture;
  if (t.texture && (t.width != sh.w || t.height != sh.h)) {
    SDL_DestroyTexture(t.texture);
    t = {};
  }
  if (!t.texture) {
    t.texture = SDL_CreateTexture(c.owner, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, sh.w, sh.h);
    t.width = sh.w;
    t.height = sh.h;
    if (t.texture) SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
  }
  if (!t.texture) return nullptr;
  std::vector<Uint32>& kept = entry.value.pixels;
  if (Display::canvas() && kept.capacity() == 0 && !c.spareStorage.empty()) {
    kept.swap(c.spareStorage.back().pixels);
    entry.value.rows.swap(c.spareStorage.back().rows);
    c.spareStorage.pop_back();
  }
  // The tint goes into the pixels: on a headless display straight into the ones the look keeps
  // (the storage of the look it replaces).
  std::vector<Uint32>& tinted = Display::canvas() ? kept : TintScratch();
  tinted.resize(sh.pixels.size());
  Tint(sh.pixels.data(), sh.pixels.size(), look.rgb, look.alpha, tinted.data());
  SDL_UpdateTexture(t.texture, nullptr, tinted.data(), sh.w * 4);
  if (Display::canvas()) {
    RowSpans(kept.data(), sh.w, sh.h, entry.value.rows);
    t.pixels = kept.data();
    t.rows = entry.value.rows.data();
  } else {
    kept.clear();
    t.pixels = nullptr;
    t.rows = nullptr;
  }
  ++c.bakes;
  return &t;
}

int64_t Textures::BakeCount() { return C().bakes; }

int Textures::SnapSize(float px) {
  constexpr int kExact = 24;  // below this every pixel shows
  if (!(px >= 0.5f)) return 0;
  if (px < kExact) return static_cast<int>(std::lround(px));
  // 3 % steps from kExact up: a bounded number of sizes per source, each within 1.5 %.
  static const std::vector<int> steps = [] {
    std::vector<int> v;
    for (double s = kExact; s <= 2048; s *= 1.03) {
      int k = static_cast<int>(std::lround(s));
      if (v.empty() || k != v.back()) v.push_back(k);
    }
    return v;
  }();
  if (px >= steps.back()) return steps.back();
  auto it = std::lower_bound(steps.begin(), steps.end(), static_cast<int>(std::lround(px)));
  if (it != steps.begin() && *it - px > px - *(it - 1)) --it;
  return *it;
}

void Textures::BatchesFlushed() { ++C().epoch; }

const Texture* Textures::Tinted(const Texture* source, int size, SDL_Color color, SDL_BlendMode mode) {
  constexpr size_t kShapes = 384;
  constexpr int kCopyPixels = 1 << 18;  // copies of one shape: at most about 1 MB of pixels
  auto& c = C();
  if (!source || size <= 0 || size > 2048 || !Ready(c)) return nullptr;
  if (c.tinted.capacity == 0) c.tinted.Init(kShapes);
  auto src = c.sources.find(source);
  if (src == c.sources.end() || !src->second) return nullptr;
  ++c.uses;
  // Colour in 16 steps a channel, alpha in 32: a particle fading over half a second steps
  // about every quarter of a second, which its own motion hides.
  auto q16 = [](Uint8 v) { return uint32_t((v * 15 + 127) / 255 * 17); };
  uint32_t alpha = FadeStep(color.a);
  if (color.a < kTintMinAlpha) return nullptr;
  uint32_t rgb = (q16(color.r) << 16) | (q16(color.g) << 8) | q16(color.b);
  uint32_t argb = (alpha << 24) | rgb;

  Look key{source, size, size, 0, 0, 0};
  auto* shape = c.tinted.Find(key, c.uses);
  if (!shape) shape = &c.tinted.Take(key, c.uses);
  if (TintedShape& sh = shape->value; sh.source != source || sh.size != size) {
    // A slot taken over from another shape: its copies may still be queued for drawing.
    for (auto& copy : sh.copies)
      if (copy.epoch == c.epoch) return nullptr;
    if (sh.size != size) {
      for (auto& copy : sh.copies)
        if (copy.texture.texture) SDL_DestroyTexture(copy.texture.texture);
      sh.copies.clear();
    }
    for (auto& copy : sh.copies) copy.argb = 0;  // their pixels belong to the shape that left
    sh.source = source;
    sh.size = size;
    sh.cap = static_cast<size_t>(std::clamp(kCopyPixels / (size * size), 4, 32));
    sh.copies.reserve(sh.cap);
    ShapeLook(src->second, size, size, 0, size, size, sh.pixels);
    if (sh.copies.empty()) {
      sh.kept.clear();
      sh.keptRows.clear();
    }
    if (Display::canvas()) {
      sh.kept.reserve(sh.cap * size * size);
      sh.keptRows.reserve(sh.cap * size * Texture::kRowCols);
    }
  }
  TintedShape& sh = shape->value;
  TintedShape::Copy* pick = nullptr;

  for (auto& copy : sh.copies)
    if (copy.argb == argb && copy.mode == mode && copy.texture.texture) {
      copy.used = c.uses;
      copy.epoch = c.epoch;
      return &copy.texture;
    }
  if (sh.copies.size() < sh.cap) {
    pick = &sh.copies.emplace_back();
  } else {
    for (auto& copy : sh.copies)
      if (copy.epoch != c.epoch && (!pick || copy.used < pick->used)) pick = &copy;
    if (!pick) return nullptr;  // every copy is queued in this batch
  }
  if (!pick->texture.texture) {
    pick->texture = {SDL_CreateTexture(c.owner, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, size, size), size,
                     size};
    if (!pick->texture.texture) {
      sh.copies.pop_back();
      return nullptr;
    }
  }
  const size_t k = static_cast<size_t>(pick - sh.copies.data()), area = static_cast<size_t>(size) * size;
  if (Display::canvas() && sh.kept.size() < (k + 1) * area) {
    const Uint32* was = sh.kept.data();
    sh.kept.resize((k + 1) * area);
    sh.keptRows.resize((k + 1) * size * Texture::kRowCols);
    for (size_t i = 0; i < sh.copies.size() && sh.kept.data() != was; ++i)  // moved: so did the copies' pixels
      if (sh.copies[i].texture.pixels) {
        sh.copies[i].texture.pixels = sh.kept.data() + i * area;
        sh.copies[i].texture.rows = sh.keptRows.data() + i * size * Texture::kRowCols;
      }
  }
  // On a headless display the copy is tinted straight into the pixels it keeps.
  Uint32* tinted = Display::canvas() ? sh.kept.data() + k * area : nullptr;
  if (!tinted) {
    TintScratch().resize(area);
    tinted = TintScratch().data();
  }
  Tint(sh.pixels.data(), area, rgb, alpha, tinted);
  SDL_UpdateTexture(pick->texture.texture, nullptr, tinted, size * 4);
  SDL_SetTextureBlendMode(pick->texture.texture, mode);
  if (Display::canvas()) {
    Uint32* kept = tinted;
    std::vector<uint16_t>& rows = RowScratch();
    RowSpans(kept, size, size, rows);
    uint16_t* keptRows = sh.keptRows.data() + k * size * Texture::kRowCols;
    std::copy(rows.begin(), rows.end(), keptRows);
    pick->texture.pixels = kept;
    pick->texture.rows = keptRows;
  }
  pick->argb = argb;
  pick->mode = mode;
  pick->used = c.uses;
  pick->epoch = c.epoch;
  ++c.bakes;
  return &pick->texture;
}

void Textures::Clear() {
  auto& c = C();
  // Only destroy textures while their renderer lives; once it is gone they went with it.
  bool alive = c.owner && c.owner == Display::renderer();
  for (auto& [path, t] : c.byPath)
    if (t && alive) SDL_DestroyTexture(t->texture);
  for (auto& t : c.shapes)
    if (t && alive) SDL_DestroyTexture(t->texture);
  for (auto& [tex, pixels] : c.sources) SDL_FreeSurface(pixels);
  c.sources.clear();
  c.premultiplied.clear();
  c.halved.clear();
  c.baked.Clear([alive](BakedLook& b) {
    if (b.texture.texture && alive) SDL_DestroyTexture(b.texture.texture);
  });
  c.spareStorage.clear();
  c.shapedSpare.clear();
  c.shaped.Clear([](Shaped&) {});
  c.tinted.Clear([alive](TintedShape& sh) {
    for (auto& copy : sh.copies)
      if (copy.texture.texture && alive) SDL_DestroyTexture(copy.texture.texture);
    sh.copies.clear();
    sh.source = nullptr;
    sh.size = 0;
  });
  c.byPath.clear();
  for (auto& t : c.shapes) t.reset();
  c.reported.clear();
  c.owner = nullptr;
}

}  // namespace qe
