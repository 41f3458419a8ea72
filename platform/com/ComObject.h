// Reference counting for COM objects, and the per-module count of live
// objects and server locks that DllCanUnloadNow answers from.
//
// A new object starts with one reference, owned by whoever created it.
// Counts are atomic (the shell's rule: any thread may AddRef or Release),
// and both counts can be read, so that a test can watch every reference
// come back.
#pragma once

#include <atomic>

#include "platform/com/ComTypes.h"

namespace com {

class TRefCount {
  public:
    ULONG Add() { return ++count_; }
    // The count after the release; 0 means the object must go.
    ULONG Drop() { return --count_; }
    ULONG Count() const { return count_.load(); }

  private:
    std::atomic<ULONG> count_{1};
};

// Objects and locks of one module (one shared library). Each object holds a
// TModuleObject member, so the count follows construction and destruction.
class TComModuleCount {
  public:
    void ObjectCreated() { ++objects_; }
    void ObjectDestroyed() { --objects_; }
    void Lock(bool lock) { lock ? ++locks_ : --locks_; }
    long Objects() const { return objects_.load(); }
    long Locks() const { return locks_.load(); }
    bool CanUnload() const { return objects_.load() == 0 && locks_.load() == 0; }

  private:
    std::atomic<long> objects_{0};
    std::atomic<long> locks_{0};
};

class TModuleObject {
  public:
    explicit TModuleObject(TComModuleCount &module) : module_(module) { module_.ObjectCreated(); }
    ~TModuleObject() { module_.ObjectDestroyed(); }
    TModuleObject(const TModuleObject &) = delete;
    TModuleObject &operator=(const TModuleObject &) = delete;

  private:
    TComModuleCount &module_;
};

} // namespace com
