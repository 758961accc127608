#pragma once
// The enemies of the four shapes in four pools, reused rather than made and destroyed each turn.
// An enemy in play is named after its pool ("0" triangle, "1" circle, "2" square, "3" pentagon);
// its death sends it back there.
#include <array>
#include <string_view>
#include <vector>

#include "engine/Object.h"
#include "match/MadeAhead.h"
#include "match/ObjectPool.h"

class EnemyPool : public qe::Component {
 public:
  static inline qe::Ref<EnemyPool> Instance;
  static constexpr const char* kTemplates[4] = {"Item/Enemy_sanjiaoxing", "Item/Enemy_yuanxing",
                                                "Item/Enemy_zhengfang", "Item/Enemy_wubianxing"};

  ObjectPool<qe::ObjectRef> enemypool0, enemypool1, enemypool2, enemypool3;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  /// An active enemy of that shape (null only when its template is missing).
  qe::GameObject* GetEnemy0() { return GetEnemy(0); }
  qe::GameObject* GetEnemy1() { return GetEnemy(1); }
  qe::GameObject* GetEnemy2() { return GetEnemy(2); }
  qe::GameObject* GetEnemy3() { return GetEnemy(3); }
  /// Back to that pool: inactive, parked under the pool's object. Gone objects are ignored.
  void RecycleEnemy0(qe::ObjectRef enemy) { RecycleEnemy(0, enemy); }
  void RecycleEnemy1(qe::ObjectRef enemy) { RecycleEnemy(1, enemy); }
  void RecycleEnemy2(qe::ObjectRef enemy) { RecycleEnemy(2, enemy); }
  void RecycleEnemy3(qe::ObjectRef enemy) { RecycleEnemy(3, enemy); }
  /// Every enemy in play back to its pool, pool by pool.
  void RecycleAllEnemy();

  qe::GameObject* GetEnemy(int shape);
  void RecycleEnemy(int shape, qe::ObjectRef enemy);
  ObjectPool<qe::ObjectRef>& Pool(int shape);
  /// The pool an enemy's name points to: "0", "1", "2", and 3 for any other name.
  static int PoolOfName(std::string_view name);

 private:
  qe::ObjectRef CreateEnemy(int shape);

  // Enemies made before play (see MadeAhead). A full board of one shape would be 70; grown
  // benchmark matches of 16 turns in either mode never needed more.
  static constexpr int kAhead = 40;  // per shape
  std::array<MadeAhead, 4> ahead_{MadeAhead(kTemplates[0]), MadeAhead(kTemplates[1]), MadeAhead(kTemplates[2]),
                                 MadeAhead(kTemplates[3])};
};
