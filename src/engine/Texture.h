#pragma once
// Textures of the current renderer: images loaded by resource path and generated white shapes.
// Every texture belongs to the cache; callers never destroy one. Clear() drops them all (the
// display closing, tests); pointers handed out before that are stale afterwards.
#include <SDL.h>

#include <string_view>

namespace qe {

struct Texture {
  SDL_Texture* texture;
  int width, height;
};

/// Shapes drawn in white with soft edges, so a tint gives them any colour.
enum class ShapeKind {
  Triangle,   // points up
  Circle,
  Square,
  Pentagon,   // points up
  Disc,       // circle with a fading rim (glows, particles)
  Ring,       // circle outline
  RoundRect,  // square with rounded corners (panels)
  Count
};

struct Textures {
  /// "FX/spark" -> <assets>/FX/spark.png (".png" added when the path has no extension), cached.
  /// Null, and one log line per path, when the file is missing or there is no renderer.
  static const Texture* Get(std::string_view resourcePath);
  /// A generated white shape, 128 x 128 pixels, cached. Null when there is no renderer.
  static const Texture* Shape(ShapeKind kind);
  /// Destroys every cached texture.
  static void Clear();

  /// Largest width or height of a picture we decode (pixels).
  static constexpr int kMaxPictureSide = 4096;
  /// Decodes PNG data, and nothing else: other formats, and PNGs whose header asks for more
  /// than kMaxPictureSide on a side, are refused before any pixel memory is taken. Null on
  /// failure, with the reason in SDL_GetError(). Does not close rw.
  static SDL_Surface* LoadPng(SDL_RWops* rw);
};

}  // namespace qe
