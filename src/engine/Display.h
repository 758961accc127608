#pragma once
// The screen: a real window with an accelerated renderer, or (headless) an off-screen surface
// with SDL's software renderer, which gives the same pixels on every machine.
#include <SDL.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qe {

struct DisplayOptions {
  bool headless = false;
  int width = 540;
  int height = 960;
  std::string title = "Quillo";
};

struct Display {
  static bool Open(const DisplayOptions& options, std::string* error);
  static void Close();
  static bool IsOpen();
  static bool headless();
  static SDL_Renderer* renderer();
  /// The renderer draws in software (headless, or a window without acceleration): colour
  /// modulation and scaling cost there what they cost nothing on a graphics card.
  static bool software();
  static SDL_Window* window();
  /// The pixels a headless display draws into (null with a window): the batches copy plain
  /// sprites onto it themselves, which costs far less than the software renderer's copy per call.
  static SDL_Surface* canvas();
  static int width();
  static int height();
  /// The window changed size (the frame loop calls this on SDL's resize event).
  static void Resized(int width, int height);
  /// Draws the frame: background, then each draw pass in order, then presents.
  static void Present();
  /// The colour every frame starts from.
  static constexpr SDL_Color kClearColor{14, 20, 44, 255};
  /// Paints every pixel of the frame opaque in place of the clear, and says whether it did (a
  /// full-screen backdrop copied as it is costs a software renderer less than a clear and then
  /// the backdrop over most of it). Empty: the plain clear.
  static void SetBackground(std::function<bool(SDL_Renderer*)> paint);
  /// Draw passes (world sprites, particles, UI, overlays); run in the order added.
  static void AddDrawPass(std::function<void(SDL_Renderer*)> pass);
  /// Draws a frame now and saves it as PNG (taken before presenting, so it works for windows).
  static bool Screenshot(const std::filesystem::path& file, std::string* error);
  /// Sees every SDL event before the frame loop does; return true to consume it (text input).
  static void AddEventHandler(std::function<bool(const SDL_Event&)> handler);
  static bool HandleEvent(const SDL_Event& event);
  /// Draw calls issued in the last frame (debug overlay).
  static inline int drawCalls = 0;
};

}  // namespace qe
