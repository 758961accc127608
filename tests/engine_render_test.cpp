// Drawing: the golden scene, the text cache, rich-text markup, textures and draw order.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <functional>

#include <cstdlib>
#include <utility>
#include <nlohmann/json.hpp>

#include "engine/Camera.h"
#include "engine/Controls.h"
#include "engine/DebugOverlay.h"
#include "engine/Diagnostics.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Line.h"
#include "engine/Particles.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Texture.h"
#include "engine/World.h"
#include "support/TestSupport.h"

namespace {

using qe::Color;
using qe::GameObject;
using qe::Vec2;

// A headless display of its own for each test, with the passes added the way the app does.
class RenderTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    Open(240, 320);
  }
  void TearDown() override {
    EngineTest::TearDown();
    qe::Display::Close();
  }
  void Open(int w, int h) {
    test::OpenHeadlessDisplay(w, h);
    qe::Camera::position = {0, 0};
    qe::Camera::size = 3.2f;  // 50 pixels per world unit at 320 pixels high
  }
  // Draws a frame and reads it back.
  SDL_Surface* Shot() {
    auto file = dir_.path() / "shot.png";
    std::string err;
    EXPECT_TRUE(qe::Display::Screenshot(file, &err)) << err;
    SDL_Surface* loaded = IMG_Load(file.string().c_str());
    EXPECT_NE(loaded, nullptr);
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    return argb;
  }
  static SDL_Color Pixel(SDL_Surface* s, int x, int y) {
    Uint32 p = static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
    return {Uint8(p >> 16), Uint8(p >> 8), Uint8(p), Uint8(p >> 24)};
  }
  static GameObject* Canvas() {
    auto* c = GameObject::Create("Canvas");
    c->AddComponent<qe::Canvas>()->referenceResolution = {240, 320};
    return c;
  }
  static qe::RectTransform* Rect(GameObject* o, Vec2 pos, Vec2 size) {
    auto* rt = o->AddComponent<qe::RectTransform>();
    rt->anchoredPosition = pos;
    rt->sizeDelta = size;
    return rt;
  }
  test::TempDir dir_;
};

// Writes a small picture to disk, so sprites by path have something that exists.
std::filesystem::path WriteChecker(const std::filesystem::path& dir) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
  auto* px = static_cast<Uint32*>(s->pixels);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) px[y * (s->pitch / 4) + x] = ((x / 2 + y / 2) % 2) ? 0xFFFF8C1A : 0xFF1AD0FF;
  auto file = dir / "checker.png";
  IMG_SavePNG(s, file.string().c_str());
  SDL_FreeSurface(s);
  return file;
}

// The golden scene: the four shapes with their numbers, a picture sprite turned and scaled, a
// solid and a dotted line, a rounded panel with a shadow, Chinese rich text and a button.
void BuildGoldenScene(const std::filesystem::path& picture) {
  auto* board = GameObject::Create("Board");
  const qe::ShapeKind shapes[] = {qe::ShapeKind::Triangle, qe::ShapeKind::Circle, qe::ShapeKind::Square,
                                  qe::ShapeKind::Pentagon};
  const Color tints[] = {{0.7f, 1, 0.4f, 1}, {0.4f, 1, 0.9f, 1}, {0.55f, 0.4f, 1, 1}, {1, 0.4f, 0.55f, 1}};
  const char* numbers[] = {"3", "27", "64", "999"};
  for (int i = 0; i < 4; ++i) {
    auto* enemy = GameObject::Create(std::to_string(i), board);
    enemy->SetLocalPosition({-1.65f + 1.1f * i, 2.2f});
    auto* body = GameObject::Create("body", enemy);
    auto* sprite = body->AddComponent<qe::SpriteRenderer>();
    sprite->SetShape(shapes[i]);
    sprite->color = tints[i];
    auto* health = GameObject::Create("health", enemy);
    auto* label = health->AddComponent<qe::TextMesh>();
    label->SetText(numbers[i]);
    label->bold = true;
    label->outline = 0.08f;
    label->sortingOrder = 1;
  }
  auto* pic = GameObject::Create("picture", board);
  pic->SetLocalPosition({-1.2f, 0.9f});
  pic->SetLocalRotation(30);
  pic->SetLocalScale({1.4f, 0.8f});
  pic->AddComponent<qe::SpriteRenderer>()->SetSprite(picture.string());

  auto* solid = GameObject::Create("solid", board)->AddComponent<qe::LineRenderer>();
  solid->SetPosition(0, {0.2f, 0.4f});
  solid->SetPosition(1, {2.2f, 1.4f});
  solid->startWidth = 0.04f;
  solid->endWidth = 0.16f;
  solid->startColor = {1, 1, 1, 0.3f};
  auto* dotted = GameObject::Create("aim", board)->AddComponent<qe::LineRenderer>();
  dotted->style = qe::LineStyle::Dotted;
  dotted->SetPosition(0, {0, -2.9f});
  dotted->SetPosition(1, {-1.8f, -0.2f});
  dotted->startWidth = dotted->endWidth = 0.12f;
  dotted->color = {1, 1, 1, 0.8f};

  auto* canvas = GameObject::Create("Canvas");
  canvas->AddComponent<qe::Canvas>()->referenceResolution = {240, 320};
  auto* panel = GameObject::Create("Panel", canvas);
  auto* prt = panel->AddComponent<qe::RectTransform>();
  prt->anchoredPosition = {0, -40};
  prt->sizeDelta = {210, 120};
  auto* img = panel->AddComponent<qe::Image>();
  img->color = Color::RGB(40, 52, 96);
  img->cornerRadius = 14;
  img->shadow = true;
  auto* tip = GameObject::Create("Tip", panel);
  auto* trt = tip->AddComponent<qe::RectTransform>();
  trt->anchoredPosition = {0, 25};
  trt->sizeDelta = {190, 56};
  auto* text = tip->AddComponent<qe::Text>();
  text->fontSize = 15;
  text->SetText("<color=yellow>Tip:</color>你知道吗?<color=red>激光</color>可以消除<color=#66CCFF>两行</color>的砖块");

  auto* button = GameObject::Create("Start", panel);
  auto* brt = button->AddComponent<qe::RectTransform>();
  brt->anchoredPosition = {0, -30};
  brt->sizeDelta = {120, 40};
  auto* bimg = button->AddComponent<qe::Image>();
  bimg->color = Color::RGB(255, 176, 46);
  bimg->cornerRadius = 20;
  button->AddComponent<qe::Button>();
  auto* caption = GameObject::Create("Text", button);
  caption->AddComponent<qe::RectTransform>()->Stretch();
  auto* ct = caption->AddComponent<qe::Text>();
  ct->fontSize = 18;
  ct->bold = true;
  ct->color = Color::RGB(60, 30, 0);
  ct->SetText("开始游戏");
}

