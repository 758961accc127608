/*
 * Gives test tooling a view of the texts on screen and a way to switch the language. VisibleLabels
 * walks the world's objects afresh on each call and filters their labels, and the "labels" dump
 * section turns that list into JSON. The script command goes through LanguageManager, whose
 * `_lang` the "language" section names. Running a command checks its words first, so a rejected
 * one changes nothing.
 */
#include "l10n/LanguageDiagnostics.h"

#include <algorithm>

#include "engine/Diagnostics.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "l10n/LanguageManager.h"

namespace l10n {
namespace {

std::string PathOf(const qe::GameObject* obj) {
  std::string path = obj->name();
  for (const qe::GameObject* p = obj->parent(); p; p = p->parent()) path = p->name() + "/" + path;
  return path;
}

const char* LanguageName() {
  switch (LanguageManager::_lang) {
    case lang::简体中文: return "zh-Hans";
    case lang::繁体中文: return "zh-Hant";
    default: return "en";
  }
}

}  // namespace

bool HasChinese(const std::string& text) {
  // Decodes UTF-8 just far enough to see the code points of three-byte sequences.
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Only a lead byte of the form 1110xxxx with two bytes after it is decoded; a sequence cut off
    // at the end is passed over, which keeps text[i + 2] in bounds. 开 is E5 BC 80: 0x5000 | 0xF00
    // | 0 gives 0x5F00, inside the first range below.
    if ((c & 0xF0) != 0xE0 || i + 2 >= text.size()) continue;
    unsigned cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                  (static_cast<unsigned char>(text[i + 2]) & 0x3F);
    if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x3000 && cp <= 0x303F) ||
        (cp >= 0xFF01 && cp <= 0xFF5E))
      return true;
    // With the loop's own ++i this steps over the whole sequence.
    i += 2;
  }
  return false;
}

std::vector<VisibleLabel> VisibleLabels() {
  std::vector<VisibleLabel> out;
  // With no display open the bounds are so large that the right and bottom edges cut off no
  // ordinary label.
  float screenW = qe::Display::IsOpen() ? static_cast<float>(qe::Display::width()) : 1e9f;
  float screenH = qe::Display::IsOpen() ? static_cast<float>(qe::Display::height()) : 1e9f;
  for (qe::GameObject* obj : qe::World::Get().objects()) {
    if (!obj->activeInHierarchy() || obj->destroyPending()) continue;
    for (const auto& c : obj->components()) {
      auto* label = dynamic_cast<qe::Label*>(c.get());
      if (!label || !c->enabled() || label->text().empty() || label->GetColor().a <= 0.01f) continue;
      VisibleLabel v;
      v.path = PathOf(obj);
      v.text = label->text();
      if (auto* ui = dynamic_cast<qe::Text*>(label)) {
        auto* rt = obj->GetComponent<qe::RectTransform>();
        if (!rt || !rt->canvas()) continue;
        qe::ScreenRect r = rt->GetScreenRect();
        if (r.x + r.w <= 0 || r.y + r.h <= 0 || r.x >= screenW || r.y >= screenH) continue;
        qe::ScreenRect layout = rt->GetLayoutRect();
        qe::Vec2 drawn = ui->rasterSize();
        // A line is taller than its glyphs: a one-line label in a rect as tall as its font
        // shows whole, so the height may overrun by part of a line before a line is cut off.
        float lineSlack = ui->fontSize * 0.5f * qe::Draw::UIScale(*obj);
        // Wrapping measures words one by one and kerning may add a pixel or two to a line.
        v.fits = drawn.x <= layout.w + std::max(1.0f, layout.w * 0.01f) && drawn.y <= layout.h + lineSlack;
        v.drawn = drawn;
        v.rect = {layout.w, layout.h};
      } else {
        v.world = true;
      }
      out.push_back(std::move(v));
    }
  }
  return out;
}

void RegisterDiagnostics() {
  qe::Diagnostics::AddDumpSection("language", [] { return nlohmann::json(LanguageName()); });
  qe::Diagnostics::AddDumpSection("labels", [] {
    nlohmann::json list = nlohmann::json::array();
    for (const VisibleLabel& l : VisibleLabels()) {
      nlohmann::json j = {{"path", l.path}, {"text", l.text}};
      if (l.world) j["world"] = true;
      // fits, drawn and rect are written only for an overrun, so an entry without them fits.
      if (!l.fits) {
        j["fits"] = false;
        j["drawn"] = {l.drawn.x, l.drawn.y};
        j["rect"] = {l.rect.x, l.rect.y};
      }
      list.push_back(std::move(j));
    }
    return list;
  });
}

bool ParseScriptCommand(const std::string& args, std::string* error) {
  if (args == "jt" || args == "yy") return true;
  *error = "language needs: jt | yy";
  return false;
}

bool RunScriptCommand(const std::string& args, std::string* error) {
  if (!ParseScriptCommand(args, error)) return false;
  LanguageManager* lm = LanguageManager::Instance();
  // Loading comes before the switch so that listeners have a table to translate with. A failed
  // read does not stop the switch.
  if (!lm->start) lm->Init();
  if (args == "jt")
    lm->ChangeJT();
  else
    lm->ChangeYY();
  return true;
}

}  // namespace l10n
