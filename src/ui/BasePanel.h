#pragma once
// Base of a UI panel: four hooks that take a parameter record. Nothing calls them yet; panels
// that need them (the login panel) override what they use.
#include "engine/Object.h"

class BasePanelData {
 public:
  virtual ~BasePanelData() = default;
};

class BasePanel : public qe::Component {
 public:
  virtual void OnInit(BasePanelData* panelData) { (void)panelData; }
  virtual void OnShow(BasePanelData* panelData) { (void)panelData; }
  virtual void OnHide(BasePanelData* panelData) { (void)panelData; }
  virtual void OnClose(BasePanelData* panelData) { (void)panelData; }
};
