#include "scenes/BoardLook.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/Camera.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Line.h"
#include "engine/Sprite.h"
#include "engine/Time.h"
#include "engine/Text.h"
#include "engine/Texture.h"
#include "match/EnemyController.h"
#include "ui/ScorePops.h"

namespace scenes {

namespace {
// Every backdrop, so that their textures go before the renderer that made them.
std::vector<BoardBackdrop*>& Backdrops() {
  static std::vector<BoardBackdrop*> all;
  return all;
}
}  // namespace

BoardBackdrop::BoardBackdrop() {
  Backdrops().push_back(this);
  qe::Draw::AddReleaseHook([] {
    for (BoardBackdrop* b : Backdrops()) b->Release();
  });
}

BoardBackdrop::~BoardBackdrop() {
  OnDisable();
  Release();
  std::erase(Backdrops(), this);
}

namespace {
BoardBackdrop* screenPainter = nullptr;  // the backdrop that paints the frame's background
}  // namespace

void BoardBackdrop::OnEnable() {
  screenPainter = this;
  qe::Display::SetBackground([](SDL_Renderer* r) { return screenPainter && screenPainter->PaintScreen(r); });
}

void BoardBackdrop::OnDisable() {
  painted_ = false;
  if (screenPainter != this) return;
  screenPainter = nullptr;
  qe::Display::SetBackground({});
}

void BoardBackdrop::Release() {
  if (bakedFor_ == qe::Display::renderer()) {
    if (baked_) SDL_DestroyTexture(baked_);
    if (screen_) SDL_DestroyTexture(screen_);
  }
  baked_ = nullptr;
  screen_ = nullptr;
  picture_.Drop();
  bakedFor_ = nullptr;
}

bool BoardBackdrop::PaintScreen(SDL_Renderer* r) {
  painted_ = false;
  if (!qe::Display::software() || qe::Draw::ToSDL(fill).a != 255) return false;
  const int w = qe::Camera::viewWidth, h = qe::Camera::viewHeight;
  qe::Vec2 tl = qe::Camera::WorldToScreen({left, top}), br = qe::Camera::WorldToScreen({right, bottom});
  const float key[6] = {tl.x, tl.y, br.x, br.y, float(w), float(h)};
  if (!screen_ || bakedFor_ != r || !std::equal(key, key + 6, screenKey_)) {
    if (bakedFor_ != r) Release();
    if (screen_) SDL_DestroyTexture(screen_);
    screen_ = nullptr;
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return false;
    SDL_Rect px{static_cast<int>(std::floor(tl.x)), static_cast<int>(std::floor(tl.y)),
                static_cast<int>(std::ceil(br.x)) - static_cast<int>(std::floor(tl.x)),
                static_cast<int>(std::ceil(br.y)) - static_cast<int>(std::floor(tl.y))};
    std::vector<Uint32> pixels;
    qe::Texture t = qe::Draw::Bake(r, w, h, [&](SDL_Renderer* to) {
      // What the clear and then the board's own copy (every pixel of its rect opaque) give.
      SDL_SetRenderDrawBlendMode(to, SDL_BLENDMODE_NONE);
      const SDL_Color c = qe::Display::kClearColor, f = qe::Draw::ToSDL(fill);
      SDL_SetRenderDrawColor(to, c.r, c.g, c.b, 255);
      SDL_RenderFillRect(to, nullptr);
      SDL_SetRenderDrawColor(to, f.r, f.g, f.b, 255);
      SDL_RenderFillRect(to, &px);
      SDL_RenderSetClipRect(to, &px);  // as the board's own texture cuts its lines
      Paint(to, tl);
      SDL_RenderSetClipRect(to, nullptr);
    }, &pixels);
    if (!t.texture) return false;
    picture_.Keep(pixels, w, h);
    screen_ = t.texture;
    bakedFor_ = r;
    std::copy(key, key + 6, screenKey_);
    SDL_SetTextureBlendMode(screen_, SDL_BLENDMODE_NONE);
  }
  if (!picture_.CopyTo(r)) SDL_RenderCopy(r, screen_, nullptr, nullptr);
  ++qe::Display::drawCalls;
  painted_ = true;
  return true;
}

// The panel and its grid with the panel's top left corner at `origin` (pixels).
void BoardBackdrop::Paint(SDL_Renderer* r, qe::Vec2 origin) const {
  qe::Vec2 tl = qe::Camera::WorldToScreen({left, top}), br = qe::Camera::WorldToScreen({right, bottom});
  qe::Vec2 shift = origin - tl;
  SDL_Color f = qe::Draw::ToSDL(fill);
  SDL_SetRenderDrawBlendMode(r, f.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(r, f.r, f.g, f.b, f.a);
  SDL_FRect area{origin.x, origin.y, br.x - tl.x, br.y - tl.y};
  SDL_RenderFillRectF(r, &area);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_Color l = qe::Draw::ToSDL(line);
  SDL_SetRenderDrawColor(r, l.r, l.g, l.b, l.a);
  float first = cellX0 + std::ceil((left - cellX0) / cell) * cell;
  for (float x = first; x < right; x += cell) {
    float sx = qe::Camera::WorldToScreen({x, 0}).x + shift.x;
    SDL_RenderDrawLineF(r, sx, origin.y, sx, origin.y + area.h);
  }
  first = cellY0 + std::ceil((bottom - cellY0) / cell) * cell;
  for (float y = first; y < top; y += cell) {
    float sy = qe::Camera::WorldToScreen({0, y}).y + shift.y;
    SDL_RenderDrawLineF(r, origin.x, sy, origin.x + area.w, sy);
  }
}

void BoardBackdrop::Draw(SDL_Renderer* r) {
  if (painted_) {
    painted_ = false;
    return;
  }
  qe::Vec2 tl = qe::Camera::WorldToScreen({left, top}), br = qe::Camera::WorldToScreen({right, bottom});
  SDL_Rect px{static_cast<int>(std::floor(tl.x)), static_cast<int>(std::floor(tl.y)),
              static_cast<int>(std::ceil(br.x)) - static_cast<int>(std::floor(tl.x)),
              static_cast<int>(std::ceil(br.y)) - static_cast<int>(std::floor(tl.y))};
  const float key[4] = {tl.x, tl.y, br.x, br.y};
  bool same = baked_ && bakedFor_ == r && std::equal(key, key + 4, bakedKey_);
  if (!same && qe::Draw::ToSDL(fill).a == 255 && px.w > 0 && px.h > 0) {
    if (bakedFor_ != r) Release();
    if (baked_) SDL_DestroyTexture(baked_);
    baked_ = nullptr;
    qe::Texture t = qe::Draw::Bake(r, px.w, px.h, [&](SDL_Renderer* to) {
      // Every pixel opaque, the partly covered edge ones too: the copy replaces what is there.
      SDL_Color f = qe::Draw::ToSDL(fill);
      SDL_SetRenderDrawBlendMode(to, SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(to, f.r, f.g, f.b, 255);
      SDL_RenderFillRect(to, nullptr);
      Paint(to, tl - qe::Vec2{float(px.x), float(px.y)});
    });
    baked_ = t.texture;
    bakedFor_ = r;
    bakedRect_ = px;
    std::copy(key, key + 4, bakedKey_);
    if (baked_) SDL_SetTextureBlendMode(baked_, SDL_BLENDMODE_NONE);  // opaque: a plain copy
  }
  if (baked_ && bakedFor_ == r && std::equal(key, key + 4, bakedKey_)) {
    SDL_RenderCopy(r, baked_, nullptr, &bakedRect_);
    ++qe::Display::drawCalls;
    return;
  }
  Paint(r, tl);
  qe::Display::drawCalls += 2;
}

void BallTrail::OnEnable() { filled_ = 0; }

void BallTrail::LateUpdate() {
  qe::Vec2 p = gameObject()->position();
  if (filled_ > 0 && (p - points_[head_]).SqrLength() > 16.0f) filled_ = 0;  // a jump (launch, portal): no streak
  head_ = (head_ + 1) % kPoints;
  points_[head_] = p;
  filled_ = std::min(filled_ + 1, kPoints);
}

void BallTrail::Draw(SDL_Renderer* r) {
  const qe::Texture* disc = qe::Textures::Shape(qe::ShapeKind::Disc);
  if (!disc || filled_ < 2) return;
  float ppu = qe::Camera::PixelsPerUnit();
  float scale = gameObject()->lossyScale().x;
  SDL_Color tint = qe::Draw::ToSDL(color);
  const uint32_t rgb = (uint32_t(tint.r) << 16) | (uint32_t(tint.g) << 8) | tint.b;
  // Oldest first, so the newer, brighter discs lie on top. Each age is one disc made once at
  // its size and fade, so the trail is a few plain copies in the batch every trail shares
  // (the software renderer fills triangles several times slower than it copies).
  for (int age = filled_ - 1; age >= 1; --age) {
    const qe::Vec2 p = points_[(head_ - age + kPoints) % kPoints];
    float k = 1.0f - static_cast<float>(age) / kPoints;
    int d = static_cast<int>(std::lround(2 * radius * scale * (0.45f + 0.5f * k) * ppu));
    qe::Textures::Look look{disc, d, d, 0, rgb, static_cast<uint32_t>(std::lround(tint.a * 0.35f * k))};
    const qe::Texture* t = qe::Textures::Baked(look);
    if (!t) continue;
    qe::Vec2 c = qe::Camera::WorldToScreen(p);
    float half = t->width * 0.5f;
    qe::Draw::BatchQuad(r, *t, {std::round(c.x - half), std::round(c.y - half), float(t->width), float(t->height)},
                        {255, 255, 255, 255});
  }
}

void BoardCamera::Apply() {
  float aspect = qe::Camera::viewWidth > 0 ? static_cast<float>(qe::Camera::viewHeight) / qe::Camera::viewWidth : 1.0f;
  qe::Camera::size = std::max(halfHeight, halfWidth * aspect);
  qe::Camera::position = {0, centerY};
}

void HitFlash::OnEnable() {
  flashLeft_ = 0;
  peak_ = 0;
  seen_.clear();
  if (flash) flash->color.a = 0;
}

void HitFlash::LateUpdate() {
  if (!label) return;
  if (seen_ != label->text()) {
    double was = 0, now = 0;
    bool number = match::ParseNumber(label->text(), &now);
    if (number && !seen_.empty() && match::ParseNumber(seen_, &was) && now < was) flashLeft_ = kFlashTime;
    seen_.assign(label->text());
    if (number && now > peak_) peak_ = now;
  }
  if (flash && (flashLeft_ > 0 || flash->color.a > 0)) {
    flashLeft_ = std::max(0.0f, flashLeft_ - qe::Time::unscaledDeltaTime);
    // A few levels only: each level of each enemy's turned shape is a look made once, where a
    // smooth fade made a new one every frame of every flash (in software the fade is baked).
    constexpr float kLevels = 4;
    flash->color.a = 0.6f * std::ceil(flashLeft_ / kFlashTime * kLevels) / kLevels;
  }
}

void HitFlash::OnDisable() {
  // The death routine returns the enemy to its pool while its number still reads 0 or less.
  double now = 0;
  if (label && peak_ > 0 && match::ParseNumber(label->text(), &now) && now <= 0)
    ScorePops::Kill(gameObject()->position(), static_cast<int>(peak_));
}

void AimMarkerFollow::LateUpdate() {
  if (line) gameObject()->SetPosition(line->GetPosition(1));
}

}  // namespace scenes
