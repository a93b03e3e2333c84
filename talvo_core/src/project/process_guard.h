#pragma once

// ProcessGuard: the one check every direct start of an outside program passes first. The running
// program lets every start pass; tests install a check of their own to see or refuse starts (a test
// host refuses real processes this way).

#include "base/error.h"

#include <functional>
#include <string>
#include <vector>

namespace talvo_core {

/// The guard's refusal of a start; it always reaches the caller.
class ProcessGuardError : public base::Exception {
public:
    using base::Exception::Exception;
    ~ProcessGuardError() override;
};

class ProcessGuard {
public:
    using Check = std::function<base::Status(const std::string& program, const std::vector<std::string>& arguments)>;

    static base::Status check(const std::string& program, const std::vector<std::string>& arguments);
    /// `check`, throwing `ProcessGuardError` with the refusal's message.
    static void require(const std::string& program, const std::vector<std::string>& arguments);

    /// Replaces the check while the returned scope lives.
    class Override {
    public:
        explicit Override(Check check);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        Check previous_;
    };
};

} // namespace talvo_core
