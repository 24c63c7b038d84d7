/*
 * Creates, counts and frees named instances in one registry, whose recursive lock is held while an
 * instance's own AllocResources and FreeResources run. These may therefore acquire and release
 * other singletons on the same thread. Completed creations are numbered, and FinalizeSingletons
 * uses the numbers to free holders before what they hold.
 */
#include "foundation/VxPtrns.h"

#include "platform/exception.h"
#include "platform/text_case.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return CompareTextAscii(a, b) < 0;
    }
};

struct Registry {
    std::recursive_mutex Lock;
    std::map<std::string, TVxSingleton*, CaseInsensitiveLess> Instances;
    // Counts completed creations: an instance made while another one allocates its resources is
    // complete first, so releasing the later one first releases every holder before what it holds.
    uint64_t Created = 0;
    ~Registry() { FinalizeSingletons(); }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

void InitSingletons() { TheRegistry(); }

[[noreturn]] void RaiseSingletonTypeMismatch(std::string_view className) {
    throw Exception("Singleton '" + std::string(className) + "' is registered for another class");
}

TVxSingleton* AcquireSingleton(std::string_view className, const std::function<TVxSingleton*()>& create) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.Lock);
    std::string name(className);
    auto it = r.Instances.find(name);
    TVxSingleton* instance;
    if (it != r.Instances.end()) {
        instance = it->second;
    } else {
        instance = create();
        instance->FClassName = name;
        // Registered before AllocResources, so that a nested acquisition of the same name finds
        // this instance instead of creating a second.
        r.Instances.emplace(name, instance);
        try {
            instance->AllocResources();
        } catch (...) {
            r.Instances.erase(name);
            delete instance;
            throw;
        }
        // If A acquires B in its AllocResources, B completes as 1 and A as 2, so A is freed first.
        instance->FCreated = ++r.Created;
    }
    ++instance->FRefCount;
    return instance;
}

void ReleaseSingleton(TVxSingleton* instance) {
    if (!instance) return;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.Lock);
    if (--instance->FRefCount > 0) return;
    auto it = r.Instances.find(instance->FClassName);
    // The entry leaves the map before FreeResources, so a lookup from there no longer finds the
    // dying instance.
    if (it != r.Instances.end() && it->second == instance) r.Instances.erase(it);
    instance->FreeResources();
    delete instance;
}

// The count is not raised, so the pointer is good only as long as some acquisition keeps the
// instance.
TVxSingleton* FindSingleton(std::string_view className) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.Lock);
    auto it = r.Instances.find(std::string(className));
    return it == r.Instances.end() ? nullptr : it->second;
}

size_t SingletonCount() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.Lock);
    return r.Instances.size();
}

void FinalizeSingletons() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.Lock);
    // Asked anew after each release, because FreeResources may free further instances; null for an
    // empty map ends the loop.
    const auto lastCreated = [&r]() -> TVxSingleton* {
        TVxSingleton* last = nullptr;
        for (const auto& entry : r.Instances)
            if (!last || entry.second->FCreated > last->FCreated) last = entry.second;
        return last;
    };
    // In the reverse order of creation: an instance that holds others releases them while they live.
    while (TVxSingleton* last = lastCreated()) {
        // Release until it has left the registry; outstanding acquisitions are ignored.
        while (lastCreated() == last) {
            // A count of 3 is cut to 1, and the release takes it to 0 and frees the instance.
            last->FRefCount = std::min(last->FRefCount, 1);
            ReleaseSingleton(last);
        }
    }
}

