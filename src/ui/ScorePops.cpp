/*
 * Turns kill amounts into floating labels. Kill() only appends to a fixed queue; LateUpdate()
 * gives each entry a pool slot, then moves, scales and fades the active pops by their age. The
 * arrays pops_, age_ and from_ share the slot index.
 */
#include "ui/ScorePops.h"

#include <algorithm>
#include <charconv>

#include "engine/Text.h"
#include "engine/Time.h"

// ScorePops ------------------------------------------------------------------------------------

void ScorePops::Awake() {
  Instance = this;
  for (int i = 0; i < kPool; ++i) {
    auto* pop = qe::GameObject::Create("pop", gameObject());
    pop->SetLocalScale({kScale, kScale});
    auto* t = pop->AddComponent<qe::TextMesh>();
    t->fontSize = 10;
    t->bold = true;
    t->richText = false;
    t->color = {1.0f, 0.86f, 0.32f, 1};
    t->outline = 0.12f;
    t->outlineColor = {0, 0, 0, 1};
    t->sortingOrder = 40;
    pop->SetActive(false);
    pops_[i] = pop;
  }
}

void ScorePops::Start() {
  // Every size a pop grows through has its glyphs ready before the first kill.
  if (auto* t = pops_[0]->GetComponent<qe::TextMesh>()) t->PrepareScales(kScale, kScale * kGrow);
}

void ScorePops::OnDestroy() {
  // Clears the pointer only if it is still this one, so a newer instance that took over in Awake()
  // stays reachable.
  if (Instance.get() == this) Instance = nullptr;
}

void ScorePops::Kill(qe::Vec2 at, int amount) {
  ScorePops* self = Instance.get();
  if (!self || amount <= 0 || self->queued_ >= kPool) return;
  self->queue_[self->queued_++] = {at, amount};
}

void ScorePops::LateUpdate() {
  for (int q = 0; q < queued_; ++q) {
    int i = next_;
    // Slots go round in a ring: with all 16 still showing, the next kill takes over the oldest pop
    // and cuts it short.
    next_ = (next_ + 1) % kPool;
    qe::GameObject* pop = pops_[i];
    char buf[16] = "+";
    // Kill() lets only positive amounts in, so a 32-bit value needs at most 10 digits and fits
    // behind the plus sign.
    auto [end, ec] = std::to_chars(buf + 1, buf + sizeof buf, queue_[q].amount);
    pop->GetComponent<qe::TextMesh>()->SetText(std::string_view(buf, static_cast<size_t>(end - buf)));
    from_[i] = queue_[q].at;
    // Resetting the age is enough for a reused label: the loop below derives its scale and alpha
    // from it in the same frame.
    age_[i] = 0;
    pop->SetPosition(from_[i]);
    pop->SetActive(true);
    ++shown_;
  }
  queued_ = 0;
  float dt = qe::Time::deltaTime;
  for (int i = 0; i < kPool; ++i) {
    qe::GameObject* pop = pops_[i];
    if (!pop->activeSelf()) continue;
    age_[i] += dt;
    float t = std::min(1.0f, age_[i] / kLife);
    if (t >= 1) {
      pop->SetActive(false);
      continue;
    }
    // Up quickly, then slowing; a small pop in size at the start; fading over the last half.
    float rise = 1.8f * (1 - (1 - t) * (1 - t));
    pop->SetPosition(from_[i] + qe::Vec2{0, rise});
    const float extra = kGrow - 1;
    // Peaks at t = 0.15 and is back at rest size by t = 0.35; at t = 0.25 the factor is 1.3 - 0.3
    // * 0.5 = 1.15.
    float grow = t < 0.15f ? 1.0f + extra * (t / 0.15f) : kGrow - extra * std::min(1.0f, (t - 0.15f) / 0.2f);
    pop->SetLocalScale({kScale * grow, kScale * grow});
    auto* label = pop->GetComponent<qe::TextMesh>();
    label->color.a = t < 0.5f ? 1.0f : 1.0f - (t - 0.5f) / 0.5f;
  }
}
