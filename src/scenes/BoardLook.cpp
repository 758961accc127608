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
  // Oldest first, so the newer, brighter discs lie on top.
  for (int age = filled_ - 1; age >= 1; --age) {
    const qe::Vec2 p = points_[(head_ - age + kPoints) % kPoints];
    float k = 1.0f - static_cast<float>(age) / kPoints;
    float rad = radius * scale * (0.45f + 0.5f * k) * ppu;
    qe::Vec2 c = qe::Camera::WorldToScreen(p);
    SDL_FRect dst{c.x - rad, c.y - rad, rad * 2, rad * 2};
    qe::Color tint = color;
    tint.a *= 0.35f * k;
    qe::Draw::TextureRect(r, *disc, dst, tint);
  }
}

void BoardCamera::Apply() {
  float aspect = qe::Camera::viewWidth > 0 ? static_cast<float>(qe::Camera::viewHeight) / qe::Camera::viewWidth : 1.0f;
  qe::Camera::size = std::max(halfHeight, halfWidth * aspect);
  qe::Camera::position = {0, centerY};
}

void LabelShadow::OnEnable() {
  flashLeft_ = 0;
  if (flash) flash->color.a = 0;
}

void LabelShadow::LateUpdate() {
  if (!source || !shadow) return;
  if (shadow->text() != source->text()) {
    double was = 0, now = 0;
    if (match::ParseNumber(shadow->text(), &was) && match::ParseNumber(source->text(), &now) && now < was)
      flashLeft_ = kFlashTime;
    shadow->SetText(source->text());
  }
  shadow->fontSize = source->fontSize;
  if (flash && (flashLeft_ > 0 || flash->color.a > 0)) {
    flashLeft_ = std::max(0.0f, flashLeft_ - qe::Time::unscaledDeltaTime);
    flash->color.a = 0.6f * flashLeft_ / kFlashTime;
  }
}

void AimMarkerFollow::LateUpdate() {
  if (line) gameObject()->SetPosition(line->GetPosition(1));
}

}  // namespace scenes
