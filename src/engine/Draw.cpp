#include "engine/Draw.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <nlohmann/json.hpp>

#include "engine/Camera.h"
#include "engine/Controls.h"
#include "engine/DebugOverlay.h"
#include "engine/Diagnostics.h"
#include "engine/Display.h"
#include "engine/Renderer.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Texture.h"
#include "engine/World.h"

namespace qe {
namespace {

struct WorldEntry {
  Renderer* renderer;
  uint64_t serial;  // creation order: ties in sortingOrder keep it
};
struct DrawItem {
  int order;
  uint64_t serial;
  Renderer* renderer;
};

// One texture's share of the world batch: vertices and indices, kept between frames.
struct Batch {
  SDL_Texture* texture = nullptr;
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
  // Every quad so far is the texture's own pixels copied 1:1 to whole pixels, untinted, so
  // the batch can be copied onto a headless screen without the renderer.
  const Texture* plain = nullptr;
  SDL_Texture* last = nullptr;  // the texture it held last: it gets this storage again
  bool active = false;
};
constexpr size_t kMaxBatches = 64;  // textures in one sorting order before an early flush
constexpr size_t kBigBatches = 16;  // of them made with room for many quads

struct Registry {
  Batch batches[kMaxBatches];  // storage, handed to textures as they come
  size_t order[kMaxBatches] = {};  // the storage of each texture in this sorting order, first come first
  size_t batchCount = 0;
  size_t lastBatch = 0;  // the storage the last quad went to: runs of one texture are common
  bool directCopies = true;
  int64_t batchCalls = 0;
  int64_t plainCopies = 0;
  std::vector<WorldEntry> renderers;
  std::vector<Graphic*> graphics;
  std::vector<Component*> uiOthers;  // controls without a graphic of their own
  uint64_t nextSerial = 0;
  // Scratch lists, kept between frames so drawing does not allocate.
  std::vector<DrawItem> drawList;
  std::vector<GameObject*> roots;
  std::vector<Canvas*> canvases;
  std::vector<void (*)()> releaseHooks;
  Draw::FrameStats stats;
  bool hooked = false;
  bool harnessHooked = false;
  uint64_t uiPass = 0;  // UI passes run; a graphic keeps the number of the one that drew it
};
Registry& R() {
  static Registry r;
  return r;
}

using Draw::Mul;

// What the controls above an object do to its look: a pressed button darkens and shrinks a
// little, a control that cannot be used is dimmed. Masks clip their subtree.
struct Look {
  Color tint = Color::White();
  float scale = 1;
  Vec2 centre;
  bool clipped = false;
  SDL_Rect clip{};
};

ScreenRect Apply(const Look& look, ScreenRect r) {
  if (look.scale == 1) return r;
  float s = look.scale;
  return {look.centre.x + (r.x - look.centre.x) * s, look.centre.y + (r.y - look.centre.y) * s, r.w * s, r.h * s};
}

SDL_Rect ToPixels(const ScreenRect& r) {
  int x0 = static_cast<int>(std::floor(r.x)), y0 = static_cast<int>(std::floor(r.y));
  int x1 = static_cast<int>(std::ceil(r.x + r.w)), y1 = static_cast<int>(std::ceil(r.y + r.h));
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void SetClip(SDL_Renderer* r, const Look& look) { SDL_RenderSetClipRect(r, look.clipped ? &look.clip : nullptr); }

void DrawUI(SDL_Renderer* r, GameObject* obj, Look look) {
  if (!obj->activeInHierarchy()) return;
  if (const ParkedPanel* p = ParkedPanel::On(*obj); p && p->resting()) return;
  const auto& comps = obj->components();
  // The object's rect, worked out when a component first needs it.
  ScreenRect own{};
  bool known = false;
  auto rectOf = [&] {
    if (!known) own = Draw::RectOf(*obj);
    known = true;
    return own;
  };
  for (auto& c : comps) {
    if (!(c->drawRoles & (Component::kSelectable | Component::kClips)) || !c->isActiveAndEnabled()) continue;
    if (c->drawRoles & Component::kSelectable) {
      auto* s = static_cast<Selectable*>(c.get());
      if (!s->IsInteractable() && s->dimsWhenDisabled()) look.tint = Mul(look.tint, Draw::kDimmedTint);
      else if (s->pressedLook() && EventSystem::pressedObject() == obj) {
        look.tint = Mul(look.tint, Draw::kPressedTint);
        ScreenRect pr = Apply(look, rectOf());
        look.centre = pr.Center();
        look.scale *= 0.96f;
      }
    }
    if (c->drawRoles & Component::kClips) {
      SDL_Rect m = ToPixels(Apply(look, rectOf()));
      if (look.clipped) {
        SDL_Rect both;
        if (!SDL_IntersectRect(&look.clip, &m, &both)) both = {0, 0, 0, 0};
        m = both;
      }
      look.clipped = true;
      look.clip = m;
      SetClip(r, look);
    }
  }
  for (auto& c : comps) {
    if (!(c->drawRoles & Component::kDrawsUI) || !c->isActiveAndEnabled()) continue;
    auto* g = static_cast<Graphic*>(c.get());
    ScreenRect rect = Apply(look, rectOf());
    if (rect.w <= 0 && rect.h <= 0) continue;
    // Panels parked off screen (slid out, waiting to slide in) cost nothing; the margin keeps
    // a soft shadow that reaches in.
    constexpr float kMargin = 64;
    if (rect.x > Camera::viewWidth + kMargin || rect.y > Camera::viewHeight + kMargin || rect.x + rect.w < -kMargin ||
        rect.y + rect.h < -kMargin)
      continue;
    if (look.clipped && (look.clip.w == 0 || look.clip.h == 0)) continue;
    Color own = g->color;
    g->color = Mul(own, look.tint);
    g->Draw(r, rect);
    g->color = own;
    g->drawnInPass = R().uiPass;
    ++R().stats.uiGraphics;
  }
  for (size_t i = 0; i < obj->childCount(); ++i) {
    DrawUI(r, obj->GetChild(i), look);
    SetClip(r, look);  // a masked child leaves its clip behind
  }
}

void WorldPass(SDL_Renderer* r) {
  auto& reg = R();
  reg.drawList.clear();
  for (auto& e : reg.renderers)
    if (e.renderer->isActiveAndEnabled()) reg.drawList.push_back({e.renderer->sortingOrder, e.serial, e.renderer});
  std::sort(reg.drawList.begin(), reg.drawList.end(), [](const DrawItem& a, const DrawItem& b) {
    return a.order != b.order ? a.order < b.order : a.serial < b.serial;
  });
  bool first = true;
  int order = 0;
  for (auto& item : reg.drawList) {
    if (!item.renderer->batched() || first || item.order != order) Draw::FlushBatches(r);
    first = false;
    order = item.order;
    item.renderer->Draw(r);
  }
  Draw::FlushBatches(r);
  reg.stats.worldRenderers = static_cast<int>(reg.drawList.size());
}

void UIPass(SDL_Renderer* r) {
  auto& reg = R();
  reg.stats.uiGraphics = 0;
  ++reg.uiPass;
  Draw::CollectCanvases(reg.canvases);
  reg.stats.canvases = static_cast<int>(reg.canvases.size());
  RectTransform::BeginDrawPass();
  for (Canvas* c : reg.canvases) DrawUI(r, c->gameObject(), Look{});
  RectTransform::EndDrawPass();
  SDL_RenderSetClipRect(r, nullptr);
}

void FindCanvases(GameObject* obj, std::vector<Canvas*>& out) {
  if (!obj->activeInHierarchy()) return;
  if (auto* c = Canvas::On(*obj); c && c->isActiveAndEnabled()) {
    out.push_back(c);
    return;  // a canvas inside a canvas draws as part of the outer one
  }
  for (size_t i = 0; i < obj->childCount(); ++i) FindCanvases(obj->GetChild(i), out);
}

void InstallHooks() {
  auto& reg = R();
  if (reg.hooked) return;
  reg.hooked = true;
  Display::AddEventHandler([](const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F3 && !e.key.repeat && !Display::headless())
      DebugOverlay::visible = !DebugOverlay::visible;
    return false;
  });
  Draw::InstallHarnessHooks();
}

// The UI pass's scratch lists hold at most one entry per graphic or control (their roots, the
// canvases over them): room for that is made as they register, not while drawing.
void ReserveUILists() {
  auto& reg = R();
  const size_t most = reg.graphics.capacity() + reg.uiOthers.capacity();
  if (reg.roots.capacity() < most) reg.roots.reserve(most);
  if (reg.canvases.capacity() < most) reg.canvases.reserve(most);
}

void AddRoot(std::vector<GameObject*>& roots, const Component* c) {
  GameObject* o = c->gameObject();
  if (!o || !o->activeInHierarchy()) return;
  while (o->parent()) o = o->parent();
  if (std::find(roots.begin(), roots.end(), o) == roots.end()) roots.push_back(o);
}

}  // namespace

// Registration of every renderer and graphic -----------------------------------------------

Renderer::Renderer() {
  Draw::InstallHarnessHooks();
  auto& reg = R();
  reg.renderers.push_back({this, reg.nextSerial++});
  // The world pass lists every renderer each frame: room for them all is made here, where the
  // registry grows anyway, not while drawing.
  if (reg.drawList.capacity() < reg.renderers.capacity()) reg.drawList.reserve(reg.renderers.capacity());
}
Renderer::~Renderer() {
  std::erase_if(R().renderers, [this](const WorldEntry& e) { return e.renderer == this; });
}
Graphic::Graphic() {
  drawRoles |= kDrawsUI;
  Draw::InstallHarnessHooks();
  R().graphics.push_back(this);
  ReserveUILists();
}
Graphic::~Graphic() { std::erase(R().graphics, this); }

namespace Draw {

void Init() {
  InstallHooks();
  Display::AddDrawPass(WorldPass);
  Display::AddDrawPass(UIPass);
  Display::AddDrawPass([](SDL_Renderer* r) { DebugOverlay::Draw(r); });
}

void InstallHarnessHooks() {
  auto& reg = R();
  if (reg.harnessHooked) return;
  reg.harnessHooked = true;
  Diagnostics::AddObjectDescriber([](const GameObject& obj, nlohmann::json& j) {
    if (auto* label = obj.GetComponent<Label>()) {
      j["text"] = label->text();
      j["fontSize"] = label->fontSize;
    }
    if (auto* sprite = obj.GetComponent<SpriteRenderer>()) {
      if (!sprite->spritePath().empty()) j["sprite"] = sprite->spritePath();
      Color c = sprite->color;
      j["color"] = {c.r, c.g, c.b, c.a};
    }
    if (auto* image = obj.GetComponent<Image>(); image && !image->spritePath().empty()) j["sprite"] = image->spritePath();
    EventSystem::Describe(obj, j);
  });
  Diagnostics::SetTapHandler([](GameObject& obj) { return EventSystem::Tap(obj); });
  EventSystem::InstallHooks();
}

void RegisterUIComponent(Component* c) {
  R().uiOthers.push_back(c);
  ReserveUILists();
}
void UnregisterUIComponent(Component* c) { std::erase(R().uiOthers, c); }

void AddReleaseHook(void (*fn)()) {
  auto& hooks = R().releaseHooks;
  if (std::find(hooks.begin(), hooks.end(), fn) == hooks.end()) hooks.push_back(fn);
}

void ReleaseRendererResources() {
  for (auto* fn : R().releaseHooks) fn();
  Label::ReleaseAllTextures();
  Image::ReleaseAllTextures();
  DebugOverlay::Release();
  Textures::Clear();
}

const FrameStats& LastFrame() { return R().stats; }
bool DrawnLastFrame(const Graphic& g) { return g.drawnInPass != 0 && g.drawnInPass == R().uiPass; }
int RendererCount() { return static_cast<int>(R().renderers.size()); }
int GraphicCount() { return static_cast<int>(R().graphics.size()); }

void CollectCanvases(std::vector<Canvas*>& out) {
  auto& reg = R();
  out.clear();
  // Canvases are found from the graphics they hold, so the world's other trees are never walked.
  reg.roots.clear();
  for (Graphic* g : reg.graphics) AddRoot(reg.roots, g);
  for (Component* c : reg.uiOthers) AddRoot(reg.roots, c);
  // Roots in scene order, so equal sorting orders draw the same way every frame.
  World& w = World::Get();
  size_t n = 0;
  for (size_t i = 0; i < w.rootCount() && n < reg.roots.size(); ++i) {
    GameObject* root = w.GetRoot(i);
    if (std::find(reg.roots.begin(), reg.roots.end(), root) == reg.roots.end()) continue;
    ++n;
    FindCanvases(root, out);
  }
  // An insertion sort, stable like std::stable_sort without the buffer that one allocates on
  // every call; there are only ever a few canvases.
  for (size_t i = 1; i < out.size(); ++i)
    for (size_t j = i; j > 0 && out[j]->sortingOrder < out[j - 1]->sortingOrder; --j) std::swap(out[j], out[j - 1]);
}

ScreenRect RectOf(const GameObject& obj) {
  for (const GameObject* o = &obj; o; o = o->parent()) {
    if (auto* rt = RectTransform::On(*o)) return o == &obj ? rt->GetScreenRect() : rt->GetLayoutRect();
    if (Canvas::On(*o)) break;
  }
  return {0, 0, static_cast<float>(Camera::viewWidth), static_cast<float>(Camera::viewHeight)};
}

float UIScale(const GameObject& obj) {
  if (auto* rt = RectTransform::On(obj)) {
    Canvas* c = rt->canvas();
    return c ? c->ScaleFactor() : 1;
  }
  for (const GameObject* o = &obj; o; o = o->parent())
    if (auto* c = Canvas::On(*o)) return c->ScaleFactor();
  return 1;
}

SDL_Color ToSDL(Color c) {
  auto ch = [](float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

namespace {
Batch& BatchFor(SDL_Renderer* r, SDL_Texture* t) {
  auto& reg = R();
  if (reg.batches[reg.lastBatch].active && reg.batches[reg.lastBatch].texture == t) return reg.batches[reg.lastBatch];
  for (size_t i = 0; i < reg.batchCount; ++i)
    if (reg.batches[reg.order[i]].texture == t) {
      reg.lastBatch = reg.order[i];
      return reg.batches[reg.lastBatch];
    }
  if (reg.batchCount == kMaxBatches) FlushBatches(r);
  if (reg.batches[0].vertices.capacity() == 0) {
    // Room for a few hundred quads in every slot, and for a thousand in some: the discs of one
    // age of every ball's trail share a texture, as the sprites of every ball do. A batch that
    // outgrows its storage moves into a bigger free one (Room), so these keep play from growing any.
    for (size_t i = 0; i < kMaxBatches; ++i) {
      const size_t quads = i < kBigBatches ? 1024 : 256;
      reg.batches[i].vertices.reserve(4 * quads);
      reg.batches[i].indices.reserve(6 * quads);
    }
  }
  // A texture gets the storage it had before, which has grown to its need (the trails of every
  // ball in flight are thousands of quads); else the storage of its place in the order, which
  // grew for whatever comes there (a bolt's beads come in a new tinted texture every frame);
  // else the smallest free one. Storage then stops growing once each has met its most.
  size_t pick = kMaxBatches;
  for (size_t i = 0; i < kMaxBatches && pick == kMaxBatches; ++i)
    if (!reg.batches[i].active && reg.batches[i].last == t) pick = i;
  if (pick == kMaxBatches && !reg.batches[reg.batchCount].active) pick = reg.batchCount;
  if (pick == kMaxBatches)
    for (size_t i = 0; i < kMaxBatches; ++i)
      if (!reg.batches[i].active &&
          (pick == kMaxBatches || reg.batches[i].vertices.capacity() < reg.batches[pick].vertices.capacity()))
        pick = i;
  reg.order[reg.batchCount++] = pick;
  reg.lastBatch = pick;
  Batch& b = reg.batches[pick];
  b.texture = t;
  b.last = t;
  b.active = true;
  return b;
}

// Makes room in b for `vertices` and `indices` more: when it is full, it takes the storage of
// a bigger free batch (its quads copied over) before anything grows.
void Room(Batch& b, size_t vertices, size_t indices) {
  if (b.vertices.size() + vertices <= b.vertices.capacity() && b.indices.size() + indices <= b.indices.capacity())
    return;
  auto& reg = R();
  Batch* roomier = nullptr;
  for (Batch& each : reg.batches)
    if (!each.active && each.vertices.capacity() >= b.vertices.size() + vertices &&
        each.indices.capacity() >= b.indices.size() + indices &&
        (!roomier || each.vertices.capacity() < roomier->vertices.capacity()))
      roomier = &each;
  if (!roomier) return;  // the vectors grow, once
  roomier->vertices.assign(b.vertices.begin(), b.vertices.end());
  roomier->indices.assign(b.indices.begin(), b.indices.end());
  std::swap(roomier->vertices, b.vertices);
  std::swap(roomier->indices, b.indices);
  roomier->vertices.clear();
  roomier->indices.clear();
}

// Where batches of plain quads can be copied by hand: the headless screen, while nothing
// (a render target, a clip, a scale or a viewport) stands between it and the renderer's
// drawing. What the renderer still holds is drawn first, so the order stays.
SDL_Surface* PlainTarget(SDL_Renderer* r) {
  SDL_Surface* s = Display::canvas();
  if (!s || !R().directCopies || s->format->format != SDL_PIXELFORMAT_ARGB8888 || SDL_MUSTLOCK(s)) return nullptr;
  if (SDL_GetRenderTarget(r) || SDL_RenderIsClipEnabled(r)) return nullptr;
  float sx = 1, sy = 1;
  SDL_RenderGetScale(r, &sx, &sy);
  SDL_Rect view{};
  SDL_RenderGetViewport(r, &view);
  if (sx != 1 || sy != 1 || view.x != 0 || view.y != 0 || view.w != s->w || view.h != s->h) return nullptr;
  SDL_RenderFlush(r);
  return s;
}

// Straight-alpha source over with the rounding of SDL's software blitter (each share shifted
// down by 8, opaque and clear pixels exact), so both paths give the same picture.
inline Uint32 Over(Uint32 src, Uint32 dst) {
  const Uint32 a = src >> 24;
  if (a == 0xFF) return src;
  if (a == 0) return dst;
  const Uint32 keep = 0xFF - a;
  // Alpha mixes like a colour whose source value is full.
  auto mix = [&](int shift) { return (((src | 0xFF000000u) >> shift & 0xFF) * a >> 8) + ((dst >> shift & 0xFF) * keep >> 8); };
  return (mix(24) << 24) | (mix(16) << 16) | (mix(8) << 8) | mix(0);
}

// Additive light as SDL's software blitter adds it: each colour channel plus the source's
// times its alpha (divided by 255, rounded down: for products up to 255 * 255 that is
// (x * 257 + 257) >> 16, which has no branch and vectorises), held at 255; the screen's alpha stays.
inline Uint32 Add(Uint32 src, Uint32 dst) {
  const Uint32 a = src >> 24;
  auto add = [&](int shift) {
    const Uint32 s = ((src >> shift & 0xFF) * a * 257 + 257) >> 16, d = dst >> shift & 0xFF;
    return std::min<Uint32>(s + d, 0xFF) << shift;
  };
  return (dst & 0xFF000000u) | add(16) | add(8) | add(0);
}

#if defined(__SSE2__)
inline __m128i Load4(const Uint32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store4(Uint32* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// A run of n >= 4 pixels four at a time: mix(source, screen) gives four pixels, step(i) does the
// four at i. A run whose length is no multiple of four ends in a block that overlaps the one
// before it: it is worked out before any of its pixels is written and stored last, so those
// pixels get the same bits again instead of being blended twice, and no pixel goes one by one.
template <class Mix, class Step>
void Fours(const Uint32* from, Uint32* to, int n, Mix mix, Step step) {
  const __m128i last = mix(Load4(from + n - 4), Load4(to + n - 4));
  for (int i = 0; i + 4 < n; i += 4) step(i);
  Store4(to + n - 4, last);
}
#endif

// Over for a run of pixels. With SSE2 (always there on x86-64) four pixels go at once, in
// 16-bit lanes: each product fits, and the shifts and the exact opaque and clear cases are
// the scalar Over's, so both give the same bits.
void OverSpan(const Uint32* from, Uint32* to, int n) {
#if defined(__SSE2__)
  if (n >= 4) {
    const __m128i zero = _mm_setzero_si128(), alphaBits = _mm_set1_epi32(int(0xFF000000u));
    const __m128i full = _mm_set1_epi16(0xFF);
    auto half = [&](__m128i s16, __m128i d16) {
      // Each pixel's alpha in all four of its lanes; alpha itself mixes as a full colour.
      __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
      __m128i src = _mm_or_si128(s16, _mm_set_epi16(0xFF, 0, 0, 0, 0xFF, 0, 0, 0));
      src = _mm_srli_epi16(_mm_mullo_epi16(src, a), 8);
      __m128i dst = _mm_srli_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(full, a)), 8);
      return _mm_add_epi16(src, dst);
    };
    auto mix = [&](__m128i s, __m128i d) {
      const __m128i sa = _mm_and_si128(s, alphaBits);
      const __m128i opaque = _mm_cmpeq_epi32(sa, alphaBits), clear = _mm_cmpeq_epi32(sa, zero);
      __m128i mixed = _mm_packus_epi16(half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero)),
                                       half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero)));
      mixed = _mm_or_si128(_mm_and_si128(opaque, s), _mm_andnot_si128(opaque, mixed));
      return _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, mixed));
    };
    Fours(from, to, n, mix, [&](int i) {
      const __m128i s = Load4(from + i);
      const __m128i sa = _mm_and_si128(s, alphaBits);
      // Four opaque pixels are copied, four clear ones leave the screen as it is.
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, alphaBits)) == 0xFFFF) return Store4(to + i, s);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, zero)) == 0xFFFF) return;
      Store4(to + i, mix(s, Load4(to + i)));
    });
    return;
  }
