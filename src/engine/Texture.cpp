#include "engine/Texture.h"

#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/App.h"
#include "engine/Display.h"
#include "engine/Log.h"

namespace qe {
namespace {

constexpr int kShapeSize = 128;

// Lookups by string_view, so a sprite drawn every frame finds its texture without a new string.
struct PathHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Cache {
  SDL_Renderer* owner = nullptr;  // the renderer every cached texture belongs to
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

std::unique_ptr<Texture> FromSurface(SDL_Renderer* r, SDL_Surface* s) {
  SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  // Sprites are drawn smaller than their pictures: filtering keeps their edges smooth.
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  return std::make_unique<Texture>(Texture{t, s->w, s->h});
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

void Textures::Clear() {
  auto& c = C();
  // Only destroy textures while their renderer lives; once it is gone they went with it.
  bool alive = c.owner && c.owner == Display::renderer();
  for (auto& [path, t] : c.byPath)
    if (t && alive) SDL_DestroyTexture(t->texture);
  for (auto& t : c.shapes)
    if (t && alive) SDL_DestroyTexture(t->texture);
  c.byPath.clear();
  for (auto& t : c.shapes) t.reset();
  c.reported.clear();
  c.owner = nullptr;
}

}  // namespace qe
