#include "engine/Sprite.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/Camera.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Log.h"

namespace qe {

// SpriteRenderer -----------------------------------------------------------------------------

void SpriteRenderer::SetSprite(std::string_view resourcePath) {
  path_ = resourcePath;
  shape_.reset();
}

void SpriteRenderer::SetShape(ShapeKind kind) {
  path_.clear();
  shape_ = kind;
}

const Texture* SpriteRenderer::texture() const {
  if (shape_) return Textures::Shape(*shape_);
  if (!path_.empty()) return Textures::Get(path_);
  return nullptr;
}

void SpriteRenderer::Draw(SDL_Renderer* r) {
  const Texture* tex = texture();
  if (!tex || color.a <= 0) return;
  Affine m = gameObject()->LocalToWorld();
  float sx = std::sqrt(m.a * m.a + m.b * m.b), sy = std::sqrt(m.c * m.c + m.d * m.d);
  float det = m.a * m.d - m.b * m.c;
  bool skewed = sx > 0 && sy > 0 && std::fabs(m.a * m.c + m.b * m.d) > 1e-4f * sx * sy;
  if (!skewed && sx > 0 && sy > 0) {
    float ppu = Camera::PixelsPerUnit();
    float w = size.x * sx * ppu, h = size.y * sy * ppu;
    Vec2 c = Camera::WorldToScreen(m.t);
    bool mirrored = det < 0;  // a negative scale on one axis
    int flip = (flipX != mirrored ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
    double angle = -std::atan2(m.b, m.a) * kRadToDeg;
    // Off screen (turned or not, it stays inside the circle around its centre): nothing to draw.
    float reach = 0.5f * std::sqrt(w * w + h * h) + 2;
    if (c.x + reach < 0 || c.y + reach < 0 || c.x - reach > Camera::viewWidth || c.y - reach > Camera::viewHeight)
      return;
    // A disc looks the same at any angle, and a turn that moves the corners by less than half
    // a pixel cannot be seen: both are drawn upright, which is a plain copy instead of the
    // software renderer's rotate-and-blend.
    bool round = shape_ && (*shape_ == ShapeKind::Circle || *shape_ == ShapeKind::Disc || *shape_ == ShapeKind::Ring);
    if (round || std::fabs(angle) / kRadToDeg * reach < 0.5) angle = 0;
    SDL_Color k = Draw::ToSDL(color);
    if (flip == 0) {
      // Made once as it is drawn (size, whole-degree turn, tint): every frame copies it 1:1.
      double turn = std::fmod(angle, 360.0);
      if (turn < 0) turn += 360;
      double whole = std::round(turn);
      if (std::fabs(turn - whole) < 0.01 || (stepLooks && std::fabs(turn - whole) / kRadToDeg * reach < 0.5)) {
        if (stepLooks) w = float(Textures::SnapSize(std::round(w))), h = float(Textures::SnapSize(std::round(h)));
        // In software the fade goes into the pixels too (in 32 steps, so a fading sprite makes
        // few looks): alpha modulation costs it about four times a plain copy. A graphics card
        // fades for nothing, from the vertex colour.
        const bool bakeFade = Display::software();
        Textures::Look look{tex, static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)),
                            static_cast<int>(whole) % 360, (uint32_t(k.r) << 16) | (uint32_t(k.g) << 8) | k.b,
                            bakeFade ? Textures::FadeStep(k.a) : 255};
        if (look.alpha == 0) return;
        if (const Texture* baked = Textures::Baked(look)) {
          float bw = float(baked->width), bh = float(baked->height);
          Draw::BatchQuad(r, *baked, {std::round(c.x - bw * 0.5f), std::round(c.y - bh * 0.5f), bw, bh},
                          {255, 255, 255, bakeFade ? Uint8(255) : k.a});
          return;
        }
      }
    }
    // A scaled, turned or mirrored copy that the renderer filters (smooth edges everywhere).
    Draw::FlushBatches(r);
    SDL_FRect dst{c.x - w * 0.5f, c.y - h * 0.5f, w, h};
    SDL_SetTextureColorMod(tex->texture, k.r, k.g, k.b);
    SDL_SetTextureAlphaMod(tex->texture, k.a);
    SDL_RenderCopyExF(r, tex->texture, nullptr, &dst, angle, nullptr, static_cast<SDL_RendererFlip>(flip));
    ++Display::drawCalls;
    return;
  }
  float hw = size.x * 0.5f, hh = size.y * 0.5f;
  const Vec2 local[4] = {{-hw, hh}, {hw, hh}, {hw, -hh}, {-hw, -hh}};
  Vec2 screen[4];
  for (int i = 0; i < 4; ++i) screen[i] = Camera::WorldToScreen(m.Apply(local[i]));
  float u0 = flipX ? 1.f : 0.f, u1 = 1 - u0, v0 = flipY ? 1.f : 0.f, v1 = 1 - v0;
  Draw::TextureQuad(r, *tex, screen, color, u0, v0, u1, v1);
}