#endif
  for (int i = 0; i < n; ++i) to[i] = Over(from[i], to[i]);
}

// Add for a run of pixels, four at once with SSE2 in 16-bit lanes: source times alpha fits,
// the floor of a division by 255 is the high half of (x + 1) * 257, the clamp at 255 is a
// saturating byte add and the alpha lanes add nothing, so the bits are the scalar Add's.
void AddSpan(const Uint32* from, Uint32* to, int n) {
#if defined(__SSE2__)
  if (n >= 4) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), k257 = _mm_set1_epi16(257);
    const __m128i colours = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    auto half = [&](__m128i s16) {
      const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
      const __m128i x = _mm_add_epi16(_mm_mullo_epi16(s16, a), one);
      return _mm_and_si128(_mm_mulhi_epu16(x, k257), colours);
    };
    auto mix = [&](__m128i s, __m128i d) {
      return _mm_adds_epu8(d, _mm_packus_epi16(half(_mm_unpacklo_epi8(s, zero)), half(_mm_unpackhi_epi8(s, zero))));
    };
    Fours(from, to, n, mix, [&](int i) { Store4(to + i, mix(Load4(from + i), Load4(to + i))); });
    return;
  }
#endif
  for (int i = 0; i < n; ++i) to[i] = Add(from[i], to[i]);
}