// Largest per-channel difference, and how many pixels differ by more than `tolerance`.
struct Diff {
  int worst = 0;
  int over = 0;
  int firstX = -1, firstY = -1;
};
Diff Compare(SDL_Surface* a, SDL_Surface* b, int tolerance) {
  Diff d;
  for (int y = 0; y < a->h; ++y)
    for (int x = 0; x < a->w; ++x) {
      Uint32 p = static_cast<Uint32*>(a->pixels)[y * (a->pitch / 4) + x];
      Uint32 q = static_cast<Uint32*>(b->pixels)[y * (b->pitch / 4) + x];
      int worst = 0;
      for (int shift : {0, 8, 16, 24}) worst = std::max(worst, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
      d.worst = std::max(d.worst, worst);
      if (worst > tolerance && d.over++ == 0) {
        d.firstX = x;
        d.firstY = y;
      }
    }
  return d;
}

// Draws the frame through SDL's renderer, then with our hand copies, and expects the same bits.
// Returns how many quads the hand path copied; `check` sees the hand-copied picture.
int64_t ExpectHandCopiesMatchTheRenderer(const std::function<SDL_Surface*()>& shot,
                                         const std::function<void(SDL_Surface*)>& check = {}) {
  qe::Draw::SetDirectCopies(false);
  SDL_Surface* renderer = shot();
  qe::Draw::SetDirectCopies(true);
  const int64_t before = qe::Draw::PlainCopies();
  SDL_Surface* byHand = shot();
  const int64_t copies = qe::Draw::PlainCopies() - before;
  EXPECT_NE(renderer, nullptr);
  EXPECT_NE(byHand, nullptr);
  if (renderer && byHand) {
    Diff d = Compare(renderer, byHand, 0);
    EXPECT_EQ(d.over, 0) << "worst " << d.worst << " first at " << d.firstX << "," << d.firstY;
    if (check) check(byHand);
  }
  SDL_FreeSurface(renderer);
  SDL_FreeSurface(byHand);
  return copies;
}

TEST_F(RenderTest, GoldenSceneMatchesWithinATinyTolerance) {
  BuildGoldenScene(WriteChecker(dir_.path()));
  Frames(1);
  SDL_Surface* shot = Shot();
  ASSERT_NE(shot, nullptr);
  const auto golden = std::filesystem::path(QUILLO_TEST_DATA_DIR) / "golden_scene.png";
  if (std::getenv("QUILLO_UPDATE_GOLDEN")) {
    ASSERT_EQ(IMG_SavePNG(shot, golden.string().c_str()), 0);
    SDL_FreeSurface(shot);
    GTEST_SKIP() << "golden image written to " << golden;
  }
  SDL_Surface* loaded = IMG_Load(golden.string().c_str());
  ASSERT_NE(loaded, nullptr) << "no golden image; run once with QUILLO_UPDATE_GOLDEN=1";
  SDL_Surface* want = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  ASSERT_EQ(want->w, shot->w);
  ASSERT_EQ(want->h, shot->h);
  Diff d = Compare(shot, want, 8);
  auto actual = std::filesystem::temp_directory_path() / "golden_scene.actual.png";
  if (d.over > 0) IMG_SavePNG(shot, actual.string().c_str());
  EXPECT_EQ(d.over, 0) << "worst channel difference " << d.worst << ", first at " << d.firstX << "," << d.firstY
                       << "; this frame is in " << actual;
  SDL_FreeSurface(want);
  SDL_FreeSurface(shot);
}

// A panel that keeps its look is drawn once into a texture and copied after that: the copy
// matches the panel drawn directly, shadow, translucent corners and all.
TEST_F(RenderTest, SteadyPanelsAreCopiedFromATextureThatMatchesThemDrawn) {
  BuildGoldenScene(WriteChecker(dir_.path()));
  Frames(1);
  SDL_Surface* direct = Shot();  // the first frame draws the panels directly
  for (int i = 0; i < 3; ++i) qe::Display::Present();
  int calls = qe::Display::drawCalls;
  SDL_Surface* copied = Shot();
  ASSERT_NE(direct, nullptr);
  ASSERT_NE(copied, nullptr);
  Diff d = Compare(direct, copied, 3);
  EXPECT_EQ(d.over, 0) << "worst " << d.worst << " first at " << d.firstX << "," << d.firstY;
  qe::Display::Present();
  EXPECT_LE(qe::Display::drawCalls, calls);
  SDL_FreeSurface(direct);
  SDL_FreeSurface(copied);
}

// A translucent shade over the screen (no corners, no shadow) is blended by hand on the headless
// screen: to the last bit what the renderer's copy of its texture gives, over a busy picture,
// whole and hanging over the edge.
TEST_F(RenderTest, FlatShadesBlendedByHandMatchTheRenderersCopy) {
  BuildGoldenScene(WriteChecker(dir_.path()));
  auto* canvas = Canvas();
  struct Case {
    Vec2 pos, size;
    Color color;
  } cases[] = {{{0, 0}, {240, 320}, {0.04f, 0.05f, 0.12f, 0.82f}},
               {{-90.4f, 30.6f}, {120, 90}, {1, 0.5f, 0.2f, 0.37f}}};
  for (const Case& c : cases) {
    auto* o = GameObject::Create("shade", canvas);
    Rect(o, c.pos, c.size);
    o->AddComponent<qe::Image>()->color = c.color;
  }
  for (int i = 0; i < 3; ++i) qe::Display::Present();  // steady: baked
  ExpectHandCopiesMatchTheRenderer([this] { return Shot(); });
}

// A backdrop kept as a screen picture is copied by hand in place of the clear: the same bits as
// the renderer's copy of its texture, with a grid's repeated rows kept once, under what the world
// draws over it; a picture of another size than the screen is refused and draws nothing.
TEST_F(RenderTest, ScreenPicturesCopiedByHandMatchTheRenderersCopy) {
  std::vector<Uint32> pixels;
  const int w = qe::Camera::viewWidth, h = qe::Camera::viewHeight;
  qe::Texture baked = qe::Draw::Bake(qe::Display::renderer(), w, h, [&](SDL_Renderer* r) {
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 14, 20, 44, 255);
    SDL_RenderFillRect(r, nullptr);
    SDL_SetRenderDrawColor(r, 23, 31, 64, 255);
    SDL_Rect board{17, 9, w - 30, h - 40};
    SDL_RenderFillRect(r, &board);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, 255, 255, 255, 40);
    for (int x = 20; x < w; x += 37) SDL_RenderDrawLine(r, x, board.y, x, board.y + board.h - 1);
    for (int y = 30; y < h; y += 41) SDL_RenderDrawLine(r, board.x, y, board.x + board.w - 1, y);
    SDL_SetRenderDrawColor(r, 200, 90, 30, 255);
    SDL_Rect odd{5, h / 2, 60, 3};  // rows seen nowhere else
    SDL_RenderFillRect(r, &odd);
  }, &pixels);
  ASSERT_NE(baked.texture, nullptr);
  SDL_SetTextureBlendMode(baked.texture, SDL_BLENDMODE_NONE);
  qe::Draw::ScreenPicture picture;
  picture.Keep(pixels, w, h);
  qe::Display::SetBackground([&](SDL_Renderer* r) {
    if (!picture.CopyTo(r)) SDL_RenderCopy(r, baked.texture, nullptr, nullptr);
    return true;
  });
  auto* fx = GameObject::Create("over");
  auto* ps = fx->AddComponent<qe::ParticleSystem>();
  ps->playOnAwake = false;
  ps->blend = qe::ParticleSystem::Blend::Alpha;
  ps->startColor = Color{0.5f, 1, 0.3f, 0.7f};
  ps->startSize = {0.4f, 1.2f};
  ps->startLifetime = 10;
  ps->startSpeed = 0;
  ps->radius = 1.5f;
  ps->Emit(20);
  EXPECT_GE(ExpectHandCopiesMatchTheRenderer([this] { return Shot(); }), 1 + 20);

  qe::Draw::ScreenPicture other;
  other.Keep(std::vector<Uint32>(static_cast<size_t>(w) * (h - 1), 0xFF102030u), w, h - 1);
  const int64_t copies = qe::Draw::PlainCopies();
  EXPECT_FALSE(other.CopyTo(qe::Display::renderer()));
  EXPECT_EQ(qe::Draw::PlainCopies(), copies);
  qe::Display::SetBackground({});
  SDL_DestroyTexture(baked.texture);
}

// A particle's look has its colour baked in as the renderer's colour modulation gives it: each
// channel times the tint's over 255 rounded down, alpha times the fade rounded, for every pixel of
// the untinted look, odd sizes and channels at the extremes too.
TEST_F(RenderTest, TintedLooksModulateEveryPixelAsTheRendererWould) {
  const qe::Texture* disc = qe::Textures::Shape(qe::ShapeKind::Disc);
  ASSERT_NE(disc, nullptr);
  const SDL_Color colours[] = {{255, 255, 255, 255}, {0, 0, 0, 255}, {17, 136, 255, 119}, {238, 68, 0, 8}};
  for (int size : {13, 6, 31}) {
    std::vector<Uint32> white;
    if (const qe::Texture* w = qe::Textures::Tinted(disc, size, {255, 255, 255, 255}, SDL_BLENDMODE_BLEND)) {
      ASSERT_NE(w->pixels, nullptr);
      white.assign(w->pixels, w->pixels + size * size);
    }
    ASSERT_EQ(white.size(), size_t(size) * size);
    for (const SDL_Color& c : colours) {
      qe::Draw::FlushBatches(qe::Display::renderer());  // nothing is queued: any copy may be reused
      const qe::Texture* t = qe::Textures::Tinted(disc, size, c, SDL_BLENDMODE_BLEND);
      ASSERT_NE(t, nullptr);
      ASSERT_NE(t->pixels, nullptr);
      // The colours above are already in the steps looks keep.
      const Uint32 fade = qe::Textures::FadeStep(c.a);
      int wrong = 0;
      for (int i = 0; i < size * size; ++i) {
        const Uint32 p = white[size_t(i)];
        const Uint32 want = ((((p >> 24) * fade + 127) / 255) << 24) | ((((p >> 16) & 0xFF) * c.r / 255) << 16) |
                            ((((p >> 8) & 0xFF) * c.g / 255) << 8) | ((p & 0xFF) * c.b / 255);
        wrong += t->pixels[i] != want;
      }
      EXPECT_EQ(wrong, 0) << "size " << size << " colour " << int(c.r) << "," << int(c.g) << "," << int(c.b) << ","
                          << int(c.a);
    }
  }
}

