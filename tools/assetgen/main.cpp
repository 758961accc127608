// quillo-assetgen: draws our own sprites, skins and card icons to PNG and synthesises our own
// sounds to WAV, into the asset folder given on the command line, with a manifest.json that lists
// every resource by kind. The output is deterministic: the same bytes on every run.
//
//   quillo-assetgen OUTPUT_DIR [--contact-sheet DIR]
//
// --contact-sheet also writes preview sheets of every image on the game's navy background.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "AssetGen.h"

namespace fs = std::filesystem;
using namespace ag;

namespace {

// Escapes only the quote and the backslash, which is enough for plain asset names and paths; a
// control character would pass through unchanged and make the manifest invalid JSON.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// Fixed four decimals for the manifest. The cutoff is half of the last printed digit, so -0.00003,
// which would print with a minus sign, becomes 0.0000.
std::string num(double v) {
  if (std::fabs(v) < 5e-5) v = 0;  // no "-0.0000"
  char b[32];
  std::snprintf(b, sizeof b, "%.4f", v);
  return b;
}

// Runs f(i) once for each i below n and returns when all calls are done. Calls overlap and finish
// in no fixed order, so f may write only to its own slot i, an atomic, or data behind a lock. An
// exception that escapes f ends the program.
template <class F>
void parallelFor(size_t n, F f) {
  unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown, hence the fallback to 2; the
  // result is kept between 1 and 16.
  size_t workers = std::max<size_t>(1, std::min<size_t>(hw ? hw : 2, 16));
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (size_t w = 0; w < workers; ++w)
    pool.emplace_back([&] {
      // The shared counter hands out the next free index, so a thread that draws a quick image
      // goes straight on to another instead of waiting for a slow one.
      for (size_t i = next++; i < n; i = next++) f(i);
    });
  for (auto& t : pool) t.join();
}

void writeContactSheets(const std::vector<ImageAsset>& images, const std::vector<Canvas>& canvases,
                        const fs::path& dir) {
  fs::create_directories(dir);
  // Holds indices that are valid in both images and canvases. Aliases are left out because their
  // canvas is still the 1x1 placeholder.
  std::map<std::string, std::vector<size_t>> bySection;
  for (size_t i = 0; i < images.size(); ++i)
    if (!images[i].alias) bySection[images[i].section].push_back(i);
  auto sheet = [&](const std::string& name, const std::vector<size_t>& items, int cell, int cols) {
    const int pad = 8;
    // Rounds up so that a part-filled last row gets space: 23 items in 10 columns give (23 + 9) /
    // 10 = 3 rows.
    int rows = int((items.size() + cols - 1) / cols);
    Canvas c(cols * (cell + pad) + pad, rows * (cell + pad) + pad);
    c.wash([](V2) { return hex(0x0E1A3D); });
    for (size_t k = 0; k < items.size(); ++k) {
      const Canvas& src = canvases[items[k]];
      int x = pad + int(k % cols) * (cell + pad), y = pad + int(k / cols) * (cell + pad);
      int w = cell, h = cell;
      // Keeps the proportions of wide images: 200x100 in a 128 cell becomes 128x64, and the draw
      // call below moves it down by 32 to centre it.
      if (src.w() > src.h()) h = cell * src.h() / src.w();
      c.drawScaled(src, x, y + (cell - h) / 2, w, h);
    }
    savePng(c, (dir / (name + ".png")).string());
  };
  // The enemy shapes under the runtime tints of the board (yellow-green through red).
  {
    const uint32_t tints[] = {0xB5E61D, 0x22D3EE, 0x3B82F6, 0x8B5CF6, 0xEC4899, 0xEF4444, 0xFFC0CB};
    std::vector<Canvas> tinted;
    for (size_t i : bySection["sprites"])
      for (uint32_t t : tints) {
        // Tints a copy, since the plain sheets further down still need the untinted canvas.
        Canvas copy = canvases[i];
        copy.multiply(hex(t));
        tinted.push_back(std::move(copy));
      }
    // cols equals the number of tints, so each row shows one sprite in every tint. Change both
    // together.
    const int cell = 64, pad = 8, cols = 7;
    int rows = int((tinted.size() + cols - 1) / cols);
    Canvas c(cols * (cell + pad) + pad, rows * (cell + pad) + pad);
    c.wash([](V2) { return hex(0x0E1A3D); });
    for (size_t k = 0; k < tinted.size(); ++k)
      c.drawScaled(tinted[k], pad + int(k % cols) * (cell + pad), pad + int(k / cols) * (cell + pad), cell, cell);
    savePng(c, (dir / "sheet_sprites_tinted.png").string());
  }
  for (auto& [section, items] : bySection) {
    sheet("sheet_" + section, items, 128, 10);
    if (section == "skins") sheet("sheet_skins_small", items, 28, 16);
    if (section == "cards") sheet("sheet_cards_small", items, 56, 11);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quillo-assetgen OUTPUT_DIR [--contact-sheet DIR]\n");
    return 2;
  }
  const fs::path outDir = argv[1];
  fs::path sheetDir;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // A trailing --contact-sheet without a directory fails this test and is reported as an unknown
    // argument.
    if (a == "--contact-sheet" && i + 1 < argc) sheetDir = argv[++i];
    else {
      std::fprintf(stderr, "quillo-assetgen: unknown argument %s\n", a.c_str());
      return 2;
    }
  }

