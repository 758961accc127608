#pragma once
// Scene-side pieces of the board's look: the backdrop with its faint grid, the fading ball
// trail, the camera that keeps the whole board in view on any window, the hit flash and the
// aim marker that rides on the end of the aim line.
#include <SDL.h>

#include <string>

#include "engine/Draw.h"
#include "engine/Renderer.h"

namespace qe {
class LineRenderer;
class SpriteRenderer;
class TextMesh;
}

namespace scenes {

/// The playfield: a panel a shade lighter than the screen, with one faint line per cell edge.
class BoardBackdrop : public qe::Renderer {
 public:
  float left = -14.6f, right = 14.6f, bottom = -22.6f, top = 21.5f;  ///< world units
  float cellX0 = 0, cellY0 = 0, cell = 3.9f;                          ///< a cell corner and its size
  qe::Color fill{0.09f, 0.12f, 0.25f, 1};
  qe::Color line{1, 1, 1, 0.05f};
  BoardBackdrop();
  ~BoardBackdrop() override;
  void OnEnable() override;
  void OnDisable() override;
  void Draw(SDL_Renderer* r) override;
  /// Drops the texture (the renderer is going away).
  void Release();

 private:
  // Drawn once into a texture while the camera and the board stay put, then copied opaque.
  void Paint(SDL_Renderer* r, qe::Vec2 origin) const;
  // In software the whole frame starts as one opaque copy of the screen's background with the
  // board on it, in place of the display's clear: nothing is drawn under the backdrop, so
  // painting it first is the same picture for less than half the pixel work.
  bool PaintScreen(SDL_Renderer* r);
  SDL_Texture* baked_ = nullptr;
  SDL_Renderer* bakedFor_ = nullptr;
  SDL_Rect bakedRect_{};
  float bakedKey_[4] = {};
  SDL_Texture* screen_ = nullptr;  // the whole screen, for PaintScreen
  qe::Draw::ScreenPicture picture_;  // the same, copied by hand on a headless screen
  float screenKey_[6] = {};
  bool painted_ = false;  // PaintScreen drew this frame's backdrop already
};

/// A short trail behind a ball: its last few positions as fading, shrinking discs.
class BallTrail : public qe::Renderer {
 public:
  static constexpr int kPoints = 6;
  float radius = 0.45f;
  void LateUpdate() override;
  void OnEnable() override;
  void Draw(SDL_Renderer* r) override;
  bool batched() const override { return true; }

 private:
  qe::Vec2 points_[kPoints];
  int head_ = 0, filled_ = 0;
};

/// Keeps the board's width and height in view whatever the window's shape.
class BoardCamera : public qe::Component {
 public:
  float halfHeight = 27;     ///< at least this much above and below the centre
  float halfWidth = 15.19f;  ///< and at least this much to each side
  float centerY = 0;         ///< where it looks
  void Awake() override { Apply(); }
  void LateUpdate() override { Apply(); }
  void Apply();
};

/// When an enemy's number drops (a hit), the shape's white overlay flashes for a moment; when
/// the enemy leaves the board dead, its score pops up where it was.
class HitFlash : public qe::Component {
 public:
  qe::TextMesh* label = nullptr;
  qe::SpriteRenderer* flash = nullptr;
  static constexpr float kFlashTime = 0.12f;
  // Made with the enemy, not on waking: one made ahead wakes in play.
  HitFlash() { seen_.reserve(16); }
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

 private:
  std::string seen_;  // the label's text when last looked at
  double peak_ = 0;   // the highest number it showed: what it was worth
  float flashLeft_ = 0;
};

/// Places its object on point 1 of the aim line each frame.
class AimMarkerFollow : public qe::Component {
 public:
  qe::LineRenderer* line = nullptr;
  void LateUpdate() override;
};

}  // namespace scenes