// A panel sliding by fractions of a pixel is copied from one bake at whole pixels (it looks like
// the panel resting there), and where it stops it is the panel as drawn at that very place.
TEST_F(RenderTest, SlidingPanelsShowTheirBakeAtWholePixelsAndRestExactly) {
  auto* canvas = Canvas();
  auto panel = [&](Vec2 pos) {
    auto* o = GameObject::Create("card", canvas);
    auto* rt = Rect(o, pos, {150, 80});
    qe::Image::AddPanel(o, {0.2f, 0.25f, 0.4f, 1}, 14, true);
    return rt;
  };
  qe::RectTransform* moving = panel({30, 0});
  for (int i = 0; i < 3; ++i) qe::Display::Present();
  for (float x = 30; x > 20.5f; x -= 1.35f) {
    moving->anchoredPosition = {x, 0.4f};
    qe::Display::Present();
  }
  moving->anchoredPosition = {12.3f, 0.4f};
  SDL_Surface* sliding = Shot();
  for (int i = 0; i < 2; ++i) qe::Display::Present();
  SDL_Surface* rested = Shot();
  moving->gameObject()->SetActive(false);
  qe::RectTransform* atWhole = panel({12, 0});
  for (int i = 0; i < 3; ++i) qe::Display::Present();
  SDL_Surface* whole = Shot();
  atWhole->gameObject()->SetActive(false);
  panel({12.3f, 0.4f});
  SDL_Surface* direct = Shot();  // its first frame: drawn directly
  ASSERT_TRUE(sliding && rested && whole && direct);
  Diff d = Compare(sliding, whole, 0);
  EXPECT_EQ(d.over, 0) << "sliding: worst " << d.worst << " first at " << d.firstX << "," << d.firstY;
  d = Compare(rested, direct, 3);
  EXPECT_EQ(d.over, 0) << "at rest: worst " << d.worst << " first at " << d.firstX << "," << d.firstY;
  for (SDL_Surface* s : {sliding, rested, whole, direct}) SDL_FreeSurface(s);
}

// The parts of the golden scene, checked where they must be, so a broken golden says which.
TEST_F(RenderTest, ShapesTextAndPanelLandWhereTheyAreLaidOut) {
  BuildGoldenScene(WriteChecker(dir_.path()));
  Frames(1);
  SDL_Surface* s = Shot();
  ASSERT_NE(s, nullptr);
  auto near = [](SDL_Color c, int r, int g, int b) { return std::abs(c.r - r) < 24 && std::abs(c.g - g) < 24 && std::abs(c.b - b) < 24; };
  // The circle is tinted cyan around its centre, left of the number; its number is white.
  Vec2 circle = qe::Camera::WorldToScreen({-0.55f, 2.2f});
  EXPECT_TRUE(near(Pixel(s, int(circle.x) - 18, int(circle.y)), 102, 255, 230));
  // A triangle points up: near its base corners there is tint, near its top corners there is not.
  Vec2 tri = qe::Camera::WorldToScreen({-1.65f, 2.2f});
  EXPECT_TRUE(near(Pixel(s, int(tri.x) - 14, int(tri.y) + 18), 179, 255, 102));
  EXPECT_TRUE(near(Pixel(s, int(tri.x) - 20, int(tri.y) - 20), 14, 20, 44));
  // The panel with its rounded corner: inside is the panel colour, the very corner is not.
  qe::ScreenRect panel{15, 140, 210, 120};
  EXPECT_TRUE(near(Pixel(s, int(panel.x) + 20, int(panel.y) + 60), 40, 52, 96));
  EXPECT_FALSE(near(Pixel(s, int(panel.x), int(panel.y)), 40, 52, 96));
  // Some text pixels are yellow (the rich-text title) and some are red.
  int yellow = 0, red = 0;
  for (int y = 140; y < 200; ++y)
    for (int x = 15; x < 225; ++x) {
      SDL_Color c = Pixel(s, x, y);
      yellow += c.r > 200 && c.g > 190 && c.b < 80;
      red += c.r > 200 && c.g < 60 && c.b < 60;
    }
  EXPECT_GT(yellow, 20);
  EXPECT_GT(red, 20);
  SDL_FreeSurface(s);
}

TEST_F(RenderTest, TextRasterisesOnlyWhenWhatItShowsChanges) {
  auto* canvas = Canvas();
  auto* obj = GameObject::Create("Label", canvas);
  Rect(obj, {0, 0}, {200, 60});
  auto* text = obj->AddComponent<qe::Text>();
  text->SetText("分数 100");
  auto* world = GameObject::Create("health");
  auto* mesh = world->AddComponent<qe::TextMesh>();
  mesh->SetText("第12");  // not only digits: numbers alone come from the glyph atlas

  Frames(1);
  qe::Display::Present();
  ASSERT_EQ(text->rasterisations(), 1);
  ASSERT_EQ(mesh->rasterisations(), 1);

  struct Step {
    const char* what;
    std::function<void()> change;
    int uiRasters;  // rasterisations the UI label makes for it
    int worldRasters;
  };
  const Step steps[] = {
      {"nothing", [] {}, 0, 0},
      {"the same text again", [&] { text->SetText("分数 100"); mesh->SetText("第12"); }, 0, 0},
      {"moving and scaling", [&] { obj->SetLocalScale({1.2f, 1.2f}); world->SetLocalPosition({1, 1}); world->SetLocalScale({1.3f, 1.3f}); }, 0, 0},
      // A world label is rasterised at the nearest whole multiple of its scale, so it stays sharp.
      {"scaled to three times its size", [&] { world->SetLocalScale({3, 3}); }, 0, 1},
      {"fading (alpha only)", [&] { text->color.a = 0.4f; mesh->color.a = 0.5f; }, 0, 0},
      {"new text", [&] { text->SetText("分数 200"); mesh->SetText("第11"); }, 1, 1},
      {"a new size", [&] { text->fontSize = 20; mesh->fontSize = 8; }, 1, 1},
      {"a new colour", [&] { text->color = {1, 0, 0, 0.4f}; mesh->color = {0, 1, 0, 1}; }, 1, 1},
      {"a new wrap width", [&] { obj->GetComponent<qe::RectTransform>()->sizeDelta.x = 120; }, 1, 0},
      {"bold", [&] { text->bold = true; }, 1, 0},
      {"an outline", [&] { mesh->outline = 0.1f; }, 0, 1},
      {"the outline's colour", [&] { mesh->outlineColor = {0.2f, 0, 0, 1}; }, 0, 1},
  };
  for (const Step& step : steps) {
    int ui = text->rasterisations(), w = mesh->rasterisations();
    step.change();
    for (int i = 0; i < 3; ++i) {
      Frames(1);
      qe::Display::Present();
    }
    EXPECT_EQ(text->rasterisations() - ui, step.uiRasters) << step.what;
    EXPECT_EQ(mesh->rasterisations() - w, step.worldRasters) << step.what;
  }
}

