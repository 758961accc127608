#include "engine/Physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/Diagnostics.h"
#include "engine/Log.h"
#include "engine/World.h"

namespace qe {

namespace {

constexpr Vec2 kDefaultGravity{0, -9.81f};
constexpr float kMinExtent = 1e-4f;   // smaller shapes (scale ~0) are left out of the world
constexpr float kMinArea = 1e-6f;
constexpr float kWeld = 0.005f;       // above Box2D's own weld distance, so it never drops more
constexpr float kMaxRayLength = 1e4f;
constexpr size_t kPairLogKeep = 1024;  // contact-log pairs kept after pruning
constexpr size_t kRecentEvents = 64;
// Room made when physics starts, above what a full board of balls needs at its busiest, so play
// never grows these lists; past it they still grow (doubling), and settle.
constexpr size_t kLiveReserve = 2048;    // pairs touching at once
constexpr size_t kEventReserve = 1024;   // Enter/Exit events queued before they are delivered
constexpr size_t kMovingReserve = 1024;  // enabled non-static bodies
// Box2D's own: contacts (touching or only with overlapping boxes), and the broad phase's buffers
// of proxies moved in a step and of the pairs they found.
constexpr int32 kBox2DContactReserve = 2048;
constexpr int32 kMoveReserve = 2048;
constexpr int32 kPairReserve = 1024;

b2Vec2 B(Vec2 v) { return {v.x, v.y}; }
Vec2 V(const b2Vec2& v) { return {v.x, v.y}; }
bool Finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
float Cross(Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Bad input from game code: one line each, but a runaway caller cannot flood the log.
int gBadInputLines = 0;
void BadInput(const std::string& line) {
  constexpr int kMax = 50;
  if (gBadInputLines < kMax) Log::Error("physics: " + line);
  else if (gBadInputLines == kMax) Log::Error("physics: further bad-input lines suppressed");
  ++gBadInputLines;
}

std::string Describe(const Component* c) {
  return c && c->gameObject() ? "\"" + c->gameObject()->name() + "\"" : std::string("(no object)");
}

// Counter-clockwise convex hull without collinear or near-duplicate points.
// Writes the hull of in to out (they may be one vector). The scratch is kept between calls:
// pooled enemies rebuild their shapes every time they come back.
void ConvexHull(const std::vector<Vec2>& in, std::vector<Vec2>& out) {
  thread_local std::vector<Vec2> sorted, p;
  sorted.assign(in.begin(), in.end());
  std::sort(sorted.begin(), sorted.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  p.clear();
  for (Vec2 q : sorted) {
    bool dup = false;
    for (Vec2 w : p) dup = dup || (q - w).SqrLength() < kWeld * kWeld;
    if (!dup) p.push_back(q);
  }
  if (p.size() < 3) {
    out.assign(p.begin(), p.end());
    return;
  }
  std::vector<Vec2>& h = out;
  h.resize(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  h.resize(k - 1);
}

float Area(const std::vector<Vec2>& h) {
  float a = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    Vec2 p = h[i], q = h[(i + 1) % h.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return 0.5f * a;
}

struct ShapeBuf {
  b2CircleShape circle;
  b2PolygonShape poly;
  bool isCircle = false;
  const b2Shape* get() const { return isCircle ? static_cast<const b2Shape*>(&circle) : &poly; }
};

// Contact bookkeeping --------------------------------------------------------------------------

struct PairStats {
  std::string a, b;  // object names at first contact
  std::string aTag, bTag;
  bool trigger = false;
  uint32_t enter = 0, stay = 0, exit = 0;
  int touching = 0;
  int64_t lastStep = 0;
};

// A pair touching now. Slots are reused; contact == null marks a free one.
struct Live {
  b2Contact* contact = nullptr;
  Collider2D* a = nullptr;
  Collider2D* b = nullptr;
  ObjectRef ra, rb;
  bool trigger = false;
  int64_t since = 0;  // step in which it began; Stay starts the step after
  PairStats* stats = nullptr;
  // Stays are counted here and added to the log's entry when the log is read or the pair ends:
  // the entries lie all over the heap, and touching each of them every step cost more than the
  // rest of the pass.
  uint32_t stays = 0;
  int64_t lastStay = 0;
};

enum class EventKind : uint8_t { Enter, Exit };

struct Event {
  EventKind kind = EventKind::Enter;
  bool trigger = false;
  Collider2D* a = nullptr;
  Collider2D* b = nullptr;
  ObjectRef ra, rb;
  Vec2 velA, velB;
  int pointCount = 0;
  Vec2 points[2];
  float separations[2] = {0, 0};
  Vec2 normal;  // from a toward b
};

struct RecentEvent {
  int64_t step = 0;
  EventKind kind = EventKind::Enter;
  uint64_t key = 0;
};

// Pointer-keyed open-addressing map from a Box2D contact to its Live slot: no allocation per
// contact once it has grown.
class ContactIndex {
 public:
  // Kept at most half full, so the live pairs made room for never make it grow.
  ContactIndex() {
    keys_.assign(2 * std::bit_ceil(kLiveReserve), nullptr);
    vals_.assign(keys_.size(), 0);
  }
  void Put(const b2Contact* k, uint32_t v) {
    if ((count_ + 1) * 2 > keys_.size()) Grow();
    size_t i = Slot(k);
    while (keys_[i] && keys_[i] != k) i = (i + 1) & (keys_.size() - 1);
    if (!keys_[i]) ++count_;
    keys_[i] = k;
    vals_[i] = v;
  }
  bool Take(const b2Contact* k, uint32_t* v) {
    const size_t mask = keys_.size() - 1;
    size_t i = Slot(k);
    while (keys_[i] != k) {
      if (!keys_[i]) return false;
      i = (i + 1) & mask;
    }
    *v = vals_[i];
    // Backward-shift deletion keeps probe chains intact without tombstones.
    size_t j = i;
    for (;;) {
      j = (j + 1) & mask;
      if (!keys_[j]) break;
      size_t home = Slot(keys_[j]);
      if (((j - home) & mask) >= ((j - i) & mask)) {
        keys_[i] = keys_[j];
        vals_[i] = vals_[j];
        i = j;
      }
    }
    keys_[i] = nullptr;
    --count_;
    return true;
  }
  void Clear() {
    std::fill(keys_.begin(), keys_.end(), nullptr);
    count_ = 0;
  }

 private:
  size_t Slot(const b2Contact* k) const {
    auto h = reinterpret_cast<uintptr_t>(k);
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    return (h >> 20) & (keys_.size() - 1);
  }
  void Grow() {
    auto keys = std::move(keys_);
    auto vals = std::move(vals_);
    keys_.assign(keys.size() * 2, nullptr);
    vals_.assign(keys.size() * 2, 0);
    count_ = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i]) Put(keys[i], vals[i]);
  }
  std::vector<const b2Contact*> keys_;
  std::vector<uint32_t> vals_;
  size_t count_ = 0;
};

// A fixture carries its collider's layer in its filter data, which Box2D already holds when it
// asks whether a new pair may touch; the filter reads it from there.
int FixtureLayer(const b2Fixture* f) { return const_cast<b2Fixture*>(f)->GetFilterData().categoryBits; }

class Listener : public b2ContactListener {
 public:
  void BeginContact(b2Contact* c) override;
  void EndContact(b2Contact* c) override;
};

class Filter : public b2ContactFilter {
 public:
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
    return (matrix[FixtureLayer(a)] >> FixtureLayer(b)) & 1u;
  }
  const uint32_t* matrix = nullptr;
};

// Our world's filter: FindNewContacts (at the end of this file) searches its pairs itself.
const b2ContactFilter* gPairSearchFilter = nullptr;

struct State {
  State();
  void MakeWorld();
  static void ReserveContacts(b2World& w);
  void FreshWorldIfEmpty();

  std::unique_ptr<b2World> world;
  Listener listener;
  Filter filter;
  Vec2 gravity = kDefaultGravity;
  uint32_t matrix[Physics::kLayerCount];
  std::vector<Rigidbody2D*> moving;  // enabled non-static bodies, written back after each step
  std::vector<Live> live;
  std::vector<uint32_t> freeLive;
  ContactIndex liveIndex;
  int liveCount = 0;
  std::vector<Event> queue;
  size_t head = 0;
  bool draining = false;
  bool inStep = false;
  int64_t step = 0;
  std::unordered_map<uint64_t, PairStats> pairs;  // node-based: live contacts keep pointers into it
  // Entries dropped from the log, kept to be filled again, so new pairs in play allocate nothing.
  std::vector<std::unordered_map<uint64_t, PairStats>::node_type> sparePairs;
  std::vector<std::pair<int64_t, uint64_t>> idlePairs;  // scratch of PrunePairs
  int64_t pairsSeen = 0;                           // distinct pairs entered since the last reset
  int peakTouching = 0;
  RecentEvent recent[kRecentEvents];
  size_t recentTotal = 0;
  std::vector<int> loggedLayers;
  std::vector<b2Fixture*> scratch;      // a query's candidates
  std::vector<Collider2D*> inside;      // a ray's or point query's colliders at the origin
  std::vector<RaycastHit2D> along;      // a ray's hits
};

// Never destroyed: components that outlive static destruction (the world's own objects at exit)
// still find a physics world to leave.
State& S() {
  static State* s = new State();
  return *s;
}

// Box2D's Refilter touches the proxies but leaves the world's "find new contacts" flag alone, so a
// pair allowed again would only be found after the next step's solve. Setting the same transform
// raises the flag: the pair is found at the start of the next step and begins in it.
void Refilter(b2Fixture* f, int layer) {
  b2Filter filter = f->GetFilterData();
  filter.categoryBits = static_cast<uint16>(layer);
  f->SetFilterData(filter);  // refilters
  b2Body* body = f->GetBody();
  body->SetTransform(body->GetPosition(), body->GetAngle());
}

Collider2D* Owner(const b2Fixture* f) {
  return reinterpret_cast<Collider2D*>(const_cast<b2Fixture*>(f)->GetUserData().pointer);
}

}  // namespace

// Everything that needs the components' private parts.
struct PhysicsAccess {
  static uint32_t Serial(const Collider2D* c) { return c->serial_; }
  static b2Fixture* Fixture(const Collider2D* c) { return c->fixture_; }
  static Rigidbody2D* Host(const Collider2D* c) { return c->host_; }
  static b2Body* Body(const Rigidbody2D* rb) { return rb->body_; }
  static void SetMovingIndex(Rigidbody2D* rb, int i) { rb->movingIndex_ = i; }

