#include "engine/Text.h"

#include <SDL_ttf.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include <hb-ft.h>
#include <hb.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "engine/App.h"
#include "engine/Camera.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Log.h"

namespace qe {
namespace {

// Fonts ----------------------------------------------------------------------------------------

constexpr int kChineseFace = 2;  // simplified Chinese face of the Noto Sans CJK collection
constexpr const char* kSystemFontDir = "/usr/share/fonts/opentype/noto/";
constexpr const char* kSymbolFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// One point of a world label, in world units.
constexpr float kWorldUnitsPerPoint = 0.05f;

// One face per font file (regular, bold, symbols), opened once from the mapped file and set to
// the size and rim each use asks for: a CJK face costs megabytes of tables, so one per pixel
// size would hold tens of megabytes for nothing. A bold face missing from the machine is the
// regular face drawn in its bold style.
struct Face {
  TTF_Font* font = nullptr;
  bool tried = false;
  int px = 0, outline = 0, style = TTF_STYLE_NORMAL;
  const void* data = nullptr;  // the mapped file it was opened from, and its face in it
  size_t size = 0;
  int index = 0;
};

struct Fonts {
  Face faces[3];  // by kind: regular, bold, symbols
  bool boldByStyle = false;
  std::unordered_set<std::string> reported;
  bool ttfFailed = false;
  // Fonts stay open for the whole process; closing them at exit keeps leak checks quiet.
  ~Fonts() {
    for (auto& face : faces)
      if (face.font && TTF_WasInit()) TTF_CloseFont(face.font);
  }
};
Fonts& F() {
  static Fonts f;
  return f;
}

void ReportOnce(const std::string& key, const std::string& line) {
  if (F().reported.insert(key).second) Log::Warn(line);
}

// A font file mapped into memory once, so that rasterising a label reads glyphs from memory
// instead of making read calls on the file. Mappings stay for the whole process (open fonts
// point into them); null when the file cannot be mapped.
const std::pair<void*, size_t>* MapFontFile(const std::string& path) {
  static std::map<std::string, std::pair<void*, size_t>> maps;
  auto it = maps.find(path);
  if (it == maps.end()) {
    std::pair<void*, size_t> m{MAP_FAILED, 0};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
      m.first = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      m.second = static_cast<size_t>(st.st_size);
    }
    if (fd >= 0) ::close(fd);
    it = maps.emplace(path, m).first;
  }
  return it->second.first == MAP_FAILED ? nullptr : &it->second;
}

TTF_Font* OpenFirst(const std::vector<std::filesystem::path>& files, int face, int px, Face* into) {
  for (auto& f : files) {
    std::error_code ec;
    if (!std::filesystem::exists(f, ec)) continue;
    if (auto* m = MapFontFile(f.string())) {
      if (SDL_RWops* rw = SDL_RWFromConstMem(m->first, static_cast<int>(m->second)))
        if (TTF_Font* font = TTF_OpenFontIndexRW(rw, 1, px, face)) {
          into->data = m->first;
          into->size = m->second;
          into->index = face;
          return font;
        }
    }
    if (TTF_Font* font = TTF_OpenFontIndex(f.string().c_str(), px, face)) return font;
    ReportOnce(f.string(), "font " + f.string() + " does not open: " + TTF_GetError());
  }
  return nullptr;
}

// A font as a label uses it: kind 0 regular, 1 bold, 2 the symbol fallback, at px pixels, with
// outline > 0 drawing the rim of the glyphs. Use() sets the shared face to it.
struct FontRef {
  int kind = -1;  // -1: no font
  int px = 0;
  int outline = 0;
  explicit operator bool() const { return kind >= 0; }
  bool operator==(const FontRef&) const = default;
};

Face* OpenFace(int kind, int px) {
  auto& f = F();
  Face& face = f.faces[kind];
  if (face.tried) return face.font ? &face : nullptr;
  face.tried = true;
  std::filesystem::path assets = App::AssetsDir() / "Fonts";
  const std::vector<std::filesystem::path> regular{assets / "NotoSansCJK-Regular.ttc",
                                                   std::filesystem::path(kSystemFontDir) / "NotoSansCJK-Regular.ttc"};
  if (kind == 0) {
    face.font = OpenFirst(regular, kChineseFace, px, &face);
    if (!face.font) ReportOnce("regular", "text: no CJK font in " + assets.string() + " or " + kSystemFontDir + "; labels stay empty");
  } else if (kind == 1) {
    face.font = OpenFirst({assets / "NotoSansCJK-Bold.ttc", std::filesystem::path(kSystemFontDir) / "NotoSansCJK-Bold.ttc"},
                          kChineseFace, px, &face);
  } else {
    face.font = OpenFirst({kSymbolFont}, 0, px, &face);
  }
  if (!face.font) return nullptr;
  face.px = px;
  TTF_SetFontHinting(face.font, TTF_HINTING_LIGHT);
  return &face;
}

// Null when none can be opened (logged once).
FontRef Font(int px, int kind, int outline = 0) {
  auto& f = F();
  if (f.ttfFailed) return {};
  if (!TTF_WasInit() && TTF_Init() != 0) {
    f.ttfFailed = true;
    ReportOnce("ttf", std::string("text: font library does not start: ") + TTF_GetError());
    return {};
  }
  if (kind == 1 && !f.boldByStyle && !OpenFace(1, px)) f.boldByStyle = true;
  int opens = kind == 1 && f.boldByStyle ? 0 : kind;
  if (!OpenFace(opens, px)) return {};
  return {kind, px, outline};
}

// The shared face set to what `ref` asks for; only what differs is changed (each change drops
// the face's cache of rendered glyphs).
TTF_Font* Use(const FontRef& ref) {
  if (!ref) return nullptr;
  auto& f = F();
  bool styled = ref.kind == 1 && f.boldByStyle;
  Face& face = f.faces[styled ? 0 : ref.kind];
  if (!face.font) return nullptr;
  if (face.px != ref.px && TTF_SetFontSize(face.font, ref.px) == 0) face.px = ref.px;
  int style = styled ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL;
  if (face.style != style) {
    TTF_SetFontStyle(face.font, style);
    face.style = style;
  }
  if (face.outline != ref.outline) {
    TTF_SetFontOutline(face.font, ref.outline);
    face.outline = ref.outline;
  }
  return face.font;
}

// UTF-8 ----------------------------------------------------------------------------------------

// Decodes one code point at s[i], advancing i; bad bytes read as U+FFFD one byte at a time.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc >> 6) != 0x2) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += len;
  return cp;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Characters a line may break before and after on their own (no spaces in Chinese).
bool IsWide(uint32_t cp) {
  return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FFFF);
}
// Punctuation that must not start a line, and that must not end one.
bool NoBreakBefore(uint32_t cp) {
  switch (cp) {
    case 0xFF0C: case 0x3002: case 0xFF01: case 0xFF1F: case 0x3001: case 0xFF1B: case 0xFF1A: case 0xFF09:
    case 0x300D: case 0x300F: case 0x3011: case 0x300B: case 0x2026: case ',': case '.': case '!': case '?':
    case ':': case ';': case ')': return true;
    default: return false;
  }
}
bool NoBreakAfter(uint32_t cp) {
  switch (cp) {
    case 0xFF08: case 0x300C: case 0x300E: case 0x3010: case 0x300A: case '(': return true;
    default: return false;
  }
}
// Invisible selectors (the emoji presentation of a heart) that fonts draw as boxes.
bool IsIgnorable(uint32_t cp) { return (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0x200B || cp == 0x200D || cp == '\r'; }

// Glyphs of our own ------------------------------------------------------------------------------

// SDL_ttf shapes every call with a new HarfBuzz buffer, renders into a new surface and keeps 256
// rendered glyphs a face, dropped whenever the size, weight or rim changes: each rasterisation
// of a label would allocate inside it. Labels are composed here instead, from what is kept: a
// FreeType face of our own over the same mapped file, shaped by HarfBuzz as SDL_ttf shapes it
// (the same load flags, direction and script, one kept buffer), each glyph rendered once through
// SDL_ttf and kept as its coverage, placed and OR-ed together as SDL_ttf's blended rendering
// does, so the pixels are SDL_ttf's own to the bit. Any face this cannot serve (one opened from
// a file that is not mapped, bold drawn by style) is drawn by SDL_ttf as before.
// A table by a 64-bit key in one block, made with room for a few thousand entries: a glyph seen
// for the first time is added without allocating (the block doubles when it is half full).
// Pointers into it last until the next Add.
template <class V>
struct FlatMap {
  struct Slot {
    uint64_t key = 0;
    V value{};
    bool used = false;
  };
  std::vector<Slot> slots;
  size_t count = 0;
  size_t first = 4096;
  static size_t Mix(uint64_t k) {
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    return static_cast<size_t>(k ^ (k >> 33));
  }
  V* Find(uint64_t key) {
    if (slots.empty()) return nullptr;
    const size_t mask = slots.size() - 1;
    for (size_t i = Mix(key) & mask;; i = (i + 1) & mask) {
      if (!slots[i].used) return nullptr;
      if (slots[i].key == key) return &slots[i].value;
    }
  }
  V* Add(uint64_t key, const V& value) {
    if ((count + 1) * 2 > slots.size()) {
      std::vector<Slot> old(std::max(first, slots.size() * 2));
      old.swap(slots);
      count = 0;
      for (const Slot& s : old)
        if (s.used) Add(s.key, s.value);
    }
    const size_t mask = slots.size() - 1;
    size_t i = Mix(key) & mask;
    while (slots[i].used) i = (i + 1) & mask;
    slots[i] = {key, value, true};
    ++count;
    return &slots[i].value;
  }
};

struct Glyphs {
  FT_Library library = nullptr;
  bool failed = false;
  FT_Face faces[3] = {};  // by kind, over the file bytes SDL_ttf's face reads
  struct Sized {
    int kind, px;
    FT_Size size;
    hb_font_t* parent;  // HarfBuzz over our face, as SDL_ttf's
    hb_font_t* font;    // the same, with the advances it found kept
    FlatMap<hb_position_t> advances;
  };
  std::vector<std::unique_ptr<Sized>> sized;
  hb_font_funcs_t* keptAdvances = nullptr;
  hb_buffer_t* buffer = nullptr;
  struct Metrics {
    int left, top, width, rows;  // as SDL_ttf measures a glyph
  };
  FlatMap<Metrics> metrics;  // by kind, size and glyph
  struct Image {
    size_t at = 0;  // its coverage in `coverages`, w to a row
    int w = 0, h = 0;
  };
  FlatMap<Image> images;  // by kind, size, rim, alpha and glyph
  std::vector<Uint8> coverages;  // every kept glyph's, one after another
  struct Info {
    int kind, px, outline;
    int ascent, height, lineSkip, digitTop;  // SDL_ttf's, as TTF_FontAscent etc. give them
  };
  std::vector<Info> infos;
  struct Placed {
    uint32_t glyph, cluster;
    int x, y;  // 26.6, from the start of the line
  };
  std::vector<Placed> placed;
  int advance = 0;  // 26.6, of the whole shaped text
  std::vector<Uint8> coverage;  // one segment's, as SDL_ttf would blend it
  std::vector<Uint32> pixels;
  ~Glyphs() {
    for (auto& s : sized) hb_font_destroy(s->font), hb_font_destroy(s->parent);
    if (keptAdvances) hb_font_funcs_destroy(keptAdvances);
    if (buffer) hb_buffer_destroy(buffer);
    for (FT_Face f : faces)
      if (f) FT_Done_Face(f);
    if (library) FT_Done_FreeType(library);
  }
};
Glyphs& G() {
  static Glyphs g;
  return g;
}

constexpr int kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT;  // TTF_HINTING_LIGHT's
int Floor26(int v) { return (v & -64) / 64; }

// Our face for a kind of font, when it can stand in for SDL_ttf's.
FT_Face OwnFace(int kind) {
  auto& g = G();
  auto& f = F();
  if (g.failed || kind < 0 || (kind == 1 && f.boldByStyle)) return nullptr;
  if (g.faces[kind]) return g.faces[kind];
  const Face& theirs = f.faces[kind];
  if (!theirs.font || !theirs.data) return nullptr;
  if (!g.library && FT_Init_FreeType(&g.library) != 0) {
    g.failed = true;
    return nullptr;
  }
  if (!g.buffer) g.buffer = hb_buffer_create();
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(g.library, static_cast<const FT_Byte*>(theirs.data), static_cast<FT_Long>(theirs.size),
                         theirs.index, &face) != 0)
    return nullptr;
  g.faces[kind] = face;
  return face;
}

