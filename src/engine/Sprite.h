#pragma once
// Pictures: SpriteRenderer in the world (a texture or generated shape on the object, turned and
// scaled with it) and Image in the UI (a texture, or a plain rounded panel with a soft shadow).
//
//   auto* body = enemy->AddComponent<qe::SpriteRenderer>();
//   body->SetShape(qe::ShapeKind::Pentagon);   // or body->SetSprite("Skins/0@3x")
//   body->size = {1.2f, 1.2f};
//   body->color = tint;
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Renderer.h"
#include "engine/Texture.h"

namespace qe {

class SpriteRenderer : public Renderer {
 public:
  /// Texture by resource path ("Sprites/triangle"); a missing one draws nothing (logged once).
  void SetSprite(std::string_view resourcePath);
  /// A generated white shape; clears the sprite path.
  void SetShape(ShapeKind kind);
  const std::string& spritePath() const { return path_; }
  std::optional<ShapeKind> shape() const { return shape_; }
  /// Width and height in world units before the object's scale.
  Vec2 size{1, 1};
  bool flipX = false;
  bool flipY = false;
  /// Drawn at whole degrees (where that moves its corners by under half a pixel) and at sizes
  /// in steps of about 3 % (Textures::SnapSize): a sprite that turns or grows smoothly (the
  /// aim's barrel and marker) then reuses a few made looks instead of making one every frame.
  bool stepLooks = false;
  /// The texture drawn (null when missing or nothing is set).
  const Texture* texture() const;

  void Draw(SDL_Renderer* renderer) override;
  bool batched() const override { return true; }

 private:
  std::string path_;
  std::optional<ShapeKind> shape_;
};

enum class FillMethod { Horizontal, Vertical };

class Image : public Graphic {
 public:
  Image();
  ~Image() override;
  /// A plain rounded panel on obj.
  static Image* AddPanel(GameObject* obj, Color color, float cornerRadius, bool shadow = false);
  /// Texture by resource path; empty draws the plain panel.
  void SetSprite(std::string_view resourcePath);
  void SetShape(ShapeKind kind);
  /// A picture decoded from PNG/JPEG bytes (a downloaded icon); false when they do not decode.
  bool SetImageBytes(std::string_view bytes);
  /// Back to the plain panel.
  void ClearSprite();
  const std::string& spritePath() const { return path_; }
  /// Keeps the picture's proportions inside the rect.
  bool preserveAspect = false;
  /// Plain panel corner radius, reference pixels.
  float cornerRadius = 0;
  /// Soft shadow under the panel or picture (rounded panels in menus).
  bool shadow = false;
  Color shadowColor{0, 0, 0, 0.35f};
  Vec2 shadowOffset{0, 4};  // reference pixels, y down
  float shadowSoftness = 8;  // reference pixels
  /// Part of the picture shown, 0..1, from the left (Horizontal) or bottom (Vertical): bars.
  float fillAmount = 1;
  FillMethod fillMethod = FillMethod::Horizontal;

  const Texture* texture() const;
  void Draw(SDL_Renderer* renderer, const ScreenRect& rect) override;

  /// Drops the decoded pictures of every Image (the renderer is going away).
  static void ReleaseAllTextures();

 private:
  std::string path_;
  std::optional<ShapeKind> shape_;
  std::string bytes_;          // a decoded-from-memory picture is kept so it can be made again
  mutable Texture own_{};      // its texture, for the renderer in ownFor_
  mutable SDL_Renderer* ownFor_ = nullptr;
  // A plain panel (with its shadow) drawn once into a texture and copied after that, once it
  // has kept one look for two frames in a row (a pop or a press draws directly meanwhile). In
  // software a copy beats a fill: an opaque inside is copied without blending, and a
  // translucent one (a dimmed backdrop) blends faster from a texture than as a blended fill.
  struct PanelLook {
    float w = 0, h = 0, fx = 0, fy = 0, radius = 0, softness = 0, ox = 0, oy = 0;
    uint32_t color = 0, shadow = 0;
    bool operator==(const PanelLook&) const = default;
  };
  void DrawPanel(SDL_Renderer* r, const ScreenRect& area, float scale);
  bool DrawBakedPicture(SDL_Renderer* r, const Texture& tex, const ScreenRect& area);
  int lastPictureW_ = 0, lastPictureH_ = 0;
  void DropBaked();
  // Bakes `look` as w x h pixels with a margin of m, drawn by `draw`; a flat one keeps its colour
  // and rectangle (FlatShade) to be blended by hand.
  template <class DrawFn>
  void Rebake(SDL_Renderer* r, const PanelLook& look, int w, int h, int m, bool flat, DrawFn& draw);
  PanelLook lastLook_{}, bakedLook_{};
  Texture baked_{};
  SDL_Renderer* bakedFor_ = nullptr;
  int bakedMargin_ = 0;
  Uint32 bakedShade_ = 0;  // a flat translucent panel's colour, else 0
  SDL_Rect bakedShadeRect_{};
  static Uint32 FlatShade(const std::vector<Uint32>& px, int w, int h, SDL_Rect* rect);
};

}  // namespace qe