constexpr int kAhead = 3;  // rows
inline void Prefetch(const Uint32* p, int n) {
#if defined(__SSE2__)
  for (int k = 0; k < n; k += 16) _mm_prefetch(reinterpret_cast<const char*>(p + k), _MM_HINT_T0);
#else
  (void)p, (void)n;
#endif
}

// The quads of a plain batch copied onto the screen, blended or not as the texture says. A
// quad is a rect of the texture (all of it, or a glyph's cell of an atlas) at its own size.
void CopyPlain(SDL_Surface* screen, const Batch& b, SDL_BlendMode mode) {
  const bool blend = mode != SDL_BLENDMODE_NONE;
  const Texture& t = *b.plain;
  for (size_t q = 0; q + 3 < b.vertices.size(); q += 4) {
    const SDL_Vertex& corner = b.vertices[q];
    const int x = static_cast<int>(corner.position.x), y = static_cast<int>(corner.position.y);
    const int w = static_cast<int>(b.vertices[q + 2].position.x) - x, h = static_cast<int>(b.vertices[q + 2].position.y) - y;
    const int sx = static_cast<int>(std::lround(corner.tex_coord.x * t.width));
    const int sy = static_cast<int>(std::lround(corner.tex_coord.y * t.height));
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, screen->w), y1 = std::min(y + h, screen->h);
    // Texture columns on screen: column i of the texture lands on screen column i - off.
    const int off = sx - x, c0 = x0 + off, c1 = x1 + off;
    if (q + 7 < b.vertices.size()) {
      // The next quad's first rows, while this one is copied.
      const SDL_FPoint& next = b.vertices[q + 4].position;
      const int nx = std::max(static_cast<int>(next.x), 0), ny = std::max(static_cast<int>(next.y), 0);
      const int nw = std::min(static_cast<int>(b.vertices[q + 6].position.x), screen->w) - nx;
      const int nh = std::min(static_cast<int>(b.vertices[q + 6].position.y), screen->h) - ny;
      for (int k = 0; k < std::min(nh, kAhead) && nw > 0; ++k)
        Prefetch(reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(screen->pixels) +
                                                 static_cast<size_t>(ny + k) * screen->pitch) + nx, nw);
    }
    for (int row = y0; row < y1; ++row) {
      const int texRow = sy + row - y;
      const Uint32* from = t.pixels + static_cast<size_t>(texRow) * t.width;
      Uint32* to = reinterpret_cast<Uint32*>(static_cast<Uint8*>(screen->pixels) + static_cast<size_t>(row) * screen->pitch);
      Uint32* at = to + x0 - c0;  // at[i] is where texture column i lands
      // The screen is larger than the caches, and each row of a quad is a new stretch of it:
      // a later row's pixels are asked for while this one blends, so the reads wait less.
      // Only the part that row will touch: not its clear margins or hole.
      if (row + kAhead < y1) {
        Uint32* ahead = at + kAhead * static_cast<size_t>(screen->pitch) / 4;
        const uint16_t* next = blend && t.rows ? t.rows + static_cast<size_t>(texRow + kAhead) * Texture::kRowCols : nullptr;
        const int lo = next ? std::max(c0, int(next[0])) : c0, hi = next ? std::min(c1, int(next[3])) : c1;
        const int hole0 = next ? std::clamp(int(next[4]), lo, std::max(lo, hi)) : hi;
        const int hole1 = next ? std::clamp(int(next[5]), hole0, std::max(lo, hi)) : hi;
        Prefetch(ahead + lo, hole0 - lo);
        Prefetch(ahead + hole1, hi - hole1);
      }
      if (!blend) {
        std::copy(from + c0, from + c1, to + x0);
        continue;
      }
      // With the row's columns known, the clear margins and hole are skipped and the opaque
      // run is copied as it is.
      const uint16_t* cols = t.rows ? t.rows + static_cast<size_t>(texRow) * Texture::kRowCols : nullptr;
      const int first = cols ? std::max(c0, int(cols[0])) : c0, end = cols ? std::min(c1, int(cols[3])) : c1;
      const int solid0 = cols ? std::clamp(int(cols[1]), first, end) : end;
      const int solid1 = cols ? std::clamp(int(cols[2]), solid0, end) : end;
      const int hole0 = cols ? std::clamp(int(cols[4]), first, end) : end;
      const int hole1 = cols ? std::clamp(int(cols[5]), hole0, end) : end;
      auto blended = [&](int lo, int hi) {
        if (hi <= lo) return;
        if (mode == SDL_BLENDMODE_ADD) AddSpan(from + lo, at + lo, hi - lo);
        else OverSpan(from + lo, at + lo, hi - lo);
      };
      auto piece = [&](int lo, int hi) {
        if (mode == SDL_BLENDMODE_ADD) return blended(lo, hi);
        const int s0 = std::clamp(solid0, lo, hi), s1 = std::clamp(solid1, s0, hi);
        blended(lo, s0);
        std::copy(from + s0, from + s1, at + s0);
        blended(s1, hi);
      };
      piece(first, hole0);
      piece(hole1, end);
    }
  }
}
}  // namespace