  static int LayerOf(const Collider2D* c) {
    int layer = c->gameObject()->layer();
    if (layer >= 0 && layer < Physics::kLayerCount) return layer;
    auto& logged = S().loggedLayers;
    if (std::find(logged.begin(), logged.end(), layer) == logged.end()) {
      logged.push_back(layer);
      BadInput("layer " + std::to_string(layer) + " of " + Describe(c) + " is outside 0..31; treated as layer 0");
    }
    return 0;
  }

  static PairStats* StatsFor(Collider2D* a, Collider2D* b, bool trigger) {
    State& s = S();
    uint32_t x = a->serial_, y = b->serial_;
    uint64_t key = (uint64_t(std::min(x, y)) << 32) | std::max(x, y);
    if (auto it = s.pairs.find(key); it != s.pairs.end()) return &it->second;
    if (s.sparePairs.capacity() == 0) {
      // Every entry the log can hold is made at the first contact, not one by one in play.
      s.pairs.reserve(4 * kPairLogKeep);
      s.sparePairs.reserve(2 * kPairLogKeep + 2);
      s.idlePairs.reserve(2 * kPairLogKeep + 2);
      for (uint64_t k = 0; k < 2 * kPairLogKeep; ++k) {
        s.pairs.try_emplace(~k);
        s.sparePairs.push_back(s.pairs.extract(~k));
      }
    }
    // Make room before adding: a fresh entry is idle and never stepped, so pruning after the insert
    // would pick it first and hand the caller a freed entry.
    if (s.pairs.size() >= 2 * kPairLogKeep) PrunePairs();
    PairStats* st;
    if (!s.sparePairs.empty()) {
      auto node = std::move(s.sparePairs.back());
      s.sparePairs.pop_back();
      node.key() = key;
      st = &s.pairs.insert(std::move(node)).position->second;
    } else {
      st = &s.pairs.try_emplace(key).first->second;
    }
    st->a.assign(a->gameObject()->name());
    st->b.assign(b->gameObject()->name());
    st->aTag.assign(a->gameObject()->tag());
    st->bTag.assign(b->gameObject()->tag());
    st->trigger = trigger;
    st->enter = st->stay = st->exit = 0;
    st->touching = 0;
    st->lastStep = s.step;
    ++s.pairsSeen;
    return st;
  }

  static void DropPair(uint64_t key) {
    State& s = S();
    auto node = s.pairs.extract(key);
    if (!node.empty() && s.sparePairs.size() < s.sparePairs.capacity()) s.sparePairs.push_back(std::move(node));
  }

  static void PrunePairs() {
    State& s = S();
    auto& idle = s.idlePairs;
    idle.clear();
    for (auto& [key, st] : s.pairs)
      if (st.touching == 0) idle.emplace_back(st.lastStep, key);
    std::sort(idle.begin(), idle.end());
    size_t drop = s.pairs.size() > kPairLogKeep ? s.pairs.size() - kPairLogKeep : 0;
    for (size_t i = 0; i < idle.size() && i < drop; ++i) DropPair(idle[i].second);
  }

  static uint64_t KeyOf(const Collider2D* a, const Collider2D* b) {
    uint32_t x = a->serial_, y = b->serial_;
    return (uint64_t(std::min(x, y)) << 32) | std::max(x, y);
  }

  static void Remember(EventKind kind, const Collider2D* a, const Collider2D* b) {
    State& s = S();
    s.recent[s.recentTotal % kRecentEvents] = {s.step, kind, KeyOf(a, b)};
    ++s.recentTotal;
  }

  static Event MakeEvent(EventKind kind, b2Contact* c, Collider2D* a, Collider2D* b, bool trigger) {
    Event e;
    e.kind = kind;
    e.trigger = trigger;
    e.a = a;
    e.b = b;
    e.ra = ObjectRef(a->gameObject());
    e.rb = ObjectRef(b->gameObject());
    e.velA = V(c->GetFixtureA()->GetBody()->GetLinearVelocity());
    e.velB = V(c->GetFixtureB()->GetBody()->GetLinearVelocity());
    if (kind == EventKind::Enter && !trigger) {
      b2WorldManifold wm;
      c->GetWorldManifold(&wm);
      e.pointCount = c->GetManifold()->pointCount;
      for (int i = 0; i < e.pointCount; ++i) {
        e.points[i] = V(wm.points[i]);
        e.separations[i] = wm.separations[i];
      }
      e.normal = V(wm.normal);
    }
    return e;
  }

  static void OnBegin(b2Contact* c) {
    State& s = S();
    Collider2D* a = Owner(c->GetFixtureA());
    Collider2D* b = Owner(c->GetFixtureB());
    if (!a || !b) return;
    bool trigger = c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor();
    uint32_t slot;
    if (!s.freeLive.empty()) {
      slot = s.freeLive.back();
      s.freeLive.pop_back();
    } else {
      slot = static_cast<uint32_t>(s.live.size());
      s.live.emplace_back();
    }
    Live& L = s.live[slot];
    L.contact = c;
    L.a = a;
    L.b = b;
    L.ra = ObjectRef(a->gameObject());
    L.rb = ObjectRef(b->gameObject());
    L.trigger = trigger;
    L.since = s.step;
    L.stays = 0;
    L.stats = StatsFor(a, b, trigger);
    L.stats->enter++;
    L.stats->touching++;
    L.stats->lastStep = s.step;
    s.liveIndex.Put(c, slot);
    ++s.liveCount;
    Remember(EventKind::Enter, a, b);
    s.queue.push_back(MakeEvent(EventKind::Enter, c, a, b, trigger));
  }

  static void FlushStays(Live& L) {
    if (L.stays == 0) return;
    L.stats->stay += L.stays;
    L.stats->lastStep = std::max(L.stats->lastStep, L.lastStay);
    L.stays = 0;
  }

  // Brings the log's entries up to date before anything reads them.
  static void FlushAllStays() {
    for (Live& L : S().live)
      if (L.contact) FlushStays(L);
  }

  static void OnEnd(b2Contact* c) {
    State& s = S();
    uint32_t slot;
    if (!s.liveIndex.Take(c, &slot)) return;
    Live& L = s.live[slot];
    FlushStays(L);
    L.stats->exit++;
    L.stats->touching--;
    L.stats->lastStep = s.step;
    Remember(EventKind::Exit, L.a, L.b);
    s.queue.push_back(MakeEvent(EventKind::Exit, c, L.a, L.b, L.trigger));
    L.contact = nullptr;
    L.ra = {};
    L.rb = {};
    L.stats = nullptr;
    s.freeLive.push_back(slot);
    --s.liveCount;
  }

