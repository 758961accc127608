#pragma once
// Copies of a template made ahead of play, so that pieces made in play (a row's enemies and
// items, the ball a pickup adds) do not allocate mid-frame. They wait under an inactive holder,
// made with ids aside (GameObject::IdsAside): never woken, they have no bodies and hold no ids,
// serials or places in the world's lists yet. Taking one gives it all of those as a copy made at
// that moment would have had, so a match plays and records exactly as if it had been made then.
//
//   MadeAhead stock("Item/GetABall");
//   stock.Make(24, holder);                          // in the board's first frame
//   qe::GameObject* item = stock.Instantiate(slot);  // in play: a kept copy while any is left
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Object.h"

class MadeAhead {
 public:
  explicit MadeAhead(std::string path) : path_(std::move(path)) {}
  MadeAhead(const MadeAhead&) = delete;
  MadeAhead& operator=(const MadeAhead&) = delete;
  ~MadeAhead();

  /// Makes n more copies of the template under holder, which must be inactive.
  void Make(int n, qe::GameObject* holder);
  /// A copy under parent (a root when null), awake as if instantiated now: a kept one while any
  /// is left, else a fresh one (null only when the template is unknown).
  qe::GameObject* Instantiate(qe::GameObject* parent);
  /// Copies still kept (ones gone with their scene do not count).
  size_t left() const;
  const std::string& path() const { return path_; }

  /// The stock of copies of that template, while one is alive (the first made wins), else null.
  static MadeAhead* Of(std::string_view path);
  /// A copy of the template under parent: from its stock when one is alive, else a fresh one.
  /// Code far from the board (a pickup's split) makes its pieces through this.
  static qe::GameObject* Instantiate(std::string_view path, qe::GameObject* parent);

 private:
  std::string path_;
  std::vector<qe::ObjectRef> kept_;
  bool listed_ = false;
};