// Image --------------------------------------------------------------------------------------

namespace {
std::vector<Image*>& Images() {
  static std::vector<Image*> all;
  return all;
}
SDL_Surface* DecodeBytes(std::string_view bytes) {
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return nullptr;
  SDL_Surface* s = Textures::LoadPng(rw);
  SDL_RWclose(rw);
  return s;
}
}  // namespace

Image::Image() { Images().push_back(this); }

Image::~Image() {
  std::erase(Images(), this);
  if (own_.texture && ownFor_ == Display::renderer()) SDL_DestroyTexture(own_.texture);
  DropBaked();
}

void Image::DropBaked() {
  if (baked_.texture && bakedFor_ == Display::renderer()) SDL_DestroyTexture(baked_.texture);
  baked_ = {};
  bakedFor_ = nullptr;
  bakedShade_ = 0;
}

template <class DrawFn>
void Image::Rebake(SDL_Renderer* r, const PanelLook& look, int w, int h, int m, bool flat, DrawFn& draw) {
  DropBaked();
  std::vector<Uint32> pixels;
  // The layer's drawing behind one pointer, small enough for std::function to hold in place.
  baked_ = Draw::Bake(r, w, h, [fn = &draw](SDL_Renderer* to) { (*fn)(to); }, flat ? &pixels : nullptr);
  bakedFor_ = r;
  bakedLook_ = look;
  bakedMargin_ = m;
  bakedShade_ = flat ? FlatShade(pixels, w, h, &bakedShadeRect_) : 0;
}

void Image::DrawPanel(SDL_Renderer* r, const ScreenRect& area, float scale) {
  const bool withShadow = shadow && color.a > 0;
  Color sc = shadowColor;
  sc.a *= color.a;
  SDL_Color k = Draw::ToSDL(color), ks = Draw::ToSDL(sc);
  if (k.a == 0) return;  // an invisible panel (a tap target) has no shadow either
  float fx = area.x - std::floor(area.x), fy = area.y - std::floor(area.y);
  PanelLook look{area.w, area.h, fx, fy, cornerRadius * scale, withShadow ? shadowSoftness * scale : 0,
                 withShadow ? shadowOffset.x * scale : 0, withShadow ? shadowOffset.y * scale : 0,
                 (uint32_t(k.r) << 24) | (uint32_t(k.g) << 16) | (uint32_t(k.b) << 8) | k.a,
                 withShadow ? (uint32_t(ks.r) << 24) | (uint32_t(ks.g) << 16) | (uint32_t(ks.b) << 8) | ks.a : 0};
  auto draw = [&](SDL_Renderer* to, const ScreenRect& at) {
    if (withShadow) {
      bool opaque = k.a == 255;  // a panel drawn whole over its shadow hides what is under it
      Draw::SoftShadow(to, at, look.radius, look.softness, {look.ox, look.oy}, sc, opaque ? &at : nullptr, look.radius);
    }
    Draw::RoundedRect(to, at, look.radius, color);
  };
  // A shade reaching past the window (a dim that covers any window's shape) is one colour:
  // only its part on screen is blended, in the colour a small sample bakes to, so nothing the
  // size of the whole rect is baked, sliding or not.
  const bool flat = !withShadow && look.radius < 0.5f && k.a < 255;
  if (flat && (area.w > Display::width() || area.h > Display::height())) {
    const SDL_Rect screen{0, 0, Display::width(), Display::height()};
    const SDL_Rect whole{int(std::round(area.x)), int(std::round(area.y)), int(std::round(area.w)),
                         int(std::round(area.h))};
    SDL_Rect on;
    if (!SDL_IntersectRect(&whole, &screen, &on)) return;
    PanelLook sample = look;
    sample.w = sample.h = 4;
    sample.fx = sample.fy = 0;
    if (bakedFor_ != r || !(bakedLook_ == sample)) {
      constexpr int m = 2, n = 4 + 2 * m;
      auto inBake = [&](SDL_Renderer* to) { Draw::RoundedRect(to, {m, m, 4, 4}, 0, color); };
      Rebake(r, sample, n, n, m, true, inBake);
    }
    lastLook_ = look;
    if (bakedShade_ && Draw::ShadeRect(r, on, bakedShade_)) return;
    Draw::RoundedRect(r, {float(on.x), float(on.y), float(on.w), float(on.h)}, 0, color);
    return;
  }
  bool steady = look == lastLook_;
  // A panel that slides (same size and colours, a new fraction of a pixel each frame) is drawn
  // at whole pixels from one bake while it moves; where it comes to rest it is baked exactly.
  PanelLook whole = look, lastWhole = lastLook_;
  whole.fx = whole.fy = lastWhole.fx = lastWhole.fy = 0;
  const bool sliding = !steady && whole == lastWhole;
  lastLook_ = look;
  ScreenRect at = area;
  if (sliding) {
    look = whole;
    at.x = std::round(area.x);
    at.y = std::round(area.y);
  }
  if (bakedFor_ != r || !(bakedLook_ == look)) {
    if (!steady && !sliding) {
      draw(r, area);
      return;
    }
    DropBaked();
    int m = static_cast<int>(std::ceil(look.softness + std::max(std::fabs(look.ox), std::fabs(look.oy)))) + 2;
    int w = static_cast<int>(std::ceil(area.w + look.fx)) + 2 * m, h = static_cast<int>(std::ceil(area.h + look.fy)) + 2 * m;
    if (w > 4096 || h > 4096) {
      draw(r, area);
      return;
    }
    // A translucent flat rectangle (a shade over the screen) is one colour on clear: kept as
    // that colour and its rectangle, it is blended by hand without reading the texture.
    auto inBake = [&](SDL_Renderer* to) { draw(to, {m + look.fx, m + look.fy, area.w, area.h}); };
    Rebake(r, look, w, h, m, flat, inBake);
  }
  if (!baked_.texture) {
    draw(r, area);
    return;
  }
  const int x = static_cast<int>(std::floor(at.x)) - bakedMargin_, y = static_cast<int>(std::floor(at.y)) - bakedMargin_;
  if (bakedShade_) {
    SDL_Rect shade = bakedShadeRect_;
    shade.x += x;
    shade.y += y;
    if (Draw::ShadeRect(r, shade, bakedShade_)) return;
  }
  Draw::CopyBakedPanel(r, baked_, x, y, at, look.radius, k);
}

