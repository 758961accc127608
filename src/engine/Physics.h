#pragma once
// 2D physics over Box2D 2.4: bodies, colliders, triggers, layers with a collision matrix,
// contact events and queries. World units are Box2D metres; angles on objects are degrees,
// counter-clockwise.
//
// Bodies. A Rigidbody2D and the colliders on the SAME object share one Box2D body. A collider
// whose object has no Rigidbody2D gets a static body of its own; colliders on a child never join
// an ancestor's Rigidbody2D. Moving an object (or any ancestor) moves its bodies at once, so a
// query right after sees them there; dynamic and kinematic bodies write their simulated pose back
// to their object after every step (without moving the bodies of their children). An inactive
// object's body leaves the simulation and comes back when the object is active again.
//
// Shapes use the object's world scale (its magnitude; mirroring is ignored). A shape that the
// scale makes empty (scale 0 during a pop tween) simply has no fixture until it grows back.
//
// Contacts. The world calls Physics::Step once per fixed step (registered lazily the first time
// physics is used, or by Physics::Init). Box2D's callbacks only record; after b2World::Step
// returns, Enter and Exit events go out in the order they happened, then Stay for every pair that
// touched before this step (sleeping bodies included). Each event reaches every active, enabled
// component of both objects; objects waiting for destruction (or under one that is) get none.
// Disabling or destroying a collider, or its object, ends its contacts at once: the other side
// gets Exit right away, while the departing collider can still be read. Game code in a callback
// may move, deactivate or destroy anything; Box2D is never touched while it is locked.
// Contacts need at least one dynamic body (a Box2D rule): a moving trigger that must meet static
// colliders is a Dynamic body with gravityScale 0.
//
// Layers. An object's layer (0..31) decides what its colliders touch, through a symmetric matrix
// that starts with every pair colliding. Changing a layer or the matrix refilters at once: pairs
// that may no longer touch get Exit in the next step. Queries filter by layer mask on top.
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

class b2Body;
class b2Fixture;

namespace qe {

class Rigidbody2D;
class Collider2D;

enum class RigidbodyType2D { Dynamic, Kinematic, Static };
enum class ForceMode2D {
  Force,    ///< applied over the next step: v += F * dt / m
  Impulse,  ///< applied at once: v += J / m
};

/// One point of a solid contact, seen from the object receiving the event.
struct ContactPoint2D {
  Vec2 point;            ///< world point (m)
  Vec2 normal;           ///< unit normal pointing from the other collider toward this one
  float separation = 0;  ///< distance between the surfaces (m), negative when overlapping
};

/// A solid contact as one object sees it.
struct Collision2D {
  Collider2D* collider = nullptr;         ///< the other collider
  Collider2D* otherCollider = nullptr;    ///< this object's collider in the contact
  GameObject* gameObject = nullptr;       ///< the other collider's object
  Rigidbody2D* rigidbody = nullptr;       ///< the other collider's Rigidbody2D (null: static collider)
  Rigidbody2D* otherRigidbody = nullptr;  ///< this collider's Rigidbody2D (null: static collider)
  Vec2 relativeVelocity;                  ///< this body's velocity minus the other's (m/s)
  int contactCount = 0;                   ///< 0..2; 0 on Exit
  ContactPoint2D contacts[2];
  const ContactPoint2D& GetContact(int i) const { return contacts[i < 0 ? 0 : (i > 1 ? 1 : i)]; }
  /// Normal of the first point (zero without points).
  Vec2 normal() const { return contactCount > 0 ? contacts[0].normal : Vec2{}; }
};

/// Result of a ray cast; false when nothing was hit.
struct RaycastHit2D {
  Collider2D* collider = nullptr;
  Vec2 point;         ///< world point of the hit (m)
  Vec2 normal;        ///< surface normal at the hit (unit; zero for a point query)
  float distance = 0; ///< from the origin along the ray (m)
  float fraction = 0; ///< distance / the ray's length, 0..1
  explicit operator bool() const { return collider != nullptr; }
  GameObject* gameObject() const;
};

/// The physics world: settings, stepping, layers, queries and diagnostics.
struct Physics {
  static constexpr int kLayerCount = 32;
  static constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
  /// Mask bit of a layer (0 for a layer outside 0..31).
  static constexpr uint32_t LayerBit(int layer) { return layer >= 0 && layer < kLayerCount ? 1u << layer : 0u; }

