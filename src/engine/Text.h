#pragma once
// Text: the UI label (Text, laid out in its RectTransform) and the world label (TextMesh, at its
// object's position, the enemies' numbers). Both are a Label, so game code that reads or writes
// "the label on child health" need not know which kind it holds:
//
//   qe::Label* v = enemy->Find("health")->GetComponent<qe::Label>();
//   v->SetText(std::to_string(n));
//   v->fontSize = n <= 999 ? 10 : 8;
//
// Rich text: <color=yellow>..</color>, <color=red>, <color=#RRGGBB> or #RRGGBBAA, and <b>..</b>.
// Markup that does not parse is shown as written. Glyphs come from Noto Sans CJK (simplified
// Chinese face); symbols it lacks come from DejaVu Sans when that is installed.
//
// A label is rasterised into one texture only when its text, markup, size, colour (not its
// alpha, so fades are free), boldness, outline, alignment or wrap width changed; drawing
// reuses it. A one-line label of digits and a few signs ("+-×x.,:/% ") is not rasterised at
// all: it is drawn from a glyph atlas baked once per font size, weight, outline and colour,
// so a number that changes every hit costs nothing but quads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Renderer.h"
#include "engine/Texture.h"

namespace qe {

struct GlyphAtlas;

enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};

struct TextRun {
  std::string text;
  Color color;
  bool bold = false;
  bool operator==(const TextRun&) const = default;
};

/// Splits markup into runs of one colour and weight; `base` and `bold` apply outside any tag.
/// Runs are never empty; adjacent runs with the same look are merged.
void ParseRichText(std::string_view markup, Color base, bool bold, std::vector<TextRun>& out);
/// The named colours the markup knows (red, yellow, ...); false for an unknown name.
bool ParseColorName(std::string_view name, Color* out);

class Label {
 public:
  Label();
  Label(const Label&) = delete;
  Label& operator=(const Label&) = delete;
  virtual ~Label();

  const std::string& text() const { return text_; }
  /// Localized labels override this to translate what is written.
  virtual void SetText(std::string_view text) { text_ = text; }
  /// Room for a text of `bytes`, made now: a label whose text changes in play (a card, a hint)
  /// then never grows its string mid-frame.
  void ReserveText(size_t bytes) { text_.reserve(bytes); }
  /// UI: reference pixels per em. World: 0.05 world units per point (size 10: half a unit).
  float fontSize = 14;
  bool richText = true;
  bool bold = false;
  TextAnchor alignment = TextAnchor::MiddleCenter;
  /// A rim around the glyphs, as a fraction of the font size (0.08 is a clear outline; 0: none).
  /// Keeps white numbers readable on light tints.
  float outline = 0;
  Color outlineColor{0, 0, 0, 0.55f};
  /// The label's colour (the Graphic's or the Renderer's).
  virtual Color GetColor() const = 0;
  virtual void SetColor(Color c) = 0;

  /// Times this label made a new texture.
  int rasterisations() const { return cache_.count; }
  /// Times any label made a new texture since start-up (glyph atlases baked count too).
  static int64_t TotalRasterisations();
  /// Whether the current text is drawn from a glyph atlas (after its first draw).
  bool usesAtlas() const { return cache_.atlas != nullptr; }
  /// Size in pixels of the text as last rasterised (0 x 0 before the first draw).
  Vec2 rasterSize() const { return {float(cache_.w), float(cache_.h)}; }
  /// Drops every label's texture (the renderer is going away); they rasterise again on demand.
  static void ReleaseAllTextures();
  /// Labels are composed from glyphs they keep, not rendered by the font library each time:
  /// the largest channel difference between the two for one line of text at px pixels (bold,
  /// with a rim of `outline` pixels, in `color`), 0 when they agree to the bit; -1 when either
  /// has nothing to show or the text is drawn by the font library itself (tests).
  static int DifferenceFromFontLibrary(std::string_view text, int px, bool bold, int outline, SDL_Color color);

