#pragma once
// The start-up scene's consent and ad start, and its language buttons:
//   - the user agreement shows on the very first start only ("xieyi" = 1 as soon as it shows);
//   - once per process: the ad SDK is initialised, the splash requested, and the first rewarded
//     video, express splash and banner loads sent, in that order;
//   - jt / yy switch the texts to simplified Chinese / English.
// QuanXIanPanel is the permissions notice; its Close removes it.
#include <vector>

#include "engine/Object.h"
#include "l10n/LanguageManager.h"

class ADStart : public qe::Component {
 public:
  /// The user-agreement panel, hidden until shown.
  qe::ObjectRef g;
  /// Set once the ad service has been started in this process.
  static inline bool startAD = false;
  /// Scene data; not used by code.
  std::vector<word> words;

  void Start() override;
  void jt();
  void yy();
};

class QuanXIanPanel : public qe::Component {
 public:
  void Close();
};