  /// Registers the step with the world and the "contacts" dump section (idempotent). Optional:
  /// the first body, collider or query does the same.
  static void Init();
  /// One fixed step of dt seconds: simulate, write poses back, deliver contact events. The world
  /// calls this from its physics-step hook; benchmarks and tools may call it directly.
  static void Step(float dt);

  /// World gravity (m/s²); default (0, -9.81).
  static Vec2 gravity();
  static void SetGravity(Vec2 g);
  /// Box2D solver iterations per step; defaults 8 and 3.
  static inline int velocityIterations = 8;
  static inline int positionIterations = 3;

  /// Whether colliders on layers a and b touch (symmetric; all pairs do by default).
  static void SetLayerCollision(int a, int b, bool collide);
  static bool GetLayerCollision(int a, int b);
  /// The same matrix, named the other way round.
  static void IgnoreLayerCollision(int a, int b, bool ignore = true) { SetLayerCollision(a, b, !ignore); }
  static bool GetIgnoreLayerCollision(int a, int b) { return !GetLayerCollision(a, b); }

  /// New pairs are found by a search that leaves out the layers the matrix keeps apart (the
  /// simulation is the same to the bit, only faster); false: by Box2D's own. Default true; for
  /// comparisons in tests and benchmarks.
  static inline bool layerPairSearch = true;

  /// Queries see triggers; default true.
  static inline bool queriesHitTriggers = true;
  /// A ray that starts inside a collider hits it at its origin (distance 0); default true.
  static inline bool queriesStartInColliders = true;

  // Queries. Overlap results come in collider creation order; colliders of inactive objects are
  // never found. Bad input (negative radius, values not finite) logs a line and finds nothing.
  // A query makes room in the list it is given for everything it might find, at least
  // kQueryRoom, so a kept list made with that room never grows in a query.
  static constexpr size_t kQueryRoom = 1024;
  /// Every collider overlapping the circle (centre and radius in m).
  static std::vector<Collider2D*> OverlapCircleAll(Vec2 center, float radius, uint32_t layerMask = kAllLayers);
  static void OverlapCircleAll(Vec2 center, float radius, uint32_t layerMask, std::vector<Collider2D*>& out);
  /// Every collider overlapping the box (full size in m, turned by angle degrees about its centre).
  static std::vector<Collider2D*> OverlapBoxAll(Vec2 center, Vec2 size, float angle = 0,
                                                uint32_t layerMask = kAllLayers);
  static void OverlapBoxAll(Vec2 center, Vec2 size, float angle, uint32_t layerMask, std::vector<Collider2D*>& out);
  /// The first collider (creation order) containing the point, or null.
  static Collider2D* OverlapPoint(Vec2 point, uint32_t layerMask = kAllLayers);
  static std::vector<Collider2D*> OverlapPointAll(Vec2 point, uint32_t layerMask = kAllLayers);
  /// Closest hit along the ray (direction need not be unit; distance in m). A zero direction or
  /// zero distance asks for the collider at the origin, like OverlapPoint.
  static RaycastHit2D Raycast(Vec2 origin, Vec2 direction, float distance = std::numeric_limits<float>::infinity(),
                              uint32_t layerMask = kAllLayers);
  /// Every hit along the ray, nearest first, one per collider.
  static std::vector<RaycastHit2D> RaycastAll(Vec2 origin, Vec2 direction,
                                              float distance = std::numeric_limits<float>::infinity(),
                                              uint32_t layerMask = kAllLayers);