  // Delivery ------------------------------------------------------------------------------------

  static bool Doomed(const GameObject* o) {
    for (; o; o = o->parent())
      if (o->destroyPending()) return true;
    return false;
  }

  // Calls fn on every active, enabled component of the object; stops when the object goes away
  // or stops being eligible in the middle.
  template <class Fn>
  static void DeliverTo(const ObjectRef& target, Fn&& fn) {
    GameObject* o = target.get();
    if (!o || !o->activeInHierarchy() || Doomed(o)) return;
    const size_t n = o->components().size();
    for (size_t i = 0; i < n; ++i) {
      o = target.get();
      if (!o || !o->activeInHierarchy() || o->destroyPending()) return;
      Component* comp = o->components()[i].get();
      if (comp->isActiveAndEnabled()) fn(comp);
    }
  }

  static Collision2D Seen(Collider2D* self, Collider2D* other, Vec2 selfVel, Vec2 otherVel) {
    Collision2D col;
    col.collider = other;
    col.otherCollider = self;
    col.gameObject = other->gameObject();
    col.rigidbody = other->host_;
    col.otherRigidbody = self->host_;
    col.relativeVelocity = selfVel - otherVel;
    return col;
  }

  static void FillPoints(Collision2D& col, int n, const Vec2* points, const float* seps, Vec2 normal) {
    col.contactCount = n;
    for (int i = 0; i < n; ++i) col.contacts[i] = {points[i], normal, seps[i]};
  }

  static void Dispatch(const Event& e) {
    if (!e.ra || !e.rb) return;
    if (e.trigger) {
      DeliverTo(e.ra, [&](Component* c) {
        if (e.kind == EventKind::Enter) c->OnTriggerEnter2D(e.b);
        else c->OnTriggerExit2D(e.b);
      });
      if (!e.ra || !e.rb) return;
      DeliverTo(e.rb, [&](Component* c) {
        if (e.kind == EventKind::Enter) c->OnTriggerEnter2D(e.a);
        else c->OnTriggerExit2D(e.a);
      });
      return;
    }
    Collision2D ca = Seen(e.a, e.b, e.velA, e.velB);
    FillPoints(ca, e.pointCount, e.points, e.separations, -e.normal);
    DeliverTo(e.ra, [&](Component* c) {
      if (e.kind == EventKind::Enter) c->OnCollisionEnter2D(ca);
      else c->OnCollisionExit2D(ca);
    });
    if (!e.ra || !e.rb) return;
    Collision2D cb = Seen(e.b, e.a, e.velB, e.velA);
    FillPoints(cb, e.pointCount, e.points, e.separations, e.normal);
    DeliverTo(e.rb, [&](Component* c) {
      if (e.kind == EventKind::Enter) c->OnCollisionEnter2D(cb);
      else c->OnCollisionExit2D(cb);
    });
  }

  // Delivers queued Enter/Exit events in order. Callbacks may queue more (a collider destroyed
  // from a callback ends its contacts); those go out in the same pass.
  static void Drain() {
    State& s = S();
    if (s.draining) return;
    s.draining = true;
    while (s.head < s.queue.size()) {
      Event e = std::move(s.queue[s.head++]);
      Dispatch(e);
    }
    s.queue.clear();
    s.head = 0;
    s.draining = false;
  }

  // Whether any component of the object would take the stay hook (most objects have none).
  static bool Listens(const ObjectRef& target, Component::Hook hook) {
    GameObject* o = target.get();
    if (!o || !o->activeInHierarchy() || Doomed(o)) return false;
    for (const auto& c : o->components())
      if (!c->Idle(hook) && c->isActiveAndEnabled()) return true;
    return false;
  }

  static void StayPass() {
    State& s = S();
    // No contact begins outside b2World::Step, so slots are freed here but never reused and the
    // vector never grows: references stay valid.
    const size_t n = s.live.size();
    for (size_t i = 0; i < n; ++i) {
      Live& L = s.live[i];
      if (!L.contact || L.since >= s.step) continue;
      ++L.stays;
      L.lastStay = s.step;
      Collider2D* a = L.a;
      Collider2D* b = L.b;
      if (L.trigger) {
        constexpr auto hook = Component::kTriggerStayHook;
        DeliverTo(L.ra, [&](Component* c) {
          if (!c->Idle(hook)) c->OnTriggerStay2D(b);
        });
        if (L.contact) DeliverTo(L.rb, [&](Component* c) {
          if (!c->Idle(hook)) c->OnTriggerStay2D(a);
        });
      } else if (constexpr auto hook = Component::kCollisionStayHook; Listens(L.ra, hook) || Listens(L.rb, hook)) {
        b2Contact* contact = L.contact;
        b2WorldManifold wm;
        contact->GetWorldManifold(&wm);
        int count = contact->GetManifold()->pointCount;
        Vec2 pts[2] = {V(wm.points[0]), V(wm.points[1])};
        Vec2 normal = V(wm.normal);
        Vec2 va = V(contact->GetFixtureA()->GetBody()->GetLinearVelocity());
        Vec2 vb = V(contact->GetFixtureB()->GetBody()->GetLinearVelocity());
        Collision2D ca = Seen(a, b, va, vb);
        FillPoints(ca, count, pts, wm.separations, -normal);
        DeliverTo(L.ra, [&](Component* c) {
          if (!c->Idle(hook)) c->OnCollisionStay2D(ca);
        });
        if (L.contact) {
          Collision2D cb = Seen(b, a, vb, va);
          FillPoints(cb, count, pts, wm.separations, normal);
          DeliverTo(L.rb, [&](Component* c) {
            if (!c->Idle(hook)) c->OnCollisionStay2D(cb);
          });
        }
      }
      if (s.head < s.queue.size()) Drain();
    }
  }

  static void WriteBack() {
    for (Rigidbody2D* rb : S().moving) {
      b2Body* b = rb->body_;
      if (!b->IsAwake()) continue;
      rb->gameObject()->SetWorldPoseFromPhysics(V(b->GetPosition()), b->GetAngle() * kRadToDeg);
    }
  }

  static void RefilterLayers(int a, int b) {
    for (b2Body* body = S().world->GetBodyList(); body; body = body->GetNext())
      for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        int layer = FixtureLayer(f);
        if (layer == a || layer == b) Refilter(f, layer);
      }
  }

  // Queries -------------------------------------------------------------------------------------

  static bool Accept(const b2Fixture* f, uint32_t mask) {
    const Collider2D* c = Owner(f);
    if (!c) return false;
    if (!Physics::queriesHitTriggers && f->IsSensor()) return false;
    return (mask & Physics::LayerBit(FixtureLayer(f))) != 0;
  }

  static void SortBySerial(std::vector<Collider2D*>& out) {
    std::sort(out.begin(), out.end(), [](const Collider2D* x, const Collider2D* y) { return x->serial_ < y->serial_; });
  }

  static void Candidates(const b2AABB& box) {
    struct Cb : b2QueryCallback {
      std::vector<b2Fixture*>* out;
      bool ReportFixture(b2Fixture* f) override {
        out->push_back(f);
        return true;
      }
    } cb;
    State& s = S();
    s.scratch.clear();
    cb.out = &s.scratch;
    s.world->QueryAABB(&cb, box);
  }

  // The caller's list gets as much room as the candidates' scratch at once: a caller that keeps
  // its list then never sees it grow, whatever a query finds.
  static void MakeRoom(std::vector<Collider2D*>& out) {
    const size_t room = S().scratch.capacity();
    if (out.capacity() < room) out.reserve(room);
  }

  static void OverlapShape(const b2Shape& shape, uint32_t mask, std::vector<Collider2D*>& out) {
    b2Transform identity;
    identity.SetIdentity();
    b2AABB box;
    shape.ComputeAABB(&box, identity, 0);
    Candidates(box);
    MakeRoom(out);
    for (b2Fixture* f : S().scratch) {
      if (!Accept(f, mask)) continue;
      if (b2TestOverlap(&shape, 0, f->GetShape(), 0, identity, f->GetBody()->GetTransform())) out.push_back(Owner(f));
    }
    SortBySerial(out);
  }

  static void OverlapPointInto(Vec2 p, uint32_t mask, std::vector<Collider2D*>& out) {
    b2AABB box;
    box.lowerBound = box.upperBound = B(p);
    Candidates(box);
    MakeRoom(out);
    for (b2Fixture* f : S().scratch)
      if (Accept(f, mask) && f->TestPoint(B(p))) out.push_back(Owner(f));
    SortBySerial(out);
  }