// Our face at px pixels made current, with its HarfBuzz font; null when there is none.
const Glyphs::Sized* SizedFor(int kind, int px) {
  FT_Face face = OwnFace(kind);
  if (!face) return nullptr;
  auto& g = G();
  for (auto& s : g.sized)
    if (s->kind == kind && s->px == px) {
      FT_Activate_Size(s->size);
      return s.get();
    }
  FT_Size size = nullptr;
  if (FT_New_Size(face, &size) != 0) return nullptr;
  FT_Activate_Size(size);
  // As TTF_SetFontSize sets it: px points at 72 dots an inch.
  if (FT_Set_Char_Size(face, 0, px * 64, 0, 0) != 0) {
    FT_Done_Size(size);
    return nullptr;
  }
  hb_font_t* parent = hb_ft_font_create(face, nullptr);
  hb_ft_font_set_load_flags(parent, kLoadFlags);
  // A glyph's advance asks FreeType to load and hint it: it is asked once and kept.
  if (!g.keptAdvances) {
    g.keptAdvances = hb_font_funcs_create();
    hb_font_funcs_set_glyph_h_advance_func(
        g.keptAdvances,
        [](hb_font_t* font, void* data, hb_codepoint_t glyph, void*) -> hb_position_t {
          auto& known = static_cast<Glyphs::Sized*>(data)->advances;
          if (const hb_position_t* v = known.Find(glyph)) return *v;
          return *known.Add(glyph, hb_font_get_glyph_h_advance(hb_font_get_parent(font), glyph));
        },
        nullptr, nullptr);
    hb_font_funcs_make_immutable(g.keptAdvances);
  }
  auto made = std::make_unique<Glyphs::Sized>(Glyphs::Sized{kind, px, size, parent, nullptr, {}});
  made->advances.first = 1024;
  made->font = hb_font_create_sub_font(parent);
  hb_font_set_funcs(made->font, g.keptAdvances, made.get(), nullptr);
  g.sized.push_back(std::move(made));
  return g.sized.back().get();
}

uint64_t GlyphKey(int kind, int px, int outline, int alpha, uint32_t glyph) {
  return (uint64_t(kind) << 62) | (uint64_t(px & 0x3FF) << 52) | (uint64_t(outline & 0x3F) << 46) |
         (uint64_t(alpha & 0xFF) << 38) | (glyph & 0x3FFFFFFFu);
}

const Glyphs::Metrics* MetricsOf(int kind, int px, uint32_t glyph) {
  auto& g = G();
  const uint64_t key = GlyphKey(kind, px, 0, 0, glyph);
  if (const Glyphs::Metrics* known = g.metrics.Find(key)) return known;
  if (!SizedFor(kind, px) || FT_Load_Glyph(g.faces[kind], glyph, kLoadFlags) != 0) return nullptr;
  const FT_Glyph_Metrics& m = g.faces[kind]->glyph->metrics;
  auto ceil26 = [](FT_Pos v) { return static_cast<int>((v + 63) / 64); };
  Glyphs::Metrics made{Floor26(static_cast<int>(m.horiBearingX)), Floor26(static_cast<int>(m.horiBearingY)),
                       ceil26(m.width), ceil26(m.height)};
  return g.metrics.Add(key, made);
}

// SDL_ttf's line metrics of a font (what TTF_FontAscent, TTF_FontHeight and TTF_FontLineSkip
// give, and the top of its '0'), asked of it once.
const Glyphs::Info* InfoOf(const FontRef& ref) {
  auto& g = G();
  for (auto& i : g.infos)
    if (i.kind == ref.kind && i.px == ref.px && i.outline == ref.outline) return &i;
  TTF_Font* font = Use(ref);
  if (!font) return nullptr;
  int ascent = TTF_FontAscent(font);
  int minx, maxx, miny, maxy, adv;
  int digitTop = TTF_GlyphMetrics32(font, '0', &minx, &maxx, &miny, &maxy, &adv) == 0 ? maxy : ascent * 3 / 4;
  g.infos.push_back({ref.kind, ref.px, ref.outline, ascent, TTF_FontHeight(font), TTF_FontLineSkip(font), digitTop});
  return &g.infos.back();
}

bool Provided(const FontRef& ref, uint32_t cp) {
  if (FT_Face face = OwnFace(ref.kind)) return FT_Get_Char_Index(face, cp) != 0;
  return TTF_GlyphIsProvided32(Use(ref), cp) != 0;
}