void SetDirectCopies(bool on) { R().directCopies = on; }

void ScreenPicture::Keep(const std::vector<Uint32>& pixels, int w, int h) {
  Drop();
  if (w <= 0 || h <= 0 || pixels.size() < static_cast<size_t>(w) * h) return;
  width_ = w;
  rowOf_.resize(static_cast<size_t>(h));
  int distinct = 0;
  for (int y = 0; y < h; ++y) {
    const Uint32* row = pixels.data() + static_cast<size_t>(y) * w;
    int found = -1;
    // Most rows are the one before or a grid row seen before; a picture with every row its
    // own just keeps them all.
    for (int k = distinct - 1; k >= 0 && found < 0; --k)
      if (std::equal(row, row + w, rows_.data() + static_cast<size_t>(k) * w)) found = k;
    if (found < 0) {
      rows_.insert(rows_.end(), row, row + w);
      found = distinct++;
    }
    rowOf_[static_cast<size_t>(y)] = found;
  }
}

void ScreenPicture::Drop() {
  rows_.clear();
  rowOf_.clear();
  width_ = 0;
}

bool ScreenPicture::CopyTo(SDL_Renderer* r) const {
  if (empty()) return false;
  FlushBatches(r);
  SDL_Surface* s = PlainTarget(r);
  if (!s || s->w != width_ || s->h != static_cast<int>(rowOf_.size())) return false;
  for (int y = 0; y < s->h; ++y) {
    const Uint32* from = rows_.data() + static_cast<size_t>(rowOf_[static_cast<size_t>(y)]) * width_;
    std::copy(from, from + width_,
              reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + static_cast<size_t>(y) * s->pitch));
  }
  ++R().plainCopies;
  return true;
}

