/*
 * Draws a two-point line as textured or plain quads, tapering width and blending colour from start
 * to end. Draw brings the points into world space, builds a direction and its perpendicular, and
 * gathers vertices in screen space, so that one SDL_RenderGeometry call covers the whole line, be
 * it a single solid quad or a row of dots. The vertex and index buffers are members, cleared and
 * refilled on each draw.
 */
#include "engine/Line.h"

#include <algorithm>
#include <cmath>

#include "engine/Camera.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Texture.h"

namespace qe {
namespace {
Color Lerp(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
Color Mul(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
}  // namespace

// Any index other than 0 or 1 is ignored here, and GetPosition answers it with a default Vec2.
void LineRenderer::SetPosition(int index, Vec2 p) {
  if (index == 0 || index == 1) points_[index] = p;
}

Vec2 LineRenderer::GetPosition(int index) const { return index == 0 || index == 1 ? points_[index] : Vec2{}; }

void LineRenderer::Draw(SDL_Renderer* r) {
  Vec2 a = points_[0], b = points_[1];
  if (!useWorldSpace) {
    Affine m = gameObject()->LocalToWorld();
    a = m.Apply(a);
    b = m.Apply(b);
  }
  Vec2 d = b - a;
  float length = d.Length();
  // A line this short has no usable direction, and the division below needs a length above zero.
  if (length < 1e-5f) return;
  Vec2 along = d / length, across{-along.y, along.x};
  float ppu = Camera::PixelsPerUnit();
  vertices_.clear();
  indices_.clear();
  // Corners run around the quad: c0 and c3 take the start colour, c1 and c2 the end colour. The
  // indices split it into two triangles, offset by base; the third dot has base 8 and uses 8, 9,
  // 10 and 8, 10, 11.
  auto quad = [&](Vec2 c0, Vec2 c1, Vec2 c2, Vec2 c3, Color k0, Color k1, float u0, float u1) {
    int base = static_cast<int>(vertices_.size());
    SDL_Color s0 = Draw::ToSDL(k0), s1 = Draw::ToSDL(k1);
    Vec2 p[4] = {Camera::WorldToScreen(c0), Camera::WorldToScreen(c1), Camera::WorldToScreen(c2),
                 Camera::WorldToScreen(c3)};
    vertices_.push_back({{p[0].x, p[0].y}, s0, {u0, 0}});
    vertices_.push_back({{p[1].x, p[1].y}, s1, {u1, 0}});
    vertices_.push_back({{p[2].x, p[2].y}, s1, {u1, 1}});
    vertices_.push_back({{p[3].x, p[3].y}, s0, {u0, 1}});
    for (int i : {0, 1, 2, 0, 2, 3}) indices_.push_back(base + i);
  };
  Color c0 = Mul(startColor, color), c1 = Mul(endColor, color);
  if (style == LineStyle::Solid) {
    Vec2 w0 = across * (startWidth * 0.5f), w1 = across * (endWidth * 0.5f);
    quad(a + w0, b + w1, b - w1, a - w0, c0, c1, 0, 1);
    SDL_RenderGeometry(r, nullptr, vertices_.data(), static_cast<int>(vertices_.size()), indices_.data(),
                       static_cast<int>(indices_.size()));
    ++Display::drawCalls;
    return;
  }
  const Texture* dot = Textures::Shape(ShapeKind::Circle);
  if (!dot) return;
  float spacing = std::max(dotSpacing, 1.0f / ppu);  // at least a pixel apart
  // The extra one is the dot at the start: length 1 with spacing 0.3 gives 3 + 1 = 4 dots, at 0,
  // 0.3, 0.6 and 0.9. The cap bounds the vertex count.
  int count = std::min(static_cast<int>(length / spacing) + 1, 4096);
  for (int i = 0; i < count; ++i) {
    float t = count > 1 ? (i * spacing) / length : 0;
    Vec2 c = a + d * t;
    float half = (startWidth + (endWidth - startWidth) * t) * 0.5f;
    Color k = Lerp(c0, c1, t);
    Vec2 u = along * half, v = across * half;
    quad(c - u + v, c + u + v, c + u - v, c - u - v, k, k, 0, 1);
  }
  // Modulation stays on a texture between draws, so it is set back to neutral and the vertex
  // colours alone tint the dots.
  SDL_SetTextureColorMod(dot->texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(dot->texture, 255);
  SDL_RenderGeometry(r, dot->texture, vertices_.data(), static_cast<int>(vertices_.size()), indices_.data(),
                     static_cast<int>(indices_.size()));
  ++Display::drawCalls;
}

}  // namespace qe
