#pragma once
// Small scene utilities: canvas scaling, the camera zoom keys, spinning, removal after a time,
// and the game-over marker.
#include "engine/Math.h"
#include "engine/Object.h"

/// Scales the canvas on its object once, at start, to screen width in pixels / 1920: the canvas
/// is laid out for a 1920-pixel-wide screen. Without a canvas it logs one line and does nothing.
class Canvas_Control : public qe::Component {
 public:
  void Start() override;
};

/// Zoom keys for looking around while developing: W widens the view by one unit while the
/// camera's size is at most 30, otherwise S narrows it by one while it is at least 23. One step
/// per key press. Keyboard only.
class Camera_contro : public qe::Component {
 public:
  void Update() override;
};

/// Spins its object about the vertical axis at 100 degrees per second of game time. The board
/// is flat, so a turn about the vertical axis shows as the width narrowing with the cosine of
/// the angle (a coin turning); x turns the same way on the height, z is the screen rotation.
class Rotate : public qe::Component {
 public:
  /// Rotation angles about x, y and z in degrees; taken from the object when it starts.
  float angle[3] = {0, 0, 0};
  static constexpr float kDegreesPerSecond = 100.0f;
  void Start() override;
  void Update() override;

 private:
  qe::Vec2 restScale_{1, 1};
};

/// Removes its object in the first frame in which the summed game frame times reach aliveTime.
class DestroyByTime : public qe::Component {
 public:
  float aliveTime = 1.0f;
  float flagTime = 0.0f;
  void Update() override;
};

/// Marks the game-over content of a scene; no behaviour.
class gameOver : public qe::Component {};