// Shapes n bytes of text into G().placed, as SDL_ttf lays a line out; false when our face cannot
// stand in for this font or text (a cluster of several glyphs).
bool Shape(const FontRef& ref, const char* text, size_t n) {
  const Glyphs::Sized* s = SizedFor(ref.kind, ref.px);
  if (!s) return false;
  auto& g = G();
  hb_buffer_clear_contents(g.buffer);
  hb_buffer_set_direction(g.buffer, HB_DIRECTION_LTR);
  hb_buffer_set_script(g.buffer, HB_SCRIPT_UNKNOWN);
  hb_buffer_add_utf8(g.buffer, text, static_cast<int>(n), 0, static_cast<int>(n));
  hb_shape(s->font, g.buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(g.buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(g.buffer, &count);
  g.placed.clear();
  int x = 0, y = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (i > 0 && info[i].cluster == info[i - 1].cluster) return false;
    g.placed.push_back({info[i].codepoint, info[i].cluster, x + pos[i].x_offset, y - pos[i].y_offset});
    x += pos[i].x_advance;
    y += pos[i].y_advance;
  }
  g.advance = x;
  return true;
}

// The box SDL_ttf gives the shaped text with a rim of `outline`: its size and where the pen
// starts in it.
struct Box {
  int w = 0, h = 0, xstart = 0, ystart = 0;
};
bool Bounds(const FontRef& ref, int outline, int ascent, int height, Box* box) {
  auto& g = G();
  int minx = 0, maxx = 0, miny = 0, maxy = height;
  for (const auto& p : g.placed) {
    const Glyphs::Metrics* m = MetricsOf(ref.kind, ref.px, p.glyph);
    if (!m) return false;
    int x = Floor26(p.x) + m->left, y = Floor26(p.y + ascent * 64) - m->top;
    minx = std::min(minx, x);
    maxx = std::max(maxx, x + m->width);
    miny = std::min(miny, y);
    maxy = std::max(maxy, y + m->rows);
  }
  maxx = std::max(maxx, Floor26(g.advance));
  box->w = maxx - minx;
  if (box->w != 0) box->w += 2 * outline;
  box->h = maxy - miny + 2 * outline;
  box->xstart = (minx < 0 ? -minx : 0) + outline;
  box->ystart = (miny < 0 ? -miny : 0) + outline;
  return true;
}

// TTF_SizeUTF8's width of n bytes of text, or -1 when our face cannot stand in.
int OwnWidth(const FontRef& ref, const char* text, size_t n) {
  const Glyphs::Info* info = InfoOf({ref.kind, ref.px, 0});
  Box box;
  if (!info || !Shape(ref, text, n) || !Bounds(ref, 0, info->ascent, info->height, &box)) return -1;
  return box.w;
}

// A glyph's coverage as SDL_ttf blends it at `alpha` with a rim of `outline`: rendered once by
// SDL_ttf on its own (by its character, or the text of its cluster for a ligature).
const Glyphs::Image* ImageOf(const FontRef& ref, int alpha, uint32_t glyph, std::string_view cluster) {
  auto& g = G();
  const uint64_t key = GlyphKey(ref.kind, ref.px, ref.outline, alpha, glyph);
  if (const Glyphs::Image* known = g.images.Find(key)) return known;
  TTF_Font* font = Use(ref);
  if (!font) return nullptr;
  size_t at = 0;
  const uint32_t cp = NextCodePoint(cluster, at);
  const SDL_Color white{255, 255, 255, static_cast<Uint8>(alpha)};
  SDL_Surface* one = nullptr;
  if (at == cluster.size() && FT_Get_Char_Index(g.faces[ref.kind], cp) == glyph) {
    one = TTF_RenderGlyph32_Blended(font, cp, white);
  } else {
    std::string text(cluster);
    one = TTF_RenderUTF8_Blended(font, text.c_str(), white);
  }
  Glyphs::Image image;
  if (one) {
    image.at = g.coverages.size();
    image.w = one->w;
    image.h = one->h;
    const size_t end = image.at + static_cast<size_t>(image.w) * image.h;
    if (g.coverages.capacity() < end) g.coverages.reserve(std::max<size_t>({end, 2 * g.coverages.capacity(), 1 << 20}));
    g.coverages.resize(end);
    for (int y = 0; y < image.h; ++y) {
      const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(one->pixels) + y * one->pitch);
      for (int x = 0; x < image.w; ++x)
        g.coverages[image.at + static_cast<size_t>(y) * image.w + x] = static_cast<Uint8>(row[x] >> 24);
    }
    SDL_FreeSurface(one);
  }
  return g.images.Add(key, image);
}

// What TTF_RenderUTF8_Blended(font of ref, text, color) hands back, in G().pixels (w to a row),
// from kept glyphs; false when our face cannot stand in (box.w 0: nothing to draw).
bool Compose(const FontRef& ref, std::string_view text, SDL_Color color, Box* box) {
  auto& g = G();
  const Glyphs::Info* info = InfoOf(ref);
  const FontRef plain{ref.kind, ref.px, 0};
  if (!info || !Shape(plain, text.data(), text.size())) return false;
  const int ascent = info->ascent - 2 * ref.outline;  // the face's own, without the rim
  if (!Bounds(plain, ref.outline, ascent, info->height, box)) return false;
  if (box->w == 0) return true;
  const size_t area = static_cast<size_t>(box->w) * box->h;
  if (g.coverage.size() < area) g.coverage.resize(std::max(area, 2 * g.coverage.size()));
  if (g.pixels.size() < area) g.pixels.resize(std::max(area, 2 * g.pixels.size()));
  std::fill_n(g.coverage.begin(), area, Uint8(0));
  const int alpha = color.a ? color.a : 255;
  for (size_t i = 0; i < g.placed.size(); ++i) {
    const Glyphs::Placed p = g.placed[i];
    const size_t end = i + 1 < g.placed.size() ? g.placed[i + 1].cluster : text.size();
    const Glyphs::Metrics* m = MetricsOf(ref.kind, ref.px, p.glyph);
    const Glyphs::Image* image = ImageOf(ref, alpha, p.glyph, text.substr(p.cluster, end - p.cluster));
    if (!m || !image) return false;
    // Where the glyph's own picture put the pen, and where this line puts it.
    const int ownX = std::max(0, -m->left) + ref.outline, ownY = std::max(0, m->top - ascent) + ref.outline;
    const int ox = box->xstart + Floor26(p.x) - ownX, oy = box->ystart + Floor26(p.y + ascent * 64) - ascent - ownY;
    for (int y = 0; y < image->h; ++y) {
      const int dy = oy + y;
      if (dy < 0 || dy >= box->h) continue;
      const Uint8* src = g.coverages.data() + image->at + static_cast<size_t>(y) * image->w;
      Uint8* dst = g.coverage.data() + static_cast<size_t>(dy) * box->w;
      for (int x = 0; x < image->w; ++x) {
        const int dx = ox + x;
        if (dx >= 0 && dx < box->w) dst[dx] |= src[x];
      }
    }
  }
  const Uint32 rgb = (Uint32(color.r) << 16) | (Uint32(color.g) << 8) | color.b;
  for (size_t i = 0; i < area; ++i) g.pixels[i] = (Uint32(g.coverage[i]) << 24) | rgb;
  return true;
}

// Layout ---------------------------------------------------------------------------------------

// Pieces and segments are byte ranges of one kept buffer (the runs' text as laid out: tabs as
// spaces, invisible selectors left out), so laying a label out again allocates nothing once the
// buffers have grown to the longest text.
struct Piece {
  int run;
  int kind;  // of the font, to find its outline twin
  FontRef font;
  uint32_t begin = 0, end = 0;  // in Scratch::chars, including trailing spaces
  int width = 0;     // with trailing spaces
  int inkWidth = 0;  // without them
  bool breakBefore = true;
  bool newline = false;  // a hard break before this piece
};
struct Segment {
  int run;
  int kind;
  FontRef font;
  uint32_t begin = 0, end = 0;
};
struct Line {
  uint32_t first = 0, count = 0;  // its segments in Scratch::segments
  int width = 0;
};

struct Scratch {
  std::vector<TextRun> runs;  // entries past runCount keep their strings for the next text
  size_t runCount = 0;
  std::string chars;
  std::vector<Piece> pieces;
  std::vector<Segment> segments;
  std::vector<Line> lines;
  std::string cut;  // one range as a C string for the font library
  const char* Cut(uint32_t begin, uint32_t end) {
    cut.assign(chars, begin, end - begin);
    return cut.c_str();
  }
  // The range without its trailing spaces.
  uint32_t InkEnd(uint32_t begin, uint32_t end) const {
    while (end > begin && chars[end - 1] == ' ') --end;
    return end;
  }
};