// The colour of pixels that are one colour inside a rectangle and clear outside it, and that
// rectangle; 0 when they are not.
Uint32 Image::FlatShade(const std::vector<Uint32>& px, int w, int h, SDL_Rect* rect) {
  if (px.size() != static_cast<size_t>(w) * h) return 0;
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (px[static_cast<size_t>(y) * w + x]) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  if (x1 < 0) return 0;
  const Uint32 c = px[static_cast<size_t>(y0) * w + x0];
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (px[static_cast<size_t>(y) * w + x] != c) return 0;
  *rect = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  return c;
}

void Image::SetSprite(std::string_view resourcePath) {
  ClearSprite();
  path_ = resourcePath;
}

void Image::SetShape(ShapeKind kind) {
  ClearSprite();
  shape_ = kind;
}

void Image::ClearSprite() {
  path_.clear();
  shape_.reset();
  bytes_.clear();
  if (own_.texture && ownFor_ == Display::renderer()) SDL_DestroyTexture(own_.texture);
  own_ = {};
  ownFor_ = nullptr;
}

bool Image::SetImageBytes(std::string_view bytes) {
  SDL_Surface* s = DecodeBytes(bytes);
  if (!s) {
    Log::Warn(std::string("image: picture data does not decode: ") + SDL_GetError());
    return false;
  }
  SDL_FreeSurface(s);
  ClearSprite();
  bytes_ = bytes;
  return true;
}

void Image::ReleaseAllTextures() {
  for (Image* img : Images()) {
    img->DropBaked();
    if (img->own_.texture && img->ownFor_ == Display::renderer()) SDL_DestroyTexture(img->own_.texture);
    img->own_ = {};
    img->ownFor_ = nullptr;
  }
}

const Texture* Image::texture() const {
  if (shape_) return Textures::Shape(*shape_);
  if (!path_.empty()) return Textures::Get(path_);
  if (bytes_.empty()) return nullptr;
  SDL_Renderer* r = Display::renderer();
  if (!r) return nullptr;
  if (ownFor_ != r) {
    own_ = {};
    ownFor_ = r;
    if (SDL_Surface* s = DecodeBytes(bytes_)) {
      if (SDL_Texture* t = SDL_CreateTextureFromSurface(r, s)) {
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
        own_ = {t, s->w, s->h};
      }
      SDL_FreeSurface(s);
    }
  }
  return own_.texture ? &own_ : nullptr;
}