  struct Stats {
    int bodies = 0;             ///< bodies in the Box2D world (enabled or not)
    int awakeBodies = 0;        ///< enabled, awake, non-static bodies
    int touchingContacts = 0;   ///< pairs touching now (solid and trigger)
    int peakTouchingContacts = 0;  ///< most pairs touching after a step since the contact log was cleared
    int loggedPairs = 0;        ///< pairs the contact log holds now (bounded; idle pairs are pruned)
    int64_t pairsSeen = 0;      ///< distinct pairs that touched since the contact log was cleared
    int64_t steps = 0;          ///< steps since start-up
  };
  static Stats GetStats();
  /// Forgets the contact history shown by the "contacts" dump section.
  static void ClearContactLog();
  /// Gravity, matrix, query flags and iterations back to their defaults, contact history cleared;
  /// with no bodies left the Box2D world is made afresh. For tests and tools.
  static void ResetToDefaults();
};

/// A simulated body. Its colliders are the colliders on the same object.
class Rigidbody2D : public Component {
 public:
  Rigidbody2D();
  ~Rigidbody2D() override;

  /// Default Dynamic.
  RigidbodyType2D bodyType() const { return type_; }
  void SetBodyType(RigidbodyType2D type);
  /// Multiplies world gravity for this body; default 1.
  float gravityScale() const { return gravityScale_; }
  void SetGravityScale(float scale);
  /// Linear velocity (m/s).
  Vec2 velocity() const;
  void SetVelocity(Vec2 v);
  /// Angular velocity (degrees/s, counter-clockwise).
  float angularVelocity() const;
  void SetAngularVelocity(float degreesPerSecond);
  /// Mass (kg): from the colliders' density and area unless set; 1 without colliders; 0 unless Dynamic.
  float mass() const;
  /// Fixes the mass (kg, > 0); inertia scales along.
  void SetMass(float kg);
  /// Goes back to the mass from the colliders' density.
  void UseAutoMass();
  /// Linear drag (1/s, Box2D linear damping); default 0.
  float drag() const { return drag_; }
  void SetDrag(float drag);
  /// Angular drag (1/s); default 0.05.
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float drag);
  /// Continuous collision against other dynamic bodies too (against static and kinematic bodies
  /// it is always on); default false.
  bool isBullet() const { return bullet_; }
  void SetBullet(bool bullet);
  /// Keeps the rotation fixed; default false.
  bool freezeRotation() const { return freezeRotation_; }
  void SetFreezeRotation(bool freeze);
  /// Force (N) over the next step, or impulse (N·s) at once, at the centre of mass. Wakes the body.
  void AddForce(Vec2 force, ForceMode2D mode = ForceMode2D::Force);
  /// The body's world position (m): where the object is, or where the last step left it.
  Vec2 position() const;
  bool IsAwake() const;
  void WakeUp();
  /// Every collider that this body carries, in the order they came aboard.
  std::span<Collider2D* const> attachedColliders() const { return colliders_.view(); }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnTransformChanged() override;

 private:
  friend class Collider2D;
  friend struct PhysicsAccess;
  b2Body* EnsureBody();
  void DestroyBody();
  void ApplyMass();
  void SyncPoseFromObject();
  void UpdateMovingList();

  RigidbodyType2D type_ = RigidbodyType2D::Dynamic;
  float gravityScale_ = 1;
  float drag_ = 0;
  float angularDrag_ = 0.05f;
  bool bullet_ = false;
  bool freezeRotation_ = false;
  float massOverride_ = 0;  // 0: from the colliders
  // Values given before the body exists.
  Vec2 pendingVelocity_;
  float pendingAngularVelocity_ = 0;
  Vec2 pendingForce_;
  Vec2 pendingImpulse_;
  // A body nearly always carries one or two colliders: they sit in the body itself, so a body
  // made in play allocates nothing for them; more go to the heap.
  class ColliderList {
   public:
    std::span<Collider2D* const> view() const { return more_.empty() ? std::span(few_, count_) : std::span(more_); }
    void Add(Collider2D* c);
    void Remove(Collider2D* c);
    void Clear();