int TextWidth(const FontRef& font, const char* s) {
  if (!*s || !font) return 0;
  if (int own = OwnWidth(font, s, std::strlen(s)); own >= 0) return own;
  int w = 0, h = 0;
  TTF_Font* f = Use(font);
  if (!f || TTF_SizeUTF8(f, s, &w, &h) != 0) return 0;
  return w;
}
int RangeWidth(Scratch& s, const FontRef& font, uint32_t begin, uint32_t end) {
  return begin == end ? 0 : TextWidth(font, s.Cut(begin, end));
}

// Cuts runs into unbreakable pieces, each in one run and one font.
void MakePieces(int px, Scratch& s) {
  s.pieces.clear();
  s.chars.clear();
  FontRef symbols;
  bool symbolsLooked = false;
  bool pendingNewline = false;
  uint32_t prev = 0;
  auto at = [&] { return static_cast<uint32_t>(s.chars.size()); };
  for (int ri = 0; ri < static_cast<int>(s.runCount); ++ri) {
    const TextRun& run = s.runs[ri];
    FontRef main = Font(px, run.bold ? 1 : 0);
    if (!main) continue;
    std::string_view t = run.text;
    for (size_t i = 0; i < t.size();) {
      uint32_t cp = NextCodePoint(t, i);
      if (IsIgnorable(cp)) continue;
      if (cp == '\n') {
        // A second break in a row leaves an empty line (a blank line between paragraphs).
        if (pendingNewline) s.pieces.push_back({ri, run.bold ? 1 : 0, main, at(), at(), 0, 0, true, true});
        pendingNewline = true;
        prev = cp;
        continue;
      }
      if (cp == '\t') cp = ' ';
      FontRef font = main;
      int kind = run.bold ? 1 : 0;
      if (cp > 0x7F && !Provided(main, cp)) {
        if (!symbolsLooked) {
          symbols = Font(px, 2);
          symbolsLooked = true;
        }
        if (symbols && Provided(symbols, cp)) {
          font = symbols;
          kind = 2;
        }
      }
      bool space = cp == ' ';
      Piece* last = s.pieces.empty() ? nullptr : &s.pieces.back();
      bool joinable = last && !pendingNewline && last->run == ri && last->font == font;
      bool lastEndsInSpace = last && last->end > last->begin && s.chars[last->end - 1] == ' ';
      bool breakHere = !last || pendingNewline || (lastEndsInSpace && !space) ||
                       ((IsWide(cp) || IsWide(prev)) && !space && !NoBreakBefore(cp) && !NoBreakAfter(prev));
      // A piece always ends where the buffer does, so joining is appending.
      if (!breakHere && joinable) {
        AppendUtf8(s.chars, cp);
        last->end = at();
      } else {
        Piece p{ri, kind, font, at(), 0, 0, 0, breakHere, pendingNewline};
        AppendUtf8(s.chars, cp);
        p.end = at();
        s.pieces.push_back(p);
      }
      pendingNewline = false;
      prev = cp;
    }
  }
  if (pendingNewline && s.runCount > 0) {
    // A final line break still makes an (empty) line: the caret of an input field sits there.
    FontRef main = Font(px, 0);
    if (main) s.pieces.push_back({0, 0, main, at(), at(), 0, 0, true, true});
  }
  for (auto& p : s.pieces) {
    p.width = RangeWidth(s, p.font, p.begin, p.end);
    p.inkWidth = RangeWidth(s, p.font, p.begin, s.InkEnd(p.begin, p.end));
  }
}

void AddToLine(Scratch& s, const Piece& p) {
  Line& line = s.lines.back();
  if (line.count > 0) {
    Segment& last = s.segments.back();
    if (last.run == p.run && last.font == p.font && last.end == p.begin) {
      last.end = p.end;
      return;
    }
  }
  s.segments.push_back({p.run, p.kind, p.font, p.begin, p.end});
  ++line.count;
}

// Greedy lines; a word longer than the width is cut between characters.
void BreakLines(Scratch& s, int wrap) {
  s.lines.clear();
  s.segments.clear();
  s.lines.push_back({});
  int width = 0, ink = 0;  // current line, with and without trailing spaces
  auto newLine = [&] {
    s.lines.back().width = ink;
    s.lines.push_back({static_cast<uint32_t>(s.segments.size()), 0, 0});
    width = ink = 0;
  };
  for (size_t k = 0; k < s.pieces.size(); ++k) {
    const Piece& p = s.pieces[k];
    if (p.newline) newLine();
    // Pieces joined without a break opportunity travel together.
    int groupInk = width + p.inkWidth;
    bool lineEmpty = s.lines.back().count == 0;
    if (wrap > 0 && p.breakBefore && !lineEmpty && groupInk > wrap && !p.newline) newLine();
    if (wrap > 0 && p.inkWidth > wrap && s.lines.back().count == 0) {
      // Too long for any line: place it character by character.
      std::string_view t(s.chars.data() + p.begin, p.end - p.begin);
      for (size_t i = 0; i < t.size();) {
        size_t start = i;
        NextCodePoint(t, i);
        Piece one{p.run, p.kind, p.font, p.begin + static_cast<uint32_t>(start), p.begin + static_cast<uint32_t>(i)};
        one.width = RangeWidth(s, one.font, one.begin, one.end);
        one.inkWidth = i - start == 1 && t[start] == ' ' ? 0 : one.width;
        if (s.lines.back().count > 0 && width + one.inkWidth > wrap) newLine();
        AddToLine(s, one);
        if (one.inkWidth > 0) ink = width + one.inkWidth;
        width += one.width;
      }
      continue;
    }
    AddToLine(s, p);
    if (p.inkWidth > 0) ink = width + p.inkWidth;
    width += p.width;
  }
  s.lines.back().width = ink;
}

// ARGB8888 pixels: a surface's, or a kept buffer's; pitch in pixels.
struct Pixels {
  Uint32* px;
  int w, h, pitch;
};
Pixels PixelsOf(SDL_Surface* s) { return {static_cast<Uint32*>(s->pixels), s->w, s->h, s->pitch / 4}; }

// Straight-alpha "over" of src onto dst at (x, y).
void Over(Pixels dst, Pixels src, int x, int y) {
  for (int sy = 0; sy < src.h; ++sy) {
    int dy = y + sy;
    if (dy < 0 || dy >= dst.h) continue;
    const Uint32* s = src.px + sy * src.pitch;
    Uint32* d = dst.px + dy * dst.pitch;
    for (int sx = 0; sx < src.w; ++sx) {
      int dx = x + sx;
      if (dx < 0 || dx >= dst.w) continue;
      Uint32 sp = s[sx], dp = d[dx];
      Uint32 sa = sp >> 24;
      if (sa == 0) continue;
      Uint32 da = dp >> 24;
      if (sa == 255 || da == 0) {
        d[dx] = sp;
        continue;
      }
      float fa = sa / 255.f, fb = da / 255.f * (1 - fa), oa = fa + fb;
      auto ch = [&](int shift) {
        float v = (((sp >> shift) & 0xFF) * fa + ((dp >> shift) & 0xFF) * fb) / oa;
        return static_cast<Uint32>(std::lround(v)) << shift;
      };
      d[dx] = (static_cast<Uint32>(std::lround(oa * 255)) << 24) | ch(16) | ch(8) | ch(0);
    }
  }
}

// Labels are rasterised on the main thread, one at a time: the layout and the pixels go through
// these, kept and grown to the biggest label so far.
Scratch& LayoutScratch() {
  static Scratch s;
  return s;
}
struct RasterCanvas {
  std::vector<Uint32> pixels;
};
// A clear w x h canvas (w to a row).
RasterCanvas& CanvasScratch(int w, int h) {
  static RasterCanvas c;
  const size_t n = static_cast<size_t>(w) * h;
  if (c.pixels.size() < n) c.pixels.resize(std::max(n, c.pixels.size() * 2));
  std::fill_n(c.pixels.begin(), n, 0u);
  return c;
}

std::vector<Label*>& Labels() {
  static std::vector<Label*> all;
  return all;
}
int64_t& TotalCount() {
  static int64_t n = 0;
  return n;
}

uint32_t PackRGB(Color c) {
  SDL_Color s = Draw::ToSDL(c);
  return (uint32_t(s.r) << 16) | (uint32_t(s.g) << 8) | s.b;
}

int Horizontal(TextAnchor a) { return static_cast<int>(a) % 3; }  // 0 left, 1 centre, 2 right
int Vertical(TextAnchor a) { return static_cast<int>(a) / 3; }    // 0 upper, 1 middle, 2 lower


// Glyph atlases ----------------------------------------------------------------------------------

// The characters numbers are written with.
constexpr uint32_t kAtlasChars[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '-',
                                    0xD7, 'x', '.', ',', ':', '/', '%', ' '};
constexpr int kAtlasCount = sizeof kAtlasChars / sizeof kAtlasChars[0];
constexpr size_t kMaxAtlases = 96;

