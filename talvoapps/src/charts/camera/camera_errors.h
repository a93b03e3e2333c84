#pragma once

// What the camera and scanner elements share: the classification of camera errors into "denied",
// "unavailable" and "failed" (`CameraErrors::reason`) from the error's code and description, the
// "error" event (`CameraErrors::report`), and how both elements read their camera attributes.

#include "base/value.h"

#include <exception>
#include <string>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class TagAttributes;

class CameraErrors {
public:
    CameraErrors() = delete;

    /// The text the reason rules read: a camera exception's code, a blank and its description;
    /// any other error a blank and its message.
    static std::string describe(const std::exception_ptr& error);
    /// "denied", "unavailable" or "failed" for a described error.
    static std::string reason(std::string_view described);
    static std::string reason(const std::exception_ptr& error) { return reason(describe(error)); }
    /// The error's own message (the "detail" of the event).
    static std::string detail(const std::exception_ptr& error);
    /// Fires "error" with the data "error" (the reason) and "detail"; `on-error` stands in for a
    /// missing `action-error` and `@on.error`.
    static void report(toolkit::BuildContext& context, const TagAttributes& attributes, const std::string& reason,
                       const std::string& detail);
};

} // namespace talvoapps
