#pragma once
// Textures of the current renderer: images loaded by resource path and generated white shapes.
// Every texture belongs to the cache; callers never destroy one. Clear() drops them all (the
// display closing, tests); pointers handed out before that are stale afterwards.
#include <SDL.h>

#include <cstdint>
#include <string_view>

namespace qe {

struct Texture {
  SDL_Texture* texture;
  int width, height;
  /// Its pixels (straight-alpha ARGB, `width` to a row) where the cache keeps them beside the
  /// texture, so that the batches can copy it onto a headless screen themselves; else null.
  const Uint32* pixels = nullptr;
  /// With pixels: kRowCols columns per row, so that copies skip the clear margins and the clear
  /// hole of a ring and copy the opaque middle without blending: the first pixel that is not
  /// clear, the start and end of the row's longest opaque run, one past the last pixel that is
  /// not clear, the start and end of its longest clear run between those. Null when not known.
  const uint16_t* rows = nullptr;
  static constexpr int kRowCols = 6;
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
  /// How a sprite is drawn: `source` (a texture of this cache) at w x h pixels, turned by a
  /// whole number of degrees (clockwise on screen, 0..359), tinted by rgb (0xRRGGBB) and
  /// faded by alpha (0..255).
  struct Look {
    const Texture* source = nullptr;
    int w = 0, h = 0, angle = 0;
    uint32_t rgb = 0xFFFFFF;
    uint32_t alpha = 255;
    bool operator==(const Look&) const = default;
  };
  /// The sprite made once as it is drawn, so that drawing it is a 1:1 copy: no scaling,
  /// rotation or colour modulation by the renderer (each several times slower in software than
  /// the copy). Its size is w x h unturned, else a square that holds every turn; draw it
  /// centred on the sprite, untinted. Null when it cannot be made (no pixels of the source, a
  /// size over 2048 pixels or two million pixels in all, a picture more than twice its own
  /// size; generated shapes bake at any size): draw the source the ordinary way then. Old looks are
  /// dropped least recently used first; a dropped texture's pixels are reused when they can be.
  /// On a headless display the look keeps its pixels (Texture::pixels).
  static const Texture* Baked(const Look& look);
  /// Does now the work a source's first looks would do in the frame that shows them (its
  /// samples, full and halved), for pictures a board shows later (a shape's first row).
  static void PrepareLooks(const Texture* source);
  /// Baked looks made since start-up (tests, benchmarks).
  static int64_t BakeCount();

  /// A square particle for the software renderer, whose colour modulation costs about four times
  /// a plain copy: `source` at size x size pixels (a size from SnapSize), colour and alpha baked
  /// in, blending with `mode`, drawn as a 1:1 untinted copy. Colours are kept in 16 steps a
  /// channel and alpha in 32, so the looks of fading particles repeat. Null when it cannot be
  /// made, or when it would take the pixels of a texture handed out since the last
  /// BatchesFlushed() (draw what is queued first, then ask again).
  static const Texture* Tinted(const Texture* source, int size, SDL_Color color, SDL_BlendMode mode);
  /// Alpha below this rounds to nothing in Tinted: such a particle is not drawn.
  static constexpr Uint8 kTintMinAlpha = 5;
  /// Alpha `a` in the 32 steps baked fades come in, so the looks of a fading picture repeat.
  static constexpr uint32_t FadeStep(Uint8 a) { return uint32_t((a * 31 + 127) / 255) * 255 / 31; }
  /// The size Tinted keeps for a particle `px` pixels across: whole pixels when small, steps
  /// of 3 % above that (0 for nothing to draw).
  static int SnapSize(float px);
  /// Everything queued for drawing has been drawn: Tinted may reuse any of its textures.
  static void BatchesFlushed();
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