bool ShadeRect(SDL_Renderer* r, const SDL_Rect& rect, Uint32 argb) {
  FlushBatches(r);
  SDL_Surface* s = PlainTarget(r);
  if (!s) return false;
  const SDL_Rect screen{0, 0, s->w, s->h};
  SDL_Rect in;
  if (!SDL_IntersectRect(&rect, &screen, &in)) return true;
  const Uint32 a = argb >> 24, keep = 0xFF - a;
  // Over() with the source's share worked out once: per byte an add and a multiply, which the
  // compiler does many pixels at a time.
  Uint8 add[4];
  for (int k = 0; k < 4; ++k) add[k] = Uint8((((argb | 0xFF000000u) >> (8 * k)) & 0xFF) * a >> 8);
  for (int row = in.y; row < in.y + in.h; ++row) {
    Uint8* to = static_cast<Uint8*>(s->pixels) + static_cast<size_t>(row) * s->pitch;
    if (a == 0xFF || a == 0 || SDL_BYTEORDER != SDL_LIL_ENDIAN) {
      Uint32* px = reinterpret_cast<Uint32*>(to);
      for (int x = in.x; x < in.x + in.w; ++x) px[x] = Over(argb, px[x]);
      continue;
    }
    Uint8* p = to + static_cast<size_t>(in.x) * 4;
    const int n = in.w * 4;
    for (int i = 0; i < n; i += 4)
      for (int k = 0; k < 4; ++k) p[i + k] = Uint8(add[k] + (p[i + k] * keep >> 8));
  }
  ++Display::drawCalls;
  return true;
}