// A label keeps its texture and draws new text into it: what it shows after any change of text
// is what a label made with that text shows, to the bit, in the UI and in the world, drawn 1:1
// and popped bigger.
TEST_F(RenderTest, ALabelWhoseTextChangesLooksLikeOneMadeWithThatText) {
  struct Case {
    const char* what;
    std::vector<const char*> before;  // texts it showed first, each for a frame
    const char* after;
    float scale;
  };
  const Case cases[] = {
      {"long to short", {"第一次提示：点击屏幕发射小球"}, "好", 1},
      {"short to long", {"Hi"}, "Tap and hold to aim, let go to shoot", 1},
      {"wrapped lines to one", {"一二三四五六七八九十一二三四五六七八九十一二三四五"}, "继续", 1},
      {"through several, popped", {"Level 12", "第二关", "<color=red>红</color> and more"}, "Lv 3 分数", 1.25f},
      {"Chinese to English, popped", {"金币不足"}, "Not enough coins", 1.2f},
  };
  auto shoot = [&](const Case& c, bool world, bool changed) {
    auto* canvas = Canvas();
    auto* obj = GameObject::Create("Label", canvas);
    Rect(obj, {0, 0}, {200, 90});
    auto* holder = GameObject::Create("health");
    qe::Label* label = nullptr;
    if (world) {
      auto* mesh = holder->AddComponent<qe::TextMesh>();
      mesh->outline = 0.1f;
      mesh->wrapWidth = 4;
      label = mesh;
      holder->SetLocalScale({c.scale, c.scale});
    } else {
      label = obj->AddComponent<qe::Text>();
      label->fontSize = 16;
      obj->SetLocalScale({c.scale, c.scale});
    }
    if (changed)
      for (const char* t : c.before) {
        label->SetText(t);
        qe::Display::Present();
      }
    label->SetText(c.after);
    qe::Display::Present();
    SDL_Surface* shot = Shot();
    canvas->Destroy();
    holder->Destroy();
    Frames(1);
    return shot;
  };
  for (const Case& c : cases)
    for (bool world : {false, true}) {
      SDL_Surface* fresh = shoot(c, world, false);
      SDL_Surface* changed = shoot(c, world, true);
      ASSERT_NE(fresh, nullptr);
      ASSERT_NE(changed, nullptr);
      Diff d = Compare(fresh, changed, 0);
      EXPECT_EQ(d.over, 0) << c.what << (world ? " (world)" : " (UI)") << ": worst " << d.worst << " first at "
                           << d.firstX << "," << d.firstY;
      SDL_FreeSurface(fresh);
      SDL_FreeSurface(changed);
    }
}

// Labels are composed from glyphs they keep (so new text allocates nothing inside the font
// library): to the bit what the font library renders, for Chinese, English with its kerning and
// ligatures, punctuation and signs, bold, rims and translucent rims.
TEST_F(RenderTest, ComposedTextIsWhatTheFontLibraryRenders) {
  const char* texts[] = {"第一次提示：点击屏幕发射小球", "Tap and hold to aim, let go to shoot", "AVATAR To Wo fi fl ffi",
                         "(测试) Test 100%", "金币×1000", "Lv 3 分数：12,345"};
  struct Look {
    int px;
    bool bold;
    int outline;
    SDL_Color color;
  };
  const Look looks[] = {{12, false, 0, {255, 255, 255, 255}}, {16, true, 0, {255, 210, 77, 255}},
                        {22, false, 2, {0, 0, 0, 140}},       {27, true, 3, {30, 20, 0, 140}},
                        {40, true, 0, {90, 200, 255, 255}}};
  for (const Look& look : looks)
    for (const char* text : texts)
      EXPECT_EQ(qe::Label::DifferenceFromFontLibrary(text, look.px, look.bold, look.outline, look.color), 0)
          << text << " at " << look.px << (look.bold ? " bold" : "") << " rim " << look.outline;
}

// Once its glyphs are known, a label whose text keeps changing (the tips, the card titles) lays
// out, composes and draws each new text without a single allocation, in the UI and in the world.
TEST_F(RenderTest, ALabelWhoseTextChangesAllocatesNothingOnceWarm) {
  auto* canvas = Canvas();
  auto* obj = GameObject::Create("Tip", canvas);
  Rect(obj, {0, 0}, {200, 90});
  auto* tip = obj->AddComponent<qe::Text>();
  tip->fontSize = 16;
  auto* holder = GameObject::Create("title");
  auto* title = holder->AddComponent<qe::TextMesh>();
  title->outline = 0.1f;
  title->wrapWidth = 4;
  const char* texts[] = {"第一次提示：点击屏幕发射小球，小球会在墙壁之间反弹", "Tap and hold to aim, let go to shoot",
                         "<color=yellow>金币</color>不足 fi", "Lv 3\n分数"};
  auto cycle = [&] {
    for (const char* t : texts) {
      tip->SetText(t);
      title->SetText(t);
      qe::Display::Present();
    }
  };
  cycle();
  cycle();
  const int before = tip->rasterisations();
  const long long allocations = test::Allocations();
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_EQ(test::Allocations() - allocations, 0);
  EXPECT_EQ(tip->rasterisations() - before, 12) << "every change drawn anew";
}

// A board bakes the glyph atlases of its number labels when it is built: a count under a button
// is then drawn dimmed, and the score held big, without baking one in play.
TEST_F(RenderTest, NumberLabelsPreparedAheadBakeNothingWhenDimmedOrHeld) {
  auto* canvas = Canvas();
  auto* button = GameObject::Create("Tool", canvas);
  Rect(button, {0, 0}, {80, 40});
  button->AddComponent<qe::Image>();
  auto* press = button->AddComponent<qe::Button>();
  auto* countObj = GameObject::Create("count", button);
  Rect(countObj, {0, 0}, {60, 30});
  auto* count = countObj->AddComponent<qe::Text>();
  count->bold = true;  // empty still: the number comes later
  auto* scoreObj = GameObject::Create("score", canvas);
  Rect(scoreObj, {0, 100}, {120, 50});
  auto* score = scoreObj->AddComponent<qe::Text>();
  score->fontSize = 32;
  score->SetText("0");
  auto* words = GameObject::Create("words", canvas);
  Rect(words, {0, -100}, {120, 50});
  words->AddComponent<qe::Text>()->SetText("分数");

  EXPECT_GE(qe::Text::PrepareNumberAtlases(), 3) << "the count in three looks and the score";
  EXPECT_EQ(qe::Text::PrepareNumberAtlases(), 0) << "made once";
  score->PrepareAtlases(1.18f);
  qe::Display::Present();  // the words rasterise once, as any text does
  const int64_t baked = qe::Label::TotalRasterisations();
  count->SetText("3");
  qe::Display::Present();
  press->interactable = false;
  qe::Display::Present();
  scoreObj->SetLocalScale({1.18f, 1.18f});
  score->SetText("1250");
  for (int i = 0; i < 3; ++i) qe::Display::Present();
  EXPECT_TRUE(count->usesAtlas());
  EXPECT_TRUE(score->usesAtlas());
  EXPECT_EQ(qe::Label::TotalRasterisations(), baked);
}

TEST_F(RenderTest, BestFitShrinksOnceAndThenStaysCached) {
  auto* canvas = Canvas();
  auto* obj = GameObject::Create("Label", canvas);
  Rect(obj, {0, 0}, {60, 24});
  auto* text = obj->AddComponent<qe::Text>();
  text->fontSize = 30;
  text->bestFit = true;
  text->minFontSize = 6;
  text->SetText("ABCDEFG");
  qe::Display::Present();
  int first = text->rasterisations();
  EXPECT_GT(first, 1);  // it had to try smaller sizes
  EXPECT_LE(text->rasterSize().x, 60.5f);
  for (int i = 0; i < 5; ++i) qe::Display::Present();
  EXPECT_EQ(text->rasterisations(), first);
}

TEST_F(RenderTest, TheReopenedDisplayRasterisesAgainWithoutStaleTextures) {
  auto* obj = GameObject::Create("health");
  auto* mesh = obj->AddComponent<qe::TextMesh>();
  auto* sprite = obj->AddComponent<qe::SpriteRenderer>();
  sprite->SetShape(qe::ShapeKind::Circle);
  mesh->SetText("Lv5");
  auto* number = GameObject::Create("number")->AddComponent<qe::TextMesh>();
  number->SetText("5");
  qe::Display::Present();
  EXPECT_EQ(mesh->rasterisations(), 1);
  int64_t baked = qe::Label::TotalRasterisations();
  Open(240, 320);
  qe::Display::Present();
  EXPECT_EQ(mesh->rasterisations(), 2);
  EXPECT_EQ(qe::Label::TotalRasterisations() - baked, 2) << "the label and the number's atlas, made anew";
  EXPECT_TRUE(number->usesAtlas());
  EXPECT_NE(sprite->texture(), nullptr);
}

