#pragma once
// The process-wide publish/subscribe bus. Handlers are called synchronously on the main thread,
// on a copy of the subscriber table, so they may subscribe or unsubscribe during a raise.
#include <any>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class EventManager {
 public:
  /// The handler type: identity (receiving object and method) plus the call.
  class EventDelegate {
   public:
    using Args = std::vector<std::any>;
    EventDelegate() = default;
    /// A handler for obj->method; two made for the same object and method are the same handler.
    template <class T>
    static EventDelegate Bind(T* obj, void (T::*method)(const Args&)) {
      EventDelegate d;
      d.target_ = obj;
      static_assert(sizeof(method) <= sizeof(d.method_));
      std::memcpy(d.method_, &method, sizeof(method));
      d.call_ = [obj, method](const Args& args) { (obj->*method)(args); };
      return d;
    }
    /// A free handler; its identity is the given tag (for handlers without an object).
    static EventDelegate Free(const void* tag, std::function<void(const Args&)> fn) {
      EventDelegate d;
      d.target_ = tag;
      d.call_ = std::move(fn);
      return d;
    }
    explicit operator bool() const { return static_cast<bool>(call_); }
    void operator()(const Args& args) const { call_(args); }
    /// 32-bit key from the handler's identity.
    uint32_t Key() const;
    bool SameHandler(const EventDelegate& o) const {
      return target_ == o.target_ && std::memcmp(method_, o.method_, sizeof(method_)) == 0;
    }

   private:
    const void* target_ = nullptr;
    unsigned char method_[2 * sizeof(void*)] = {};
    std::function<void(const Args&)> call_;
  };

  /// The single instance, made on first use and never replaced.
  static EventManager& Instance();
  static EventManager& eventManager() { return Instance(); }

  void Resister(const std::string& eventName, const EventDelegate& handler);
  void UnRegister(const std::string& eventName, const EventDelegate& handler);
  /// Calls every handler once with args, in registration order; a throwing handler ends the
  /// raise and its exception reaches the caller.
  void DispatchEvent(const std::string& eventName, const EventDelegate::Args& args = {});
  void ClearEvents(const std::string& eventName);

  /// Names that have at least one subscriber, and how many.
  size_t HandlerCount(const std::string& eventName) const;
  bool HasEvent(const std::string& eventName) const { return eventListeners.count(eventName) > 0; }
  /// Every name with subscribers and their count, by name (the harness's dump).
  std::vector<std::pair<std::string, size_t>> Subscriptions() const {
    std::vector<std::pair<std::string, size_t>> out;
    for (const auto& [name, handlers] : eventListeners)
      if (!handlers.empty()) out.emplace_back(name, handlers.size());
    return out;
  }

 private:
  EventManager() = default;
  // One table per name, in registration order; lookups compare handler identity.
  std::map<std::string, std::vector<EventDelegate>> eventListeners;
};
