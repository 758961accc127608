/*
 * Implements the longer distance functions, the point-list builders, the deterministic noise and
 * the output side of Canvas. Shapes yield a signed distance that Canvas::fill turns into coverage.
 * The canvas holds premultiplied floats, so scaling can average its components directly. savePng
 * goes through toRGBA8, which divides alpha out again before the bytes reach SDL.
 */
#include "Raster.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstring>

namespace ag {

// Tracks the smallest squared distance to an edge and takes one root at the end. The sign flips at
// each edge that a horizontal ray crosses; using >= at one end and < at the other counts a shared
// vertex once. v must not be empty, and neighbouring points must differ because dot(e, e) is a
// divisor.
float sdPolygon(V2 p, const std::vector<V2>& v) {
  const size_t n = v.size();
  float d = dot(p - v[0], p - v[0]);
  float s = 1.f;
  for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
    V2 e = v[j] - v[i];
    V2 w = p - v[i];
    V2 b = w - e * clamp01(dot(w, e) / dot(e, e));
    d = std::min(d, dot(b, b));
    bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
  }
  return s * std::sqrt(d);
}

float sdPolyline(V2 p, const std::vector<V2>& v, float r) {
  float d = 1e9f;
  for (size_t i = 0; i + 1 < v.size(); ++i) d = std::min(d, sdSegment(p, v[i], v[i + 1], r));
  return d;
}

float sdArc(V2 p, V2 c, float r, float a0, float a1, float w) {
  V2 q = p - c;
  float a = std::atan2(q.y, q.x);
  float span = a1 - a0;
  // Wraps the angle past a0 into 0..2 pi, so an arc may cross atan2's jump. With a0 = 0.5 and a1 =
  // 5.2, a point at angle -0.2 gives t = 5.58, beyond the span of 4.7, and is measured to the
  // round ends. a1 must not be below a0.
  float t = std::fmod(a - a0, 2 * kPi);
  if (t < 0) t += 2 * kPi;
  if (t <= span) return std::fabs(len(q) - r) - w;
  float d0 = len(q - dir(a0) * r), d1 = len(q - dir(a1) * r);
  return std::min(d0, d1) - w;
}

float sdEllipse(V2 p, V2 c, V2 ab, float ang) {
  V2 q = rot(p - c, -ang);
  float k0 = len(V2{q.x / ab.x, q.y / ab.y});
  float k1 = len(V2{q.x / (ab.x * ab.x), q.y / (ab.y * ab.y)});
  if (k1 <= 1e-8f) return -std::min(ab.x, ab.y);
  // k0 is 1 on the edge and k1 / k0 is its slope, so this divides the excess by the slope. For
  // radii 0.5 and 0.25 and q = (1, 0), k0 = 2 and k1 = 4 give 0.5.
  return k0 * (k0 - 1.f) / k1;
}

float sdHeart(V2 p, V2 c, float s) {
  V2 q = (p - c) / s + V2{0, 0.55f};
  q.x = std::fabs(q.x);
  float d;
  // Above the line x + y = 1 the distance is to a circular lobe; below it, to the nearer of the
  // notch at (0, 1) and the diagonal x = y.
  if (q.y + q.x > 1.f) {
    d = len(q - V2{0.25f, 0.75f}) - std::sqrt(2.f) / 4.f;
  } else {
    V2 a = q - V2{0, 1};
    V2 b = q - V2{1, 1} * (0.5f * std::max(q.x + q.y, 0.f));
    d = std::sqrt(std::min(dot(a, a), dot(b, b))) * (q.x - q.y > 0 ? 1.f : -1.f);
  }
  return d * s;
}

std::vector<V2> ngon(V2 c, float r, int n, float rotation) {
  std::vector<V2> v;
  for (int i = 0; i < n; ++i) v.push_back(c + dir(rotation + 2 * kPi * i / n) * r);
  return v;
}

std::vector<V2> starPoints(V2 c, float r1, float r2, int n, float rotation) {
  std::vector<V2> v;
  for (int i = 0; i < 2 * n; ++i)
    v.push_back(c + dir(rotation + kPi * i / n) * (i % 2 == 0 ? r1 : r2));
  return v;
}

std::vector<V2> place(const std::vector<V2>& pts, V2 offset, float scale, float ang) {
  std::vector<V2> v;
  v.reserve(pts.size());
  for (V2 p : pts) v.push_back(offset + rot(p * scale, ang));
  return v;
}

uint32_t hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

float valueNoise(V2 p, uint32_t seed) {
  // floor instead of truncation puts -0.25 in cell -1 at 0.75, so the noise runs on smoothly
  // across zero.
  float fx = std::floor(p.x), fy = std::floor(p.y);
  int ix = int(fx), iy = int(fy);
  float tx = p.x - fx, ty = p.y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  auto corner = [seed](int x, int y) {
    uint32_t h = hash32(uint32_t(x) * 73856093u ^ hash32(uint32_t(y) * 19349663u ^ seed));
    return (h >> 8) / 16777216.f;
  };
  float a = corner(ix, iy), b = corner(ix + 1, iy), c = corner(ix, iy + 1), d = corner(ix + 1, iy + 1);
  return lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
}