void BatchQuad(SDL_Renderer* r, const Texture& t, const SDL_FRect& dst, SDL_Color c, float u0, float v0, float u1,
               float v1) {
  Batch& b = BatchFor(r, t.texture);
  int base = static_cast<int>(b.vertices.size());
  // Plain: a rect of whole texture pixels copied at its own size to whole screen pixels, untinted.
  auto whole = [](float v) { return std::fabs(v - std::round(v)) < 1e-3f; };
  auto rect = [&] {
    if (u0 == 0 && v0 == 0 && u1 == 1 && v1 == 1) return dst.w == t.width && dst.h == t.height;
    const float sw = (u1 - u0) * t.width, sh = (v1 - v0) * t.height;
    return dst.w == std::floor(dst.w) && dst.h == std::floor(dst.h) && dst.w > 0 && dst.h > 0 && whole(u0 * t.width) &&
           whole(v0 * t.height) && whole(sw) && whole(sh) && std::lround(sw) == long(dst.w) &&
           std::lround(sh) == long(dst.h) && u0 >= 0 && v0 >= 0 && std::lround(u0 * t.width) + long(dst.w) <= t.width &&
           std::lround(v0 * t.height) + long(dst.h) <= t.height;
  };
  Room(b, 4, 6);
  const bool plain = t.pixels && c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255 && dst.x == std::floor(dst.x) &&
                     dst.y == std::floor(dst.y) && rect();
  if (base == 0) b.plain = plain ? &t : nullptr;
  else if (!plain || (b.plain && b.plain->pixels != t.pixels)) b.plain = nullptr;
  b.vertices.push_back({{dst.x, dst.y}, c, {u0, v0}});
  b.vertices.push_back({{dst.x + dst.w, dst.y}, c, {u1, v0}});
  b.vertices.push_back({{dst.x + dst.w, dst.y + dst.h}, c, {u1, v1}});
  b.vertices.push_back({{dst.x, dst.y + dst.h}, c, {u0, v1}});
  for (int k : {0, 1, 2, 0, 2, 3}) b.indices.push_back(base + k);
}

void BatchGeometry(SDL_Renderer* r, SDL_Texture* t, const SDL_Vertex* v, int count, const int* indices,
                   int indexCount) {
  Batch& b = BatchFor(r, t);
  Room(b, static_cast<size_t>(count), static_cast<size_t>(indexCount));
  int base = static_cast<int>(b.vertices.size());
  b.plain = nullptr;
  b.vertices.insert(b.vertices.end(), v, v + count);
  for (int i = 0; i < indexCount; ++i) b.indices.push_back(base + indices[i]);
}

void FlushBatches(SDL_Renderer* r) {
  auto& reg = R();
  SDL_Surface* screen = nullptr;
  bool screenAsked = false;
  for (size_t i = 0; i < reg.batchCount; ++i) {
    Batch& b = reg.batches[reg.order[i]];
    if (!b.indices.empty()) {
      SDL_BlendMode mode = SDL_BLENDMODE_INVALID;
      if (b.plain && b.texture) SDL_GetTextureBlendMode(b.texture, &mode);
      const bool byHand = mode == SDL_BLENDMODE_BLEND || mode == SDL_BLENDMODE_NONE || mode == SDL_BLENDMODE_ADD;
      if (byHand) {
        if (!screenAsked) screen = PlainTarget(r);
        screenAsked = true;
      }
      if (screen && byHand) {
        CopyPlain(screen, b, mode);
        reg.plainCopies += static_cast<int64_t>(b.vertices.size() / 4);
      } else {
        if (b.texture) {
          SDL_SetTextureColorMod(b.texture, 255, 255, 255);
          SDL_SetTextureAlphaMod(b.texture, 255);
        }
        SDL_RenderGeometry(r, b.texture, b.vertices.data(), static_cast<int>(b.vertices.size()), b.indices.data(),
                           static_cast<int>(b.indices.size()));
      }
      ++Display::drawCalls;
      ++reg.batchCalls;
    }
    b.vertices.clear();
    b.indices.clear();
    b.texture = nullptr;
    b.plain = nullptr;
    b.active = false;
  }
  reg.batchCount = 0;
  reg.lastBatch = 0;
  Textures::BatchesFlushed();
}

int64_t BatchCalls() { return R().batchCalls; }
int64_t PlainCopies() { return R().plainCopies; }

void TextureRect(SDL_Renderer* r, const Texture& t, const SDL_FRect& dst, Color tint, const SDL_Rect* src) {
  FlushBatches(r);
  SDL_Color c = ToSDL(tint);
  SDL_SetTextureColorMod(t.texture, c.r, c.g, c.b);
  SDL_SetTextureAlphaMod(t.texture, c.a);
  SDL_RenderCopyF(r, t.texture, src, &dst);
  ++Display::drawCalls;
}

void TextureQuad(SDL_Renderer* r, const Texture& t, const Vec2 corners[4], Color tint, float u0, float v0, float u1,
                 float v1) {
  SDL_Color c = ToSDL(tint);
  const SDL_Vertex v[4] = {
      {{corners[0].x, corners[0].y}, c, {u0, v0}},
      {{corners[1].x, corners[1].y}, c, {u1, v0}},
      {{corners[2].x, corners[2].y}, c, {u1, v1}},
      {{corners[3].x, corners[3].y}, c, {u0, v1}},
  };
  static const int idx[6] = {0, 1, 2, 0, 2, 3};
  FlushBatches(r);
  SDL_SetTextureColorMod(t.texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(t.texture, 255);
  SDL_RenderGeometry(r, t.texture, v, 4, idx, 6);
  ++Display::drawCalls;
}

namespace {
// A white disc of exactly 2 * radius pixels, so rounded corners copy 1:1 with smooth edges at
// any radius (a scaled-down big disc would alias).
struct Corners {
  std::vector<std::pair<int, Texture>> byRadius;
};
Corners& CornerCache() {
  static Corners c;
  return c;
}
void ReleaseCorners() {
  for (auto& [rad, t] : CornerCache().byRadius)
    if (t.texture) SDL_DestroyTexture(t.texture);
  CornerCache().byRadius.clear();
}
const Texture* CornerDisc(SDL_Renderer* r, int rad) {
  auto& cache = CornerCache().byRadius;
  for (auto& [k, t] : cache)
    if (k == rad) return t.texture ? &t : nullptr;
  Texture made{nullptr, 2 * rad, 2 * rad};
  if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2 * rad, 2 * rad, 32, SDL_PIXELFORMAT_ARGB8888)) {
    constexpr int kSub = 4;
    auto* px = static_cast<Uint32*>(s->pixels);
    const float rr = float(rad) * float(rad);
    for (int y = 0; y < 2 * rad; ++y)
      for (int x = 0; x < 2 * rad; ++x) {
        int in = 0;
        for (int sy = 0; sy < kSub; ++sy)
          for (int sx = 0; sx < kSub; ++sx) {
            float dx = x + (sx + 0.5f) / kSub - rad, dy = y + (sy + 0.5f) / kSub - rad;
            in += dx * dx + dy * dy <= rr;
          }
        auto a = static_cast<Uint32>(in * 255 / (kSub * kSub));
        px[y * (s->pitch / 4) + x] = (a << 24) | 0x00FFFFFFu;
      }
    made.texture = SDL_CreateTextureFromSurface(r, s);
    if (made.texture) SDL_SetTextureBlendMode(made.texture, SDL_BLENDMODE_BLEND);
    SDL_FreeSurface(s);
  }
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    Draw::AddReleaseHook(ReleaseCorners);
  }
  cache.emplace_back(rad, made);
  return made.texture ? &cache.back().second : nullptr;
}
}  // namespace