int AtlasIndex(uint32_t cp) {
  for (int i = 0; i < kAtlasCount; ++i)
    if (kAtlasChars[i] == cp) return i;
  return -1;
}

}  // namespace

// Every character of the set in two cells of one texture: its rim (when the label has one) and
// its fill, each as wide as its advance plus the rim on both sides, so a label lays out by
// advances exactly as its rasterised twin does.
struct GlyphAtlas {
  int px = 0, kind = 0, rim = 0;
  uint32_t rimColor = 0, rgb = 0;
  SDL_Renderer* owner = nullptr;
  Texture tex{};
  std::vector<Uint32> pixels;  // headless: kept beside the texture, so glyphs are copied by hand
  float advance[kAtlasCount] = {};  // pixels, with the fraction the font's layout keeps
  int cellX[kAtlasCount] = {};  // fill cell; the rim cell is at cellX + cellW
  int cellW[kAtlasCount] = {};
  int height = 0;  // cell height: the font's height plus the rim above and below
  float visualMid = 0;
  bool provided = true;
};

namespace {

std::vector<std::unique_ptr<GlyphAtlas>>& Atlases() {
  static std::vector<std::unique_ptr<GlyphAtlas>> all;
  return all;
}

const GlyphAtlas* FindAtlas(SDL_Renderer* r, int px, int kind, int rim, uint32_t rimColor, uint32_t rgb,
                            Color rimCol, int64_t& baked) {
  auto& all = Atlases();
  for (auto& a : all)
    if (a->owner == r && a->px == px && a->kind == kind && a->rim == rim && a->rimColor == rimColor && a->rgb == rgb)
      return a->tex.texture ? a.get() : nullptr;
  if (all.size() >= kMaxAtlases) return nullptr;
  auto made = std::make_unique<GlyphAtlas>();
  GlyphAtlas& a = *made;
  a.owner = r, a.px = px, a.kind = kind, a.rim = rim, a.rimColor = rimColor, a.rgb = rgb;
  all.push_back(std::move(made));
  FontRef font = Font(px, kind);
  FontRef rimFont = rim ? Font(px, kind, rim) : FontRef{};
  if (!font || (rim && !rimFont)) return nullptr;
  int x = 0;
  for (int i = 0; i < kAtlasCount; ++i) {
    if (!TTF_GlyphIsProvided32(Use(font), kAtlasChars[i])) a.provided = false;
    // The font lays a line out in fractions of a pixel: sixteen in a row give the fraction.
    std::string run;
    for (int k = 0; k < 16; ++k) AppendUtf8(run, kAtlasChars[i]);
    int w16 = TextWidth(font, run.c_str());
    a.advance[i] = w16 / 16.0f;
    a.cellX[i] = x;
    a.cellW[i] = static_cast<int>(std::ceil(a.advance[i])) + 2 * rim + 2;  // room for ink past the advance
    x += 2 * a.cellW[i];
  }
  TTF_Font* face = Use(font);
  int ascent = TTF_FontAscent(face);
  a.height = TTF_FontHeight(face) + 2 * rim;
  int minx, maxx, miny, maxy, adv;
  int digitTop = TTF_GlyphMetrics32(face, '0', &minx, &maxx, &miny, &maxy, &adv) == 0 ? maxy : ascent * 3 / 4;
  a.visualMid = ((ascent - digitTop) + ascent) * 0.5f + rim;
  SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, x), a.height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!canvas) return nullptr;
  SDL_FillRect(canvas, nullptr, 0);
  SDL_Color fill{Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb), 255};
  for (int i = 0; i < kAtlasCount; ++i) {
    if (kAtlasChars[i] == ' ') continue;
    std::string one;
    AppendUtf8(one, kAtlasChars[i]);
    if (SDL_Surface* g = TTF_RenderUTF8_Blended(Use(font), one.c_str(), fill)) {
      if (SDL_Surface* argb = SDL_ConvertSurfaceFormat(g, SDL_PIXELFORMAT_ARGB8888, 0)) {
        Over(PixelsOf(canvas), PixelsOf(argb), a.cellX[i] + rim, rim);
        SDL_FreeSurface(argb);
      }
      SDL_FreeSurface(g);
    }
    if (!rimFont) continue;
    if (SDL_Surface* g = TTF_RenderUTF8_Blended(Use(rimFont), one.c_str(), Draw::ToSDL(rimCol))) {
      if (SDL_Surface* argb = SDL_ConvertSurfaceFormat(g, SDL_PIXELFORMAT_ARGB8888, 0)) {
        Over(PixelsOf(canvas), PixelsOf(argb), a.cellX[i] + a.cellW[i], 0);
        SDL_FreeSurface(argb);
      }
      SDL_FreeSurface(g);
    }
  }
  SDL_Texture* t = SDL_CreateTextureFromSurface(r, canvas);
  if (t && Display::canvas() && canvas->pitch == canvas->w * 4) {
    const auto* px = static_cast<const Uint32*>(canvas->pixels);
    a.pixels.assign(px, px + static_cast<size_t>(canvas->w) * canvas->h);
  }
  SDL_FreeSurface(canvas);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  a.tex = {t, x, a.height, a.pixels.empty() ? nullptr : a.pixels.data()};
  ++baked;
  return &a;
}

// True when the text is one line of atlas characters only (no markup).
bool AtlasText(std::string_view text, bool rich) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = NextCodePoint(text, i);
    if (AtlasIndex(cp) < 0) return false;
  }
  (void)rich;  // '<' is not an atlas character, so markup never qualifies
  return true;
}

}  // namespace

// Rich text ------------------------------------------------------------------------------------

bool ParseColorName(std::string_view name, Color* out) {
  static constexpr std::pair<std::string_view, Color> names[] = {
      {"red", {1, 0, 0, 1}},          {"yellow", {1, 0.92f, 0.016f, 1}}, {"green", {0, 0.5f, 0, 1}},
      {"lime", {0, 1, 0, 1}},         {"blue", {0, 0, 1, 1}},            {"cyan", {0, 1, 1, 1}},
      {"aqua", {0, 1, 1, 1}},         {"magenta", {1, 0, 1, 1}},         {"white", {1, 1, 1, 1}},
      {"black", {0, 0, 0, 1}},        {"grey", {0.5f, 0.5f, 0.5f, 1}},   {"gray", {0.5f, 0.5f, 0.5f, 1}},
      {"orange", {1, 0.65f, 0, 1}},   {"purple", {0.5f, 0, 0.5f, 1}},    {"brown", {0.65f, 0.16f, 0.16f, 1}},
      {"silver", {0.75f, 0.75f, 0.75f, 1}},
  };
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (auto& [n, c] : names)
    if (n == lower) {
      *out = c;
      return true;
    }
  return false;
}

namespace {
bool ParseHexColor(std::string_view hex, Color* out) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int v[8];
  size_t n = hex.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return false;
  for (size_t i = 0; i < n; ++i)
    if ((v[i] = digit(hex[i])) < 0) return false;
  auto byte = [&](size_t i) { return n <= 4 ? v[i] * 17 : v[2 * i] * 16 + v[2 * i + 1]; };
  bool alpha = n == 4 || n == 8;
  *out = Color::RGB(byte(0), byte(1), byte(2), alpha ? byte(3) : 255);
  return true;
}

bool ParseTagColor(std::string_view value, Color* out) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (!value.empty() && value.front() == '#') return ParseHexColor(value.substr(1), out);
  return ParseColorName(value, out);
}
}  // namespace

namespace {
// ParseRichText into the first entries of `pool`, whose strings are reused (entries past the
// count are left as they are, for the next text); returns how many runs there are.
size_t ParseRuns(std::string_view s, Color base, bool bold, std::vector<TextRun>& pool) {
  size_t n = 0;
  // Small stacks: nesting deeper than a few levels is not something labels do.
  Color colors[16];
  int colorDepth = 0;
  int boldDepth = 0;
  auto append = [&](std::string_view piece) {
    if (piece.empty()) return;
    const Color color = colorDepth ? colors[colorDepth - 1] : base;
    const bool heavy = bold || boldDepth > 0;
    if (n > 0 && pool[n - 1].color == color && pool[n - 1].bold == heavy) {
      pool[n - 1].text += piece;
      return;
    }
    if (n == pool.size()) pool.emplace_back();
    pool[n].text.assign(piece);
    pool[n].color = color;
    pool[n].bold = heavy;
    ++n;
  };
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) {
      append(s.substr(i));
      break;
    }
    append(s.substr(i, lt - i));
    size_t gt = s.find('>', lt);
    size_t nextLt = s.find('<', lt + 1);
    bool handled = false;
    if (gt != std::string_view::npos && (nextLt == std::string_view::npos || gt < nextLt)) {
      std::string_view tag = s.substr(lt + 1, gt - lt - 1);
      Color c;
      if (tag.size() > 6 && tag.substr(0, 6) == "color=" && colorDepth < 16 && ParseTagColor(tag.substr(6), &c)) {
        colors[colorDepth++] = c;
        handled = true;
      } else if (tag == "/color" && colorDepth > 0) {
        --colorDepth;
        handled = true;
      } else if (tag == "b") {
        ++boldDepth;
        handled = true;
      } else if (tag == "/b" && boldDepth > 0) {
        --boldDepth;
        handled = true;
      }
    }
    if (handled) {
      i = gt + 1;
    } else {
      append(s.substr(lt, 1));  // not markup: the '<' is text
      i = lt + 1;
    }
  }
  return n;
}
}  // namespace