float fbm(V2 p, uint32_t seed, int octaves) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int k = 0; k < octaves; ++k) {
    sum += amp * valueNoise(p, seed + uint32_t(k) * 1013u);
    norm += amp;
    p = p * 2.03f;
    amp *= 0.5f;
  }
  // Dividing by the summed amplitudes, 0.9375 for four octaves, restores the 0..1 range; octaves
  // must be at least 1.
  return sum / norm;
}

Canvas::Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w) * h * 4, 0.f) {}

void Canvas::drawScaled(const Canvas& src, int x, int y, int w, int h) {
  const float sx = float(src.w_) / w, sy = float(src.h_) / h;
  for (int dy = 0; dy < h; ++dy) {
    int ty = y + dy;
    if (ty < 0 || ty >= h_) continue;
    float y0 = dy * sy, y1 = (dy + 1) * sy;
    for (int dx = 0; dx < w; ++dx) {
      int tx = x + dx;
      if (tx < 0 || tx >= w_) continue;
      float x0 = dx * sx, x1 = (dx + 1) * sx;
      float acc[4] = {0, 0, 0, 0}, total = 0;
      // Each source pixel counts by the area it shares with the target pixel. Going from 3 pixels
      // to 2, target 0 covers 0 to 1.5 and weighs its sources 1 and 0.5. The size limits keep a
      // ceil that rounds up too far inside the source.
      for (int j = int(std::floor(y0)); j < int(std::ceil(y1)) && j < src.h_; ++j) {
        float wy = std::min(y1, float(j + 1)) - std::max(y0, float(j));
        for (int i = int(std::floor(x0)); i < int(std::ceil(x1)) && i < src.w_; ++i) {
          float wx = std::min(x1, float(i + 1)) - std::max(x0, float(i));
          float wgt = wx * wy;
          const float* s = &src.px_[(size_t(j) * src.w_ + i) * 4];
          for (int k = 0; k < 4; ++k) acc[k] += s[k] * wgt;
          total += wgt;
        }
      }
      if (total <= 0) continue;
      float* q = &px_[(size_t(ty) * w_ + tx) * 4];
      float a = acc[3] / total;
      for (int k = 0; k < 4; ++k) q[k] = acc[k] / total + q[k] * (1 - a);
    }
  }
}

std::vector<uint8_t> Canvas::toRGBA8() const {
  const size_t n = size_t(w_) * h_;
  std::vector<uint8_t> out(n * 4, 0);
  std::vector<float> col(n * 3, 0.f);
  std::vector<char> known(n, 0);
  auto q8 = [](float v) { return uint8_t(std::lround(clamp01(v) * 255.f)); };
  for (size_t i = 0; i < n; ++i) {
    const float* s = &px_[i * 4];
    uint8_t a8 = q8(s[3]);
    out[i * 4 + 3] = a8;
    if (a8 == 0) continue;
    for (int k = 0; k < 3; ++k) col[i * 3 + k] = clamp01(s[k] / s[3]);
    known[i] = 1;
  }
  // Grow the visible colours a few pixels into the transparent area.
  for (int pass = 0; pass < 6; ++pass) {
    // Marks go into a copy, so a pixel filled in this pass feeds its neighbours from the next one
    // on and colour spreads one pixel per pass.
    std::vector<char> next = known;
    bool changed = false;
    for (int j = 0; j < h_; ++j) {
      for (int i = 0; i < w_; ++i) {
        size_t idx = size_t(j) * w_ + i;
        if (known[idx]) continue;
        float acc[3] = {0, 0, 0};
        int cnt = 0;
        for (int dj = -1; dj <= 1; ++dj) {
          for (int di = -1; di <= 1; ++di) {
            int ni = i + di, nj = j + dj;
            if (ni < 0 || nj < 0 || ni >= w_ || nj >= h_) continue;
            size_t nidx = size_t(nj) * w_ + ni;
            if (!known[nidx]) continue;
            for (int k = 0; k < 3; ++k) acc[k] += col[nidx * 3 + k];
            ++cnt;
          }
        }
        if (cnt == 0) continue;
        for (int k = 0; k < 3; ++k) col[idx * 3 + k] = acc[k] / cnt;
        next[idx] = 1;
        changed = true;
      }
    }
    known.swap(next);
    if (!changed) break;
  }
  for (size_t i = 0; i < n; ++i) {
    if (!known[i]) continue;
    for (int k = 0; k < 3; ++k) out[i * 4 + k] = q8(col[i * 3 + k]);
  }
  return out;
}

bool savePng(const Canvas& c, const std::string& path) {
  std::vector<uint8_t> rgba = c.toRGBA8();
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, c.w(), c.h(), 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) {
    std::fprintf(stderr, "quillo-assetgen: surface %dx%d: %s\n", c.w(), c.h(), SDL_GetError());
    return false;
  }
  // Copies row by row because the surface's pitch may be larger than four bytes times the width.
  for (int j = 0; j < c.h(); ++j)
    std::memcpy(static_cast<uint8_t*>(s->pixels) + size_t(j) * s->pitch, &rgba[size_t(j) * c.w() * 4],
                size_t(c.w()) * 4);
  int rc = IMG_SavePNG(s, path.c_str());
  SDL_FreeSurface(s);
  if (rc != 0) {
    std::fprintf(stderr, "quillo-assetgen: cannot write %s: %s\n", path.c_str(), IMG_GetError());
    return false;
  }
  return true;
}

}  // namespace ag
