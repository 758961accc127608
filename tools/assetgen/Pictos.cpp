/*
 * Builds small pictograms from signed distance shapes and paints them on a Canvas. The sd
 * functions return distances in a local frame, and the draw functions lift them to canvas space
 * through Xf, whose sdf() multiplies distances by the scale. Each fill blends over the earlier
 * ones, so a picture grows from back to front: shadow, widened outline, coloured parts,
 * highlights. Once a distance has been lifted, widths and soft edges applied to it are canvas
 * units and carry a factor x.s to stay in proportion.
 */
#include "Pictos.h"

namespace ag {

namespace {
// Vertical gradient in local coordinates: `lo` at y = y0, `hi` at y = y1.
auto vgrad(Color lo, Color hi, float y0 = -1, float y1 = 1) {
  // Captures by value because the lambda outlives this call. Heights outside y0..y1 take the
  // nearer end colour; y0 and y1 must differ.
  return [=](V2 q) { return mix(lo, hi, clamp01((q.y - y0) / (y1 - y0))); };
}
void gloss(Canvas& c, Xf x, V2 at, V2 radii, float ang, float a) {
  c.fill(x.sdf([=](V2 q) { return sdEllipse(q, at, radii, ang); }), alpha(kWhite, a), 0.06f * x.s);
}
}  // namespace

// The last argument of smoothUnite sets the width of the fillet. Where both distances are equal it
// lowers the result by a quarter of that argument, so 0.2 adds 0.05 of body around the tip. The
// point lists are static because a fill calls this for each pixel.
float sdFlame(V2 q) {
  static const std::vector<V2> tip{{-0.46f, -0.22f}, {0.46f, -0.22f}, {0.1f, 0.95f}};
  static const std::vector<V2> left{{-0.5f, -0.3f}, {-0.12f, 0.0f}, {-0.46f, 0.52f}};
  static const std::vector<V2> right{{0.5f, -0.35f}, {0.2f, -0.05f}, {0.56f, 0.22f}};
  float d = smoothUnite(sdCircle(q, {0, -0.38f}, 0.5f), sdPolygon(q, tip), 0.2f);
  d = smoothUnite(d, sdPolygon(q, left), 0.12f);
  return smoothUnite(d, sdPolygon(q, right), 0.08f);
}

float sdDrop(V2 q) {
  static const std::vector<V2> tip{{-0.43f, -0.08f}, {0.43f, -0.08f}, {0.f, 0.92f}};
  return smoothUnite(sdCircle(q, {0, -0.3f}, 0.52f), sdPolygon(q, tip), 0.12f);
}

float sdBolt(V2 q) {
  static const std::vector<V2> v{{0.02f, 0.92f}, {-0.44f, -0.06f}, {-0.04f, -0.06f}, {-0.24f, -0.92f},
                                 {0.46f, 0.14f}, {0.06f, 0.14f}, {0.34f, 0.92f}};
  return sdPolygon(q, v) - 0.02f;
}

float sdSnowflake(V2 q) {
  const float sector = kPi / 3;
  float ang = std::atan2(q.y, q.x);
  // Folds the plane into one 60 degree sector around the x axis, so a single arm yields six. At
  // 100 degrees, 100 / 60 rounds to 2 and a becomes -20 degrees. The fabs below then mirrors the
  // side branches.
  float a = ang - sector * std::round(ang / sector);
  float r = len(q);
  V2 f{r * std::cos(a), std::fabs(r * std::sin(a))};
  float d = sdSegment(f, {0, 0}, {0.82f, 0}, 0.075f);
  d = unite(d, sdSegment(f, {0.4f, 0}, {0.6f, 0.2f}, 0.06f));
  d = unite(d, sdSegment(f, {0.62f, 0}, {0.76f, 0.13f}, 0.05f));
  // The hexagon has the sixfold symmetry already, so it takes the unfolded q.
  return unite(d, sdPolygon(q, ngon({0, 0}, 0.2f, 6, 0)));
}

float sdStar5(V2 q, float r, float inner) {
  return sdPolygon(q, starPoints({0, 0}, r, r * inner, 5, kPi / 2)) - 0.02f;
}

float sdArrowUp(V2 q) {
  static const std::vector<V2> head{{-0.58f, 0.08f}, {0.58f, 0.08f}, {0.f, 0.82f}};
  return unite(sdBox(q, {0, -0.3f}, {0.2f, 0.46f}, 0.05f), sdPolygon(q, head) - 0.03f);
}

float sdCycleArrow(V2 q, float a0, float a1, float w) {
  const float r = 0.6f;
  // c is the end of the arc and t the direction of travel there. The head's tip lies 0.34 ahead
  // along t, beyond a1, so the gap before the arc's start must leave room for it.
  V2 c = dir(a1) * r, t = dir(a1 + kPi / 2);
  std::vector<V2> head{c + dir(a1) * (w + 0.16f), c - dir(a1) * (w + 0.16f), c + t * 0.34f};
  return unite(sdArc(q, {0, 0}, r, a0, a1, w), sdPolygon(q, head) - 0.02f);
}

float sdPlus(V2 q, float arm, float w) {
  return unite(sdBox(q, {0, 0}, {arm, w}, w * 0.5f), sdBox(q, {0, 0}, {w, arm}, w * 0.5f));
}

float sdBurst(V2 q, int points, float r1, float r2) {
  return sdPolygon(q, starPoints({0, 0}, r1, r2, points, kPi / 2)) - 0.02f;
}

float sdCrescentBlade(V2 q) {
  // A sickle blade: from the top of the handle it sweeps left and down to a sharp point. The two
  // edges are quadratic Bezier curves, sampled once into a polygon.
  static const std::vector<V2> v = [] {
    auto bez = [](V2 a, V2 c, V2 b, float t) { return a * ((1 - t) * (1 - t)) + c * (2 * (1 - t) * t) + b * (t * t); };
    const V2 top{0.12f, 0.8f}, tip{-0.92f, -0.05f}, low{0.1f, 0.46f};
    std::vector<V2> pts;
    for (int i = 0; i <= 20; ++i) pts.push_back(bez(top, {-0.55f, 1.02f}, tip, i / 20.f));
    // Starts at 1 because the tip is already in the list and a repeated vertex would make a
    // zero-length edge. The last sample is at t = 0.95, and the closing edge runs from there to
    // top.
    for (int i = 1; i < 20; ++i) pts.push_back(bez(tip, {-0.42f, 0.5f}, low, i / 20.f));
    return pts;
  }();
  return sdPolygon(q, v);
}

void drawBall(Canvas& c, Xf x, Color col) {
  // The outline colour fills the whole grown disc. The transparent inner fill adds nothing, so the
  // gradient below supplies the inside and leaves a rim from 0.84 to 0.92.
  outlined(c, x.sdf([](V2 q) { return sdCircle(q, {0, 0}, 0.84f); }),
           Color{}, shade(col, 0.55f), 0.08f * x.s);
  c.fill(x.sdf([](V2 q) { return sdCircle(q, {0, 0}, 0.84f); }),
         x.paint([col](V2 q) { return mix(tint(col, 0.45f), shade(col, 0.85f), clamp01(len(q - V2{-0.3f, 0.35f}) / 1.3f)); }));
  gloss(c, x, {-0.3f, 0.38f}, {0.32f, 0.18f}, 0.6f, 0.6f);
}

void drawFlame(Canvas& c, Xf x, bool shadow) {
  auto outer = x.sdf(sdFlame);
  // A transparent colour makes inked paint just the shadow, which must come before the fills that
  // cover it. Its offset and blur are fixed canvas distances and do not follow x.s or x.ang.
  if (shadow) inked(c, outer, Color{}, 0.25f);
  // outer is already in canvas units, hence the factor: at x.s = 0.5 the rim is 0.03 wide.
  c.fill([&](V2 p) { return outer(p) - 0.06f * x.s; }, hex(0x9E1B12));
  c.fill(outer, x.paint(vgrad(hex(0xFF3B24), hex(0xFFA23A), -0.9f, 0.9f)));
  // then() takes the offset in x's units and multiplies the scales, so the inner flames follow
  // when x moves, turns or resizes.
  Xf mid = x.then({0.02f, -0.2f}, 0.64f);
  c.fill(mid.sdf(sdFlame), mid.paint(vgrad(hex(0xFFC93A), hex(0xFFE98A), -0.9f, 0.9f)));
  Xf core = x.then({0.0f, -0.36f}, 0.32f);
  c.fill(core.sdf(sdFlame), hex(0xFFFBE0));
}

void drawPoison(Canvas& c, Xf x, bool shadow) {
  auto drop = x.sdf(sdDrop);
  if (shadow) inked(c, drop, Color{}, 0.25f);
  c.fill([&](V2 p) { return drop(p) - 0.06f * x.s; }, hex(0x0E6B2B));
  c.fill(drop, x.paint(vgrad(hex(0x2BB34A), hex(0x9CF25C), -0.85f, 0.9f)));
  // A few bubbles inside and one rising out.
  const V2 bubbles[] = {{-0.16f, -0.42f}, {0.16f, -0.18f}, {-0.05f, 0.12f}};
  const float radii[] = {0.14f, 0.1f, 0.07f};
  for (int i = 0; i < 3; ++i) {
    V2 b = bubbles[i];
    float r = radii[i];
    // fabs turns the disc into a ring around its edge: radius 0.14 becomes a band from 0.115 to
    // 0.165.
    c.fill(x.sdf([=](V2 q) { return std::fabs(sdCircle(q, b, r)) - 0.025f; }), alpha(hex(0xE8FFD8), 0.9f));
    c.fill(x.sdf([=](V2 q) { return sdCircle(q, b + V2{-r * 0.35f, r * 0.35f}, r * 0.25f); }), alpha(kWhite, 0.9f));
  }
  gloss(c, x, {-0.22f, -0.05f}, {0.08f, 0.26f}, -0.3f, 0.5f);
}

void drawBolt(Canvas& c, Xf x, bool shadow) {
  auto bolt = x.sdf(sdBolt);
  if (shadow) inked(c, bolt, Color{}, 0.25f);
  c.fill([&](V2 p) { return bolt(p) - 0.07f * x.s; }, hex(0xB35400));
  c.fill(bolt, x.paint(vgrad(hex(0xFFC21A), hex(0xFFF27A), -0.9f, 0.9f)));
  Xf in = x.then({-0.02f, 0.0f}, 0.55f);
  c.fill(in.sdf(sdBolt), alpha(kWhite, 0.55f), 0.04f * x.s);
}

void drawHammer(Canvas& c, Xf x) {
  auto handle = x.sdf([](V2 q) { return sdSegment(q, {-0.62f, -0.62f}, {0.2f, 0.2f}, 0.11f); });
  // Turning the sample by +45 degrees turns the box by -45, so its long side lies across the
  // diagonal handle.
  auto head = x.sdf([](V2 q) { return sdBox(rot(q - V2{0.3f, 0.3f}, kPi / 4), {0, 0}, {0.5f, 0.24f}, 0.07f); });
  // Shadow and outline use the joined silhouette, so no dark line appears where the parts meet.
  // The head is painted after the handle to cover its end.
  auto both = [&](V2 p) { return unite(handle(p), head(p)); };
  inked(c, both, Color{}, 0.25f);
  c.fill([&](V2 p) { return both(p) - 0.06f * x.s; }, hex(0x2E3447));
  c.fill(handle, x.paint([](V2 q) { return mix(hex(0x8A4F22), hex(0xC98A4B), clamp01(0.5f + (q.y - q.x) * 1.5f)); }));
  c.fill(head, x.paint([](V2 q) {
    V2 l = rot(q - V2{0.3f, 0.3f}, kPi / 4);
    return mix(hex(0x7D8BA6), hex(0xF1F5FB), clamp01(0.5f + l.y * 2.2f));
  }));
  // Darker striking faces at both ends of the head.
  c.fill(x.sdf([](V2 q) {
           V2 l = rot(q - V2{0.3f, 0.3f}, kPi / 4);
           // The second term is negative where the absolute l.x exceeds 0.36, which keeps a band
           // 0.14 wide at each end.
           return intersect(sdBox(l, {0, 0}, {0.5f, 0.24f}, 0.07f), 0.36f - std::fabs(l.x));
         }),
         alpha(hex(0x4A5670), 0.55f));
}

void drawBomb(Canvas& c, Xf x) {
  auto body = x.sdf([](V2 q) { return sdCircle(q, {-0.08f, -0.12f}, 0.64f); });
  auto neck = x.sdf([](V2 q) { return sdBox(rot(q - V2{0.34f, 0.34f}, -kPi / 4), {0, 0}, {0.2f, 0.13f}, 0.03f); });
  auto fuse = x.sdf([](V2 q) {
    static const std::vector<V2> v{{0.42f, 0.44f}, {0.52f, 0.6f}, {0.64f, 0.68f}, {0.76f, 0.68f}};
    return sdPolyline(q, v, 0.045f);
  });
  auto all = [&](V2 p) { return unite(unite(body(p), neck(p)), fuse(p)); };
  inked(c, all, Color{}, 0.25f);
  c.fill([&](V2 p) { return all(p) - 0.06f * x.s; }, hex(0x10121C));
  // Painting fuse, neck and body in this order lets each part hide the buried end of the one
  // before.
  c.fill(fuse, hex(0xE2C28A));
  c.fill(neck, hex(0x6B7391));
  c.fill(body, x.paint([](V2 q) { return mix(hex(0x6A7398), hex(0x242842), clamp01(len(q - V2{-0.35f, 0.2f}) / 1.1f)); }));
  gloss(c, x, {-0.32f, 0.14f}, {0.22f, 0.12f}, 0.7f, 0.55f);
  Xf spark = x.then({0.78f, 0.7f}, 0.26f);
  c.fill(spark.sdf([](V2 q) { return sdBurst(q, 8, 0.95f, 0.4f); }), hex(0xFF8A1F));
  c.fill(spark.sdf([](V2 q) { return sdBurst(q, 8, 0.6f, 0.28f); }), hex(0xFFE45C));
  c.fill(spark.sdf([](V2 q) { return sdCircle(q, {0, 0}, 0.18f); }), kWhite);
}

void drawScythe(Canvas& c, Xf x) {
  auto handle = x.sdf([](V2 q) { return sdSegment(q, {0.42f, -0.9f}, {0.12f, 0.78f}, 0.085f); });
  auto blade = x.sdf(sdCrescentBlade);
  auto all = [&](V2 p) { return unite(handle(p), blade(p)); };
  inked(c, all, Color{}, 0.25f);
  c.fill([&](V2 p) { return all(p) - 0.06f * x.s; }, hex(0x231B38));
  c.fill(handle, x.paint([](V2 q) { return mix(hex(0x6B3F1F), hex(0xB8783F), clamp01(0.5f + (q.x - 0.25f) * 3.f)); }));
  c.fill(blade, x.paint([](V2 q) { return mix(hex(0x8F9BBA), hex(0xF6F8FF), clamp01((q.y - 0.2f) * 1.8f)); }));
  // A bright cutting edge along the inner curve of the blade.
  c.fill(x.sdf([](V2 q) { return intersect(sdCrescentBlade(q), -sdCrescentBlade(q + V2{0.0f, -0.07f})); }),
         hex(0xC9B8FF));
  // Collar where the blade meets the handle.
  c.fill(x.sdf([](V2 q) { return sdBox(rot(q - V2{0.14f, 0.62f}, -0.18f), {0, 0}, {0.14f, 0.09f}, 0.03f); }),
         hex(0x8E7BB8));
}

void drawCoin(Canvas& c, Xf x) {
  auto disc = x.sdf([](V2 q) { return sdCircle(q, {0, 0}, 0.9f); });
  c.fill([&](V2 p) { return disc(p) - 0.0f; }, hex(0xB86E0C));
  c.fill(x.sdf([](V2 q) { return sdCircle(q, {0, 0}, 0.83f); }),
         x.paint([](V2 q) { return mix(hex(0xFFD45A), hex(0xF0A020), clamp01(0.5f - q.y * 0.6f)); }));
  c.fill(x.sdf([](V2 q) { return std::fabs(sdCircle(q, {0, 0}, 0.64f)) - 0.035f; }), hex(0xD98A14));
  auto star = x.sdf([](V2 q) { return sdStar5(q, 0.46f, 0.45f); });
  c.fill([&](V2 p) { return star(p) - 0.04f * x.s; }, hex(0xD98A14));
  c.fill(star, hex(0xFFF0A6));
  gloss(c, x, {-0.34f, 0.4f}, {0.3f, 0.14f}, 0.7f, 0.55f);
}

void drawSwirl(Canvas& c, Xf x, Color inner, Color outer) {
  // wash visits every canvas pixel, so the paint itself must return transparent from radius 1
  // outward. fade reaches 0 there, so the cut shows no edge.
  c.wash(x.paint([=](V2 q) {
    float r = len(q);
    if (r >= 1.f) return Color{};
    float th = std::atan2(q.y, q.x);
    // One turn adds 3 * 2 pi to the phase, giving three arms with no seam where atan2 jumps from
    // pi to -pi. The logarithm bends the arms into spirals, and 0.03 keeps it finite at r = 0.
    float phase = th * 3.f + 6.f * std::log(r + 0.03f);
    float arm = std::pow(0.5f + 0.5f * std::cos(phase), 2.2f);
    // Edges given in descending order reverse smoothstep: fade is 1 up to r = 0.55, and core is 1
    // up to 0.12 and 0 from 0.2.
    float fade = smoothstep(1.0f, 0.55f, r);
    float core = smoothstep(0.2f, 0.12f, r);
    Color col = mix(inner, outer, clamp01(r * 1.2f));
    float a = clamp01(arm * fade * 0.95f + smoothstep(0.45f, 0.15f, r) * 0.6f);
    Color out = alpha(col, a);
    // Dark eye in the middle, with a bright rim around it.
    float rim = std::exp(-std::pow((r - 0.2f) / 0.05f, 2.f));
    out = mix(out, Color{1, 1, 1, 1}, rim * 0.8f);
    out = mix(out, Color{0.06f, 0.02f, 0.15f, 1}, core);
    return out;
  }));
}

void drawLock(Canvas& c, Xf x) {
  auto shackle = x.sdf([](V2 q) {
    float arc = sdArc(q, {0, 0.18f}, 0.38f, 0, kPi, 0.1f);
    // The legs reach down past y = -0.1 while the body's top is at 0.08, so the body, painted
    // later, hides their ends.
    float l = sdSegment(q, {-0.38f, 0.18f}, {-0.38f, -0.1f}, 0.1f);
    float r = sdSegment(q, {0.38f, 0.18f}, {0.38f, -0.1f}, 0.1f);
    return unite(arc, unite(l, r));
  });
  auto body = x.sdf([](V2 q) { return sdBox(q, {0, -0.38f}, {0.62f, 0.46f}, 0.14f); });
  auto all = [&](V2 p) { return unite(shackle(p), body(p)); };
  inked(c, all, Color{}, 0.3f);
  c.fill([&](V2 p) { return all(p) - 0.06f * x.s; }, hex(0x5A3A00));
  c.fill(shackle, x.paint([](V2 q) { return mix(hex(0x9AA3B5), hex(0xE9EEF6), clamp01(0.5f + q.x)); }));
  c.fill(body, x.paint(vgrad(hex(0xF0A412), hex(0xFFD95A), -0.84f, 0.08f)));
  c.fill(x.sdf([](V2 q) {
           static const std::vector<V2> stem{{-0.09f, -0.4f}, {0.09f, -0.4f}, {0.05f, -0.62f}, {-0.05f, -0.62f}};
           return unite(sdCircle(q, {0, -0.34f}, 0.12f), sdPolygon(q, stem));
         }),
         hex(0x5A3A00));
  c.fill(x.sdf([](V2 q) { return sdBox(q, {0, -0.06f}, {0.5f, 0.05f}, 0.04f); }), alpha(kWhite, 0.45f));
}

void drawCat(Canvas& c, Xf x) {
  const Color fur = hex(0xFFA040), dark = hex(0x7A3A0C), cream = hex(0xFFE7C2), pink = hex(0xFF8FA8);
  auto tail = x.sdf([](V2 q) { return sdArc(q, {0.5f, -0.42f}, 0.36f, -kPi / 2, kPi * 0.6f, 0.09f); });
  auto body = x.sdf([](V2 q) { return sdEllipse(q, {0, -0.5f}, {0.52f, 0.42f}); });
  auto head = x.sdf([](V2 q) {
    static const std::vector<V2> le{{-0.5f, 0.42f}, {-0.12f, 0.7f}, {-0.44f, 0.95f}};
    static const std::vector<V2> re{{0.5f, 0.42f}, {0.12f, 0.7f}, {0.44f, 0.95f}};
    float d = sdEllipse(q, {0, 0.3f}, {0.55f, 0.46f});
    d = smoothUnite(d, sdPolygon(q, le) - 0.04f, 0.05f);
    return smoothUnite(d, sdPolygon(q, re) - 0.04f, 0.05f);
  });
  auto all = [&](V2 p) { return unite(unite(tail(p), body(p)), head(p)); };
  inked(c, all, Color{}, 0.25f);
  c.fill([&](V2 p) { return all(p) - 0.06f * x.s; }, dark);
  c.fill(tail, fur);
  c.fill(body, fur);
  c.fill(x.sdf([](V2 q) { return sdEllipse(q, {0, -0.6f}, {0.3f, 0.28f}); }), cream);
  c.fill(head, x.paint([=](V2 q) { return mix(fur, tint(fur, 0.25f), clamp01(q.y)); }));
  c.fill(x.sdf([](V2 q) {
           static const std::vector<V2> le{{-0.4f, 0.5f}, {-0.2f, 0.66f}, {-0.38f, 0.82f}};
           static const std::vector<V2> re{{0.4f, 0.5f}, {0.2f, 0.66f}, {0.38f, 0.82f}};
           return unite(sdPolygon(q, le), sdPolygon(q, re)) - 0.02f;
         }),
         pink);
  // Forehead stripes.
  for (float sx : {-0.14f, 0.f, 0.14f})
    c.fill(x.sdf([sx](V2 q) { return sdSegment(q, {sx, 0.72f}, {sx * 0.8f, 0.58f}, 0.035f); }), alpha(dark, 0.7f));
  c.fill(x.sdf([](V2 q) { return sdEllipse(q, {0, 0.12f}, {0.3f, 0.18f}); }), cream);
  for (float sx : {-0.21f, 0.21f}) {
    c.fill(x.sdf([sx](V2 q) { return sdEllipse(q, {sx, 0.36f}, {0.075f, 0.1f}); }), hex(0x2A1A10));
    // The glint shifts the same way in both eyes instead of being mirrored, so both look lit from
    // the upper left.
    c.fill(x.sdf([sx](V2 q) { return sdCircle(q, {sx - 0.025f, 0.395f}, 0.03f); }), kWhite);
  }
  c.fill(x.sdf([](V2 q) {
           static const std::vector<V2> nose{{-0.07f, 0.2f}, {0.07f, 0.2f}, {0, 0.13f}};
           return sdPolygon(q, nose) - 0.015f;
         }),
         pink);
  c.fill(x.sdf([](V2 q) {
           // Angles pi to 2 pi select the lower half of each circle. The arcs meet at x = 0
           // because centre offset and radius are both 0.06.
           return unite(sdArc(q, {-0.06f, 0.1f}, 0.06f, kPi, 2 * kPi, 0.018f),
                        sdArc(q, {0.06f, 0.1f}, 0.06f, kPi, 2 * kPi, 0.018f));
         }),
         dark);
  // dy is halved at the inner end and doubled at the outer one, so each pair fans out: heights
  // 0.16 and 0.12 become 0.22 and 0.06.
  for (float sgn : {-1.f, 1.f})
    for (float dy : {-0.04f, 0.04f})
      c.fill(x.sdf([=](V2 q) { return sdSegment(q, {sgn * 0.22f, 0.14f + dy * 0.5f}, {sgn * 0.5f, 0.14f + dy * 2.f}, 0.012f); }),
             alpha(kWhite, 0.9f));
}

void drawSnow(Canvas& c, Xf x, Color col) {
  // sdSnowflake has an arm along the x axis; the quarter turn puts one straight up.
  c.fill(x.sdf([](V2 q) { return sdSnowflake(rot(q, kPi / 2)); }), col);
}

}  // namespace ag
