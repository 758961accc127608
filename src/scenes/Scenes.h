#pragma once
// Every scene of the game by build index, and every template by resource path.

namespace scenes {

constexpr int kStartScene = 0;
/// A tiny scene for exercising the engine through the real loop (tests, smoke runs).
constexpr int kDemoScene = 100;

/// Registers the scenes and templates with the world and the resources. Safe to call twice.
void RegisterAll();

}  // namespace scenes
