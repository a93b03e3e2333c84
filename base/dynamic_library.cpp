/*
 * Owns a dlopen handle and closes it once: a move empties the source, and close, shared by the
 * destructor and move assignment, skips a null handle.
 */
#include "base/dynamic_library.h"

#include <dlfcn.h>

namespace base {

Result<DynamicLibrary> DynamicLibrary::open(const std::string& path) {
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // library's symbols from libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        return Error("Could not load the library " + path + ": " + (reason ? reason : "unknown error") + ".");
    }
    return DynamicLibrary(handle, path);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = nullptr;
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() { close(); }

void DynamicLibrary::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

void* DynamicLibrary::rawSymbol(const std::string& name) const {
    if (!handle_) return nullptr;
    // Clears older errors, so a dlerror after a null result concerns this lookup.
    dlerror();
    return dlsym(handle_, name.c_str());
}

} // namespace base
