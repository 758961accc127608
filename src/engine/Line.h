#pragma once
// A two-point line in the world: a solid band, or a row of round dots (the aim line). Points
// are world positions, or positions relative to the object when useWorldSpace is false.
//
//   auto* aim = launcher->AddComponent<qe::LineRenderer>();
//   aim->style = qe::LineStyle::Dotted;
//   aim->SetPosition(1, target);
#include <vector>

#include "engine/Renderer.h"

namespace qe {

enum class LineStyle { Solid, Dotted };

class LineRenderer : public Renderer {
 public:
  static constexpr int positionCount = 2;
  /// Point 0 or 1; other indices are ignored.
  void SetPosition(int index, Vec2 p);
  Vec2 GetPosition(int index) const;
  bool useWorldSpace = true;
  /// Widths in world units at point 0 and point 1 (the dot diameters when dotted).
  float startWidth = 0.08f;
  float endWidth = 0.08f;
  /// Colours at the two ends, times `color`.
  Color startColor = Color::White();
  Color endColor = Color::White();
  LineStyle style = LineStyle::Solid;
  /// Distance between dot centres in world units.
  float dotSpacing = 0.35f;

  void Draw(SDL_Renderer* renderer) override;

 private:
  Vec2 points_[2];
  std::vector<SDL_Vertex> vertices_;  // reused between frames
  std::vector<int> indices_;
};

}  // namespace qe