  static void Ray(Vec2 origin, Vec2 dir, float length, uint32_t mask, bool all, std::vector<RaycastHit2D>& hits) {
    struct Cb : b2RayCastCallback {
      uint32_t mask;
      bool all;
      float length;
      std::vector<RaycastHit2D>* hits;
      float ReportFixture(b2Fixture* f, const b2Vec2& p, const b2Vec2& n, float fraction) override {
        if (!Accept(f, mask)) return -1;
        RaycastHit2D h{Owner(f), V(p), V(n), fraction * length, fraction};
        if (all) {
          hits->push_back(h);
          return 1;
        }
        if (hits->empty()) hits->push_back(h);
        else hits->front() = h;
        return fraction;
      }
    } cb;
    cb.mask = mask;
    cb.all = all;
    cb.length = length;
    cb.hits = &hits;
    S().world->RayCast(&cb, B(origin), B(origin + dir * length));
  }
};

namespace {

void Listener::BeginContact(b2Contact* c) { PhysicsAccess::OnBegin(c); }
void Listener::EndContact(b2Contact* c) { PhysicsAccess::OnEnd(c); }

nlohmann::json ContactsSection() {
  State& s = S();
  PhysicsAccess::FlushAllStays();
  nlohmann::json j;
  j["steps"] = s.step;
  j["bodies"] = s.world->GetBodyCount();
  j["touching"] = s.liveCount;
  // The most recently active pairs first.
  std::vector<const PairStats*> order;
  order.reserve(s.pairs.size());
  for (auto& [key, st] : s.pairs) order.push_back(&st);
  std::sort(order.begin(), order.end(), [](const PairStats* x, const PairStats* y) {
    return x->lastStep != y->lastStep ? x->lastStep > y->lastStep : x->a + x->b < y->a + y->b;
  });
  nlohmann::json pairs = nlohmann::json::array();
  for (size_t i = 0; i < order.size() && i < 100; ++i) {
    const PairStats& st = *order[i];
    pairs.push_back({{"a", st.a}, {"aTag", st.aTag}, {"b", st.b}, {"bTag", st.bTag}, {"trigger", st.trigger},
                     {"enter", st.enter}, {"stay", st.stay}, {"exit", st.exit}, {"touching", st.touching > 0},
                     {"lastStep", st.lastStep}});
  }
  j["pairs"] = std::move(pairs);
  nlohmann::json recent = nlohmann::json::array();
  size_t first = s.recentTotal > kRecentEvents ? s.recentTotal - kRecentEvents : 0;
  for (size_t i = first; i < s.recentTotal; ++i) {
    const RecentEvent& r = s.recent[i % kRecentEvents];
    auto it = s.pairs.find(r.key);
    if (it == s.pairs.end()) continue;
    recent.push_back({{"step", r.step}, {"event", r.kind == EventKind::Enter ? "enter" : "exit"},
                      {"a", it->second.a}, {"b", it->second.b}, {"trigger", it->second.trigger}});
  }
  j["recent"] = std::move(recent);
  return j;
}

State::State() {
  moving.reserve(kMovingReserve);
  live.reserve(kLiveReserve);
  freeLive.reserve(kLiveReserve);
  queue.reserve(kEventReserve);
  scratch.reserve(Physics::kQueryRoom);
  inside.reserve(Physics::kQueryRoom);
  along.reserve(Physics::kQueryRoom);
  std::fill(std::begin(matrix), std::end(matrix), Physics::kAllLayers);
  filter.matrix = matrix;
  gPairSearchFilter = &filter;
  MakeWorld();
  World::Get().onPhysicsStep.push_back([](float dt) { Physics::Step(dt); });
  World::Get().sceneCleared.push_back([] { S().FreshWorldIfEmpty(); });
  Diagnostics::AddDumpSection("contacts", ContactsSection);
}

void State::MakeWorld() {
  world = std::make_unique<b2World>(B(gravity));
  world->SetContactListener(&listener);
  world->SetContactFilter(&filter);
  ReserveContacts(*world);
}

// Box2D takes its contacts from a block allocator that fetches another 16 KB from the heap whenever
// more pairs overlap than ever before in the world, as they do turn after turn on a growing board.
// Taking a full board's worth once, as the world is made, and handing it straight back leaves
// those blocks on the allocator's free list for play. Only where contacts lie in memory changes,
// and nothing in Box2D or here depends on that.
void State::ReserveContacts(b2World& w) {
  b2BlockAllocator* blocks = w.GetContactManager().m_allocator;
  std::vector<void*> taken(kBox2DContactReserve);
  for (void*& p : taken) p = blocks->Allocate(sizeof(b2Contact));
  for (void* p : taken) blocks->Free(p, sizeof(b2Contact));
}

// Box2D's broad phase reuses freed proxies and the contact slots here are reused too, so a world
// that has held earlier scenes finds and solves the same pairs in another order than a fresh one:
// a scene built after other scenes would simulate otherwise than the same scene built first in a
// new process (a replay, a continued run). With nothing left in it, the world starts afresh.
void State::FreshWorldIfEmpty() {
  if (world->GetBodyCount() != 0 || inStep) return;
  MakeWorld();
  live.clear();
  freeLive.clear();
  liveIndex.Clear();
  liveCount = 0;
  moving.clear();
}

// Drains events queued by a Box2D call made outside the step (a fixture or body leaving).
void Flush() { PhysicsAccess::Drain(); }

bool ValidLayer(int layer) { return layer >= 0 && layer < Physics::kLayerCount; }

}  // namespace

// Physics --------------------------------------------------------------------------------------

void Physics::Init() { S(); }

void Physics::Step(float dt) {
  if (!(dt > 0) || !std::isfinite(dt)) {
    BadInput("Step with dt " + std::to_string(dt) + " ignored");
    return;
  }
  State& s = S();
  if (s.inStep) {
    Log::Error("physics: Step called from inside a contact callback; ignored");
    return;
  }
  s.inStep = true;
  ++s.step;
  s.world->Step(dt, velocityIterations, positionIterations);
  s.peakTouching = std::max(s.peakTouching, s.liveCount);  // between steps, not mid-collide
  PhysicsAccess::WriteBack();
  PhysicsAccess::Drain();
  PhysicsAccess::StayPass();
  s.inStep = false;
}

Vec2 Physics::gravity() { return S().gravity; }

void Physics::SetGravity(Vec2 g) {
  if (!Finite(g)) {
    BadInput("SetGravity with a value that is not finite ignored");
    return;
  }
  State& s = S();
  s.gravity = g;
  s.world->SetGravity(B(g));
}

void Physics::SetLayerCollision(int a, int b, bool collide) {
  if (!ValidLayer(a) || !ValidLayer(b)) {
    BadInput("SetLayerCollision(" + std::to_string(a) + ", " + std::to_string(b) + "): layers are 0..31; ignored");
    return;
  }
  State& s = S();
  if (GetLayerCollision(a, b) == collide) return;
  if (collide) {
    s.matrix[a] |= LayerBit(b);
    s.matrix[b] |= LayerBit(a);
  } else {
    s.matrix[a] &= ~LayerBit(b);
    s.matrix[b] &= ~LayerBit(a);
  }
  PhysicsAccess::RefilterLayers(a, b);
}

bool Physics::GetLayerCollision(int a, int b) {
  if (!ValidLayer(a) || !ValidLayer(b)) return true;
  return (S().matrix[a] & LayerBit(b)) != 0;
}

void Physics::OverlapCircleAll(Vec2 center, float radius, uint32_t layerMask, std::vector<Collider2D*>& out) {
  out.clear();
  if (!Finite(center) || !std::isfinite(radius) || radius < 0) {
    BadInput("OverlapCircleAll with a bad centre or radius " + std::to_string(radius) + "; nothing found");
    return;
  }
  b2CircleShape circle;
  circle.m_p = B(center);
  circle.m_radius = radius;
  PhysicsAccess::OverlapShape(circle, layerMask, out);
}

std::vector<Collider2D*> Physics::OverlapCircleAll(Vec2 center, float radius, uint32_t layerMask) {
  std::vector<Collider2D*> out;
  OverlapCircleAll(center, radius, layerMask, out);
  return out;
}

void Physics::OverlapBoxAll(Vec2 center, Vec2 size, float angle, uint32_t layerMask, std::vector<Collider2D*>& out) {
  out.clear();
  if (!Finite(center) || !Finite(size) || !std::isfinite(angle) || size.x < 0 || size.y < 0) {
    BadInput("OverlapBoxAll with a bad centre, size or angle; nothing found");
    return;
  }
  b2PolygonShape box;
  box.SetAsBox(std::max(size.x * 0.5f, kMinExtent), std::max(size.y * 0.5f, kMinExtent), B(center), angle * kDegToRad);
  box.m_radius = 0;  // the query box is exact, without Box2D's polygon skin
  PhysicsAccess::OverlapShape(box, layerMask, out);
}

std::vector<Collider2D*> Physics::OverlapBoxAll(Vec2 center, Vec2 size, float angle, uint32_t layerMask) {
  std::vector<Collider2D*> out;
  OverlapBoxAll(center, size, angle, layerMask, out);
  return out;
}

std::vector<Collider2D*> Physics::OverlapPointAll(Vec2 point, uint32_t layerMask) {
  std::vector<Collider2D*> out;
  if (!Finite(point)) {
    BadInput("OverlapPoint with a point that is not finite; nothing found");
    return out;
  }
  PhysicsAccess::OverlapPointInto(point, layerMask, out);
  return out;
}

Collider2D* Physics::OverlapPoint(Vec2 point, uint32_t layerMask) {
  if (!Finite(point)) {
    BadInput("OverlapPoint with a point that is not finite; nothing found");
    return nullptr;
  }
  auto& found = S().inside;
  found.clear();
  PhysicsAccess::OverlapPointInto(point, layerMask, found);
  return found.empty() ? nullptr : found.front();
}

std::vector<RaycastHit2D> Physics::RaycastAll(Vec2 origin, Vec2 direction, float distance, uint32_t layerMask) {
  std::vector<RaycastHit2D> hits;
  if (!Finite(origin) || !Finite(direction) || std::isnan(distance) || distance < 0) {
    BadInput("Raycast with a bad origin, direction or distance; nothing hit");
    return hits;
  }
  Vec2 dir = direction.Normalized();
  float length = std::min(distance, kMaxRayLength);
  bool pointQuery = dir == Vec2{} || length <= 0;
  State& s = S();
  auto& inside = s.inside;
  inside.clear();
  if (pointQuery || queriesStartInColliders) PhysicsAccess::OverlapPointInto(origin, layerMask, inside);
  for (Collider2D* c : inside) hits.push_back({c, origin, pointQuery ? Vec2{} : -dir, 0, 0});
  if (pointQuery) return hits;
  auto& along = s.along;
  along.clear();
  PhysicsAccess::Ray(origin, dir, length, layerMask, true, along);
  std::stable_sort(along.begin(), along.end(), [](const RaycastHit2D& x, const RaycastHit2D& y) { return x.fraction < y.fraction; });
  for (auto& h : along)
    if (std::find(inside.begin(), inside.end(), h.collider) == inside.end()) hits.push_back(h);
  return hits;
}

RaycastHit2D Physics::Raycast(Vec2 origin, Vec2 direction, float distance, uint32_t layerMask) {
  if (!Finite(origin) || !Finite(direction) || std::isnan(distance) || distance < 0) {
    BadInput("Raycast with a bad origin, direction or distance; nothing hit");
    return {};
  }
  Vec2 dir = direction.Normalized();
  float length = std::min(distance, kMaxRayLength);
  bool pointQuery = dir == Vec2{} || length <= 0;
  State& s = S();
  if (pointQuery || queriesStartInColliders) {
    auto& inside = s.inside;
    inside.clear();
    PhysicsAccess::OverlapPointInto(origin, layerMask, inside);
    if (!inside.empty()) return {inside.front(), origin, pointQuery ? Vec2{} : -dir, 0, 0};
    if (pointQuery) return {};
  }
  auto& hit = s.along;
  hit.clear();
  PhysicsAccess::Ray(origin, dir, length, layerMask, false, hit);
  return hit.empty() ? RaycastHit2D{} : hit.front();
}

GameObject* RaycastHit2D::gameObject() const { return collider ? collider->gameObject() : nullptr; }

Physics::Stats Physics::GetStats() {
  State& s = S();
  Stats st;
  st.bodies = s.world->GetBodyCount();
  for (b2Body* b = s.world->GetBodyList(); b; b = b->GetNext())
    st.awakeBodies += b->IsEnabled() && b->IsAwake() && b->GetType() != b2_staticBody;
  st.touchingContacts = s.liveCount;
  st.peakTouchingContacts = s.peakTouching;
  st.loggedPairs = static_cast<int>(s.pairs.size());
  st.pairsSeen = s.pairsSeen;
  st.steps = s.step;
  return st;
}

void Physics::ClearContactLog() {
  State& s = S();
  PhysicsAccess::FlushAllStays();
  // Pairs touching now keep their entry: live contacts point at it.
  for (auto it = s.pairs.begin(); it != s.pairs.end();) {
    if (it->second.touching > 0) {
      auto& st = it->second;
      st.enter = st.stay = st.exit = 0;
      ++it;
    } else {
      auto next = std::next(it);
      auto node = s.pairs.extract(it);
      if (s.sparePairs.size() < s.sparePairs.capacity()) s.sparePairs.push_back(std::move(node));
      it = next;
    }
  }
  s.recentTotal = 0;
  s.pairsSeen = static_cast<int64_t>(s.pairs.size());
  s.peakTouching = s.liveCount;
}

void Physics::ResetToDefaults() {
  State& s = S();
  SetGravity(kDefaultGravity);
  velocityIterations = 8;
  positionIterations = 3;
  queriesHitTriggers = true;
  queriesStartInColliders = true;
  layerPairSearch = true;
  std::fill(std::begin(s.matrix), std::end(s.matrix), kAllLayers);
  for (b2Body* body = s.world->GetBodyList(); body; body = body->GetNext())
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) Refilter(f, FixtureLayer(f));
  gBadInputLines = 0;
  s.loggedLayers.clear();
  s.FreshWorldIfEmpty();
  ClearContactLog();
}