namespace {
// RoundedRect's pixel rect and corner radius for a screen rect.
SDL_Rect PanelPixels(const ScreenRect& rect) {
  // Whole pixels, so that the corner pieces and the bands meet without seams or overlaps.
  return ToPixels({std::round(rect.x), std::round(rect.y), std::round(rect.w), std::round(rect.h)});
}
int PanelRadius(const SDL_Rect& px, float radius) {
  int rad = static_cast<int>(std::lround(std::clamp(radius, 0.f, std::min(px.w, px.h) * 0.5f)));
  return std::min(rad, 256);
}

// Pixels that an opaque panel drawn next covers completely: what is drawn there first never shows.
struct Holes {
  SDL_Rect rects[2];
  int count = 0;
};

// The two bands of an opaque RoundedRect that it covers completely (all but the corners).
Holes PanelHoles(const ScreenRect& rect, float radius) {
  SDL_Rect px = PanelPixels(rect);
  int rad = PanelRadius(px, radius);
  Holes h;
  h.rects[0] = {px.x + rad, px.y, px.w - 2 * rad, px.h};
  h.rects[1] = {px.x, px.y + rad, px.w, px.h - 2 * rad};
  h.count = 2;
  return h;
}

// The pieces of `a` outside `hole` (at most four); returns how many.
int Subtract(const SDL_Rect& a, const SDL_Rect& hole, SDL_Rect out[4]) {
  SDL_Rect in;
  if (!SDL_IntersectRect(&a, &hole, &in)) {
    out[0] = a;
    return 1;
  }
  int n = 0;
  if (in.y > a.y) out[n++] = {a.x, a.y, a.w, in.y - a.y};
  if (in.y + in.h < a.y + a.h) out[n++] = {a.x, in.y + in.h, a.w, a.y + a.h - (in.y + in.h)};
  if (in.x > a.x) out[n++] = {a.x, in.y, in.x - a.x, in.h};
  if (in.x + in.w < a.x + a.w) out[n++] = {in.x + in.w, in.y, a.x + a.w - (in.x + in.w), in.h};
  return n;
}

// The pieces of `a` outside every hole and inside the area drawing can reach; returns how many.
int Visible(const SDL_Rect& a, const Holes* holes, const SDL_Rect& reach, SDL_Rect out[16]) {
  if (a.w <= 0 || a.h <= 0 || !SDL_HasIntersection(&a, &reach)) return 0;
  if (!holes || holes->count == 0) {
    out[0] = a;
    return 1;
  }
  SDL_Rect first[4];
  int n1 = Subtract(a, holes->rects[0], first), n = 0;
  for (int i = 0; i < n1; ++i) {
    if (holes->count < 2) {
      out[n++] = first[i];
      continue;
    }
    n += Subtract(first[i], holes->rects[1], out + n);
  }
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (out[i].w > 0 && out[i].h > 0 && SDL_HasIntersection(&out[i], &reach)) out[kept++] = out[i];
  return kept;
}

// The area drawing can reach: the clip rect when one is set, else the whole output.
SDL_Rect Reach(SDL_Renderer* r) {
  SDL_Rect area{0, 0, 0, 0};
  if (SDL_RenderIsClipEnabled(r)) {
    SDL_RenderGetClipRect(r, &area);
    return area;
  }
  SDL_RenderGetViewport(r, &area);
  area.x = area.y = 0;
  return area;
}

// Fills rects in one colour. An opaque colour replaces the pixels outright, which is what
// blending it gives too, without the per-pixel blend.
void FillRects(SDL_Renderer* r, const SDL_Rect* rects, int n, SDL_Color c) {
  if (n <= 0) return;
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
  SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
  SDL_GetRenderDrawBlendMode(r, &mode);
  bool replace = c.a == 255 && mode == SDL_BLENDMODE_BLEND;
  if (replace) SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
  SDL_RenderFillRects(r, rects, n);
  if (replace) SDL_SetRenderDrawBlendMode(r, mode);
}

void RoundedPixels(SDL_Renderer* r, const SDL_Rect& px, int rad, SDL_Color c, const Holes* holes) {
  if (px.w <= 0 || px.h <= 0) return;
  const SDL_Rect reach = Reach(r);
  SDL_Rect pieces[3 * 16];
  const Texture* disc = rad > 0 ? CornerDisc(r, rad) : nullptr;
  if (!disc) {
    FillRects(r, pieces, Visible(px, holes, reach, pieces), c);
    ++Display::drawCalls;
    return;
  }
  // An empty band still fills one row or column in SDL's software renderer (where a pill's
  // corners meet); the bands keep that size so panels look as they always have.
  const int midW = std::max(px.w - 2 * rad, 1), sideH = std::max(px.h - 2 * rad, 1);
  const SDL_Rect bands[3] = {{px.x + rad, px.y, midW, px.h},
                             {px.x, px.y + rad, rad, sideH},
                             {px.x + px.w - rad, px.y + rad, rad, sideH}};
  int n = 0;
  for (const SDL_Rect& b : bands) n += Visible(b, holes, reach, pieces + n);
  FillRects(r, pieces, n, c);
  Display::drawCalls += 3;
  const SDL_Rect src[4] = {{0, 0, rad, rad}, {rad, 0, rad, rad}, {rad, rad, rad, rad}, {0, rad, rad, rad}};
  const SDL_Rect dst[4] = {{px.x, px.y, rad, rad},
                           {px.x + px.w - rad, px.y, rad, rad},
                           {px.x + px.w - rad, px.y + px.h - rad, rad, rad},
                           {px.x, px.y + px.h - rad, rad, rad}};
  bool tinted = false;
  for (int i = 0; i < 4; ++i) {
    // The corners copy 1:1, so a piece of a corner is the same piece of its disc quarter.
    SDL_Rect parts[16];
    int k = Visible(dst[i], holes, reach, parts);
    if (k > 0 && !tinted) {
      SDL_SetTextureColorMod(disc->texture, c.r, c.g, c.b);
      SDL_SetTextureAlphaMod(disc->texture, c.a);
      tinted = true;
    }
    for (int j = 0; j < k; ++j) {
      SDL_Rect from{src[i].x + parts[j].x - dst[i].x, src[i].y + parts[j].y - dst[i].y, parts[j].w, parts[j].h};
      SDL_RenderCopy(r, disc->texture, &from, &parts[j]);
    }
  }
  Display::drawCalls += 4;
}
}  // namespace

