// The generated skins: every skin of a mode is its own design, not a recolouring of another.
// Two pictures are compared by where their light and dark edges lie (a gradient map of their
// brightness), which a change of hue alone leaves in place.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/App.h"
#include "skins/ChangeBall.h"

namespace {

constexpr int kCells = 24;
// Measured on the shipped art: designs lie 0.36 or more apart, a tinted copy 0.02 from its
// original.
constexpr double kApart = 0.15;

// Brightness edges of an image on a kCells x kCells grid, scaled to unit length. With
// recolour, the picture is first given other colours of the same brightness order (its red,
// green and blue turned round), as a tinted copy of a design would be.
std::vector<double> EdgeMap(const std::string& resource, bool recolour = false) {
  std::string file = (qe::App::AssetsDir() / (resource + ".png")).string();
  SDL_Surface* loaded = IMG_Load(file.c_str());
  EXPECT_NE(loaded, nullptr) << file;
  if (!loaded) return {};
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (recolour)
    for (int i = 0; i < s->h * (s->pitch / 4); ++i) {
      Uint32& p = static_cast<Uint32*>(s->pixels)[i];
      Uint32 r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      Uint32 hi = std::max({r, g, b}), lo = std::min({r, g, b});
      // A warm tint of the same light and shade: bright stays bright, dark stays dark.
      Uint32 nr = hi, ng = (hi + lo) / 2, nb = lo;
      p = (p & 0xFF000000u) | (nr << 16) | (ng << 8) | nb;
    }
  std::vector<double> lum(kCells * kCells, 0.0);
  std::vector<int> n(kCells * kCells, 0);
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      Uint32 p = static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
      double l = (0.299 * ((p >> 16) & 255) + 0.587 * ((p >> 8) & 255) + 0.114 * (p & 255)) / 255.0;
      int c = (y * kCells / s->h) * kCells + x * kCells / s->w;
      lum[c] += l;
      ++n[c];
    }
  SDL_FreeSurface(s);
  for (size_t i = 0; i < lum.size(); ++i) lum[i] /= std::max(1, n[i]);
  std::vector<double> edges;
  double norm = 0;
  // Inside the disc only: every ball has the same round outline and rim.
  auto inside = [](int x, int y) {
    double u = (x + 0.5) / kCells * 2 - 1, v = (y + 0.5) / kCells * 2 - 1;
    return u * u + v * v < 0.72 * 0.72;
  };
  for (int y = 0; y + 1 < kCells; ++y)
    for (int x = 0; x + 1 < kCells; ++x) {
      if (!inside(x, y) || !inside(x + 1, y) || !inside(x, y + 1)) continue;
      double gx = lum[y * kCells + x + 1] - lum[y * kCells + x];
      double gy = lum[(y + 1) * kCells + x] - lum[y * kCells + x];
      edges.push_back(gx);
      edges.push_back(gy);
      norm += gx * gx + gy * gy;
    }
  for (double& e : edges) e /= std::sqrt(std::max(norm, 1e-12));
  return edges;
}

// 0 for the same edges, growing as the designs part.
double Distance(const std::vector<double>& a, const std::vector<double>& b) {
  double dot = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) dot += a[i] * b[i];
  return 1 - dot;
}

TEST(SkinArt, EverySkinOfAModeIsItsOwnDesign) {
  struct Set {
    int mode, first, last;
  };
  for (Set set : {Set{0, 0, 21}, Set{1, 34, 58}}) {
    std::vector<std::vector<double>> maps;
    for (int id = set.first; id <= set.last; ++id) maps.push_back(EdgeMap(ChangeBall::BallImage(set.mode, id)));
    for (size_t i = 0; i < maps.size(); ++i)
      for (size_t j = i + 1; j < maps.size(); ++j)
        EXPECT_GT(Distance(maps[i], maps[j]), kApart)
            << "mode " << set.mode << ": skins " << set.first + i << " and " << set.first + j << " look alike";
  }
}

TEST(SkinArt, ARecolouredSkinCountsAsTheSameDesign) {
  // The measure itself: a skin against its list icon (another size) and a tinted copy of it.
  for (int id : {0, 4, 13, 20}) {
    auto ball = EdgeMap(ChangeBall::BallImage(0, id));
    EXPECT_LT(Distance(ball, EdgeMap(ChangeBall::IconImage(0, id))), kApart) << id;
    EXPECT_LT(Distance(ball, EdgeMap(ChangeBall::BallImage(0, id), true)), kApart) << id;
  }
}

}  // namespace