  // The order of these calls fixes the order of entries within each manifest section.
  std::vector<ImageAsset> images;
  addShapes(images);
  addSkins(images);
  addCards(images);
  addEffects(images);
  addBoss(images);
  std::vector<SoundAsset> sounds;
  addSounds(sounds);
  addElements(images, sounds);

  std::error_code ec;
  for (const ImageAsset& im : images) fs::create_directories((outDir / (im.path + ".png")).parent_path(), ec);
  fs::create_directories(outDir / "Audios", ec);
  if (ec) {
    std::fprintf(stderr, "quillo-assetgen: cannot create %s: %s\n", outDir.string().c_str(), ec.message().c_str());
    return 1;
  }

  // Workers clear this on a failed save but the rest carry on; main turns it into exit code 1 at
  // the end.
  std::atomic<bool> ok{true};
  std::mutex saveMutex;  // SDL surfaces and PNG writing stay on one thread at a time
  // Sized before the threads start, so each worker can fill its own element without a lock or a
  // reallocation.
  std::vector<Canvas> canvases(images.size(), Canvas(1, 1));
  parallelFor(images.size(), [&](size_t i) {
    const ImageAsset& im = images[i];
    // An alias gets no drawing or file of its own here, yet the manifest still lists it.
    if (im.alias) return;
    Canvas c(im.w, im.h);
    im.draw(c);
    {
      std::lock_guard<std::mutex> lock(saveMutex);
      if (!savePng(c, (outDir / (im.path + ".png")).string())) ok = false;
    }
    // The pixels are kept only when previews are wanted; otherwise each canvas is freed as soon as
    // it is saved.
    if (!sheetDir.empty()) canvases[i] = std::move(c);
  });

  // Kept from synthesis so the manifest can give durations without holding the samples in memory.
  std::vector<size_t> sampleCounts(sounds.size(), 0);
  parallelFor(sounds.size(), [&](size_t i) {
    std::vector<float> s = sounds[i].make();
    sampleCounts[i] = s.size();
    if (!saveWav(s, (outDir / "Audios" / (sounds[i].name + ".wav")).string())) ok = false;
  });

  // manifest.json: every resource path by kind, in generation order.
  std::string m = "{\n  \"generator\": \"quillo-assetgen\",\n  \"version\": 1,\n";
  // An image whose section is not in this list is still drawn and saved but does not appear in the
  // manifest.
  const char* imageSections[] = {"sprites", "skins", "skinIcons", "cards", "fx"};
  for (const char* section : imageSections) {
    m += "  \"" + std::string(section) + "\": [\n";
    bool first = true;
    for (const ImageAsset& im : images) {
      if (im.section != section) continue;
      int w = im.w, h = im.h;
      // The comma goes before every entry except the first, so none trails at the end of the
      // array.
      m += std::string(first ? "" : ",\n") + "    {\"path\": " + jsonString(im.path) +
           ", \"file\": " + jsonString(im.path + ".png") + ", \"width\": " + std::to_string(w) +
           ", \"height\": " + std::to_string(h) + "}";
      first = false;
    }
    m += "\n  ],\n";
  }
  for (const char* section : {"sounds", "music"}) {
    m += "  \"" + std::string(section) + "\": [\n";
    bool first = true;
    for (size_t i = 0; i < sounds.size(); ++i) {
      const SoundAsset& s = sounds[i];
      if (s.section != section) continue;
      // Seconds are samples divided by kSampleRate, as doubles to keep the fraction. Only sounds
      // with a role get the role and loop fields.
      m += std::string(first ? "" : ",\n") + "    {\"name\": " + jsonString(s.name) +
           ", \"path\": " + jsonString("Audios/" + s.name) + ", \"file\": " + jsonString("Audios/" + s.name + ".wav") +
           ", \"seconds\": " + num(double(sampleCounts[i]) / kSampleRate) +
           (s.role.empty() ? std::string() : ", \"role\": " + jsonString(s.role) + ", \"loop\": true") + "}";
      first = false;
    }
    m += "\n  ],\n";
  }
  // Outlines of the enemy shapes in sprite units (-1..1, y up), for colliders that match them.
  m += "  \"shapeOutlines\": {\n    \"circleRadius\": 0.9200";
  for (const auto& [name, pts] : enemyOutlines()) {
    m += ",\n    " + jsonString(name) + ": [";
    for (size_t k = 0; k < pts.size(); ++k) m += std::string(k ? ", " : "") + "[" + num(pts[k].x) + ", " + num(pts[k].y) + "]";
    m += "]";
  }
  m += "\n  }\n}\n";
  {
    FILE* f = std::fopen((outDir / "manifest.json").string().c_str(), "wb");
    // fclose is checked too, because buffered bytes may reach the disk only then and a full disk
    // would show up here.
    if (!f || std::fwrite(m.data(), 1, m.size(), f) != m.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "quillo-assetgen: cannot write manifest.json\n");
      return 1;
    }
  }

  if (!sheetDir.empty()) writeContactSheets(images, canvases, sheetDir);
  // Checked last, so a failed image or sound still leaves a manifest and any requested previews
  // behind.
  if (!ok) return 1;
  std::printf("quillo-assetgen: %zu images, %zu sounds -> %s\n", images.size(), sounds.size(), outDir.string().c_str());
  return 0;
}
