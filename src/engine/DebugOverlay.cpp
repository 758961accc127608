#include "engine/DebugOverlay.h"

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Object.h"
#include "engine/Text.h"

namespace qe {
namespace {

// The overlay's own label: a Label outside the object tree, drawn straight to the screen.
class OverlayLabel : public Label {
 public:
  Color GetColor() const override { return {1, 1, 1, 1}; }
  void SetColor(Color) override {}
  const Texture* Get() { return Rasterise(13, 0, {0.85f, 1, 0.85f, 1}); }
  void Release() {
    if (cache_.tex.texture && cache_.owner == Display::renderer()) SDL_DestroyTexture(cache_.tex.texture);
    cache_ = {};
  }
};

std::atomic<long long> g_allocations{-1};  // -1: nobody counts

struct State {
  long long allocsAt = 0, rastersAt = 0;  // totals at the start of the averaging window
  std::vector<std::pair<std::string, std::function<long long()>>> stats;
  OverlayLabel* label = nullptr;
  std::string text;
  Uint64 last = 0, lastText = 0;
  double frameMsSum = 0;
  int frames = 0;
};
State& St() {
  static State s;
  return s;
}

}  // namespace

void DebugOverlay::CountAllocation() {
  long long was = g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (was < 0) g_allocations.store(1, std::memory_order_relaxed);
  if (allocationObserver) allocationObserver();
}

long long DebugOverlay::Allocations() { return std::max(0LL, g_allocations.load(std::memory_order_relaxed)); }

void DebugOverlay::AddStat(std::string name, std::function<long long()> value) {
  St().stats.emplace_back(std::move(name), std::move(value));
}

const std::string& DebugOverlay::text() { return St().text; }

void DebugOverlay::Release() {
  if (St().label) St().label->Release();
}

void DebugOverlay::Draw(SDL_Renderer* r) {
  auto& s = St();
  Uint64 now = SDL_GetPerformanceCounter(), freq = SDL_GetPerformanceFrequency();
  if (s.last) {
    s.frameMsSum += double(now - s.last) * 1000.0 / double(freq);
    ++s.frames;
  }
  s.last = now;
  if (!visible) return;
  // New numbers twice a second: readable, and the label rasterises only then.
  if (s.text.empty() || double(now - s.lastText) / double(freq) >= 0.5) {
    s.lastText = now;
    char head[160];
    // Rasterisations and allocations per frame over the window (the overlay's own new text,
    // made right after, counts in the next window).
    long long allocs = Allocations(), rasters = Label::TotalRasterisations();
    double per = s.frames ? 1.0 / s.frames : 0.0;
    std::snprintf(head, sizeof head, "frame %.2f ms  draws %d\nrasters %.2f  allocs %.1f /frame%s",
                  s.frames ? s.frameMsSum / s.frames : 0.0, Display::drawCalls, (rasters - s.rastersAt) * per,
                  (allocs - s.allocsAt) * per, g_allocations.load() < 0 ? " (not counted)" : "");
    s.frameMsSum = 0;
    s.frames = 0;
    s.text = head;
    s.text += "\nrenderers " + std::to_string(Draw::LastFrame().worldRenderers) + "/" +
              std::to_string(Draw::RendererCount()) + "  ui " + std::to_string(Draw::LastFrame().uiGraphics);
    for (auto& [name, value] : s.stats) s.text += "\n" + name + " " + std::to_string(value ? value() : 0);
    if (!s.label) {
      s.label = new OverlayLabel();  // lives for the process, like the passes
      s.label->alignment = TextAnchor::UpperLeft;
      s.label->richText = false;
    }
    s.label->SetText(s.text);
    s.label->Get();
    s.allocsAt = Allocations();
    s.rastersAt = Label::TotalRasterisations();
  }
  const Texture* t = s.label->Get();
  if (!t) return;
  ScreenRect box{4, 4, float(t->width + 12), float(t->height + 8)};
  Draw::RoundedRect(r, box, 6, {0, 0, 0, 0.6f});
  Draw::TextureRect(r, *t, {10, 8, float(t->width), float(t->height)}, {1, 1, 1, 1});
}

}  // namespace qe
