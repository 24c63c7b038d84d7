/*
 * Wraps dlopen, dlsym and dlclose in Windows-style calls; a failed call leaves its message in a
 * per-thread string that later successes don't clear.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace {

thread_local std::string lastError;

void KeepError(const char* fallback) {
    // Copied at once, as later dl calls may overwrite dlerror's buffer.
    const char* text = dlerror();
    lastError = text ? text : fallback;
}

}  // namespace

HMODULE LoadLibrary(const std::string& fileName) {
    dlerror();
    HMODULE module = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) KeepError("cannot load library");
    return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (!module) return nullptr;
    dlerror();
    void* address = dlsym(module, name);
    // A symbol whose address is null also lands here, with the fallback text.
    if (!address) KeepError("undefined symbol");
    return address;
}

bool FreeLibrary(HMODULE module) {
    if (!module) return false;
    dlerror();
    if (dlclose(module) == 0) return true;
    KeepError("cannot unload library");
    return false;
}

const std::string& LastLibraryErrorText() { return lastError; }
