#include "base/dynamic_library.h"

#include <dlfcn.h>

namespace base {

Result<DynamicLibrary> DynamicLibrary::open(const std::string& path)
{
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        return Error("Could not load the library " + path + ": " + (reason ? reason : "unknown error") + ".");
    }
    return DynamicLibrary(handle, path);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(other.m_handle)
    , m_path(std::move(other.m_path))
{
    other.m_handle = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        m_path = std::move(other.m_path);
        other.m_handle = nullptr;
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary()
{
    close();
}

void DynamicLibrary::close()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
}

void* DynamicLibrary::rawSymbol(const std::string& name) const
{
    if (!m_handle)
        return nullptr;
    dlerror();
    return dlsym(m_handle, name.c_str());
}

} // namespace base
