#pragma once
// The skin panel of the board: the skins of the current mode, unlocked for 100 coins each and
// selected one at a time. The selected skin goes to every ball on the board and to the ball
// template "Item/ball", so new balls carry it too.
//
//   mode 0 ("gamemode" = 0): skins 0..21, items "Item/SkinItem", icons "Skins/{0}", balls
//     "Skins/{0}@3x", unlock keys "skin{0}" ("skin0" free), selection "selectSkin"
//   mode 1: skins 34..58, items "Item/SkinItem1", icons and balls "Skins/图像 {0}@3x", unlock
//     keys "图像 {0}@3x" ("图像 34@3x" free), selection "selectSkin1"
//
// A list item is named after its skin number, with the children "Image" (the icon) and
// "Image/lock" (the lock overlay, a button that buys the skin).
#include <string>

#include "engine/Object.h"

namespace qe {
class Text;
}

class ChangeBall : public qe::Component {
 public:
  static constexpr int kPrice = 100;

  // Set by the scene.
  qe::ObjectRef itemPos;  ///< the list the items are made in
  qe::ObjectRef select;   ///< the selection marker
  qe::ObjectRef pos;      ///< not used by code
  qe::Text* tipText = nullptr;  ///< not used by code
  qe::ObjectRef tip;      ///< not used by code

  /// Frees skin 0 / 34, gives the balls and the template the stored selection and builds the
  /// list of the current mode.
  void Start() override;

  void CreateItem(int id);
  void CreateItem1(int id);
  void unlockSkin(int id, qe::GameObject* obj);
  void unlockSkin1(int id, qe::GameObject* obj);
  void selectSkin(int id, qe::GameObject* obj);
  void selectSkin1(int id, qe::GameObject* obj);
  /// Takes 5 coins (no part of the game calls it).
  void setCoin();

  /// The resource paths and stored keys of a skin of a mode.
  static std::string BallImage(int mode, int id);
  static std::string IconImage(int mode, int id);
  static std::string UnlockKey(int mode, int id);
  static const char* SelectionKey(int mode);

 private:
  void Create(int mode, int id);
  void Unlock(int mode, int id, qe::GameObject* obj);
  void Select(int mode, int id, qe::GameObject* obj);
  void MarkSelected(qe::GameObject* item);
};

namespace skins {

/// The ball template's look for the rest of the process: its image (empty: as drawn) and
/// whether it keeps its trail.
struct TemplateLook {
  std::string sprite;
  bool trail = true;
};
TemplateLook& BallTemplate();
/// Gives a ball made from the template the template's look (the template calls it).
void ApplyTemplateLook(qe::GameObject* ball, qe::Component* trail);
/// Shows the image on a ball (its sprite, untinted).
void SetBallImage(qe::GameObject* ball, const std::string& image);

}  // namespace skins
