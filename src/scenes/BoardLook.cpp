#include "scenes/BoardLook.h"

#include <algorithm>
#include <cmath>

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

void BoardBackdrop::Draw(SDL_Renderer* r) {
  qe::Vec2 tl = qe::Camera::WorldToScreen({left, top}), br = qe::Camera::WorldToScreen({right, bottom});
  // The panel is opaque: no blending (the software renderer fills it several times faster).
  SDL_Color f = qe::Draw::ToSDL(fill);
  SDL_SetRenderDrawBlendMode(r, f.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(r, f.r, f.g, f.b, f.a);
  SDL_FRect area{tl.x, tl.y, br.x - tl.x, br.y - tl.y};
  SDL_RenderFillRectF(r, &area);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  ++qe::Display::drawCalls;
  SDL_Color l = qe::Draw::ToSDL(line);
  SDL_SetRenderDrawColor(r, l.r, l.g, l.b, l.a);
  float first = cellX0 + std::ceil((left - cellX0) / cell) * cell;
  for (float x = first; x < right; x += cell) {
    float sx = qe::Camera::WorldToScreen({x, 0}).x;
    SDL_RenderDrawLineF(r, sx, tl.y, sx, br.y);
  }
  first = cellY0 + std::ceil((bottom - cellY0) / cell) * cell;
  for (float y = first; y < top; y += cell) {
    float sy = qe::Camera::WorldToScreen({0, y}).y;
    SDL_RenderDrawLineF(r, tl.x, sy, br.x, sy);
  }
  ++qe::Display::drawCalls;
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
    flash->color.a = 0.6f * flashLeft_ / kFlashTime;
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