// Rigidbody2D ----------------------------------------------------------------------------------

namespace {
b2BodyType ToB2(RigidbodyType2D t) {
  switch (t) {
    case RigidbodyType2D::Kinematic: return b2_kinematicBody;
    case RigidbodyType2D::Static: return b2_staticBody;
    default: return b2_dynamicBody;
  }
}
}  // namespace

Rigidbody2D::Rigidbody2D() { wantsTransformEvents = true; }

Rigidbody2D::~Rigidbody2D() { DestroyBody(); }

b2Body* Rigidbody2D::EnsureBody() {
  if (body_) return body_;
  State& s = S();
  GameObject* obj = gameObject();
  Vec2 pos = obj->position();
  float angle = obj->rotation() * kDegToRad;
  if (!Finite(pos) || !std::isfinite(angle)) {
    BadInput("object " + Describe(this) + " has a pose that is not finite; its body starts at the origin");
    pos = {};
    angle = 0;
  }
  b2BodyDef def;
  def.type = ToB2(type_);
  def.position = B(pos);
  def.angle = angle;
  def.linearVelocity = B(pendingVelocity_);
  def.angularVelocity = pendingAngularVelocity_ * kDegToRad;
  def.linearDamping = drag_;
  def.angularDamping = angularDrag_;
  def.fixedRotation = freezeRotation_;
  def.bullet = bullet_;
  def.gravityScale = gravityScale_;
  def.enabled = enabled() && obj->activeInHierarchy();
  body_ = s.world->CreateBody(&def);
  if (pendingForce_ != Vec2{}) body_->ApplyForceToCenter(B(pendingForce_), true);
  if (pendingImpulse_ != Vec2{}) body_->ApplyLinearImpulseToCenter(B(pendingImpulse_), true);
  pendingForce_ = pendingImpulse_ = {};
  ApplyMass();
  UpdateMovingList();
  return body_;
}

void Rigidbody2D::ColliderList::Add(Collider2D* c) {
  if (more_.empty() && count_ < kFew) {
    few_[count_++] = c;
    return;
  }
  if (more_.empty()) more_.assign(few_, few_ + count_);
  more_.push_back(c);
}

void Rigidbody2D::ColliderList::Remove(Collider2D* c) {
  if (!more_.empty()) {
    std::erase(more_, c);
    if (more_.empty()) count_ = 0;  // all gone: the inline slots serve again
    return;
  }
  Collider2D** end = std::remove(few_, few_ + count_, c);
  count_ = static_cast<size_t>(end - few_);
}

void Rigidbody2D::ColliderList::Clear() {
  more_.clear();
  count_ = 0;
}

