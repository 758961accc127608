#pragma once
// The active tools of mode 1: the hammer (ChuiZi) destroys one enemy, the bomb (ZhaDan) every
// enemy in a circle, the laser (JiGuang) every enemy in a band across the board. Each is a
// component on its button: pressing the button picks the tool up (while its stored counter lasts),
// its icon then follows the pointer, and the next release uses it there. A use that would hit no
// enemy puts the tool back without spending it. While a tool is held the launcher does not aim.
//
// Button children: 0 the counter label, 1 the icon shown while held, 2 the icon shown at rest.
// Counters: stored "CZCount", "ZDCount", "JGCount", set to 2, 1, 1 when the tools are created
// with the match scene.
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace qe {
class Label;
}

class ToolBase : public qe::Component {
 public:
  qe::Label* text = nullptr;  ///< the counter's label
  bool aimflag = false;       ///< held, following the pointer
  qe::Vec2 startPos;          ///< the button's resting place (anchored position)
  qe::Vec2 pos;               ///< where the tool was last used (world)

  void Awake() override;
  void OnDestroy() override;
  void Update() override;
  void LateUpdate() override;

  /// Follows the pointer; on release uses the tool there and puts it back.
  void Aim();
  /// Back to rest: its place, the resting icon, not held.
  void PutBack();
  /// The stored counter's key.
  virtual const char* CounterKey() const = 0;
  virtual int StartCount() const = 0;
  /// Uses the tool at a world point; true when it was spent.
  virtual bool Use(qe::Vec2 at) = 0;
  /// Times this tool was used since the scene began (run reports).
  int uses = 0;

 protected:
  /// Picks the tool up when it rests and its counter is above 0.
  void PickUp();
  /// Lowers the counter by one and shows it.
  void Spend();

 private:
  void ShowCount();
  void SetHeldLook(bool held);
  int shown_ = -1;
};

class ChuiZi : public ToolBase {
 public:
  void CZAim() { PickUp(); }
  const char* CounterKey() const override { return "CZCount"; }
  int StartCount() const override { return 2; }
  bool Use(qe::Vec2 at) override;
};

/// Bomb and laser share the delayed blast: the area is queried again after a wait, and its
/// enemies go one by one, a short wait after every collider, each paying its remaining number.
class AreaTool : public ToolBase {
 public:
  void Awake() override;
  bool Use(qe::Vec2 at) override;
  /// The delayed blast over the area at `pos`.
  void baozha();

 protected:
  virtual void Query(qe::Vec2 at, std::vector<qe::Collider2D*>& out) const = 0;
  virtual const char* Effect() const = 0;
  virtual qe::Vec2 EffectAt(qe::Vec2 at) const = 0;
  virtual float FirstWait() const = 0;
  virtual float StepWait() const = 0;
  virtual const char* UseSound() const = 0;
  virtual const char* BlastSound() const = 0;

 private:
  qe::Routine Blast(qe::Vec2 at);
};

class ZhaDan : public AreaTool {
 public:
  static constexpr float kRadius = 3;
  int ZDCount = 0;  ///< the counter as read at match start
  void ZDAim() { PickUp(); }
  void Awake() override;
  const char* CounterKey() const override { return "ZDCount"; }
  int StartCount() const override { return 1; }

 protected:
  void Query(qe::Vec2 at, std::vector<qe::Collider2D*>& out) const override;
  const char* Effect() const override { return "Item/zhadan"; }
  qe::Vec2 EffectAt(qe::Vec2 at) const override { return at; }
  float FirstWait() const override { return 1.0f; }
  float StepWait() const override { return 0.1f; }
  const char* UseSound() const override { return "toolPick"; }
  const char* BlastSound() const override { return "bombBoom"; }
};

class JiGuang : public AreaTool {
 public:
  static constexpr qe::Vec2 kBand{40, 2};
  int JGCount = 0;  ///< the counter as read at match start
  void JGAim() { PickUp(); }
  void Awake() override;
  const char* CounterKey() const override { return "JGCount"; }
  int StartCount() const override { return 1; }

 protected:
  void Query(qe::Vec2 at, std::vector<qe::Collider2D*>& out) const override;
  const char* Effect() const override { return "Item/jiguang"; }
  qe::Vec2 EffectAt(qe::Vec2 at) const override { return {0, at.y}; }
  float FirstWait() const override { return 0.3f; }
  float StepWait() const override { return 0.05f; }
  const char* UseSound() const override { return "laserBeam"; }
  const char* BlastSound() const override { return nullptr; }
};

namespace elements {
/// The tool buttons of the mode-1 board, in the UI column `ui`, bound to their tools.
void BuildToolUi(qe::GameObject* ui);
/// The held tool's name ("ChuiZi", "ZhaDan", "JiGuang") or null.
const char* HeldTool();
/// Uses of each tool since start-up, over every match (run reports).
struct ToolUses {
  int hammer = 0, bomb = 0, laser = 0;
};
const ToolUses& ToolUseCounts();
}  // namespace elements
