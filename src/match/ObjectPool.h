#pragma once
// A pool that hands out objects and takes them back; the object returned last is handed out
// first. The pool owns neither the objects' life nor their state: createFunc makes them and
// recycleAction tidies one up when it comes back. Every object the pool made sits in exactly one
// of its two lists.
//
//   ObjectPool<qe::ObjectRef> pool([] { return MakeEnemy(); }, [](qe::ObjectRef e) { Park(e); }, 0);
//   qe::ObjectRef e = pool.Get();
//   pool.Recycle(e);   // a second Recycle of the same object is ignored
#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

template <class T>
class ObjectPool {
 public:
  std::vector<T> freeList;
  std::vector<T> usedList;
  std::function<T()> createFunc;
  std::function<void(T)> recycleAction;

  ObjectPool() = default;
  /// Makes initialCapacity objects up front (0: the pool grows on demand).
  ObjectPool(std::function<T()> create, std::function<void(T)> recycle, int initialCapacity)
      : createFunc(std::move(create)), recycleAction(std::move(recycle)) {
    if (initialCapacity < 0) initialCapacity = 0;
    freeList.reserve(initialCapacity);
    usedList.reserve(initialCapacity);
    for (int i = 0; i < initialCapacity; ++i) freeList.push_back(createFunc());
  }

  /// The most recently returned object, or a new one when none is free.
  T Get() {
    if (freeList.empty()) {
      // Room in both lists for every object made: handing out and taking back never grows a
      // list in the middle of play, only here, where a new object is made anyway.
      const size_t made = freeList.size() + usedList.size() + 1;
      if (usedList.capacity() < made) usedList.reserve(std::max(made, 2 * usedList.capacity()));
      if (freeList.capacity() < made) freeList.reserve(std::max(made, 2 * freeList.capacity()));
      freeList.push_back(createFunc());
    }
    T obj = std::move(freeList.back());
    freeList.pop_back();
    usedList.push_back(obj);
    return obj;
  }

  /// Takes obj back if this pool handed it out and it is not back yet; anything else is ignored.
  void Recycle(T obj) {
    auto it = std::find(usedList.begin(), usedList.end(), obj);
    if (it == usedList.end()) return;
    usedList.erase(it);
    if (recycleAction) recycleAction(obj);
    freeList.push_back(std::move(obj));
  }
};

/// A dictionary of dictionaries. Indexing by an absent outer key adds an empty inner dictionary,
/// so indexing never fails.
template <class K1, class K2, class V>
class MultiKeyDictionary : public std::map<K1, std::map<K2, V>> {
 public:
  /// True when the inner dictionary of k1 exists and holds k2.
  bool ContainsKey(const K1& k1, const K2& k2) const {
    auto it = this->find(k1);
    return it != this->end() && it->second.count(k2) > 0;
  }
};