void Rigidbody2D::DestroyBody() {
  if (!body_) return;
  for (Collider2D* c : colliders_.view()) {
    c->fixture_ = nullptr;  // Box2D frees them with the body
    c->host_ = nullptr;
    c->attached_ = false;
  }
  colliders_.Clear();
  b2Body* b = body_;
  body_ = nullptr;
  UpdateMovingList();
  S().world->DestroyBody(b);
  Flush();
}

void Rigidbody2D::ApplyMass() {
  if (!body_ || type_ != RigidbodyType2D::Dynamic) return;
  body_->ResetMassData();
  if (massOverride_ <= 0) return;
  b2MassData md;
  body_->GetMassData(&md);
  // Inertia about the origin scales with the mass, which keeps the shape's distribution.
  float ratio = md.mass > 0 ? massOverride_ / md.mass : 1;
  md.I *= ratio;
  md.mass = massOverride_;
  body_->SetMassData(&md);
}

void Rigidbody2D::SyncPoseFromObject() {
  GameObject* obj = gameObject();
  Vec2 pos = obj->position();
  float angle = obj->rotation() * kDegToRad;
  if (!Finite(pos) || !std::isfinite(angle)) {
    BadInput("object " + Describe(this) + " moved to a pose that is not finite; its body stays");
    return;
  }
  body_->SetTransform(B(pos), angle);
}

void Rigidbody2D::UpdateMovingList() {
  auto& list = S().moving;
  bool want = body_ && body_->IsEnabled() && type_ != RigidbodyType2D::Static;
  if (want && movingIndex_ < 0) {
    movingIndex_ = static_cast<int>(list.size());
    list.push_back(this);
  } else if (!want && movingIndex_ >= 0) {
    Rigidbody2D* last = list.back();
    list[movingIndex_] = last;
    last->movingIndex_ = movingIndex_;
    list.pop_back();
    movingIndex_ = -1;
  }
}

void Rigidbody2D::OnEnable() {
  EnsureBody();
  SyncPoseFromObject();
  body_->SetEnabled(true);
  body_->SetAwake(true);
  UpdateMovingList();
  // Colliders that came before this body sit on static bodies of their own: bring them aboard.
  GameObject* obj = gameObject();
  for (size_t i = 0; i < obj->components().size(); ++i)
    if (auto* c = dynamic_cast<Collider2D*>(obj->components()[i].get()); c && c->attached_ && c->host_ != this) {
      c->Detach();
      c->Attach();
    }
}

void Rigidbody2D::OnDisable() {
  if (!body_) return;
  body_->SetEnabled(false);
  UpdateMovingList();
  Flush();
}

void Rigidbody2D::OnDestroy() { DestroyBody(); }

void Rigidbody2D::OnTransformChanged() {
  if (!body_) return;
  SyncPoseFromObject();
  // Moving a body by hand wakes it, as dragging a sleeping object would.
  if (type_ != RigidbodyType2D::Static && body_->IsEnabled()) body_->SetAwake(true);
}

void Rigidbody2D::SetBodyType(RigidbodyType2D type) {
  if (type == type_) return;
  type_ = type;
  if (!body_) return;
  body_->SetType(ToB2(type));
  ApplyMass();
  UpdateMovingList();
  Flush();
}

void Rigidbody2D::SetGravityScale(float scale) {
  if (!std::isfinite(scale)) {
    BadInput("SetGravityScale on " + Describe(this) + " with a value that is not finite ignored");
    return;
  }
  gravityScale_ = scale;
  if (body_) {
    body_->SetGravityScale(scale);
    body_->SetAwake(true);
  }
}

Vec2 Rigidbody2D::velocity() const { return body_ ? V(body_->GetLinearVelocity()) : pendingVelocity_; }

void Rigidbody2D::SetVelocity(Vec2 v) {
  if (!Finite(v)) {
    BadInput("SetVelocity on " + Describe(this) + " with a value that is not finite ignored");
    return;
  }
  if (body_) body_->SetLinearVelocity(B(v));
  else pendingVelocity_ = v;
}

float Rigidbody2D::angularVelocity() const {
  return body_ ? body_->GetAngularVelocity() * kRadToDeg : pendingAngularVelocity_;
}

void Rigidbody2D::SetAngularVelocity(float degreesPerSecond) {
  if (!std::isfinite(degreesPerSecond)) {
    BadInput("SetAngularVelocity on " + Describe(this) + " with a value that is not finite ignored");
    return;
  }
  if (body_) body_->SetAngularVelocity(degreesPerSecond * kDegToRad);
  else pendingAngularVelocity_ = degreesPerSecond;
}

float Rigidbody2D::mass() const {
  if (body_) return body_->GetMass();
  if (type_ != RigidbodyType2D::Dynamic) return 0;
  return massOverride_ > 0 ? massOverride_ : 1;
}

void Rigidbody2D::SetMass(float kg) {
  if (!(kg > 0) || !std::isfinite(kg)) {
    BadInput("SetMass on " + Describe(this) + " with " + std::to_string(kg) + " ignored; the mass must be > 0");
    return;
  }
  massOverride_ = kg;
  ApplyMass();
}

void Rigidbody2D::UseAutoMass() {
  massOverride_ = 0;
  ApplyMass();
}

void Rigidbody2D::SetDrag(float drag) {
  if (!(drag >= 0) || !std::isfinite(drag)) {
    BadInput("SetDrag on " + Describe(this) + " with " + std::to_string(drag) + " ignored");
    return;
  }
  drag_ = drag;
  if (body_) body_->SetLinearDamping(drag);
}

void Rigidbody2D::SetAngularDrag(float drag) {
  if (!(drag >= 0) || !std::isfinite(drag)) {
    BadInput("SetAngularDrag on " + Describe(this) + " with " + std::to_string(drag) + " ignored");
    return;
  }
  angularDrag_ = drag;
  if (body_) body_->SetAngularDamping(drag);
}

void Rigidbody2D::SetBullet(bool bullet) {
  bullet_ = bullet;
  if (body_) body_->SetBullet(bullet);
}

void Rigidbody2D::SetFreezeRotation(bool freeze) {
  freezeRotation_ = freeze;
  if (body_) body_->SetFixedRotation(freeze);
}

void Rigidbody2D::AddForce(Vec2 force, ForceMode2D mode) {
  if (!Finite(force)) {
    BadInput("AddForce on " + Describe(this) + " with a value that is not finite ignored");
    return;
  }
  if (!body_) {
    (mode == ForceMode2D::Force ? pendingForce_ : pendingImpulse_) += force;
    return;
  }
  if (mode == ForceMode2D::Force) body_->ApplyForceToCenter(B(force), true);
  else body_->ApplyLinearImpulseToCenter(B(force), true);
}

Vec2 Rigidbody2D::position() const { return body_ ? V(body_->GetPosition()) : gameObject()->position(); }

bool Rigidbody2D::IsAwake() const { return body_ && body_->IsAwake(); }

void Rigidbody2D::WakeUp() {
  if (body_) body_->SetAwake(true);
}

// Colliders ------------------------------------------------------------------------------------