void Image::Draw(SDL_Renderer* r, const ScreenRect& rect) {
  float scale = Draw::UIScale(*gameObject());
  float fill = std::clamp(fillAmount, 0.f, 1.f);
  const Texture* tex = texture();
  bool wantsTexture = shape_ || !path_.empty() || !bytes_.empty();
  if (wantsTexture && !tex) return;  // missing picture: nothing, rather than a stray panel

  ScreenRect area = rect;
  if (tex && preserveAspect && tex->width > 0 && tex->height > 0) {
    float k = std::min(rect.w / tex->width, rect.h / tex->height);
    area = {rect.x + (rect.w - tex->width * k) * 0.5f, rect.y + (rect.h - tex->height * k) * 0.5f, tex->width * k,
            tex->height * k};
  }
  if (!tex && fill >= 1) {
    DrawPanel(r, area, scale);
    return;
  }
  if (shadow && color.a > 0) {
    Color sc = shadowColor;
    sc.a *= color.a;
    // A plain opaque panel drawn whole hides the shadow under it: the shadow skips those pixels.
    bool opaquePanel = !tex && fill >= 1 && Draw::ToSDL(color).a == 255;
    Draw::SoftShadow(r, area, cornerRadius * scale, shadowSoftness * scale, shadowOffset * scale, sc,
                     opaquePanel ? &area : nullptr, cornerRadius * scale);
  }
  if (fill <= 0) return;
  ScreenRect shown = area;
  if (fillMethod == FillMethod::Horizontal) {
    shown.w *= fill;
  } else {
    shown.y += shown.h * (1 - fill);
    shown.h *= fill;
  }
  if (!tex) {
    Draw::RoundedRect(r, shown, cornerRadius * scale, color);
    return;
  }
  SDL_Rect src{0, 0, tex->width, tex->height};
  if (fillMethod == FillMethod::Horizontal) {
    src.w = std::max(1, static_cast<int>(tex->width * fill + 0.5f));
  } else {
    src.h = std::max(1, static_cast<int>(tex->height * fill + 0.5f));
    src.y = tex->height - src.h;
  }
  if (fill >= 1 && DrawBakedPicture(r, *tex, shown)) return;
  Draw::TextureRect(r, *tex, {shown.x, shown.y, shown.w, shown.h}, color, &src);
}

// A whole picture (icons, badges) is made once at the size it is shown and copied 1:1 at whole
// pixels after that: the renderer's own scaled copy costs several times as much in software
// and makes temporary surfaces every frame.
bool Image::DrawBakedPicture(SDL_Renderer* r, const Texture& tex, const ScreenRect& area) {
  SDL_Color k = Draw::ToSDL(color);
  const bool bakeFade = Display::software();  // as for sprites: the fade in 32 steps
  const int w = static_cast<int>(std::lround(area.w)), h = static_cast<int>(std::lround(area.h));
  // A picture that grows or shrinks (a pop) is drawn the ordinary way until its size holds.
  const bool steady = w == lastPictureW_ && h == lastPictureH_;
  lastPictureW_ = w, lastPictureH_ = h;
  if (!steady) return false;
  Textures::Look look{&tex, w, h, 0,
                      (uint32_t(k.r) << 16) | (uint32_t(k.g) << 8) | k.b,
                      bakeFade ? Textures::FadeStep(k.a) : 255};
  if (look.alpha == 0) return true;
  const Texture* baked = Textures::Baked(look);
  if (!baked) return false;
  Draw::BatchQuad(r, *baked,
                  {std::round(area.x + (area.w - baked->width) * 0.5f), std::round(area.y + (area.h - baked->height) * 0.5f),
                   float(baked->width), float(baked->height)},
                  {255, 255, 255, bakeFade ? Uint8(255) : k.a});
  // UI is drawn in tree order: nothing may be regrouped past what follows.
  Draw::FlushBatches(r);
  return true;
}

Image* Image::AddPanel(GameObject* obj, Color color, float cornerRadius, bool shadow) {
  auto* img = obj->AddComponent<Image>();
  img->color = color;
  img->cornerRadius = cornerRadius;
  img->shadow = shadow;
  return img;
}

}  // namespace qe
