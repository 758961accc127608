/*
 * Owns the SDL window or off-screen surface, its renderer, and the lists of draw passes and event
 * handlers, all in one shared state. Open must succeed before anything is drawn; it also gives the
 * camera its view size, which Resized keeps in step. Present and Screenshot build a frame the same
 * way, through DrawFrame: background or clear, then the passes in order. Close tears the renderer
 * down and forgets the passes.
 */
#include "engine/Display.h"

#include <SDL_image.h>

#include "engine/Camera.h"
#include "engine/Draw.h"
#include "engine/Log.h"

namespace qe {
namespace {
struct State {
  bool open = false;
  bool headless = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Surface* surface = nullptr;  // headless target
  bool software = false;
  int width = 0, height = 0;
  std::vector<std::function<void(SDL_Renderer*)>> passes;
  std::function<bool(SDL_Renderer*)> background;  // paints the whole frame instead of the clear
  std::vector<std::function<bool(const SDL_Event&)>> handlers;
};
State& St() {
  static State s;
  return s;
}
}  // namespace

bool Display::Open(const DisplayOptions& o, std::string* error) {
  auto& s = St();
  // Opening twice is harmless but the new options are ignored; a different size or mode needs
  // Close first.
  if (s.open) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = std::string("cannot start video: ") + SDL_GetError();
    return false;
  }
  s.headless = o.headless;
  s.width = o.width;
  s.height = o.height;
  if (o.headless) {
    s.surface = SDL_CreateRGBSurfaceWithFormat(0, o.width, o.height, 32, SDL_PIXELFORMAT_ARGB8888);
    s.renderer = s.surface ? SDL_CreateSoftwareRenderer(s.surface) : nullptr;
  } else {
    s.window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (s.window) {
      s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
      // Falls back to software drawing where no accelerated renderer can be made, so a window
      // still opens.
      if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
      // With high-DPI windows the output can have more pixels than the window size asked for:
      // 540x960 at a scale of 2 gives 1080x1920. Drawing and the camera use pixels.
      if (s.renderer) SDL_GetRendererOutputSize(s.renderer, &s.width, &s.height);
    }
  }
  if (!s.renderer) {
    // The message is copied before Close, whose own SDL calls could change the last error. Close
    // then frees whichever window or surface was already made.
    if (error) *error = std::string("cannot create a renderer: ") + SDL_GetError();
    Close();
    return false;
  }
  SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_BLEND);
  SDL_RendererInfo info{};
  // Asks the renderer itself instead of trusting the request, since the fallback above also ends
  // up in software.
  s.software = SDL_GetRendererInfo(s.renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  s.open = true;
  Camera::viewWidth = s.width;
  Camera::viewHeight = s.height;
  return true;
}

void Display::Close() {
  auto& s = St();
  // Textures die with their renderer: drop the caches that hold them first.
  if (s.renderer) Draw::ReleaseRendererResources();
  // The renderer goes before the window or surface it draws into.
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.window) SDL_DestroyWindow(s.window);
  if (s.surface) SDL_FreeSurface(s.surface);
  s.renderer = nullptr;
  s.window = nullptr;
  s.surface = nullptr;
  s.open = false;
  // Draw::Init adds its passes every time it runs, so keeping the old ones would draw them twice
  // after a reopen. Handlers and the background stay, as Draw installs its event handler just
  // once.
  s.passes.clear();
}

bool Display::IsOpen() { return St().open; }
bool Display::headless() { return St().headless; }
SDL_Renderer* Display::renderer() { return St().renderer; }
bool Display::software() { return St().renderer && St().software; }
SDL_Window* Display::window() { return St().window; }
SDL_Surface* Display::canvas() { return St().open ? St().surface : nullptr; }
int Display::width() { return St().width; }
int Display::height() { return St().height; }

void Display::Resized(int width, int height) {
  auto& s = St();
  // With a window the arguments are replaced by the renderer's output size in pixels; a headless
  // display takes them as given.
  if (s.renderer && s.window) SDL_GetRendererOutputSize(s.renderer, &width, &height);
  s.width = width;
  s.height = height;
  Camera::viewWidth = width;
  Camera::viewHeight = height;
}

void Display::AddEventHandler(std::function<bool(const SDL_Event&)> handler) {
  St().handlers.push_back(std::move(handler));
}

bool Display::HandleEvent(const SDL_Event& event) {
  // Handlers run in the order added, and the first to return true hides the event from those after
  // it.
  for (auto& h : St().handlers)
    if (h(event)) return true;
  return false;
}

void Display::SetBackground(std::function<bool(SDL_Renderer*)> paint) { St().background = std::move(paint); }

void Display::AddDrawPass(std::function<void(SDL_Renderer*)> pass) { St().passes.push_back(std::move(pass)); }

namespace {
void DrawFrame(State& s) {
  // Reset here, so the count covers one frame, whether presented or captured.
  Display::drawCalls = 0;
  // A background that returns false has declined this frame, and the plain clear is used instead.
  if (!s.background || !s.background(s.renderer)) {
    // Deep navy, the board's background.
    const SDL_Color c = Display::kClearColor;
    SDL_SetRenderDrawColor(s.renderer, c.r, c.g, c.b, c.a);
    SDL_RenderClear(s.renderer);
  }
  for (auto& pass : s.passes) pass(s.renderer);
}
}  // namespace

void Display::Present() {
  auto& s = St();
  if (!s.open) return;
  DrawFrame(s);
  SDL_RenderPresent(s.renderer);
}

bool Display::Screenshot(const std::filesystem::path& file, std::string* error) {
  auto& s = St();
  if (!s.open) {
    if (error) *error = "no display";
    return false;
  }
  DrawFrame(s);
  SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, s.width, s.height, 32, SDL_PIXELFORMAT_ARGB8888);
  // The pixels are read before presenting, because SDL leaves the back buffer's contents undefined
  // afterwards.
  bool ok = shot && SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) == 0;
  if (ok) {
    std::error_code ec;
    // A failure to create the folder is not reported here; it shows up when the PNG cannot be
    // written.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    ok = IMG_SavePNG(shot, file.string().c_str()) == 0;
  }
  if (!ok && error) *error = std::string("screenshot failed: ") + SDL_GetError();
  if (shot) SDL_FreeSurface(shot);
  SDL_RenderPresent(s.renderer);
  return ok;
}

}  // namespace qe