namespace {

uint32_t gNextSerial = 0;
// Colliders made aside (GameObject::IdsAside) count here until they take their serial.
constexpr uint32_t kAsideSerials = uint32_t(1) << 31;
uint32_t gNextAsideSerial = kAsideSerials;

enum class ShapeResult { Ok, Substitute, Empty, Bad };  // Substitute: usable stand-in, logged

struct ShapeInput {
  int kind;  // 0 circle, 1 box, 2 polygon
  float radius;
  Vec2 size;
  const std::vector<Vec2>* points;
  Vec2 offset;
  Vec2 scale;
};

// Builds the Box2D shape in body space. Bad: the authored shape is unusable (why says how);
// Substitute: a stand-in was built (why says which); Empty: the scale leaves nothing to simulate.
ShapeResult MakeShape(const ShapeInput& in, ShapeBuf& out, std::string& why) {
  if (!Finite(in.offset)) {
    why = "offset is not finite";
    return ShapeResult::Bad;
  }
  Vec2 scale{std::fabs(in.scale.x), std::fabs(in.scale.y)};
  if (!Finite(scale)) return ShapeResult::Empty;
  Vec2 center{in.offset.x * scale.x, in.offset.y * scale.y};
  if (in.kind == 0) {
    if (!(in.radius > 0) || !std::isfinite(in.radius)) {
      why = "radius " + std::to_string(in.radius) + " must be > 0";
      return ShapeResult::Bad;
    }
    float r = in.radius * std::max(scale.x, scale.y);
    if (r < kMinExtent) return ShapeResult::Empty;
    out.isCircle = true;
    out.circle.m_p = B(center);
    out.circle.m_radius = r;
    return ShapeResult::Ok;
  }
  if (in.kind == 1) {
    if (!(in.size.x > 0) || !(in.size.y > 0) || !Finite(in.size)) {
      why = "size must be > 0 on both axes";
      return ShapeResult::Bad;
    }
    float hx = in.size.x * 0.5f * scale.x, hy = in.size.y * 0.5f * scale.y;
    if (hx < kMinExtent || hy < kMinExtent) return ShapeResult::Empty;
    out.poly.SetAsBox(hx, hy, B(center), 0);
    return ShapeResult::Ok;
  }
  const auto& pts = *in.points;
  for (Vec2 p : pts)
    if (!Finite(p)) {
      why = "a point is not finite";
      return ShapeResult::Bad;
    }
  thread_local std::vector<Vec2> hull;
  ConvexHull(pts, hull);
  if (hull.size() < 3 || Area(hull) < kMinArea) {
    why = std::to_string(pts.size()) + " points that enclose no area";
    return ShapeResult::Bad;
  }
  if (hull.size() > b2_maxPolygonVertices) {
    // A safe stand-in that still collides: the points' bounding box.
    why = "more than 8 hull points; using their bounding box";
    Vec2 lo = hull[0], hi = hull[0];
    for (Vec2 p : hull) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    hull = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
  }
  for (Vec2& p : hull) p = {(p.x + in.offset.x) * scale.x, (p.y + in.offset.y) * scale.y};
  ConvexHull(hull, hull);
  if (hull.size() < 3 || Area(hull) < kMinArea) return ShapeResult::Empty;
  b2Vec2 v[b2_maxPolygonVertices];
  for (size_t i = 0; i < hull.size(); ++i) v[i] = B(hull[i]);
  out.poly.Set(v, static_cast<int32>(hull.size()));
  return why.empty() ? ShapeResult::Ok : ShapeResult::Substitute;
}

bool SameScale(Vec2 a, Vec2 b) {
  auto close = [](float x, float y) { return std::fabs(x - y) <= 1e-5f * std::max(1.0f, std::max(std::fabs(x), std::fabs(y))); };
  return close(a.x, b.x) && close(a.y, b.y);
}

}  // namespace

Collider2D::Collider2D(Kind kind)
    : kind_(kind), serial_(GameObject::MakingAside() ? ++gNextAsideSerial : ++gNextSerial) {
  wantsTransformEvents = true;
  if (kind == Kind::Polygon) points_ = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
}

Collider2D::~Collider2D() { Detach(); }

void Collider2D::OnIdsTaken() {
  if (serial_ > kAsideSerials) serial_ = ++gNextSerial;
}

void Collider2D::OnEnable() { Attach(); }
void Collider2D::OnDisable() { Detach(); }

void Collider2D::Attach() {
  if (attached_) return;
  attached_ = true;
  State& s = S();
  GameObject* obj = gameObject();
  if (auto* rb = obj->GetComponent<Rigidbody2D>()) {
    host_ = rb;
    rb->colliders_.Add(this);
    rb->EnsureBody();
  } else {
    Vec2 pos = obj->position();
    float angle = obj->rotation() * kDegToRad;
    if (!Finite(pos) || !std::isfinite(angle)) {
      BadInput("object " + Describe(this) + " has a pose that is not finite; its collider starts at the origin");
      pos = {};
      angle = 0;
    }
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position = B(pos);
    def.angle = angle;
    ownBody_ = s.world->CreateBody(&def);
  }
  Rebuild();
}

void Collider2D::Detach() {
  if (!attached_) return;
  attached_ = false;
  DestroyFixture();
  if (host_) {
    host_->colliders_.Remove(this);
    host_ = nullptr;
  }
  if (ownBody_) {
    b2Body* b = ownBody_;
    ownBody_ = nullptr;
    S().world->DestroyBody(b);
  }
}

void Collider2D::DestroyFixture() {
  if (!fixture_) return;
  b2Fixture* f = fixture_;
  fixture_ = nullptr;
  f->GetBody()->DestroyFixture(f);  // ends its contacts: Exit events are queued
  if (host_) host_->ApplyMass();
  Flush();
}

void Collider2D::Rebuild() {
  if (!attached_) return;
  b2Body* body = host_ ? host_->body_ : ownBody_;
  if (!body) return;
  GameObject* obj = gameObject();
  builtScale_ = obj->lossyScale();
  ShapeBuf buf;
  std::string why;
  ShapeInput in{static_cast<int>(kind_), radius_, size_, &points_, offset_, builtScale_};
  ShapeResult r = MakeShape(in, buf, why);
  if ((r == ShapeResult::Bad || r == ShapeResult::Substitute) && !badShapeLogged_) {
    badShapeLogged_ = true;
    BadInput("collider on " + Describe(this) + ": " + why);
  }
  if (r != ShapeResult::Ok && r != ShapeResult::Substitute) {
    DestroyFixture();
    return;
  }
  if (!fixture_) {
    b2FixtureDef def;
    def.shape = buf.get();
    def.friction = friction_;
    def.restitution = bounciness_;
    def.density = density_;
    def.isSensor = trigger_;
    def.filter.categoryBits = static_cast<uint16>(PhysicsAccess::LayerOf(this));
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    fixture_ = body->CreateFixture(&def);
    if (host_) host_->ApplyMass();
    return;
  }
  // Same shape type: rewrite it in place so touching contacts carry on.
  if (buf.isCircle) *static_cast<b2CircleShape*>(fixture_->GetShape()) = buf.circle;
  else *static_cast<b2PolygonShape*>(fixture_->GetShape()) = buf.poly;
  if (host_) host_->ApplyMass();
  body->SetTransform(body->GetPosition(), body->GetAngle());  // refreshes the broad-phase box
}

void Collider2D::ShapeChanged() {
  badShapeLogged_ = false;
  Rebuild();
}

void Collider2D::OnTransformChanged() {
  if (!attached_) return;
  GameObject* obj = gameObject();
  if (ownBody_) {
    Vec2 pos = obj->position();
    float angle = obj->rotation() * kDegToRad;
    if (!Finite(pos) || !std::isfinite(angle)) {
      BadInput("object " + Describe(this) + " moved to a pose that is not finite; its collider stays");
    } else {
      ownBody_->SetTransform(B(pos), angle);
    }
  }
  if (!SameScale(obj->lossyScale(), builtScale_)) Rebuild();
}

void Collider2D::OnLayerChanged() {
  if (!fixture_) return;
  Refilter(fixture_, PhysicsAccess::LayerOf(this));
}

void Collider2D::SetTrigger(bool trigger) {
  if (trigger == trigger_) return;
  trigger_ = trigger;
  // Box2D would flip a touching contact silently; end it and let it begin again as the new kind.
  if (fixture_) {
    DestroyFixture();
    Rebuild();
  }
}

void Collider2D::SetFriction(float friction) {
  if (!(friction >= 0) || !std::isfinite(friction)) {
    BadInput("SetFriction on " + Describe(this) + " with " + std::to_string(friction) + " ignored");
    return;
  }
  friction_ = friction;
  if (!fixture_) return;
  fixture_->SetFriction(friction);
  for (b2ContactEdge* e = fixture_->GetBody()->GetContactList(); e; e = e->next)
    if (e->contact->GetFixtureA() == fixture_ || e->contact->GetFixtureB() == fixture_) e->contact->ResetFriction();
}

void Collider2D::SetBounciness(float bounciness) {
  if (!(bounciness >= 0) || !std::isfinite(bounciness)) {
    BadInput("SetBounciness on " + Describe(this) + " with " + std::to_string(bounciness) + " ignored");
    return;
  }
  bounciness_ = bounciness;
  if (!fixture_) return;
  fixture_->SetRestitution(bounciness);
  for (b2ContactEdge* e = fixture_->GetBody()->GetContactList(); e; e = e->next)
    if (e->contact->GetFixtureA() == fixture_ || e->contact->GetFixtureB() == fixture_) e->contact->ResetRestitution();
}

void Collider2D::SetDensity(float density) {
  if (!(density >= 0) || !std::isfinite(density)) {
    BadInput("SetDensity on " + Describe(this) + " with " + std::to_string(density) + " ignored");
    return;
  }
  density_ = density;
  if (!fixture_) return;
  fixture_->SetDensity(density);
  if (host_) host_->ApplyMass();
}

void Collider2D::SetOffset(Vec2 offset) {
  offset_ = offset;
  ShapeChanged();
}