Texture Bake(SDL_Renderer* r, int w, int h, const std::function<void(SDL_Renderer*)>& draw,
             std::vector<Uint32>* keep) {
  FlushBatches(r);
  Texture out{nullptr, w, h};
  SDL_Texture* target = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!target) return out;
  SDL_Texture* before = SDL_GetRenderTarget(r);
  SDL_Rect clip{};
  bool clipped = SDL_RenderIsClipEnabled(r);
  if (clipped) SDL_RenderGetClipRect(r, &clip);
  // One buffer for every bake, so a panel that appears in play allocates nothing here.
  static std::vector<Uint32> pixels;
  pixels.assign(static_cast<size_t>(w) * h, 0);
  bool ok = SDL_SetRenderTarget(r, target) == 0;
  if (ok) {
    SDL_RenderSetClipRect(r, nullptr);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
    SDL_RenderClear(r);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    draw(r);
    ok = SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) == 0;
  }
  SDL_SetRenderTarget(r, before);
  SDL_RenderSetClipRect(r, clipped ? &clip : nullptr);
  SDL_DestroyTexture(target);
  if (!ok) return out;
  // Blending onto a clear target leaves colours multiplied by their coverage: divide it out,
  // so the texture blends like the layer drawn straight.
  for (Uint32& p : pixels) {
    Uint32 a = p >> 24;
    if (a == 0 || a == 255) continue;
    auto ch = [&](int shift) { return std::min<Uint32>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift; };
    p = (a << 24) | ch(16) | ch(8) | ch(0);
  }
  out.texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (out.texture) {
    SDL_UpdateTexture(out.texture, nullptr, pixels.data(), w * 4);
    SDL_SetTextureBlendMode(out.texture, SDL_BLENDMODE_BLEND);
  }
  if (keep) keep->assign(pixels.begin(), pixels.end());
  return out;
}

void CopyBakedPanel(SDL_Renderer* r, const Texture& layer, int x, int y, const ScreenRect& panel, float radius,
                    SDL_Color color) {
  FlushBatches(r);
  const SDL_Rect all{x, y, layer.width, layer.height};
  SDL_SetTextureColorMod(layer.texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(layer.texture, 255);
  auto copy = [&](const SDL_Rect& to) {
    SDL_Rect from{to.x - x, to.y - y, to.w, to.h};
    SDL_RenderCopy(r, layer.texture, &from, &to);
    ++Display::drawCalls;
  };
  // The panel's inside is opaque: a plain copy of those pixels gives what blending them would,
  // for less in software, and only the corners and the shadow blend. Each copy has a fixed
  // cost of its own, though, so a small panel (a HUD chip) is one blended copy.
  constexpr int kSplitArea = 8192;
  Holes holes = PanelHoles(panel, radius);
  SDL_Rect both{0, 0, 0, 0};
  SDL_IntersectRect(&holes.rects[0], &holes.rects[1], &both);
  const int inside = holes.rects[0].w * holes.rects[0].h + holes.rects[1].w * holes.rects[1].h - both.w * both.h;
  if (color.a != 255 || panel.w <= 0 || panel.h <= 0 || inside < kSplitArea) {
    copy(all);
    return;
  }
  const SDL_Rect reach = Reach(r);
  SDL_SetTextureBlendMode(layer.texture, SDL_BLENDMODE_NONE);
  for (int i = 0; i < holes.count; ++i) {
    // The second band less the first, so no pixel is copied twice.
    SDL_Rect parts[4];
    int n = i == 0 ? 1 : Subtract(holes.rects[1], holes.rects[0], parts);
    if (i == 0) parts[0] = holes.rects[0];
    for (int j = 0; j < n; ++j) {
      SDL_Rect in, seen;
      if (SDL_IntersectRect(&parts[j], &all, &in) && SDL_IntersectRect(&in, &reach, &seen)) copy(seen);
    }
  }
  SDL_SetTextureBlendMode(layer.texture, SDL_BLENDMODE_BLEND);
  SDL_Rect pieces[16];
  int k = Visible(all, &holes, reach, pieces);
  for (int i = 0; i < k; ++i) copy(pieces[i]);
}

void RoundedRect(SDL_Renderer* r, const ScreenRect& rect, float radius, Color color) {
  if (rect.w <= 0 || rect.h <= 0 || color.a <= 0) return;
  SDL_Rect px = PanelPixels(rect);
  SDL_Color c = ToSDL(color);
  if (c.a == 0) {
    // Nothing to see; the draw colour is still left as before.
    SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
    return;
  }
  RoundedPixels(r, px, PanelRadius(px, radius), c, nullptr);
}

void SoftShadow(SDL_Renderer* r, const ScreenRect& rect, float radius, float softness, Vec2 offset, Color color,
                const ScreenRect* opaqueAbove, float aboveRadius) {
  constexpr int kLayers = 5;
  Holes holes;
  if (opaqueAbove && opaqueAbove->w > 0 && opaqueAbove->h > 0) holes = PanelHoles(*opaqueAbove, aboveRadius);
  // Layers grow outwards and each adds a little darkness: together a soft falloff.
  for (int i = kLayers; i >= 1; --i) {
    float grow = softness * i / kLayers;
    ScreenRect s{rect.x + offset.x - grow, rect.y + offset.y - grow, rect.w + 2 * grow, rect.h + 2 * grow};
    Color c = color;
    c.a = color.a / kLayers;
    if (s.w <= 0 || s.h <= 0 || c.a <= 0) continue;
    SDL_Color k = ToSDL(c);
    if (k.a == 0) continue;
    SDL_Rect px = PanelPixels(s);
    RoundedPixels(r, px, PanelRadius(px, radius + grow), k, &holes);
  }
}

}  // namespace Draw
}  // namespace qe
