#pragma once
// One instance per class name, kept in a process-wide registry (names compared without regard to
// letter case) under one recursive lock. Acquiring a registered class gives the registered instance
// and raises its count; the first acquisition creates it, registers it and calls AllocResources.
// Releasing lowers the count; at zero the entry goes, FreeResources runs and the instance is freed.
//
//   class TSysConfig : public TVxSingleton {
//   public:
//       static constexpr const char* SingletonName = "TSysConfig";
//   };
//   TSysConfig* c = AcquireSingleton<TSysConfig>();  ...  ReleaseSingleton(c);

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TVxSingleton {
public:
    TVxSingleton() = default;
    TVxSingleton(const TVxSingleton&) = delete;
    TVxSingleton& operator=(const TVxSingleton&) = delete;
    virtual ~TVxSingleton() = default;

    int RefCount() const { return FRefCount; }
    const std::string& SingletonClassName() const { return FClassName; }

protected:
    virtual void AllocResources() {}
    virtual void FreeResources() {}

private:
    friend TVxSingleton* AcquireSingleton(std::string_view className, const std::function<TVxSingleton*()>& create);
    friend void ReleaseSingleton(TVxSingleton* instance);
    friend void FinalizeSingletons();
    int FRefCount = 0;
    uint64_t FCreated = 0;  // order of completed creation; 0 while AllocResources runs
    std::string FClassName;
};

// The registry and its lock (the host's start-up makes them; the first use does otherwise).
void InitSingletons();

// The instance registered under `className`, or a new one from `create`; its count raised by 1.
TVxSingleton* AcquireSingleton(std::string_view className, const std::function<TVxSingleton*()>& create);

[[noreturn]] void RaiseSingletonTypeMismatch(std::string_view className);
void ReleaseSingleton(TVxSingleton* instance);

// As above for class T (T::SingletonName names it). Raises Exception when the name is registered
// for an instance that is no T.
template <class T>
T* AcquireSingleton() {
    TVxSingleton* instance = AcquireSingleton(T::SingletonName, [] { return static_cast<TVxSingleton*>(new T()); });
    if (T* typed = dynamic_cast<T*>(instance)) return typed;
    ReleaseSingleton(instance);
    RaiseSingletonTypeMismatch(T::SingletonName);
}

// Lowers the count; frees the instance at zero.
void ReleaseSingleton(TVxSingleton* instance);

// The instance registered under `className` without acquiring it; null when none.
TVxSingleton* FindSingleton(std::string_view className);
size_t SingletonCount();

// Frees every registered instance whatever its count, the one created last first (at process end;
// tests call it too).
void FinalizeSingletons();
