#pragma once
// The runtime permissions the game asks for, one after another, on every visit of the start-up
// scene until a storage permission has been refused once ("ID" = 1). One surviving object
// "ApplyPermissions" serves every visit.
#include <string>
#include <vector>

#include "engine/Coroutine.h"
#include "engine/Object.h"

class ApplyPermissions : public qe::Component {
 public:
  /// The component; a surviving object "ApplyPermissions" with one when there is none.
  static ApplyPermissions* Instance();
  static inline qe::Ref<ApplyPermissions> instance;

  /// The permissions to ask for, in order.
  std::vector<std::string> _olderPermissionName;

  void Awake() override;
  /// Starts the pass (Init), without waiting for it.
  void Start() override;
  /// Runs the pass again on a later visit of the start-up scene (the object survives, so its
  /// Start does not run twice); nothing when a pass is still running.
  void Visit();
  /// The pass: survive scene loads, then 100 ms of game time before each permission; a
  /// permission not granted is requested, and a storage one still missing right after its
  /// request stores "ID" = 1, after which no later pass asks for anything.
  static qe::Task<> Init(qe::Ref<ApplyPermissions> self);
  bool running() const { return running_; }

 private:
  bool running_ = false;
  bool started_ = false;
};
