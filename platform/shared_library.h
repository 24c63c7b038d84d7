#pragma once
// LoadLibrary/GetProcAddress/FreeLibrary over dlopen/dlsym/dlclose. The system's error text of a
// failed load or lookup is dlerror()'s, kept per thread until the next failure.

#include <string>

using HMODULE = void*;

// Loads the shared library at `fileName` (resolving all symbols now, keeping them local);
// null on failure, LastLibraryErrorText() then says why.
HMODULE LoadLibrary(const std::string& fileName);
// The address of export `name`, or null when the library has no such export.
void* GetProcAddress(HMODULE module, const char* name);
// Unloads one reference of the library; false on failure.
bool FreeLibrary(HMODULE module);
// dlerror()'s text of the calling thread's last failed LoadLibrary, GetProcAddress or FreeLibrary.
const std::string& LastLibraryErrorText();

// A typed export: GetProcAddress cast to the procedure type.
template <typename Proc>
Proc GetProc(HMODULE module, const char* name) {
    return reinterpret_cast<Proc>(GetProcAddress(module, name));
}