 protected:
  struct Cache {
    Texture tex{};  // the kept texture while it holds the text (at its top left), else empty
    SDL_Texture* kept = nullptr;  // the label's texture, reused while new text fits
    int keptW = 0, keptH = 0;
    SDL_Renderer* owner = nullptr;
    bool valid = false;
    std::string text;
    int px = 0, wrap = 0, align = 0;
    uint32_t rgb = 0;
    bool rich = false, bold = false;
    int rim = 0;
    uint32_t rimColor = 0;
    int w = 0, h = 0;
    float visualMid = 0;    // from the top: halfway between cap height and the last baseline
    float caretX = 0, caretY = 0, lineHeight = 0;  // end of the last line, texture pixels
    int count = 0;
    const GlyphAtlas* atlas = nullptr;  // set instead of tex for atlas-drawn text
  };
  /// The texture for the current text at px pixels per em (wrapWidth 0: no wrapping); null when
  /// there is nothing to show, no font, or the text is drawn from an atlas (cache_.atlas).
  const Texture* Rasterise(int px, int wrapWidth, Color color);
  /// Draws what Rasterise prepared (texture or atlas glyphs) into dst, scaled by k of its
  /// raster size. Atlas glyphs join the world batch when `batch`, else go out at once.
  void DrawPrepared(SDL_Renderer* r, const SDL_FRect& dst, float k, float alpha, bool batch);
  bool Prepared() const { return cache_.tex.texture || cache_.atlas; }
  /// Where the texture goes inside `area` (pixels), for `scale` times its raster size.
  SDL_FRect Place(const ScreenRect& area, float scale) const;
  /// True when the label is drawn at scale k again, as the frame before.
  bool SettledScale(float k);
  /// The glyph atlas of px pixels in this label's look (weight, rim) and colour; made when
  /// `make` and missing, else null when missing.
  const GlyphAtlas* AtlasAt(int px, Color color, bool make) const;
  /// Whether the text, shown px pixels high, is drawn 1:1 from the atlas of that size (in
  /// software, when the scale settled or that atlas is made already) instead of scaled.
  bool DrawsExactly(int px, bool settled) const;
  float lastScale_ = 0;
  Cache cache_;
  std::string text_;
};

/// A UI label. It wraps at its rect's width unless `wrap` is off, and overflows the rect rather
/// than cutting text. Labels do not take presses unless raycastTarget is set.
class Text : public Graphic, public Label {
 public:
  Text();
  bool wrap = true;
  /// Shrinks the font (down to minFontSize) until the text fits the rect.
  bool bestFit = false;
  float minFontSize = 8;
  /// A thin caret (the focused input field sets it), after the last character unless caretByte
  /// names a byte offset of the text; a one-line text can also show a selection highlight over
  /// the bytes [selectionStart, selectionEnd).
  bool caretVisible = false;
  int caretByte = -1;
  int selectionStart = 0, selectionEnd = 0;
  Color GetColor() const override { return color; }
  void SetColor(Color c) override { color = c; }
  void Draw(SDL_Renderer* renderer, const ScreenRect& rect) override;
  /// Width and height in reference pixels the text needs (rasterises when needed; 0 without a
  /// display). Wraps at maxWidth reference pixels when it is above 0.
  Vec2 PreferredSize(float maxWidth = 0);
  /// Bakes the glyph atlases a number in this label is drawn from at k times its size: in its
  /// colour and, under a button, in the button's pressed and dimmed tints (for a label held
  /// big, as the score is while it climbs). Returns how many were made.
  int PrepareAtlases(float k = 1);
  /// PrepareAtlases for every UI label whose text is a number or still empty (a count not shown
  /// yet): a scene calls it once it is built, so that play bakes none. Returns how many were made.
  static int PrepareNumberAtlases();

 private:
  struct Fit {
    std::string text;
    float fontSize = -1, minFontSize = 0, w = 0, h = 0, scale = 0;
  };
  /// Width in texture pixels of the text's first `bytes` bytes at px (one line, plain text);
  /// remembered per text and size, so a still caret measures nothing.
  float PrefixWidth(int px, int bytes);
  Fit fitFor_;
  float fittedSize_ = 0;
  struct Prefix {
    std::string text;
    int px = 0, bytes = -1;
    float width = 0;
  };
  Prefix prefix_[2];
  int drawnPx_ = 0;
};

/// A world label centred (by `alignment`) on its object's position; it follows the object's
/// scale but stays upright so numbers are always readable.
class TextMesh : public Renderer, public Label {
 public:
  TextMesh();
  /// Wrap width in world units; 0 keeps each line whole.
  float wrapWidth = 0;
  Color GetColor() const override { return color; }
  void SetColor(Color c) override { color = c; }
  void Draw(SDL_Renderer* renderer) override;
  bool batched() const override { return true; }
  /// Makes the glyph atlases of every pixel size the label passes through while its object's
  /// scale goes from `from` to `to` (a pop), so each frame of it is drawn 1:1 and none of them
  /// makes one in play. Returns how many there are (0 without a software display).
  int PrepareScales(float from, float to);
};

}  // namespace qe
