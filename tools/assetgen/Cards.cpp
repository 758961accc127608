// Card icons "lvl/0" .. "lvl/30": one pictogram per number on a rounded tile. The numbers the
// level-up cards use get the pictogram of their card (fire, poison, lightning, ...); the rare
// cards (21 to 30) get a gold frame. The unused numbers still get a distinct icon.
#include "AssetGen.h"
#include "Pictos.h"

namespace ag {

namespace {

// Centred 0.03 above the middle, the box spans y from -0.83 to 0.89. The shadow drawn 0.06 lower
// ends at -0.89, so tile and shadow together are balanced on the canvas.
float tileBox(V2 p) { return sdBox(p, {0, 0.03f}, {0.86f, 0.86f}, 0.26f); }

// Paints back to front: shadow, full tile in the border colour, then a smaller face on top. The
// frame is just the part of the full tile that the face leaves uncovered, so a larger border value
// gives a thicker frame.
void tile(Canvas& c, Color top, Color bottom, bool rare) {
  c.fill([](V2 p) { return tileBox(p + V2{0, 0.06f}); }, Color{0.0f, 0.0f, 0.08f, 0.45f}, 0.08f);
  const float border = rare ? 0.075f : 0.035f;
  // The gold runs from bright at the upper left to dark at the lower right: about 0.97 of the way
  // to the light tone at (-0.8, 0.8) and 0.03 at (0.8, -0.8).
  if (rare)
    c.fill(tileBox, [](V2 p) { return mix(hex(0xE09A00), hex(0xFFF1A0), clamp01(0.5f + 0.45f * (p.y - p.x * 0.3f))); });
  else
    c.fill(tileBox, tint(top, 0.45f));
  // Adding border to the distance moves the zero line inward, so the face keeps the tile's shape
  // but is 0.075 or 0.035 smaller on each side.
  c.fill([border](V2 p) { return tileBox(p) + border; }, [=](V2 p) { return mix(bottom, top, clamp01(0.5f + 0.55f * p.y)); });
  // Soft sheen on the upper part of the face.
  c.fill([border](V2 p) { return intersect(tileBox(p) + border + 0.03f, 0.28f - p.y); }, alpha(kWhite, 0.13f), 0.1f);
  // Two four-pointed sparkles at opposite corners. Each centre lies just inside the face, and the
  // points reach out over the gold frame.
  if (rare) {
    const V2 corners[] = {{-0.7f, 0.72f}, {0.72f, -0.68f}};
    for (V2 at : corners) {
      Xf x{at, 0.13f};
      c.fill(x.sdf([](V2 q) { return sdBurst(q, 4, 1.0f, 0.28f); }), kWhite);
    }
  }
}

/// White pictogram with a soft shadow.
template <class S>
void white(Canvas& c, S sdf) {
  inked(c, sdf, kWhite, 0.28f);
}

// Marks a strengthened card. Callers draw it last so that it sits over the pictogram; at (0.5,
// 0.5) its ring reaches x and y of about 0.76.
void upBadge(Canvas& c, V2 at) {
  Xf x{at, 0.24f};
  inked(c, x.sdf([](V2 q) { return sdCircle(q, {0, 0}, 1.0f); }), hex(0x1FBF5A), 0.3f);
  // Taking the absolute distance to the disc's edge and subtracting 0.1 leaves a ring from 0.9 to
  // 1.1 radii, so the badge ends slightly outside the green disc.
  c.fill(x.sdf([](V2 q) { return std::fabs(sdCircle(q, {0, 0}, 1.0f)) - 0.1f; }), kWhite);
  // Scaling the input by 1.3 shrinks the arrow to about 0.77 of its size; dividing the result by
  // 1.3 turns it back into a true distance, which keeps the edge equally sharp.
  c.fill(x.sdf([](V2 q) { return sdArrowUp(q * 1.3f) / 1.3f; }), kWhite);
}

// Gaussian halo, 0.55 opaque at the centre and about 0.045 at distance r. The cut at 1.4 r falls
// where the opacity is already about 0.004, so it leaves no visible edge. Call it before the
// pictogram, or it tints the drawing.
void glow(Canvas& c, V2 at, float r, Color col) {
  c.wash([=](V2 p) {
    float d = len(p - at) / r;
    return alpha(col, 0.55f * std::exp(-d * d * 2.5f) * (d < 1.4f ? 1.f : 0.f));
  });
}

/// "1" drawn with strokes, about 0.6 tall around the origin.
float sdOne(V2 q) {
  return unite(sdSegment(q, {0.04f, -0.3f}, {0.04f, 0.3f}, 0.085f), sdSegment(q, {0.04f, 0.3f}, {-0.12f, 0.16f}, 0.075f));
}
// Exclamation mark: the stroke's round end stops at y = -0.14 and the dot begins at -0.2, leaving
// a gap of 0.06 that scales with the mark.
float sdBang(V2 q) {
  return unite(sdSegment(q, {0, 0.32f}, {0, -0.04f}, 0.1f), sdCircle(q, {0, -0.3f}, 0.1f));
}

using Icon = void (*)(Canvas&);

void newBalls(Canvas& c) {
  drawBall(c, {{-0.3f, -0.28f}, 0.3f}, hex(0xEAF6FF));
  drawBall(c, {{0.32f, -0.28f}, 0.3f}, hex(0xEAF6FF));
  drawBall(c, {{0.0f, 0.22f}, 0.3f}, hex(0xEAF6FF));
  Xf x{{0.5f, 0.5f}, 0.28f};
  inked(c, x.sdf([](V2 q) { return sdPlus(q, 0.7f, 0.22f); }), hex(0xFFE45C), 0.3f);
}

void levelUp(Canvas& c) {
  for (float dy : {0.22f, -0.22f})
    white(c, [dy](V2 p) {
      // The function runs for many sample points, so the vertices are static and built once. That
      // works because they don't depend on dy, which is applied to the point instead.
      static const std::vector<V2> v{{-0.48f, -0.18f}, {0, 0.28f}, {0.48f, -0.18f}};
      return sdPolyline(p - V2{0, dy}, v, 0.12f);
    });
}

// Each rock has its tail toward the upper right, so it seems to fall to the lower left.
void meteor(Canvas& c) {
  auto rock = [&](V2 at, float r, float tailLen) {
    V2 d = norm(V2{1, 1});
    V2 perp{-d.y, d.x};
    // The tail is 2r wide at the rock, narrows to 1.6r at 55% of its length and ends in a point.
    // The vertices depend on the arguments, so the list is captured by value rather than made
    // static.
    std::vector<V2> trail{at - perp * r, at + perp * r, at + perp * (r * 0.8f) + d * (tailLen * 0.55f), at + d * tailLen,
                          at - perp * (r * 0.8f) + d * (tailLen * 0.55f)};
    // t runs from 0 at the rock to 1 at the tip. The cubic keeps the tail dense for long, about
    // 0.83 opaque halfway, then fades it to nothing at the point.
    c.fill([trail](V2 p) { return sdPolygon(p, trail); }, [at, d, tailLen](V2 p) {
      float t = clamp01(dot(p - at, d) / tailLen);
      return alpha(mix(hex(0xFFFFFF), hex(0xFFE45C), t), 0.95f * (1.f - t * t * t));
    }, 0.03f);
    outlined(c, [at, r](V2 p) { return sdCircle(p, at, r); }, Color{}, hex(0x7A2A0A), 0.05f);
    // The gradient's centre sits up and left of the rock's. The far edge is about 1.42r from it,
    // so even there the colour is some 89% of the way to orange.
    c.fill([at, r](V2 p) { return sdCircle(p, at, r); },
           [at, r](V2 p) { return mix(hex(0xFFF2A8), hex(0xFF7A1F), clamp01(len(p - at - V2{-0.3f, 0.3f} * r) / (1.6f * r))); });
  };
  // The large rock goes last, so it covers the small ones wherever they meet.
  rock({0.42f, -0.12f}, 0.11f, 0.42f);
  rock({-0.12f, 0.4f}, 0.09f, 0.36f);
  rock({-0.28f, -0.28f}, 0.27f, 0.95f);
}

// Subtracting 0.06 grows the polygon and rounds its corners. The teal fill uses the same shape
// inset by 0.13, which leaves a white rim of that width.
void shield(Canvas& c) {
  auto s = [](V2 p) {
    static const std::vector<V2> v{{-0.55f, 0.6f}, {0.55f, 0.6f}, {0.55f, 0.05f}, {0, -0.68f}, {-0.55f, 0.05f}};
    return sdPolygon(p, v) - 0.06f;
  };
  white(c, s);
  c.fill([&](V2 p) { return s(p) + 0.13f; }, hex(0x1FA89A));
  c.fill([](V2 p) { return sdStar5((p - V2{0, 0.08f}) / 0.34f) * 0.34f; }, kWhite);
}

void poison(Canvas& c) { drawPoison(c, {{0, 0}, 0.66f}); }

// The outline passes through a neck 0.12 wide instead of crossing itself at a single point. The
// sand is filled afterwards, as a triangle pointing down above and a heap pointing up below.
void hourglass(Canvas& c) {
  white(c, [](V2 p) {
    static const std::vector<V2> v{{-0.42f, 0.55f}, {0.42f, 0.55f}, {0.06f, 0.0f}, {0.42f, -0.55f}, {-0.42f, -0.55f}, {-0.06f, 0.0f}};
    return unite(unite(sdPolygon(p, v) - 0.03f, sdBox(p, {0, 0.62f}, {0.55f, 0.07f}, 0.05f)),
                 sdBox(p, {0, -0.62f}, {0.55f, 0.07f}, 0.05f));
  });
  c.fill([](V2 p) {
    static const std::vector<V2> top{{-0.26f, 0.3f}, {0.26f, 0.3f}, {0.0f, 0.05f}};
    static const std::vector<V2> bot{{-0.3f, -0.5f}, {0.3f, -0.5f}, {0.0f, -0.22f}};
    return unite(sdPolygon(p, top), sdPolygon(p, bot));
  }, hex(0xFFC93A));
}

void fire(Canvas& c) { drawFlame(c, {{0, -0.02f}, 0.68f}); }

// Four blocks in the lower row and three above, filled from the left, use each of the seven
// colours once. The free slot at the upper right makes the stack look partly filled.
void sortDown(Canvas& c) {
  const Color cols[] = {hex(0xC6F24A), hex(0x4FE0E8), hex(0x6C8CFF), hex(0xC07CFF), hex(0xFF6FB0), hex(0xFF5A5A), hex(0xFFD23F)};
  int k = 0;
  for (int row = 0; row < 2; ++row) {
    int n = row == 0 ? 4 : 3;
    for (int i = 0; i < n; ++i) {
      // Columns fall at -0.51, -0.17, 0.17 and 0.51. Blocks 0.28 wide on a 0.34 pitch leave gaps
      // of 0.06.
      V2 at{-0.51f + i * 0.34f, -0.55f + row * 0.34f};
      Color col = cols[k++ % 7];
      inked(c, [at](V2 p) { return sdBox(p, at, {0.14f, 0.14f}, 0.04f); }, col, 0.3f);
    }
  }
  white(c, [](V2 p) {
    // Negating y turns the up arrow into a down arrow around y = 0.42. Mirroring keeps distances,
    // so only the scale of 0.5 has to be undone.
    V2 q = V2{p.x - 0.0f, -(p.y - 0.42f)} / 0.5f;
    return sdArrowUp(q) * 0.5f;
  });
}

void lightning(Canvas& c) { drawBolt(c, {{0, 0}, 0.72f}); }

void wallAssist(Canvas& c) {
  for (int row = 0; row < 5; ++row) {
    float y = -0.6f + row * 0.3f;
    // Shifts every other row by half the brick pitch of 0.24, for a staggered bond.
    float off = (row % 2) ? 0.0f : 0.12f;
    for (float x0 : {-0.72f + off, -0.48f + off}) {
      V2 at{x0, y};
      // Trims the wall at x = -0.32. The second brick of a shifted row would reach -0.26; in the
      // other rows it ends at -0.38 and is untouched.
      inked(c, [at](V2 p) { return intersect(sdBox(p, at, {0.1f, 0.11f}, 0.03f), p.x + 0.32f); }, hex(0xFFD9C2), 0.2f);
    }
  }
  for (float dy : {0.15f, 0.0f, -0.15f})
    c.fill([dy](V2 p) { return sdSegment(p, {0.1f, 0.3f + dy}, {0.5f, 0.42f + dy}, 0.03f); }, alpha(kWhite, 0.8f));
  drawBall(c, {{-0.08f, 0.22f}, 0.22f}, hex(0xEAF6FF));
  drawBall(c, {{0.38f, -0.36f}, 0.18f}, hex(0xFFF3A0));
  Xf x{{0.62f, -0.1f}, 0.18f};
  inked(c, x.sdf([](V2 q) { return sdPlus(q, 0.7f, 0.24f); }), hex(0xFFE45C), 0.3f);
}

void ice(Canvas& c) {
  Xf x{{0, 0}, 0.78f};
  // A faint shadow, moved right and down, drawn with the same placement as the white flake that
  // then covers most of it.
  c.fill(x.sdf([](V2 q) { return sdSnowflake(rot(q + V2{-0.03f, 0.04f}, kPi / 2)); }), Color{0, 0.1f, 0.3f, 0.25f}, 0.03f);
  drawSnow(c, x, kWhite);
}

void refresh(Canvas& c) {
  white(c, [](V2 p) {
    V2 q = p / 0.92f;
    // The second arrow is the first turned by half a circle. Each sweeps 2.4 radians, less than
    // the 3.14 available, so the two stay apart.
    return unite(sdCycleArrow(q, 0.35f, 2.75f, 0.12f), sdCycleArrow(rot(q, kPi), 0.35f, 2.75f, 0.12f)) * 0.92f;
  });
}

void water(Canvas& c) {
  Xf x{{0, 0.1f}, 0.58f};
  white(c, x.sdf(sdDrop));
  c.fill(x.sdf([](V2 q) { return sdEllipse(q, {-0.2f, -0.15f}, {0.08f, 0.24f}, -0.25f); }), hex(0xBDE3FF));
  for (float dy : {-0.62f, -0.8f})
    white(c, [dy](V2 p) {
      // The distance is measured vertically, not across the curve, so the wavy line looks slightly
      // thinner where it is steepest, at a slope of 0.6.
      float y = dy + 0.05f * std::sin(p.x * 12.f);
      return intersect(std::fabs(p.y - y) - 0.035f, std::fabs(p.x) - 0.55f);
    });
}

void blackHole(Canvas& c) {
  glow(c, {0, 0}, 0.8f, hex(0xE2CCFF));
  drawSwirl(c, {{0, 0}, 0.82f}, hex(0xFFFFFF), hex(0xB48CFF));
}

void deathBomb(Canvas& c) {
  Xf x{{0, 0}, 0.78f};
  inked(c, x.sdf([](V2 q) { return sdBurst(q, 12, 1.0f, 0.62f); }), hex(0xFFB13B), 0.3f);
  c.fill(x.sdf([](V2 q) { return sdBurst(q, 12, 0.72f, 0.45f); }), hex(0xFFF08A));
  // A shattering enemy block in the middle, with fragments.
  outlined(c, [](V2 p) { return sdBox(rot(p, 0.2f), {0, 0}, {0.2f, 0.2f}, 0.04f); }, hex(0xFF5A6E), hex(0x7A1020), 0.04f);
  // Both crack segments use the block's rotation and meet at (0.05, -0.05), so the crack runs
  // unbroken from its left edge to its right. Change the angle in all three places together.
  c.fill([](V2 p) { return sdSegment(rot(p, 0.2f), {-0.2f, 0.05f}, {0.05f, -0.05f}, 0.02f); }, hex(0x7A1020));
  c.fill([](V2 p) { return sdSegment(rot(p, 0.2f), {0.05f, -0.05f}, {0.2f, -0.18f}, 0.02f); }, hex(0x7A1020));
  const V2 frags[] = {{-0.5f, 0.42f}, {0.52f, 0.38f}, {0.45f, -0.5f}, {-0.48f, -0.45f}};
  for (int i = 0; i < 4; ++i) {
    V2 at = frags[i];
    float a = i * 0.7f;
    outlined(c, [at, a](V2 p) { return sdBox(rot(p - at, a), {0, 0}, {0.07f, 0.07f}, 0.02f); }, hex(0xFF5A6E), hex(0x7A1020), 0.03f);
  }
}

void coin(Canvas& c) {
  drawCoin(c, {{0.1f, -0.08f}, 0.5f});
  drawCoin(c, {{-0.18f, 0.16f}, 0.42f});
}

void rage(Canvas& c) {
  Xf x{{0, 0}, 0.8f};
  inked(c, x.sdf([](V2 q) { return sdBurst(q, 9, 1.0f, 0.66f); }), kWhite, 0.3f);
  c.fill(x.sdf([](V2 q) { return sdBang(q * 0.9f) / 0.9f; }), hex(0xD8163F));
}

void ballDamage(Canvas& c) {
  for (int k = 0; k < 3; ++k) {
    // Impact strokes at 27, 63 and 99 degrees. They start 0.5 from the ball's centre; with a half
    // width of 0.04, that leaves 0.02 of space outside the radius of 0.44.
    float a = kPi * (0.15f + 0.2f * k);
    c.fill([a](V2 p) { return sdSegment(p, V2{-0.12f, -0.12f} + dir(a) * 0.5f, V2{-0.12f, -0.12f} + dir(a) * 0.68f, 0.04f); },
           kWhite);
  }
  drawBall(c, {{-0.12f, -0.12f}, 0.44f}, hex(0xEAF6FF));
  Xf plus{{0.3f, 0.55f}, 0.22f};
  inked(c, plus.sdf([](V2 q) { return sdPlus(q, 0.7f, 0.24f); }), hex(0xFFE45C), 0.3f);
  Xf one{{0.62f, 0.55f}, 0.62f};
  inked(c, one.sdf(sdOne), hex(0xFFE45C), 0.3f);
}

void sniper(Canvas& c) {
  auto cross = [](V2 p) {
    float d = std::fabs(len(p) - 0.55f) - 0.05f;
    // Four ticks cross the ring from 0.35 to 0.75, keeping the middle open for the dot.
    for (int k = 0; k < 4; ++k) {
      V2 u = dir(k * kPi / 2);
      d = unite(d, sdSegment(p, u * 0.35f, u * 0.75f, 0.045f));
    }
    return d;
  };
  inked(c, cross, hex(0xFF4D5E), 0.25f);
  c.fill([](V2 p) { return sdCircle(p, {0, 0}, 0.07f); }, hex(0xFF4D5E));
  drawHammer(c, {{0.12f, 0.1f}, 0.6f});
}

void bomb(Canvas& c) { drawBomb(c, {{-0.04f, -0.04f}, 0.72f}); }
void scythe(Canvas& c) { drawScythe(c, {{0.0f, -0.02f}, 0.72f}); }

// The flame is smaller than on the plain card, 0.62 against 0.68, and moved down and left to make
// room for the badge. The poison and lightning versions do the same.
void fireEx(Canvas& c) {
  glow(c, {0, 0}, 0.8f, hex(0xFFE0A0));
  drawFlame(c, {{-0.06f, -0.04f}, 0.62f});
  upBadge(c, {0.5f, 0.5f});
}
void poisonEx(Canvas& c) {
  glow(c, {0, 0}, 0.8f, hex(0xD8FFC0));
  drawPoison(c, {{-0.06f, -0.04f}, 0.6f});
  upBadge(c, {0.5f, 0.5f});
}
void lightningEx(Canvas& c) {
  glow(c, {0, 0}, 0.8f, hex(0xFFF6C0));
  drawBolt(c, {{-0.06f, -0.04f}, 0.64f});
  upBadge(c, {0.5f, 0.5f});
}

void gift(Canvas& c) {
  auto box = [](V2 p) { return sdBox(p, {0, -0.25f}, {0.5f, 0.38f}, 0.06f); };
  auto lid = [](V2 p) { return sdBox(p, {0, 0.2f}, {0.58f, 0.12f}, 0.05f); };
  inked(c, [&](V2 p) { return unite(box(p), lid(p)); }, kWhite, 0.28f);
  // The ribbon runs up to y = 0.55, past the lid's top at 0.32, so it joins the bow loops drawn
  // next.
  c.fill([](V2 p) { return intersect(std::fabs(p.x) - 0.09f, sdBox(p, {0, -0.05f}, {0.6f, 0.6f}, 0.0f)); }, hex(0xFFC93A));
  c.fill([](V2 p) {
    return unite(sdEllipse(p, {-0.2f, 0.42f}, {0.2f, 0.11f}, 0.5f), sdEllipse(p, {0.2f, 0.42f}, {0.2f, 0.11f}, -0.5f)) - 0.02f;
  }, hex(0xFFC93A));
  c.fill([](V2 p) { return sdCircle(p, {0, 0.34f}, 0.07f); }, hex(0xE09A00));
}

void elements(Canvas& c) {
  glow(c, {0, 0}, 0.85f, hex(0xFFFFFF));
  // The ring's radius of 0.45 passes close to all three ball centres, about 0.42 from its middle.
  // The balls then cover it, leaving just the linking arcs.
  c.fill([](V2 p) { return std::fabs(len(p - V2{0, -0.04f}) - 0.45f) - 0.03f; }, alpha(kWhite, 0.8f));
  drawBall(c, {{0, 0.38f}, 0.28f}, hex(0xFF6A3D));
  drawBall(c, {{-0.36f, -0.26f}, 0.28f}, hex(0x5BE05A));
  drawBall(c, {{0.36f, -0.26f}, 0.28f}, hex(0xFFD23F));
  drawFlame(c, {{0, 0.36f}, 0.13f}, false);
  drawBolt(c, {{0.36f, -0.26f}, 0.13f}, false);
  drawPoison(c, {{-0.36f, -0.26f}, 0.12f}, false);
}

void fastDraw(Canvas& c) {
  for (int k = -1; k <= 1; ++k) {
    float a = -k * 0.32f;
    // The outer cards sit 0.05 lower and tilt 0.32 radians in opposite directions, forming a fan.
    // Drawing left to right puts the right card on top.
    V2 at{k * 0.22f, 0.08f - float(std::abs(k)) * 0.05f};
    auto card = [at, a](V2 p) { return sdBox(rot(p - at, -a), {0, 0}, {0.24f, 0.36f}, 0.06f); };
    inked(c, card, kWhite, 0.3f);
    c.fill([card](V2 p) { return card(p) + 0.06f; }, k == 0 ? hex(0xFF8A3D) : (k < 0 ? hex(0x5BE05A) : hex(0xFFD23F)));
  }
  for (float x0 : {-0.22f, 0.12f})
    inked(c, [x0](V2 p) {
      static const std::vector<V2> v{{0, 0.16f}, {0.18f, 0.0f}, {0, -0.16f}};
      return sdPolyline(p - V2{x0, -0.62f}, v, 0.07f);
    }, hex(0xFFE45C), 0.3f);
}

void delivery(Canvas& c) {
  auto box = [](V2 p) { return sdBox(p, {-0.08f, -0.22f}, {0.52f, 0.42f}, 0.06f); };
  inked(c, box, hex(0xF2C27E), 0.3f);
  c.fill([](V2 p) { return sdBox(p, {-0.08f, 0.1f}, {0.52f, 0.1f}, 0.04f); }, hex(0xD9995A));
  // Clipping the tape to the same box as the parcel keeps it inside the outline; resize both
  // together.
  c.fill([](V2 p) { return intersect(std::fabs(p.x + 0.08f) - 0.08f, sdBox(p, {-0.08f, -0.22f}, {0.52f, 0.42f}, 0.06f)); },
         hex(0xB8733A));
  for (float dy : {0.0f, -0.18f, -0.36f})
    c.fill([dy](V2 p) { return sdSegment(p, {-0.82f, dy - 0.05f}, {-0.66f, dy - 0.05f}, 0.035f); }, alpha(kWhite, 0.85f));
  drawBomb(c, {{0.5f, 0.42f}, 0.34f});
}

// The arrow sweeps 4.7 radians, leaving an open gap in the loop. The sustained rage card uses the
// same loop, so the two read as a pair.
void keepJoining(Canvas& c) {
  white(c, [](V2 p) { return sdCycleArrow(p / 1.02f, 0.9f, 5.6f, 0.1f) * 1.02f; });
  drawBall(c, {{0, 0}, 0.3f}, hex(0xEAF6FF));
  Xf x{{0.0f, 0.0f}, 0.15f};
  c.fill(x.sdf([](V2 q) { return sdPlus(q, 0.7f, 0.22f); }), hex(0x2E6BE6));
}

void keepRage(Canvas& c) {
  white(c, [](V2 p) { return sdCycleArrow(p / 1.02f, 0.9f, 5.6f, 0.1f) * 1.02f; });
  Xf x{{0, 0}, 0.4f};
  inked(c, x.sdf([](V2 q) { return sdBurst(q, 9, 1.0f, 0.66f); }), kWhite, 0.2f);
  c.fill(x.sdf([](V2 q) { return sdBang(q * 0.9f) / 0.9f; }), hex(0xD8163F));
}

void shopping(Canvas& c) {
  auto bag = [](V2 p) {
    static const std::vector<V2> v{{-0.5f, 0.22f}, {0.5f, 0.22f}, {0.56f, -0.66f}, {-0.56f, -0.66f}};
    return sdPolygon(p, v) - 0.05f;
  };
  // The handle is a half circle whose ends, at y = 0.24, sink into the bag's grown top edge at
  // 0.27, so the union has no seam.
  auto handle = [](V2 p) { return sdArc(p, {0, 0.24f}, 0.26f, 0.0f, kPi, 0.06f); };
  inked(c, [&](V2 p) { return unite(bag(p), handle(p)); }, kWhite, 0.3f);
  c.fill([](V2 p) { return sdBox(p, {0, 0.1f}, {0.5f, 0.06f}, 0.0f); }, alpha(hex(0xE38A12), 0.5f));
  drawCoin(c, {{0.02f, -0.26f}, 0.3f});
}

// The drawing is a plain function pointer, so a table entry can't carry captured state. Colours
// stay packed integers until addCards converts them.
struct Card {
  Icon draw;
  uint32_t top, bottom;
};

// Index = card icon number.
const Card kCards[31] = {
    {newBalls, 0x5BB4FF, 0x2E6BE6},    // 0  新球入队
    {levelUp, 0xC07CFF, 0x7A3FE0},     // 1  (unused) level up
    {meteor, 0x4F63E8, 0xE8643C},      // 2  流星来袭
    {shield, 0x4ADFCC, 0x1C9A8E},      // 3  (unused) shield
    {poison, 0x7AE86A, 0x1E9E48},      // 4  毒球
    {hourglass, 0x8C9BFF, 0x4A55D6},   // 5  (unused) time
    {fire, 0xFF7A45, 0xD62F2F},        // 6  火球
    {sortDown, 0x6AD2FF, 0x2D7FD5},    // 7  排序点兵
    {lightning, 0xFFE04D, 0xF09A10},   // 8  电球
    {wallAssist, 0xF09A62, 0xB5572E},  // 9  墙体助力
    {ice, 0x8CE8FF, 0x3AA0E8},         // 10 (unused) ice
    {refresh, 0xFF86CF, 0xD93F98},     // 11 刷新一次
    {water, 0x66C2FF, 0x2A62E0},       // 12 (unused) water
    {blackHole, 0x8E62FF, 0x341A8E},   // 13 黑洞
    {deathBomb, 0xFF6A6E, 0xB81F36},   // 14 死亡轰炸
    {coin, 0xFFD95A, 0xE0901A},        // 15 (unused) coins
    {rage, 0xFF5A78, 0xB0103A},        // 16 暴走
    {ballDamage, 0xFFA852, 0xE05A22},  // 17 小球伤害
    {sniper, 0x9AACC8, 0x52607A},      // 18 狙击 (hammers)
    {bomb, 0x3EDBCF, 0x168A98},        // 19 爆破
    {scythe, 0xBB94FF, 0x6428C8},      // 20 死神之镰
    {fireEx, 0xFF7A45, 0xD62F2F},      // 21 火球强化
    {poisonEx, 0x7AE86A, 0x1E9E48},    // 22 毒球强化
    {lightningEx, 0xFFE04D, 0xF09A10}, // 23 电球强化
    {gift, 0xFF7AB4, 0xE0307A},        // 24 (unused) gift
    {elements, 0x7C8AFF, 0x3440C7},    // 25 元素觉醒
    {fastDraw, 0x45DCE6, 0x1D86E0},    // 26 极速抽卡
    {delivery, 0xD49A66, 0x8E5A32},    // 27 道具配送
    {keepJoining, 0x5BB4FF, 0x2E6BE6}, // 28 持续加入
    {keepRage, 0xFF5A78, 0xB0103A},    // 29 持续暴走
    {shopping, 0xFFCB4D, 0xE0820E},    // 30 尽情购物
};

}  // namespace

void addCards(std::vector<ImageAsset>& out) {
  // The bound must match the 31 rows of kCards, whose position is the icon number; inserting a row
  // in the middle would renumber every later card.
  for (int i = 0; i <= 30; ++i) {
    // Copied and captured by value, because the lambda is stored in the list and runs after this
    // loop iteration has ended.
    const Card card = kCards[i];
    const bool rare = i >= 21;
    out.push_back({"cards", "lvl/" + std::to_string(i), 128, 128, [card, rare](Canvas& c) {
                     // The tile goes first, since its face would otherwise cover the pictogram.
                     tile(c, hex(card.top), hex(card.bottom), rare);
                     card.draw(c);
                   }});
  }
}

}  // namespace ag
