#pragma once

// PlatformService<S>: the process-wide instance of a desktop service. `S::current()` is the
// built-in one (`S::builtIn()`) unless a `S::Override` is alive, so tests and tools put a fake in
// its place without touching the callers. Main-thread only.

namespace corvane {

template <typename Service>
class PlatformService {
public:
    static Service& current() { return s_override ? *s_override : Service::builtIn(); }

    /// Makes `replacement` the current service while alive; overrides nest.
    class Override {
    public:
        explicit Override(Service& replacement) : previous_(s_override) { s_override = &replacement; }
        ~Override() { s_override = previous_; }
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        Service* previous_;
    };

private:
    static inline Service* s_override = nullptr;
};

} // namespace corvane
