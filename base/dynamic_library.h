#pragma once

// DynamicLibrary: a native library opened with dlopen, closed when the last owner lets go.

#include "base/error.h"

#include <string>
#include <string_view>

namespace base {

class DynamicLibrary {
public:
    /// Opens the library at `path` (RTLD_NOW | RTLD_LOCAL). The error names the path and the loader's reason.
    static Result<DynamicLibrary> open(const std::string& path);

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    /// The address of `name`, or null when the library has no such symbol.
    void* rawSymbol(const std::string& name) const;

    /// The symbol as a typed pointer: `lib.symbol<int(const char*)>("puts")`.
    template <typename T>
    Result<T*> symbol(const std::string& name) const {
        if (void* address = rawSymbol(name)) return reinterpret_cast<T*>(address);
        return Error("The library " + path_ + " has no function named " + name + ".");
    }

    const std::string& path() const { return path_; }
    bool isOpen() const { return handle_ != nullptr; }

private:
    DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void close();

    void* handle_ = nullptr;
    std::string path_;
};

} // namespace base
