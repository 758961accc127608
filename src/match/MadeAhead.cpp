#include "match/MadeAhead.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/Display.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Texture.h"
#include "engine/World.h"

namespace {
std::vector<MadeAhead*>& Stocks() {
  static std::vector<MadeAhead*> stocks;
  return stocks;
}
}  // namespace

MadeAhead::~MadeAhead() {
  if (listed_) std::erase(Stocks(), this);
}

void MadeAhead::Make(int n, qe::GameObject* holder) {
  assert(holder && !holder->activeInHierarchy() && "copies made ahead wait under an inactive holder");
  if (!listed_) {
    Stocks().push_back(this);
    listed_ = true;
  }
  qe::GameObject::IdsAside ids;
  holder->ReserveChildren(holder->childCount() + static_cast<size_t>(std::max(n, 0)));
  kept_.reserve(kept_.size() + static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    qe::GameObject* o = qe::Resources::Instantiate(path_, holder);
    if (!o) break;
    kept_.push_back(o);
  }
  // Their pictures are loaded and sampled, and their signs' glyphs made, now too: a shape's
  // first row (an item's first "+") would otherwise do that in play.
  if (qe::Display::renderer() && !kept_.empty())
    if (qe::GameObject* o = kept_.back().get()) {
      std::vector<qe::SpriteRenderer*> sprites;
      o->GetComponentsInChildren<qe::SpriteRenderer>(sprites, true);
      for (qe::SpriteRenderer* s : sprites) qe::Textures::PrepareLooks(s->texture());
      std::vector<qe::TextMesh*> labels;
      o->GetComponentsInChildren<qe::TextMesh>(labels, true);
      for (qe::TextMesh* t : labels) {
        // At the whole multiple of its scale, as TextMesh::Draw rasterises it.
        const float k = std::max(1.0f, std::round(std::fabs(t->gameObject()->lossyScale().y)));
        t->PrepareScales(k, k);
      }
    }
}

qe::GameObject* MadeAhead::Instantiate(qe::GameObject* parent) {
  qe::GameObject* o = nullptr;
  while (!o && !kept_.empty()) {
    o = kept_.back().get();
    kept_.pop_back();
  }
  if (!o) return qe::Resources::Instantiate(path_, parent);
  // Ids, serials and list places first; it wakes when the scope ends, in its order of making:
  // the same bodies in the same order as Instantiate would have made now.
  qe::BuildScope scope;
  o->TakeIdsNow();
  o->SetParent(parent, false);
  return o;
}

size_t MadeAhead::left() const {
  return static_cast<size_t>(std::count_if(kept_.begin(), kept_.end(), [](const qe::ObjectRef& o) { return bool(o); }));
}

MadeAhead* MadeAhead::Of(std::string_view path) {
  for (MadeAhead* s : Stocks())
    if (s->path_ == path) return s;
  return nullptr;
}

qe::GameObject* MadeAhead::Instantiate(std::string_view path, qe::GameObject* parent) {
  if (MadeAhead* s = Of(path)) return s->Instantiate(parent);
  return qe::Resources::Instantiate(path, parent);
}
