#pragma once
// The draw passes and the small drawing helpers the renderers share.
//
// Each frame the display runs, in order: the world pass (every active, enabled Renderer by
// sortingOrder, then creation order, through the world camera), the UI pass (each active Canvas
// by sortingOrder, its subtree in tree order, later siblings on top) and the debug overlay.
// Nothing here allocates per frame once the lists have grown to the scene's size.
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Math.h"
#include "engine/UI.h"

namespace qe {

struct Texture;
class Graphic;

namespace Draw {

/// Adds the draw passes to the display and hooks text input, the debug overlay key and the
/// harness (label text in dumps, taps on controls). Call after every successful Display::Open.
void Init();
/// Drops every texture that belongs to the current renderer (the display calls this before it
/// destroys the renderer). Labels rasterise again on their next draw.
void ReleaseRendererResources();

/// Runs fn whenever the renderer's textures are about to go (modules with their own textures).
void AddReleaseHook(void (*fn)());
/// UI components other than graphics (controls) that make their canvas count for routing.
void RegisterUIComponent(Component* c);
void UnregisterUIComponent(Component* c);
/// The harness hooks: label text, sprite and control state in dumps, taps on controls. Every
/// renderer, graphic and control installs them, so headless tests without a display have them.
void InstallHarnessHooks();
/// Active canvases in draw order (lowest sortingOrder first, then tree order of their roots).
void CollectCanvases(std::vector<Canvas*>& out);
/// The rect a UI object draws in: its RectTransform's, else its nearest laid-out ancestor's.
ScreenRect RectOf(const GameObject& obj);

/// Screen pixels per reference pixel for a UI object (its canvas's scale; 1 without one).
float UIScale(const GameObject& obj);

/// Counts of the last frame (debug overlay, tests).
struct FrameStats {
  int worldRenderers = 0;  // world renderers drawn
  int uiGraphics = 0;      // UI graphics drawn
  int canvases = 0;
};
const FrameStats& LastFrame();
/// Whether the last UI pass drew g (tests: what a player saw).
bool DrawnLastFrame(const Graphic& g);
/// Renderers and graphics in existence (active or not).
int RendererCount();
int GraphicCount();

// Helpers for renderers (each counts its draw calls in Display::drawCalls) ----------------------

SDL_Color ToSDL(Color c);
/// a times b, channel by channel.
constexpr Color Mul(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
/// What a button does to the look of the UI under it: pressed, it darkens; unusable, it dims.
inline constexpr Color kPressedTint{0.82f, 0.82f, 0.82f, 1};
inline constexpr Color kDimmedTint{0.72f, 0.72f, 0.72f, 0.85f};
/// A texture stretched over a screen rect, tinted; src null means the whole texture.
void TextureRect(SDL_Renderer* r, const Texture& t, const SDL_FRect& dst, Color tint, const SDL_Rect* src = nullptr);
/// A texture over an arbitrary quad (screen points, clockwise from the top left), tinted.
void TextureQuad(SDL_Renderer* r, const Texture& t, const Vec2 corners[4], Color tint, float u0 = 0, float v0 = 0,
                 float u1 = 1, float v1 = 1);
/// Batching for world renderers: quads of one texture in one sorting order go out as one
/// geometry call, when the order ends or a renderer that does not batch draws. Within an
/// order, everything of one texture draws together, in the order the quads came, before the
/// next texture: sprites of one order that overlap should share a texture. Colour and alpha
/// come from `c` (the texture's own modulation is not used).
void BatchQuad(SDL_Renderer* r, const Texture& t, const SDL_FRect& dst, SDL_Color c, float u0 = 0, float v0 = 0,
               float u1 = 1, float v1 = 1);
/// Whether batches of plain quads (a texture's kept pixels copied 1:1, untinted) are copied
/// onto a headless screen by hand rather than through the software renderer, whose cost per
/// copy is far above the pixels' (on by default; off compares the two).
void SetDirectCopies(bool on);
/// Triangles for the batch of texture t (null: plain coloured triangles).
void BatchGeometry(SDL_Renderer* r, SDL_Texture* t, const SDL_Vertex* v, int count, const int* indices, int indexCount);
/// Draws what the batches hold (the world pass does this; a batching renderer that draws
/// directly calls it first).
void FlushBatches(SDL_Renderer* r);
/// Geometry calls the batches made since start-up (tests).
int64_t BatchCalls();
/// Rects copied onto the screen by hand since start-up: the batches' quads and screen
/// pictures (tests).
int64_t PlainCopies();

/// Draws `draw` once into a new w x h texture (transparent where nothing was drawn) and hands
/// it back, for layers that stay the same frame after frame (panels with their shadows): a
/// 1:1 copy of it is far cheaper than drawing them again. Its texture is null on failure.
/// With `pixels`, the texture's pixels (straight-alpha ARGB, w to a row) are handed back too.
Texture Bake(SDL_Renderer* r, int w, int h, const std::function<void(SDL_Renderer*)>& draw,
             std::vector<Uint32>* pixels = nullptr);

/// One straight-alpha ARGB colour over `rect` of the headless screen, blended exactly as the
/// renderer would blend a texture of that colour, by hand (a translucent full-screen shade is
/// several times cheaper so). False, with nothing drawn, when the screen cannot be drawn by hand.
bool ShadeRect(SDL_Renderer* r, const SDL_Rect& rect, Uint32 argb);

/// An opaque picture of the whole headless screen, copied onto it by hand in place of the clear
/// (a backdrop). The renderer's own copy of a screen-sized texture writes past the caches, so
/// everything drawn over it next reads the screen back from memory; this copy writes through
/// the caches, and the rows that repeat (a flat fill with a grid) are kept once, so it reads
/// only a few rows that stay in the cache.
class ScreenPicture {
 public:
  /// Keeps `pixels` (w x h, opaque ARGB, w to a row). Allocates only here.
  void Keep(const std::vector<Uint32>& pixels, int w, int h);
  void Drop();
  bool empty() const { return rowOf_.empty(); }
  /// Copies the picture over the whole screen. False, with nothing drawn, when the screen
  /// cannot be drawn by hand or is not the picture's size.
  bool CopyTo(SDL_Renderer* r) const;

 private:
  std::vector<Uint32> rows_;  // each distinct row once
  std::vector<int> rowOf_;    // the distinct row every screen row shows
  int width_ = 0;
};

/// Copies a baked layer 1:1 with its top left at (x, y). When the layer holds a big opaque
/// RoundedRect of `panel`, `radius` and `color`, that panel's inside is copied without blending
/// and only the rest (corners, shadow) blends.
void CopyBakedPanel(SDL_Renderer* r, const Texture& layer, int x, int y, const ScreenRect& panel, float radius,
                    SDL_Color color);
/// A filled rect with rounded corners (radius in screen pixels; 0 gives square corners).
void RoundedRect(SDL_Renderer* r, const ScreenRect& rect, float radius, Color color);
/// A soft shadow under a rounded rect: layers that fade outwards, offset down by `offset` px.
/// opaqueAbove: an opaque RoundedRect (of that rect and radius) drawn right after, over the
/// shadow; the shadow skips the pixels it will cover. Null when nothing opaque follows.
void SoftShadow(SDL_Renderer* r, const ScreenRect& rect, float radius, float softness, Vec2 offset, Color color,
                const ScreenRect* opaqueAbove = nullptr, float aboveRadius = 0);

}  // namespace Draw
}  // namespace qe