bool Collider2D::OverlapPoint(Vec2 worldPoint) const { return fixture_ && fixture_->TestPoint(B(worldPoint)); }

void CircleCollider2D::SetRadius(float radius) {
  radius_ = radius;
  ShapeChanged();
}

void BoxCollider2D::SetSize(Vec2 size) {
  size_ = size;
  ShapeChanged();
}

void PolygonCollider2D::SetPoints(std::vector<Vec2> points) {
  points_ = std::move(points);
  ShapeChanged();
}

}  // namespace qe

// Box2D times every step, island by island, for a b2Profile we never read: with a volley of
// separate balls that is hundreds of clock reads per step, a tenth of the step's cost. These
// definitions take the place of the library's own (its calls go through the dynamic linker, and a
// static Box2D would not pull its timer in), so the profile reads zero and nothing else changes.
b2Timer::b2Timer() {}
void b2Timer::Reset() {}
float b2Timer::GetMilliseconds() const { return 0.0f; }

// Pair search -------------------------------------------------------------------------------------
//
// A volley's balls never touch each other, yet they fly and lie together, so Box2D's own pair
// search (every moved proxy walks the tree) spends most of its time finding ball against ball,
// only for the contact filter to turn every such pair down. Our world's filter looks at nothing
// but the two layers, so the search here looks only among the proxies on layers the moved one may
// touch, and reports them in the order Box2D's walk would: the same pairs reach AddPair in the
// same sequence, and the simulation is the same to the bit.
//
// The walk's order: Box2D's query goes depth first (a node's second child before its first) and
// reports every leaf whose box overlaps the query's, as a node's box holds its children's; so the
// leaves it reports come in one fixed order, the order in which a query over the whole world
// reports every leaf. With many moved proxies, one such query lists the proxies by layer in that
// order, and each moved proxy scans the lists of the layers it may touch; with few, each walks
// the tree as Box2D does and drops the layers it may not touch.
//
// b2ContactManager::FindNewContacts below takes the place of the library's one-line definition
// (Box2D calls it through the dynamic linker, as with b2Timer above); a world without our filter
// gets Box2D's own search. Linked against a static Box2D the two definitions would clash at link
// time, loudly. UpdatePairs is specialised for a type of ours, which makes it a member of
// b2BroadPhase that may fill the pair buffer.
namespace qe {
namespace {

class PairSearch {
 public:
  // Moved proxies from which listing the whole tree costs less than walking it for each.
  static constexpr int kListFrom = 8;

  struct Leaf {
    b2AABB box;
    int32 proxy;
    int16 layer;
    int32 rank;  // place in the walk's order
  };

  PairSearch() {
    // Grown only when a world holds more proxies than any before it.
    walk_.reserve(1024);
    listed_.reserve(1024);
    found_.reserve(1024);  // a board-wide zone that moves finds every ball
  }

  void Begin(b2ContactManager* manager, const uint32_t* matrix) {
    manager_ = manager;
    broadPhase_ = &manager->m_broadPhase;
    matrix_ = matrix;
  }
  b2ContactManager* manager() const { return manager_; }

  // Lists every proxy by layer, each layer's in the walk's order.
  void ListTree() {
    walk_.clear();
    listing_ = true;
    b2AABB world;
    world.lowerBound.Set(-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max());
    world.upperBound.Set(std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    broadPhase_->Query(this, world);
    listing_ = false;
    int start[Physics::kLayerCount + 1] = {};
    for (const Leaf& leaf : walk_) ++start[leaf.layer + 1];
    for (int l = 0; l < Physics::kLayerCount; ++l) start[l + 1] += start[l];
    std::copy(std::begin(start), std::end(start), begin_);
    listed_.resize(walk_.size());
    for (const Leaf& leaf : walk_) listed_[start[leaf.layer]++] = leaf;
  }

  // The proxies the given one may pair with, in the walk's order; from the lists when listed.
  const std::vector<Leaf>& Find(int32 proxy, bool listed) {
    const b2AABB& box = broadPhase_->GetFatAABB(proxy);
    want_ = matrix_[LayerOf(proxy)];
    found_.clear();
    if (!listed) {
      broadPhase_->Query(this, box);
      return found_;
    }
    int layers = 0;
    for (uint32_t bits = want_; bits; bits &= bits - 1) {
      const int l = std::countr_zero(bits);
      if (begin_[l] == begin_[l + 1]) continue;
      ++layers;
      for (int i = begin_[l]; i < begin_[l + 1]; ++i)
        if (b2TestOverlap(listed_[i].box, box)) found_.push_back(listed_[i]);
    }
    if (layers > 1)
      std::sort(found_.begin(), found_.end(), [](const Leaf& x, const Leaf& y) { return x.rank < y.rank; });
    return found_;
  }

  // b2DynamicTree::Query reports the leaves here, in the walk's order.
  bool QueryCallback(int32 proxy) {
    const int layer = LayerOf(proxy);
    if (listing_)
      walk_.push_back({broadPhase_->GetFatAABB(proxy), proxy, static_cast<int16>(layer), static_cast<int32>(walk_.size())});
    else if (want_ & Physics::LayerBit(layer)) found_.push_back({{}, proxy, static_cast<int16>(layer), 0});
    return true;
  }

 private:
  int LayerOf(int32 proxy) const {
    return FixtureLayer(static_cast<const b2FixtureProxy*>(broadPhase_->GetUserData(proxy))->fixture);
  }

  b2ContactManager* manager_ = nullptr;
  const b2BroadPhase* broadPhase_ = nullptr;
  const uint32_t* matrix_ = nullptr;
  uint32_t want_ = 0;     // layers the proxy being searched for may touch
  bool listing_ = false;  // QueryCallback lists the whole tree, else collects one query's leaves
  std::vector<Leaf> walk_;    // every leaf in the walk's order
  std::vector<Leaf> listed_;  // the same, grouped by layer
  int begin_[Physics::kLayerCount + 1] = {};  // each layer's range in listed_
  std::vector<Leaf> found_;
};

PairSearch& Search() {
  static PairSearch* search = new PairSearch();
  return *search;
}

// Box2D doubles its broad-phase buffers from 16 entries as a step needs more: room for a full
// board from the first step instead, so play never grows them. Same allocator as Box2D's.
template <class T>
void ReserveBuffer(T*& buffer, int32& capacity, int32 used, int32 want) {
  if (capacity >= want) return;
  T* old = buffer;
  buffer = static_cast<T*>(b2Alloc(want * static_cast<int32>(sizeof(T))));
  std::memcpy(buffer, old, used * sizeof(T));
  b2Free(old);
  capacity = want;
}

}  // namespace
}  // namespace qe

// Box2D's b2BroadPhase::UpdatePairs, with the search above in place of the tree walks.
template <>
void b2BroadPhase::UpdatePairs<qe::PairSearch>(qe::PairSearch* search) {
  qe::ReserveBuffer(m_moveBuffer, m_moveCapacity, m_moveCount, qe::kMoveReserve);
  qe::ReserveBuffer(m_pairBuffer, m_pairCapacity, m_pairCount, qe::kPairReserve);
  m_pairCount = 0;
  int32 moved = 0;
  for (int32 i = 0; i < m_moveCount; ++i) moved += m_moveBuffer[i] != e_nullProxy;
  const bool listed = moved >= qe::PairSearch::kListFrom;
  if (listed) search->ListTree();
  for (int32 i = 0; i < m_moveCount; ++i) {
    m_queryProxyId = m_moveBuffer[i];
    if (m_queryProxyId == e_nullProxy) continue;
    for (const auto& leaf : search->Find(m_queryProxyId, listed)) QueryCallback(leaf.proxy);
  }
  for (int32 i = 0; i < m_pairCount; ++i) {
    const b2Pair& pair = m_pairBuffer[i];
    search->manager()->AddPair(m_tree.GetUserData(pair.proxyIdA), m_tree.GetUserData(pair.proxyIdB));
  }
  for (int32 i = 0; i < m_moveCount; ++i)
    if (m_moveBuffer[i] != e_nullProxy) m_tree.ClearMoved(m_moveBuffer[i]);
  m_moveCount = 0;
}

void b2ContactManager::FindNewContacts() {
  if (qe::Physics::layerPairSearch && m_contactFilter && m_contactFilter == qe::gPairSearchFilter) {
    qe::PairSearch& search = qe::Search();
    search.Begin(this, static_cast<const qe::Filter*>(m_contactFilter)->matrix);
    m_broadPhase.UpdatePairs(&search);
  } else {
    m_broadPhase.UpdatePairs(this);
  }
}