// Numbers come from a glyph atlas: a changing number never rasterises, and it looks like the
// same number rasterised whole (markup forces that path), pixel for pixel within a small margin.
TEST_F(RenderTest, NumbersDrawFromTheAtlasLikeTheirRasterisedTwin) {
  auto* obj = GameObject::Create("health");
  obj->SetLocalScale({3, 3});
  auto* mesh = obj->AddComponent<qe::TextMesh>();
  mesh->bold = true;
  mesh->outline = 0.12f;
  mesh->outlineColor = {0, 0, 0, 1};
  mesh->SetText("1234567890");
  qe::Display::Present();
  ASSERT_TRUE(mesh->usesAtlas());
  SDL_Surface* atlas = Shot();
  Vec2 atlasSize = mesh->rasterSize();

  mesh->SetText("<color=white>1234567890</color>");
  qe::Display::Present();
  ASSERT_FALSE(mesh->usesAtlas());
  SDL_Surface* whole = Shot();
  if (std::getenv("QUILLO_KEEP_SHOTS")) {
    IMG_SavePNG(atlas, "/tmp/atlas_number.png");
    IMG_SavePNG(whole, "/tmp/whole_number.png");
  }
  EXPECT_NEAR(mesh->rasterSize().x, atlasSize.x, 1.0f);
  EXPECT_EQ(mesh->rasterSize().y, atlasSize.y);
  // Glyphs may sit a pixel apart (the atlas rounds each pen position): a pixel differs only
  // when neither its twin nor a horizontal neighbour of it is close.
  auto close = [](SDL_Color a, SDL_Color b) {
    return std::abs(a.r - b.r) <= 40 && std::abs(a.g - b.g) <= 40 && std::abs(a.b - b.b) <= 40;
  };
  int ink = 0, differ = 0;
  for (int y = 0; y < whole->h; ++y)
    for (int x = 1; x + 1 < whole->w; ++x) {
      SDL_Color c = Pixel(atlas, x, y);
      ink += c.r > 128;
      differ += !close(c, Pixel(whole, x - 1, y)) && !close(c, Pixel(whole, x, y)) && !close(c, Pixel(whole, x + 1, y));
    }
  EXPECT_GT(ink, 200);
  EXPECT_LT(differ, ink / 10);  // a wrong glyph or spacing differs in a third of the ink
  SDL_FreeSurface(atlas);
  SDL_FreeSurface(whole);

  // Hits rewrite the number every frame: nothing rasterises, and a pop's scale reuses the atlas.
  int64_t before = qe::Label::TotalRasterisations();
  for (int n = 400; n > 380; --n) {
    mesh->SetText(std::to_string(n));
    obj->SetLocalScale({2.5f + (n % 4) * 0.1f, 2.5f + (n % 4) * 0.1f});
    qe::Display::Present();
  }
  EXPECT_EQ(qe::Label::TotalRasterisations(), before);
  EXPECT_EQ(mesh->rasterisations(), 1);  // only the markup twin above
}

struct MarkupCase {
  const char* markup;
  std::vector<qe::TextRun> runs;
};

TEST(RichText, MarkupSplitsIntoColouredRunsAndBadMarkupStaysLiteral) {
  const Color w = Color::White(), red{1, 0, 0, 1}, yellow{1, 0.92f, 0.016f, 1};
  const Color blue = Color::RGB(0x33, 0x66, 0xFF), half = Color::RGB(0x10, 0x20, 0x30, 0x80);
  const MarkupCase cases[] = {
      {"plain", {{"plain", w}}},
      {"", {}},
      {"<color=yellow>Tip:</color>你好", {{"Tip:", yellow}, {"你好", w}}},
      {"<color=red>❤️</color><color=yellow>作者</color><color=red>❤️</color>",
       {{"❤️", red}, {"作者", yellow}, {"❤️", red}}},
      {"a<color=#3366FF>b</color>c", {{"a", w}, {"b", blue}, {"c", w}}},
      {"<color=#3366ff>b</color>", {{"b", blue}}},
      {"<color=#10203080>x</color>", {{"x", half}}},
      {"<color=\"red\">q</color>", {{"q", red}}},
      {"<color=RED>caps</color>", {{"caps", red}}},
      // Nesting returns to the outer colour.
      {"<color=red>a<color=yellow>b</color>c</color>d", {{"a", red}, {"b", yellow}, {"c", red}, {"d", w}}},
      // An unclosed tag colours to the end.
      {"<color=red>open", {{"open", red}}},
      {"<b>bold</b> not", {{"bold", w, true}, {" not", w}}},
      // Not markup: shown as written.
      {"<color=nosuch>x</color>", {{"<color=nosuch>x</color>", w}}},
      {"<color=#12345>x", {{"<color=#12345>x", w}}},
      {"<color=#GGGGGG>x", {{"<color=#GGGGGG>x", w}}},
      {"</color>stray", {{"</color>stray", w}}},
      {"<color=red", {{"<color=red", w}}},
      {"1 < 2 > 0", {{"1 < 2 > 0", w}}},
      {"<<color=red>x</color>", {{"<", w}, {"x", red}}},
      {"<i>x</i>", {{"<i>x</i>", w}}},
      {"<color=>x", {{"<color=>x", w}}},
  };
  std::vector<qe::TextRun> got;
  for (const auto& c : cases) {
    qe::ParseRichText(c.markup, w, false, got);
    ASSERT_EQ(got.size(), c.runs.size()) << c.markup;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.runs[i].text) << c.markup << " run " << i;
      EXPECT_EQ(got[i].color, c.runs[i].color) << c.markup << " run " << i;
      EXPECT_EQ(got[i].bold, c.runs[i].bold) << c.markup << " run " << i;
    }
  }
}

TEST_F(RenderTest, BadMarkupAndOddTextDrawWithoutCrashing) {
  auto* canvas = Canvas();
  const std::string texts[] = {"<color=red", "</color></color>", "<color=#zzz>x", "\xff\xfe broken utf8 \xe4\xbd",
                                "\n\n", "   ", "❤️\u200b", std::string(400, 'W')};
  std::vector<qe::Text*> labels;
  for (const std::string& t : texts) {
    auto* o = GameObject::Create("L", canvas);
    Rect(o, {0, 0}, {80, 40});
    auto* text = o->AddComponent<qe::Text>();
    text->SetText(t);
    labels.push_back(text);
  }
  qe::Display::Present();
  // A long word with no break opportunity is cut to the width instead of running off.
  EXPECT_LE(labels.back()->rasterSize().x, 81);
  EXPECT_GT(labels.back()->rasterSize().y, 40);
  // Literal markup is drawn, so there is something to see.
  EXPECT_GT(labels[0]->rasterSize().x, 0);
}

TEST_F(RenderTest, ChineseWrapsBetweenCharactersAndEnglishBetweenWords) {
  auto* canvas = Canvas();
  auto* o = GameObject::Create("L", canvas);
  Rect(o, {0, 0}, {100, 200});
  auto* text = o->AddComponent<qe::Text>();
  text->fontSize = 16;
  text->SetText("一二三四五六七八九十");
  Vec2 one = text->PreferredSize();
  Vec2 wrapped = text->PreferredSize(100);
  EXPECT_GT(one.x, 100);
  EXPECT_LE(wrapped.x, 100);
  EXPECT_NEAR(wrapped.y / one.y, 2, 0.6);  // two lines
  text->SetText("Laser erases two rows");
  Vec2 words = text->PreferredSize(100);
  EXPECT_LE(words.x, 100);
  EXPECT_GE(words.y / one.y, 1.5);
}