   private:
    static constexpr size_t kFew = 2;
    Collider2D* few_[kFew] = {};
    size_t count_ = 0;                // in few_; unused once more_ holds them all
    std::vector<Collider2D*> more_;
  };

  b2Body* body_ = nullptr;
  int movingIndex_ = -1;  // place in the write-back list
  ColliderList colliders_;
};

/// Base of every collider: material, trigger flag, offset, and its place in the world.
class Collider2D : public Component {
 public:
  ~Collider2D() override;

  /// A trigger reports overlaps (OnTrigger...) instead of colliding; default false.
  bool isTrigger() const { return trigger_; }
  void SetTrigger(bool trigger);
  /// Friction coefficient (mixed with the other's by Box2D); default 0.4.
  float friction() const { return friction_; }
  void SetFriction(float friction);
  /// Restitution 0..1 (the larger of the two wins); default 0.
  float bounciness() const { return bounciness_; }
  void SetBounciness(float bounciness);
  /// Density (kg/m²) for the body's automatic mass; default 1.
  float density() const { return density_; }
  void SetDensity(float density);
  /// Shape offset in the object's local units; default (0, 0).
  Vec2 offset() const { return offset_; }
  void SetOffset(Vec2 offset);
  /// The Rigidbody2D carrying this collider, or null for a static collider.
  Rigidbody2D* attachedRigidbody() const { return host_; }
  /// True while the collider is in the simulation (enabled, active, with a non-empty shape).
  bool isSimulated() const { return fixture_ != nullptr; }
  /// Whether the world point lies inside the shape.
  bool OverlapPoint(Vec2 worldPoint) const;

  void OnEnable() override;
  void OnDisable() override;
  void OnTransformChanged() override;
  void OnLayerChanged() override;
  void OnIdsTaken() override;

 protected:
  enum class Kind : uint8_t { Circle, Box, Polygon };
  explicit Collider2D(Kind kind);
  /// Shape parameters changed: rebuild the fixture in place (contacts carry on).
  void ShapeChanged();

  Kind kind_;
  float radius_ = 0.5f;        // circle (m, before scale)
  Vec2 size_{1, 1};            // box (m, before scale)
  std::vector<Vec2> points_;   // polygon, object-local

 private:
  friend class Rigidbody2D;
  friend struct PhysicsAccess;
  void Attach();
  void Detach();
  void Rebuild();
  void CreateFixture(b2Body* body);
  void DestroyFixture();

  bool trigger_ = false;
  float friction_ = 0.4f;
  float bounciness_ = 0;
  float density_ = 1;
  Vec2 offset_;
  bool attached_ = false;        // between OnEnable and OnDisable
  bool badShapeLogged_ = false;  // one log line per collider for a bad shape
  Vec2 builtScale_{1, 1};
  uint32_t serial_;              // creation order: query results and the contact log
  b2Fixture* fixture_ = nullptr;
  b2Body* ownBody_ = nullptr;    // static body when no Rigidbody2D carries it
  Rigidbody2D* host_ = nullptr;
};

/// A circle of radius (m, times the object's larger scale axis) around the offset.
class CircleCollider2D : public Collider2D {
 public:
  CircleCollider2D() : Collider2D(Kind::Circle) {}
  /// Default 0.5.
  float radius() const { return radius_; }
  void SetRadius(float radius);
};

/// A box of size (m, times the object's scale) centred on the offset.
class BoxCollider2D : public Collider2D {
 public:
  BoxCollider2D() : Collider2D(Kind::Box) {}
  /// Full width and height; default (1, 1).
  Vec2 size() const { return size_; }
  void SetSize(Vec2 size);
};

/// A convex polygon of 3 to 8 object-local points (their convex hull is used), plus the offset.
class PolygonCollider2D : public Collider2D {
 public:
  PolygonCollider2D() : Collider2D(Kind::Polygon) {}
  const std::vector<Vec2>& points() const { return points_; }
  void SetPoints(std::vector<Vec2> points);
};

}  // namespace qe