void ParseRichText(std::string_view s, Color base, bool bold, std::vector<TextRun>& out) {
  out.resize(ParseRuns(s, base, bold, out));
}

// Label ----------------------------------------------------------------------------------------

Label::Label() { Labels().push_back(this); }

Label::~Label() {
  std::erase(Labels(), this);
  if (cache_.kept && cache_.owner == Display::renderer()) SDL_DestroyTexture(cache_.kept);
}

int64_t Label::TotalRasterisations() { return TotalCount(); }

int Label::DifferenceFromFontLibrary(std::string_view text, int px, bool bold, int outline, SDL_Color color) {
  const FontRef ref = Font(px, bold ? 1 : 0, outline);
  Box box;
  if (!ref || text.empty() || !Compose(ref, text, color, &box) || box.w == 0) return -1;
  const std::string copy(text);
  SDL_Surface* theirs = TTF_RenderUTF8_Blended(Use(ref), copy.c_str(), color);
  if (!theirs) return -1;
  int worst = theirs->w == box.w && theirs->h == box.h ? 0 : 255;
  for (int y = 0; worst < 255 && y < box.h; ++y)
    for (int x = 0; x < box.w; ++x) {
      const Uint32 a = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(theirs->pixels) + y * theirs->pitch)[x];
      const Uint32 b = G().pixels[static_cast<size_t>(y) * box.w + x];
      for (int shift : {0, 8, 16, 24}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
  SDL_FreeSurface(theirs);
  return worst;
}

void Label::ReleaseAllTextures() {
  for (auto& a : Atlases())
    if (a->tex.texture && a->owner == Display::renderer()) SDL_DestroyTexture(a->tex.texture);
  Atlases().clear();
  for (Label* l : Labels()) {
    l->cache_.atlas = nullptr;
    if (l->cache_.kept && l->cache_.owner == Display::renderer()) SDL_DestroyTexture(l->cache_.kept);
    l->cache_.tex = {};
    l->cache_.kept = nullptr;
    l->cache_.keptW = l->cache_.keptH = 0;
    l->cache_.owner = nullptr;
    l->cache_.valid = false;
  }
}

namespace {
// The atlas of px pixels in the look of this label, if one was baked already.
const GlyphAtlas* BakedAtlas(SDL_Renderer* r, int px, int kind, int rim, uint32_t rimColor, uint32_t rgb) {
  for (auto& a : Atlases())
    if (a->owner == r && a->px == px && a->kind == kind && a->rim == rim && a->rimColor == rimColor && a->rgb == rgb)
      return a->tex.texture ? a.get() : nullptr;
  return nullptr;
}
}  // namespace

const GlyphAtlas* Label::AtlasAt(int px, Color color, bool make) const {
  SDL_Renderer* r = Display::renderer();
  if (!r) return nullptr;
  px = std::clamp(px, 1, 512);
  int rim = outline > 0 ? std::max(1, static_cast<int>(std::lround(outline * px))) : 0;
  uint32_t rimColor = rim ? (PackRGB(outlineColor) << 8) | Draw::ToSDL(outlineColor).a : 0;
  if (!make) return BakedAtlas(r, px, bold ? 1 : 0, rim, rimColor, PackRGB(color));
  return FindAtlas(r, px, bold ? 1 : 0, rim, rimColor, PackRGB(color), outlineColor, TotalCount());
}

bool Label::DrawsExactly(int px, bool settled) const {
  if (!Display::software() || !AtlasText(text_, richText)) return false;
  return settled || AtlasAt(px, GetColor(), false) != nullptr;
}

const Texture* Label::Rasterise(int px, int wrapWidth, Color color) {
  SDL_Renderer* r = Display::renderer();
  if (!r) return nullptr;
  px = std::clamp(px, 1, 512);
  uint32_t rgb = PackRGB(color);
  int align = Horizontal(alignment);
  int rim = outline > 0 ? std::max(1, static_cast<int>(std::lround(outline * px))) : 0;
  uint32_t rimColor = rim ? (PackRGB(outlineColor) << 8) | Draw::ToSDL(outlineColor).a : 0;
  Cache& c = cache_;
  if (c.owner != r) {  // a texture of another renderer went with it
    c.tex = {};
    c.kept = nullptr;
    c.keptW = c.keptH = 0;
    c.owner = r;
    c.valid = false;
  }
  if (c.valid && c.text == text_ && c.px == px && c.wrap == wrapWidth && c.rgb == rgb && c.rich == richText &&
      c.bold == bold && c.align == align && c.rim == rim && c.rimColor == rimColor)
    return c.tex.texture ? &c.tex : nullptr;

  // The texture stays with the label: new text is drawn into it when it fits.
  c.tex = {};
  c.atlas = nullptr;
  if (AtlasText(text_, richText)) {
    const GlyphAtlas* a = FindAtlas(r, px, bold ? 1 : 0, rim, rimColor, rgb, outlineColor, TotalCount());
    if (a && a->provided) {
      float adv = 0;
      for (size_t i = 0; i < text_.size();) adv += a->advance[AtlasIndex(NextCodePoint(text_, i))];
      int w = static_cast<int>(std::lround(adv));
      // Only the key and the layout are kept: the text itself is not copied when it did not
      // grow, so a changing number allocates nothing.
      c.valid = true;
      c.text.assign(text_);
      c.px = px, c.wrap = wrapWidth, c.rgb = rgb, c.rich = richText, c.bold = bold, c.align = align;
      c.rim = rim, c.rimColor = rimColor;
      c.atlas = a;
      c.w = w + 2 * rim;
      c.h = a->height;
      c.visualMid = a->visualMid;
      c.lineHeight = static_cast<float>(a->height - 2 * rim);
      c.caretX = static_cast<float>(w + rim);
      c.caretY = static_cast<float>(rim);
      return nullptr;
    }
  }
  c.valid = true;
  c.text.assign(text_);
  c.px = px;
  c.wrap = wrapWidth;
  c.rgb = rgb;
  c.rich = richText;
  c.bold = bold;
  c.align = align;
  c.rim = rim;
  c.rimColor = rimColor;
  c.w = c.h = 0;

  Scratch& s = LayoutScratch();
  Color opaque{color.r, color.g, color.b, 1};
  if (richText) {
    s.runCount = ParseRuns(text_, opaque, bold, s.runs);
  } else {
    s.runCount = text_.empty() ? 0 : 1;
    if (s.runs.empty()) s.runs.emplace_back();
    if (s.runCount) s.runs[0].text.assign(text_), s.runs[0].color = opaque, s.runs[0].bold = bold;
  }
  FontRef mainRef = Font(px, bold ? 1 : 0);
  if (!mainRef) return nullptr;
  MakePieces(px, s);
  BreakLines(s, wrapWidth);
  // A line is drawn segment by segment, and a segment's width is not the sum of its pieces'
  // (kerning across them): measure what is drawn, or the canvas cuts off the last glyph.
  for (auto& l : s.lines) {
    int w = 0;
    for (uint32_t k = 0; k < l.count; ++k) {
      const Segment& seg = s.segments[l.first + k];
      w += RangeWidth(s, seg.font, seg.begin, k + 1 < l.count ? seg.end : s.InkEnd(seg.begin, seg.end));
    }
    l.width = std::max(l.width, w);
  }

  const Glyphs::Info* mainInfo = InfoOf(mainRef);
  if (!mainInfo) return nullptr;
  int skip = mainInfo->lineSkip, height = mainInfo->height, ascent = mainInfo->ascent;
  int lines = static_cast<int>(s.lines.size());
  int maxW = 0;
  for (auto& l : s.lines) maxW = std::max(maxW, l.width);
  int digitTop = mainInfo->digitTop;
  c.lineHeight = static_cast<float>(height);
  c.visualMid = ((ascent - digitTop) + (lines - 1) * skip + ascent) * 0.5f + rim;
  const Line& last = s.lines.back();
  int lastX = align == 0 ? 0 : align == 1 ? (maxW - last.width) / 2 : maxW - last.width;
  c.caretX = static_cast<float>(lastX + last.width + rim);
  c.caretY = static_cast<float>((lines - 1) * skip + rim);
  if (maxW <= 0) return nullptr;  // only spaces or line breaks: nothing to draw

  int texH = (lines - 1) * skip + height + 2 * rim;
  maxW += 2 * rim;
  // One clear column and row past the text, so a scaled copy of it filters into nothing rather
  // than into what an earlier, bigger text left in the texture.
  RasterCanvas& canvas = CanvasScratch(maxW + 1, texH + 1);
  Pixels into{canvas.pixels.data(), maxW, texH, maxW + 1};
  // The rim first, under every glyph, then the glyphs; both advance by the glyphs' widths.
  for (int pass = rim ? 0 : 1; pass < 2; ++pass) {
    for (int li = 0; li < lines; ++li) {
      const Line& line = s.lines[li];
      int inner = maxW - 2 * rim;
      int x = rim + (align == 0 ? 0 : align == 1 ? (inner - line.width) / 2 : inner - line.width);
      int top = rim + li * skip;
      for (uint32_t k = 0; k < line.count; ++k) {
        const Segment& seg = s.segments[line.first + k];
        int advance = RangeWidth(s, seg.font, seg.begin, seg.end);
        const Glyphs::Info* segInfo = seg.font ? InfoOf(seg.font) : nullptr;
        int segAscent = segInfo ? segInfo->ascent : ascent;
        const FontRef ref = pass == 0 ? Font(px, seg.kind, rim) : seg.font;
        SDL_Color col = pass == 0 ? Draw::ToSDL(outlineColor) : Draw::ToSDL(s.runs[seg.run].color);
        // Another font sits on the same baseline; a rim glyph is bigger by the rim all round.
        const int segX = x - (pass == 0 ? rim : 0), segY = top + ascent - segAscent - (pass == 0 ? rim : 0);
        if (seg.end == seg.begin) continue;  // an empty line's
        Box box;
        if (ref && Compose(ref, std::string_view(s.chars).substr(seg.begin, seg.end - seg.begin), col, &box)) {
          if (box.w > 0) Over(into, {G().pixels.data(), box.w, box.h, box.w}, segX, segY);
          x += advance;
          continue;
        }
        TTF_Font* font = Use(ref);
        SDL_Surface* glyphs = font ? TTF_RenderUTF8_Blended(font, s.Cut(seg.begin, seg.end), col) : nullptr;
        if (glyphs) {
          SDL_Surface* argb = glyphs->format->format == SDL_PIXELFORMAT_ARGB8888
                                  ? glyphs
                                  : SDL_ConvertSurfaceFormat(glyphs, SDL_PIXELFORMAT_ARGB8888, 0);
          if (argb) {
            Over(into, PixelsOf(argb), segX, segY);
            if (argb != glyphs) SDL_FreeSurface(argb);
          }
          SDL_FreeSurface(glyphs);
        }
        x += advance;
      }
    }
  }
  if (!c.kept || c.keptW < maxW + 1 || c.keptH < texH + 1) {
    // Room to spare, so that a text that changes keeps its texture. Sides that are powers of
    // two keep the texture coordinates of the text's corner exact, so a copy through the
    // world batch samples the same texels as one of a texture the text's own size.
    auto room = [](int need, int had) {
      int side = std::max(had, 16);
      while (side < need) side *= 2;
      return side;
    };
    int w = room(maxW + 1, c.keptW), h = room(texH + 1, c.keptH);
    if (c.kept) SDL_DestroyTexture(c.kept);
    c.kept = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    c.keptW = c.kept ? w : 0;
    c.keptH = c.kept ? h : 0;
    if (!c.kept) return nullptr;
    SDL_SetTextureBlendMode(c.kept, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(c.kept, SDL_ScaleModeLinear);  // popped labels grow smoothly
  }
  SDL_Rect area{0, 0, maxW + 1, texH + 1};
  SDL_UpdateTexture(c.kept, &area, canvas.pixels.data(), (maxW + 1) * 4);
  ++c.count;
  ++TotalCount();
  c.tex = {c.kept, c.keptW, c.keptH};
  c.w = maxW;
  c.h = texH;
  return &c.tex;
}

void Label::DrawPrepared(SDL_Renderer* r, const SDL_FRect& dst, float k, float alpha, bool batch) {
  SDL_Color tint = Draw::ToSDL({1, 1, 1, alpha});
  if (cache_.tex.texture) {
    // The text is the top left of its texture.
    const float u1 = static_cast<float>(cache_.w) / cache_.tex.width, v1 = static_cast<float>(cache_.h) / cache_.tex.height;
    if (batch) {
      Draw::BatchQuad(r, cache_.tex, dst, tint, 0, 0, u1, v1);
    } else {
      SDL_Rect src{0, 0, cache_.w, cache_.h};
      Draw::TextureRect(r, cache_.tex, dst, {1, 1, 1, alpha}, &src);
    }
    return;
  }
  const GlyphAtlas* a = cache_.atlas;
  if (!a) return;
  const float tw = static_cast<float>(a->tex.width), th = static_cast<float>(a->tex.height);
  const float h = a->height * k;
  // All rims first, then the fills over them, as the rasterised label is drawn.
  for (int pass = a->rim ? 0 : 1; pass < 2; ++pass) {
    float pen = 0;
    for (size_t i = 0; i < text_.size();) {
      int g = AtlasIndex(NextCodePoint(text_, i));
      if (kAtlasChars[g] != ' ') {
        float u0 = static_cast<float>(a->cellX[g] + (pass == 0 ? a->cellW[g] : 0));
        SDL_FRect cell{dst.x + std::round(pen) * k, dst.y, a->cellW[g] * k, h};
        Draw::BatchQuad(r, a->tex, cell, tint, u0 / tw, 0, (u0 + a->cellW[g]) / tw, a->height / th);
      }
      pen += a->advance[g];
    }
  }
  if (!batch) Draw::FlushBatches(r);
}

bool Label::SettledScale(float k) {
  bool settled = std::fabs(k - lastScale_) < 1e-4f;
  lastScale_ = k;
  return settled;
}

SDL_FRect Label::Place(const ScreenRect& area, float scale) const {
  float w = cache_.w * scale, h = cache_.h * scale;
  int hz = Horizontal(alignment), vt = Vertical(alignment);
  float x = hz == 0 ? area.x : hz == 1 ? area.x + (area.w - w) * 0.5f : area.x + area.w - w;
  float y = vt == 0 ? area.y : vt == 1 ? area.y + area.h * 0.5f - cache_.visualMid * scale : area.y + area.h - h;
  // Whole pixels keep unscaled glyphs sharp.
  if (scale == 1) {
    x = std::round(x);
    y = std::round(y);
  }
  return {x, y, w, h};
}

// Text -----------------------------------------------------------------------------------------

Text::Text() { raycastTarget = false; }

void Text::Draw(SDL_Renderer* r, const ScreenRect& rect) {
  auto* rt = RectTransform::On(*gameObject());
  ScreenRect layout = rt ? rt->GetLayoutRect() : rect;
  float uiScale = Draw::UIScale(*gameObject());
  // Pop and press effects scale the rect: draw the same texture bigger rather than re-rasterise.
  float k = layout.w > 0 ? rect.w / layout.w : 1.0f;
  if (std::fabs(k - 1) < 1e-4f) k = 1;
  // A number held big (the score while it climbs) comes from the atlas of its size, as a settled
  // TextMesh's does.
  // (A fitted label's size is not known yet here: it waits for its scale to settle.)
  const bool settled = SettledScale(k);
  const bool exact = bestFit ? settled && DrawsExactly(0, true)
                             : DrawsExactly(static_cast<int>(std::lround(fontSize * uiScale * k)), settled);
  const float held = exact ? k : 1.0f;
  k /= held;
  int wrapPx = wrap ? std::max(1, static_cast<int>(std::floor(layout.w))) : 0;
  float size = fontSize;
  if (bestFit) {
    // The fitted size is remembered, so a fitted label rasterises once, not once per step.
    bool same = fitFor_.text == text_ && fitFor_.fontSize == fontSize && fitFor_.minFontSize == minFontSize &&
                fitFor_.w == layout.w && fitFor_.h == layout.h && fitFor_.scale == uiScale;
    if (same) {
      size = fittedSize_;
    } else {
      // The largest of fontSize, fontSize - 1, ... (not under minFontSize) that fits. Text
      // shrinks about in proportion to its size, so the search starts at that estimate and
      // steps from there, instead of trying every size from the top.
      auto sizeAt = [&](int n) { return std::max(minFontSize, fontSize - static_cast<float>(n)); };
      auto fits = [&](int n) {
        Rasterise(static_cast<int>(std::lround(sizeAt(n) * uiScale)), wrapPx, color);
        return !Prepared() || (cache_.h <= layout.h + 0.5f && cache_.w <= layout.w + 0.5f);
      };
      int last = std::max(0, static_cast<int>(std::ceil(fontSize - minFontSize)));
      int n = 0;
      if (!fits(0) && last > 0) {
        float shrink = std::min(cache_.w > 0 ? layout.w / cache_.w : 1.f, cache_.h > 0 ? layout.h / cache_.h : 1.f);
        n = std::clamp(static_cast<int>(std::ceil(fontSize * (1 - shrink))), 1, last);
        if (fits(n)) {
          while (n > 1 && fits(n - 1)) --n;
        } else {
          while (n < last && !fits(n + 1)) ++n;
          if (n < last) ++n;
        }
      }
      size = sizeAt(n);
      // The smallest size may round up to the next whole pixel: text that still overflows
      // takes the pixel below, under minFontSize by less than one pixel.
      if (n == last && !fits(last)) {
        const float lower = std::floor(minFontSize * uiScale) / uiScale;
        if (lower > 0 && std::lround(lower * uiScale) < std::lround(minFontSize * uiScale)) size = lower;
      }
      fitFor_ = {text_, fontSize, minFontSize, layout.w, layout.h, uiScale};
      fittedSize_ = size;
    }
  }
  drawnPx_ = static_cast<int>(std::lround(size * uiScale * held));
  Rasterise(drawnPx_, wrapPx, color);
  const bool tex = Prepared();
  const bool oneLine = tex && !richText && text_.find('\n') == std::string::npos &&
                       cache_.h < cache_.lineHeight * 1.5f + 4;
  if (oneLine && selectionEnd > selectionStart && selectionEnd <= static_cast<int>(text_.size())) {
    // Under the glyphs, so the selected text stays readable.
    SDL_FRect dst = Place(rect, k);
    float x0 = PrefixWidth(drawnPx_, selectionStart), x1 = PrefixWidth(drawnPx_, selectionEnd);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, 80, 150, 255, 150);
    SDL_FRect band{dst.x + x0 * k, dst.y + cache_.caretY * k, (x1 - x0) * k, cache_.lineHeight * k};
    SDL_RenderFillRectF(r, &band);
    ++Display::drawCalls;
  }
  if (tex && color.a > 0) DrawPrepared(r, Place(rect, k), k, color.a, false);
  if (caretVisible && SDL_GetTicks() / 530 % 2 == 0) {
    // Where the last line ends; an empty field puts the caret where the text would start.
    SDL_FRect dst = tex ? Place(rect, k) : SDL_FRect{0, 0, 0, 0};
    float x, y, h = (cache_.lineHeight > 0 ? cache_.lineHeight : fontSize * uiScale) * k;
    if (tex) {
      bool inside = oneLine && caretByte >= 0 && caretByte < static_cast<int>(text_.size());
      x = dst.x + (inside ? PrefixWidth(drawnPx_, caretByte) : cache_.caretX) * k;
      y = dst.y + cache_.caretY * k;
    } else {
      int hz = Horizontal(alignment), vt = Vertical(alignment);
      x = hz == 0 ? rect.x : hz == 1 ? rect.x + rect.w * 0.5f : rect.x + rect.w;
      y = vt == 0 ? rect.y : vt == 1 ? rect.y + (rect.h - h) * 0.5f : rect.y + rect.h - h;
    }
    SDL_Color c = Draw::ToSDL(color);
    SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
    SDL_FRect bar{x + 1, y + h * 0.15f, std::max(1.5f, uiScale * 1.5f), h * 0.7f};
    SDL_RenderFillRectF(r, &bar);
    ++Display::drawCalls;
  }
}

float Text::PrefixWidth(int px, int bytes) {
  for (Prefix& p : prefix_)
    if (p.bytes == bytes && p.px == px && p.text == text_) return p.width;
  // Two slots: the caret and the far end of a selection (the near end is the caret).
  Prefix& slot = prefix_[prefix_[0].bytes == caretByte && bytes != caretByte ? 1 : 0];
  slot = {text_, px, bytes, 0};
  int w = 0, h = 0;
  TTF_Font* font = Use(Font(px, bold ? 1 : 0));
  std::string head = text_.substr(0, static_cast<size_t>(std::clamp(bytes, 0, static_cast<int>(text_.size()))));
  if (font && !head.empty() && TTF_SizeUTF8(font, head.c_str(), &w, &h) == 0)
    slot.width = static_cast<float>(w + cache_.rim);
  else
    slot.width = static_cast<float>(cache_.rim);
  return slot.width;
}

Vec2 Text::PreferredSize(float maxWidth) {
  float uiScale = Draw::UIScale(*gameObject());
  int wrapPx = maxWidth > 0 ? std::max(1, static_cast<int>(maxWidth * uiScale)) : 0;
  Rasterise(static_cast<int>(std::lround(fontSize * uiScale)), wrapPx, color);
  return {cache_.w / uiScale, cache_.h / uiScale};
}

int Text::PrepareAtlases(float k) {
  if (!Display::renderer() || bestFit) return 0;
  const int px = static_cast<int>(std::lround(fontSize * Draw::UIScale(*gameObject()) * k));
  bool underButton = false;
  for (const GameObject* o = gameObject(); o && !underButton; o = o->parent())
    for (auto& c : o->components())
      if (c->drawRoles & Component::kSelectable) underButton = true;
  const Color tints[] = {Color::White(), Draw::kPressedTint, Draw::kDimmedTint};
  int made = 0;
  for (int i = 0; i < (underButton ? 3 : 1); ++i) {
    const int64_t before = TotalCount();
    AtlasAt(px, Draw::Mul(color, tints[i]), true);
    made += TotalCount() != before ? 1 : 0;
  }
  return made;
}

int Text::PrepareNumberAtlases() {
  int made = 0;
  for (Label* l : Labels())
    if (auto* t = dynamic_cast<Text*>(l); t && t->gameObject() && (t->text_.empty() || AtlasText(t->text_, t->richText)))
      made += t->PrepareAtlases();
  return made;
}

// TextMesh -------------------------------------------------------------------------------------

TextMesh::TextMesh() { fontSize = 10; }

int TextMesh::PrepareScales(float from, float to) {
  if (!Display::software() || !Display::renderer()) return 0;
  float ppu = Camera::PixelsPerUnit();
  auto pxAt = [&](float k) { return static_cast<int>(std::lround(fontSize * kWorldUnitsPerPoint * ppu * k)); };
  int made = 0;
  for (int px = pxAt(std::min(from, to)); px <= pxAt(std::max(from, to)); ++px) made += AtlasAt(px, color, true) ? 1 : 0;
  return made;
}

void TextMesh::Draw(SDL_Renderer* r) {
  if (color.a <= 0) return;
  float ppu = Camera::PixelsPerUnit();
  Vec2 scale = gameObject()->lossyScale();
  float k = std::fabs(scale.y);
  if (std::fabs(k - 1) < 1e-4f) k = 1;
  // Rasterised at a whole multiple of the size, the one at or above the object's scale, so a
  // scaled-up number (the enemies') is drawn 1:1 and sharp, and a pop that scales it every
  // frame still reuses one raster.
  float whole = std::max(1.0f, std::round(k));
  // A number whose scale holds (a pop that has settled), or one at a size whose atlas is made
  // already (the sizes a pop grows through, made before play), is drawn from the glyph atlas of
  // exactly that size in software, which then copies it 1:1 instead of filtering a scaled copy
  // through scratch surfaces. Other text keeps its raster: made again only when the text changes.
  const bool settled = SettledScale(k);
  if (DrawsExactly(static_cast<int>(std::lround(fontSize * kWorldUnitsPerPoint * ppu * k)), settled)) whole = k;
  int px = static_cast<int>(std::lround(fontSize * kWorldUnitsPerPoint * ppu * whole));
  int wrapPx = wrapWidth > 0 ? static_cast<int>(wrapWidth * ppu * whole) : 0;
  Rasterise(px, wrapPx, color);
  if (!Prepared()) return;
  float drawScale = k / whole;
  if (std::fabs(drawScale - 1) < 1e-4f) drawScale = 1;
  Vec2 at = Camera::WorldToScreen(gameObject()->position());
  DrawPrepared(r, Place({at.x, at.y, 0, 0}, drawScale), drawScale, color.a, true);
}

}  // namespace qe