TEST_F(RenderTest, MissingTextureAndFontAreLoggedOnceAndDrawNothing) {
  test::LogCapture log;
  auto* obj = GameObject::Create("ghost");
  auto* sprite = obj->AddComponent<qe::SpriteRenderer>();
  sprite->SetSprite("Nowhere/missing");
  auto* canvas = Canvas();
  auto* icon = GameObject::Create("Icon", canvas);
  Rect(icon, {0, 0}, {40, 40});
  icon->AddComponent<qe::Image>()->SetSprite("Nowhere/missing");
  for (int i = 0; i < 4; ++i) qe::Display::Present();
  EXPECT_EQ(qe::Textures::Get("Nowhere/missing"), nullptr);
  int lines = 0;
  for (auto& l : log.lines()) lines += l.find("Nowhere/missing") != std::string::npos;
  EXPECT_EQ(lines, 1);
  // The missing picture leaves the background as it was.
  SDL_Surface* s = Shot();
  SDL_Color c = Pixel(s, 120, 160);
  EXPECT_EQ(c.r, 14);
  EXPECT_EQ(c.g, 20);
  EXPECT_EQ(c.b, 44);
  SDL_FreeSurface(s);
  EXPECT_FALSE(qe::Image().SetImageBytes("not a picture"));
}

// Only PNG of a sane size is decoded; a header asking for a huge picture never reaches the
// allocator. Each refusal is one log line and no texture.
TEST_F(RenderTest, OnlyPngPicturesOfASaneSizeLoad) {
  auto save = [&](const char* name, int w, int h, bool png) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, 0xFF336699);
    auto file = dir_.path() / name;
    if (png) IMG_SavePNG(s, file.string().c_str());
    else SDL_SaveBMP(s, file.string().c_str());
    SDL_FreeSurface(s);
    return file;
  };
  // A BMP header for 2^30 x 2^30 pixels of 32 bits, and nothing after it.
  std::string hugeBmp = "BM" + std::string(12, '\0');
  hugeBmp[10] = 54;
  std::string info(40, '\0');
  info[0] = 40;
  info[7] = 0x40;   // width 2^30
  info[11] = 0x40;  // height 2^30
  info[12] = 1;     // planes
  info[14] = 32;    // bits per pixel
  hugeBmp += info;
  test::WriteFile(dir_.path() / "huge.bmp", hugeBmp);
  const std::string png = test::ReadFile(save("ok.png", 4, 4, true));
  std::string truncated = png.substr(0, 20);
  std::string notIhdr = png;
  notIhdr[12] = 'X';
  test::WriteFile(dir_.path() / "truncated.png", truncated);
  test::WriteFile(dir_.path() / "noihdr.png", notIhdr);
  struct Case {
    std::filesystem::path file;
    const char* why;
  };
  const Case refused[] = {
      {save("small.bmp", 4, 4, false), "not a PNG picture"},
      {dir_.path() / "huge.bmp", "not a PNG picture"},
      {save("wide.png", qe::Textures::kMaxPictureSide + 1, 1, true), "larger than 4096 on a side"},
      {dir_.path() / "truncated.png", "not a PNG picture"},
      {dir_.path() / "noihdr.png", "without a valid header"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file.filename().string());
    test::LogCapture log;
    EXPECT_EQ(qe::Textures::Get(c.file.string()), nullptr);
    EXPECT_EQ(qe::Textures::Get(c.file.string()), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(c.why), std::string::npos) << log.lines()[0];
    test::LogCapture bytesLog;
    EXPECT_FALSE(qe::Image().SetImageBytes(test::ReadFile(c.file)));
    ASSERT_EQ(bytesLog.lines().size(), 1u);
    EXPECT_NE(bytesLog.lines()[0].find(c.why), std::string::npos) << bytesLog.lines()[0];
  }
  const qe::Texture* ok = qe::Textures::Get((dir_.path() / "ok.png").string());
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->width, 4);
  const qe::Texture* tall = qe::Textures::Get(save("tall.png", 1, qe::Textures::kMaxPictureSide, true).string());
  ASSERT_NE(tall, nullptr);
  EXPECT_EQ(tall->height, qe::Textures::kMaxPictureSide);
}

TEST_F(RenderTest, ImagesFromBytesAndShapesAreDrawnAndCached) {
  const auto file = WriteChecker(dir_.path());
  std::string bytes = test::ReadFile(file);
  auto* canvas = Canvas();
  auto* icon = GameObject::Create("Icon", canvas);
  Rect(icon, {0, 0}, {80, 80});
  auto* img = icon->AddComponent<qe::Image>();
  ASSERT_TRUE(img->SetImageBytes(bytes));
  SDL_Surface* s = Shot();
  SDL_Color c = Pixel(s, 120 - 35, 160 - 35);  // top-left square of the checker
  EXPECT_EQ(c.r, 0x1A);
  EXPECT_EQ(c.g, 0xD0);
  SDL_FreeSurface(s);
  EXPECT_EQ(qe::Textures::Shape(qe::ShapeKind::Pentagon), qe::Textures::Shape(qe::ShapeKind::Pentagon));
  EXPECT_EQ(qe::Textures::Get(file.string()), qe::Textures::Get(file.string()));
}

// A UI picture that keeps its size is made once at that size and copied after that; one that
// grows (a pop) is drawn the ordinary way meanwhile, making no look a frame.
TEST_F(RenderTest, SteadyUiPicturesAreMadeOnceAndGrowingOnesNotEveryFrame) {
  auto* canvas = Canvas();
  auto* icon = GameObject::Create("Icon", canvas);
  auto* rt = Rect(icon, {0, 0}, {60, 60});
  auto* img = icon->AddComponent<qe::Image>();
  img->SetShape(qe::ShapeKind::Square);
  img->color = {0.2f, 0.6f, 1, 1};
  SDL_Surface* direct = Shot();
  int64_t before = qe::Textures::BakeCount();
  qe::Display::Present();
  EXPECT_EQ(qe::Textures::BakeCount(), before + 1) << "the steady picture was not made";
  before = qe::Textures::BakeCount();
  SDL_Surface* copied = Shot();
  EXPECT_EQ(qe::Textures::BakeCount(), before) << "the steady picture was made again";
  SDL_Color a = Pixel(direct, 120, 160), b = Pixel(copied, 120, 160);
  EXPECT_EQ(a.r, b.r);
  EXPECT_EQ(a.g, b.g);
  EXPECT_EQ(a.b, b.b);
  before = qe::Textures::BakeCount();
  for (int i = 1; i <= 20; ++i) {
    rt->sizeDelta = {60.f + i, 60.f + i};
    qe::Display::Present();
  }
  EXPECT_EQ(qe::Textures::BakeCount(), before) << "a growing picture made a look every frame";
  SDL_FreeSurface(direct);
  SDL_FreeSurface(copied);
}

TEST_F(RenderTest, WorldRenderersDrawBySortingOrderThenCreationOrder) {
  // Three full-size squares on one spot: the one drawn last is what shows.
  auto square = [](const char* name, int order, Color c) {
    auto* o = GameObject::Create(name);
    auto* s = o->AddComponent<qe::SpriteRenderer>();
    s->SetShape(qe::ShapeKind::Square);
    s->size = {2, 2};
    s->sortingOrder = order;
    s->color = c;
    return s;
  };
  square("a", 5, {1, 0, 0, 1});
  auto* b = square("b", 0, {0, 1, 0, 1});
  square("c", 5, {0, 0, 1, 1});  // same order as "a", created later: on top
  SDL_Surface* s = Shot();
  EXPECT_EQ(Pixel(s, 120, 160).b, 255);
  SDL_FreeSurface(s);
  b->sortingOrder = 9;
  s = Shot();
  EXPECT_EQ(Pixel(s, 120, 160).g, 255);
  SDL_FreeSurface(s);
  b->gameObject()->SetActive(false);
  s = Shot();
  EXPECT_EQ(Pixel(s, 120, 160).b, 255);
  SDL_FreeSurface(s);
}

