/*
 * Keeps a list of handlers per event name and calls them on dispatch. Registering, removing and
 * looking up compare handlers by target and method bytes, not by the stored call. A name stays in
 * the map only while it has handlers.
 */
#include "ui/EventManager.h"

#include <algorithm>

uint32_t EventManager::EventDelegate::Key() const {
  // FNV-1a over the identity bytes.
  uint32_t h = 2166136261u;
  auto mix = [&](const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
  };
  // Hashes the address itself, not the object behind it, so a key means nothing outside this run.
  mix(&target_, sizeof(target_));
  mix(method_, sizeof(method_));
  return h;
}

EventManager& EventManager::Instance() {
  static EventManager* instance = new EventManager();  // lives to process end, like the bus
  return *instance;
}

void EventManager::Resister(const std::string& eventName, const EventDelegate& handler) {
  if (!handler) return;
  auto& table = eventListeners[eventName];
  auto it = std::find_if(table.begin(), table.end(), [&](const EventDelegate& d) { return d.SameHandler(handler); });
  // Registering the same handler twice leaves one entry, so it is called once per raise.
  if (it != table.end()) {
    *it = handler;  // the newest handler, in the old one's place
  } else {
    table.push_back(handler);
  }
}

void EventManager::UnRegister(const std::string& eventName, const EventDelegate& handler) {
  if (!handler) return;
  auto found = eventListeners.find(eventName);
  if (found == eventListeners.end()) return;
  std::erase_if(found->second, [&](const EventDelegate& d) { return d.SameHandler(handler); });
  // HasEvent tests only for the name, so an emptied list must go.
  if (found->second.empty()) eventListeners.erase(found);
}

void EventManager::DispatchEvent(const std::string& eventName, const EventDelegate::Args& args) {
  auto found = eventListeners.find(eventName);
  if (found == eventListeners.end() || found->second.empty()) return;
  // A handler removed during the raise is still called this time; one added waits for the next
  // raise.
  const std::vector<EventDelegate> copy = found->second;
  for (const auto& handler : copy) handler(args);
}

void EventManager::ClearEvents(const std::string& eventName) { eventListeners.erase(eventName); }

size_t EventManager::HandlerCount(const std::string& eventName) const {
  auto found = eventListeners.find(eventName);
  return found == eventListeners.end() ? 0 : found->second.size();
}