// Many more looks than the cache keeps, with one asked again after each: the one in use is
// never made again, the recent ones come back as they were made, and an old one is made anew.
TEST_F(RenderTest, BakedLooksAreDroppedLeastRecentlyUsedFirstAndComeBackAsMade) {
  const qe::Texture* square = qe::Textures::Shape(qe::ShapeKind::Square);
  ASSERT_NE(square, nullptr);
  auto look = [&](int i) {
    return qe::Textures::Look{square, 6 + i % 40, 6 + (i / 40) % 30, 0, (uint32_t(i) * 2654435761u) & 0xFFFFFF, 255};
  };
  const qe::Textures::Look favourite{square, 50, 50, 0, 0xABCDEF, 255};
  SDL_Renderer* r = qe::Display::renderer();
  // The centre of a baked square is its tint, exactly.
  auto centre = [&](const qe::Texture* t) {
    SDL_Rect dst{0, 0, t->width, t->height}, at{t->width / 2, t->height / 2, 1, 1};
    SDL_RenderCopy(r, t->texture, nullptr, &dst);
    Uint32 p = 0;
    SDL_RenderReadPixels(r, &at, SDL_PIXELFORMAT_ARGB8888, &p, 4);
    return p & 0xFFFFFF;
  };
  constexpr int kLooks = 2000;
  ASSERT_NE(qe::Textures::Baked(favourite), nullptr);
  for (int i = 0; i < kLooks; ++i) {
    int64_t before = qe::Textures::BakeCount();
    const qe::Texture* t = qe::Textures::Baked(look(i));
    ASSERT_NE(t, nullptr) << i;
    ASSERT_EQ(t->width, look(i).w);
    ASSERT_EQ(t->height, look(i).h);
    ASSERT_EQ(qe::Textures::Baked(favourite)->width, 50);
    ASSERT_EQ(qe::Textures::BakeCount(), before + 1) << "look " << i << " or the favourite was made again";
  }
  const int64_t made = qe::Textures::BakeCount();
  for (int i = kLooks - 600; i < kLooks; ++i) {
    const qe::Texture* t = qe::Textures::Baked(look(i));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, look(i).w);
    EXPECT_EQ(t->height, look(i).h);
    EXPECT_EQ(centre(t), look(i).rgb) << "look " << i;
  }
  EXPECT_EQ(qe::Textures::BakeCount(), made) << "a recent look was dropped";
  const qe::Texture* old = qe::Textures::Baked(look(0));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(qe::Textures::BakeCount(), made + 1);
  EXPECT_EQ(centre(old), look(0).rgb);
  EXPECT_EQ(centre(qe::Textures::Baked(favourite)), 0xABCDEFu);
}

// A sprite that follows the finger (the aim's barrel turning, its marker growing) is drawn from
// a few made looks: the first drag makes one per whole degree or size step, the next none.
TEST_F(RenderTest, SpritesThatTurnOrGrowSmoothlyReuseAFewLooks) {
  auto* barrel = GameObject::Create("barrel");
  auto* bs = barrel->AddComponent<qe::SpriteRenderer>();
  bs->SetShape(qe::ShapeKind::RoundRect);
  bs->size = {0.6f, 1.3f};  // 30 x 65 pixels
  bs->stepLooks = true;
  auto* marker = GameObject::Create("marker");
  marker->SetLocalPosition({1.5f, -1});
  auto* ms = marker->AddComponent<qe::SpriteRenderer>();
  ms->SetShape(qe::ShapeKind::Ring);
  ms->stepLooks = true;
  qe::Display::Present();
  // 81 frames: the barrel turns from 20 to 40 degrees, the marker grows from 40 to 60 pixels.
  auto drag = [&](bool turn, bool grow) {
    const int64_t before = qe::Textures::BakeCount();
    for (int i = 0; i <= 80; ++i) {
      if (turn) barrel->SetLocalRotation(20 + 0.25f * i);
      if (grow) marker->SetLocalScale({0.8f + 0.005f * i, 0.8f + 0.005f * i});
      qe::Display::Present();
    }
    return qe::Textures::BakeCount() - before;
  };
  const int64_t turned = drag(true, false);
  EXPECT_GE(turned, 15) << "the turning barrel was not drawn from made looks";
  EXPECT_LE(turned, 21) << "more than a look per whole degree";
  const int64_t grown = drag(false, true);
  EXPECT_GE(grown, 1);
  EXPECT_LE(grown, 16) << "more than a look per size step";
  EXPECT_EQ(drag(true, true), 0) << "the second drag made looks again";
}

// Plain sprites copied onto the headless screen by hand give the picture the software
// renderer gives, to the last bit of every channel: translucent discs piled up in one batch,
// faded and tinted ones, some hanging over the screen's edges, under and over a turned picture,
// and outlined numbers whose glyphs are cells of an atlas, over discs and cut by the edge.
TEST_F(RenderTest, PlainSpritesCopiedByHandMatchTheRenderersOwnCopies) {
  const auto picture = WriteChecker(dir_.path());
  auto sprite = [&](const char* name, Vec2 at, float size, Color c, int order) {
    auto* o = GameObject::Create(name);
    o->SetLocalPosition(at);
    auto* s = o->AddComponent<qe::SpriteRenderer>();
    s->SetShape(qe::ShapeKind::Disc);
    s->size = {size, size};
    s->color = c;
    s->sortingOrder = order;
    return s;
  };
  for (int i = 0; i < 24; ++i) {
    float k = i / 24.f;
    sprite("disc", {-2.6f + 0.23f * i, -2.8f + 0.25f * i}, 0.4f + 0.5f * k, {1, 0.6f + 0.4f * k, 0.3f, 0.15f + 0.8f * k}, 0);
  }
  sprite("edge", {-2.4f, 3.1f}, 1.2f, {0.3f, 0.9f, 1, 0.7f}, 0);
  sprite("edge2", {2.35f, -3.0f}, 1.4f, {1, 1, 1, 1}, 0);
  // Rings, whose clear hole is skipped: over the discs, whole and cut by the edges.
  for (auto [at, size] : {std::pair{Vec2{-1.4f, -1.6f}, 1.6f}, {Vec2{2.45f, 0.4f}, 1.1f}, {Vec2{-0.8f, 3.05f}, 0.9f}})
    sprite("ring", at, size, {0.4f, 0.8f, 1, 0.8f}, 0)->SetShape(qe::ShapeKind::Ring);
  auto* pic = GameObject::Create("picture");
  pic->SetLocalRotation(30);
  pic->AddComponent<qe::SpriteRenderer>()->SetSprite(picture.string());
  pic->GetComponent<qe::SpriteRenderer>()->sortingOrder = 1;
  sprite("over", {0.2f, 0.1f}, 0.9f, {0.2f, 1, 0.4f, 0.5f}, 2);
  const struct {
    const char* text;
    Vec2 at;
    bool outlined;
  } numbers[] = {{"1234", {-1.5f, -2.2f}, true}, {"90", {0.3f, 0.2f}, true}, {"78", {-2.55f, 1.0f}, false},
                 {"56", {2.3f, 3.05f}, true}};
  std::vector<qe::TextMesh*> meshes;
  for (const auto& n : numbers) {
    auto* o = GameObject::Create("number");
    o->SetLocalPosition(n.at);
    auto* mesh = o->AddComponent<qe::TextMesh>();
    mesh->SetText(n.text);
    mesh->bold = true;
    mesh->outline = n.outlined ? 0.08f : 0;
    mesh->sortingOrder = 3;
    meshes.push_back(mesh);
  }

  EXPECT_GE(ExpectHandCopiesMatchTheRenderer([this] { return Shot(); }), 27 + 18)
      << "the sprites or glyphs did not take the copy by hand";
  for (auto* mesh : meshes) EXPECT_TRUE(mesh->usesAtlas()) << mesh->text();
}

// Particles too (their colour baked into looks of their own) are copied by hand to the same
// bits the renderer gives: added light piled up until it clips at white over a bright square,
// soft puffs blended over it, some hanging over the screen's edge, and more colours of one size
// than that size keeps looks for.
TEST_F(RenderTest, ParticlesCopiedByHandMatchTheRenderersOwnCopies) {
  auto* under = GameObject::Create("under")->AddComponent<qe::SpriteRenderer>();
  under->SetShape(qe::ShapeKind::Square);
  under->size = {2.2f, 2.2f};
  under->color = {0.9f, 0.55f, 0.2f, 1};
  // Still particles, all emitted at once.
  auto emitter = [](Vec2 at, qe::ParticleSystem::Blend blend, qe::ColorRange color, qe::FloatRange size,
                    float radius, int count, int order, qe::ShapeKind shape = qe::ShapeKind::Disc) {
    auto* o = GameObject::Create("fx");
    o->SetLocalPosition(at);
    auto* ps = o->AddComponent<qe::ParticleSystem>();
    ps->playOnAwake = false;
    ps->shape = shape;
    ps->blend = blend;
    ps->startColor = color;
    ps->startSize = size;
    ps->startLifetime = 10;
    ps->startSpeed = 0;
    ps->radius = radius;
    ps->maxParticles = count;
    ps->sortingOrder = order;
    ps->Emit(count);
  };
  emitter({-0.3f, 0.2f}, qe::ParticleSystem::Blend::Additive, {{1, 0.85f, 0.35f, 1}, {0.3f, 0.6f, 1, 0.5f}},
          {0.3f, 1.4f}, 1.2f, 48, 1);
  emitter({1.6f, -2.6f}, qe::ParticleSystem::Blend::Alpha, {{0.55f, 1, 0.3f, 0.85f}, {0.2f, 0.8f, 0.25f, 0.4f}},
          {0.3f, 1.4f}, 1.2f, 48, 1);
  // Added rings, their clear holes skipped, one cut by the edge.
  emitter({-1.9f, -2.3f}, qe::ParticleSystem::Blend::Additive, {{1, 0.5f, 0.9f, 1}, {0.5f, 1, 0.4f, 0.6f}},
          {0.8f, 1.6f}, 0.8f, 12, 1, qe::ShapeKind::Ring);
  // Forty colours at one size, more than a size keeps copies of: later ones re-tint copies in
  // place, in the frame and between the two pictures.
  for (int i = 0; i < 40; ++i)
    emitter({-2.0f + 0.55f * (i % 8), 0.8f + 0.55f * (i / 8)}, qe::ParticleSystem::Blend::Additive,
            Color{(i % 8) / 7.0f, (i / 8) / 4.0f, 0.6f, 0.9f}, 0.6f, 0, 1, 2);

  bool white = false;
  const int64_t copies = ExpectHandCopiesMatchTheRenderer([this] { return Shot(); }, [&](SDL_Surface* byHand) {
    for (int y = 0; y < byHand->h && !white; ++y)
      for (int x = 0; x < byHand->w && !white; ++x) {
        SDL_Color p = Pixel(byHand, x, y);
        white = p.r == 255 && p.g == 255;
      }
  });
  EXPECT_GE(copies, 100) << "the particles did not take the copy by hand";
  EXPECT_TRUE(white) << "the added light never clipped at white, so saturation was not tried";
}

TEST_F(RenderTest, UiCanvasesDrawAboveTheWorldInSortingOrder) {
  auto* world = GameObject::Create("w")->AddComponent<qe::SpriteRenderer>();
  world->SetShape(qe::ShapeKind::Square);
  world->size = {4, 4};
  world->sortingOrder = 1000;
  auto panel = [&](const char* name, int order, Color c) {
    auto* cv = Canvas();
    cv->SetName(name);
    cv->GetComponent<qe::Canvas>()->sortingOrder = order;
    auto* o = GameObject::Create("p", cv);
    Rect(o, {0, 0}, {50, 50});
    o->AddComponent<qe::Image>()->color = c;
  };
  panel("top", 3, {0, 0, 1, 1});
  panel("bottom", 1, {0, 1, 0, 1});
  SDL_Surface* s = Shot();
  SDL_Color c = Pixel(s, 120, 160);
  EXPECT_EQ(c.b, 255);
  EXPECT_EQ(c.g, 0);
  SDL_FreeSurface(s);
}

TEST_F(RenderTest, TranslucentRoundedPanelsHaveSmoothCornersAndNoSeams) {
  auto* canvas = Canvas();
  auto* o = GameObject::Create("Card", canvas);
  Rect(o, {0, 0}, {160, 100});  // x 40..200, y 110..210
  auto* img = o->AddComponent<qe::Image>();
  img->color = {1, 1, 1, 0.5f};
  img->cornerRadius = 18;
  SDL_Surface* s = Shot();
  const int band = Pixel(s, 120, 160).r;
  // Where a corner piece meets the side and top bands, the edge goes on without a notch.
  for (int d = -1; d <= 2; ++d) {
    EXPECT_NEAR(Pixel(s, 40, 110 + 18 + d).r, band, 4) << "left edge, row " << 110 + 18 + d;
    EXPECT_NEAR(Pixel(s, 40 + 18 + d, 110).r, band, 4) << "top edge, column " << 40 + 18 + d;
  }
  // The corner's curve is anti-aliased: between background and panel there are in-between shades.
  int between = 0;
  for (int y = 110; y < 128; ++y)
    for (int x = 40; x < 58; ++x) {
      int v = Pixel(s, x, y).r;
      between += v > 14 + 8 && v < band - 8;
    }
  EXPECT_GE(between, 12);
  SDL_FreeSurface(s);
}

TEST_F(RenderTest, DebugOverlayShowsTheFramesCostOnlyWhenAskedFor) {
  auto* o = GameObject::Create("s");
  o->AddComponent<qe::SpriteRenderer>()->SetShape(qe::ShapeKind::Circle);
  qe::Display::Present();
  SDL_Surface* s = Shot();
  SDL_Color corner = Pixel(s, 12, 12);
  EXPECT_EQ(corner.r, 14) << "off by default";
  SDL_FreeSurface(s);
  qe::DebugOverlay::visible = true;
  qe::Display::Present();
  s = Shot();
  qe::DebugOverlay::visible = false;
  EXPECT_NE(qe::DebugOverlay::text().find("draws"), std::string::npos);
  EXPECT_NE(qe::DebugOverlay::text().find("renderers 1/1"), std::string::npos) << qe::DebugOverlay::text();
  EXPECT_NE(qe::DebugOverlay::text().find("rasters"), std::string::npos) << qe::DebugOverlay::text();
  // The test binary does not count allocations: the overlay says so rather than show zero.
  EXPECT_NE(qe::DebugOverlay::text().find("allocs 0.0 /frame (not counted)"), std::string::npos)
      << qe::DebugOverlay::text();
  int light = 0;
  for (int y = 4; y < 40; ++y)
    for (int x = 4; x < 120; ++x) light += Pixel(s, x, y).g > 150;
  EXPECT_GT(light, 30);
  SDL_FreeSurface(s);
}

TEST_F(RenderTest, DumpShowsLabelTextAndFontSize) {
  auto* enemy = GameObject::Create("0");
  auto* health = GameObject::Create("health", enemy);
  auto* label = health->AddComponent<qe::TextMesh>();
  label->SetText("42");
  label->fontSize = 8;
  // Game code reaches the number through the common interface, whatever kind of label it is.
  qe::Label* v = enemy->Find("health")->GetComponent<qe::Label>();
  ASSERT_EQ(v, label);
  v->SetText("41");
  auto j = qe::Diagnostics::DumpObject(*enemy);
  EXPECT_EQ(j["children"][0]["text"], "41");
  EXPECT_EQ(j["children"][0]["fontSize"], 8);
}

TEST(HeadlessScreenshot, TheScriptCommandSavesTheWindowSizeAndRepeatsPixelForPixel) {
  test::TempDir dir;
  auto run = [&](const std::string& name) {
    auto shot = dir.path() / (name + ".png");
    test::WriteFile(dir.path() / "s.txt", "frames 3\nscreenshot " + shot.string() + "\nquit\n");
    auto r = test::RunGame({"--headless", "--scene", "100", "--size", "200x300", "--fixed-dt", "0.0166666667",
                            "--data-dir", (dir.path() / "data").string(), "--script", (dir.path() / "s.txt").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return shot;
  };
  SDL_Surface* a = IMG_Load(run("a").string().c_str());
  SDL_Surface* b = IMG_Load(run("b").string().c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->w, 200);
  EXPECT_EQ(a->h, 300);
  SDL_Surface* ca = SDL_ConvertSurfaceFormat(a, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_Surface* cb = SDL_ConvertSurfaceFormat(b, SDL_PIXELFORMAT_ARGB8888, 0);
  EXPECT_EQ(Compare(ca, cb, 0).over, 0);
  for (SDL_Surface* s : {a, b, ca, cb}) SDL_FreeSurface(s);
}

}  // namespace
