/*
 * Turns a camera failure into text and into one of three reasons, "denied", "unavailable" or
 * "failed", and fires the element's "error" event with the result. A CameraException contributes
 * its code and description; other exceptions contribute their message.
 */
#include "talvoapps/src/charts/camera/camera_errors.h"

#include "talvoapps/src/charts/camera/camera_platform.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/ascii.h"
#include "base/task.h"

#include <array>

namespace talvoapps {

namespace {

// The words are lowered here but the text is not, so callers must pass it in lower case.
bool mentionsAny(std::string_view lowered, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words)
        if (lowered.find(base::toLowerAscii(word)) != std::string_view::npos) return true;
    return false;
}

} // namespace

// Puts the code first, then a space; without a code the text begins with the space.
std::string CameraErrors::describe(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CameraException& camera) {
        return camera.code() + " " + camera.description();
    } catch (...) {
        return " " + base::exceptionMessage(std::current_exception());
    }
    return " ";
}

// Prefers the description and falls back to the code; a null error gives an empty text.
std::string CameraErrors::detail(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CameraException& camera) {
        return camera.description().empty() ? camera.code() : camera.description();
    } catch (...) {
        return base::exceptionMessage(std::current_exception());
    }
    return {};
}

std::string CameraErrors::reason(std::string_view described) {
    const std::string lowered = base::toLowerAscii(described);
    // Refusal is tested first, so "permission unavailable" gives "denied".
    if (mentionsAny(lowered, {"AccessDenied", "AccessRestricted", "permission"})) return "denied";
    if (mentionsAny(lowered, {"no camera", "not available", "unavailable", "NotFound", "MissingPlugin"}))
        return "unavailable";
    return "failed";
}

void CameraErrors::report(toolkit::BuildContext& context, const TagAttributes& attributes, const std::string& reason,
                          const std::string& detail) {
    // The on-error shorthand is added to a copy, and an explicit action-error or @on.error takes
    // precedence over it.
    TagAttributes copy = attributes;
    const std::string onError = attributes.get("on-error");
    if (!onError.empty() && !copy.contains("action-error") && !copy.contains("@on.error"))
        copy.set("action-error", onError);
    base::ValueMap data;
    data["error"] = reason;
    data["detail"] = detail;
    TagEvents::fire(context, "error", copy, &data);
}

} // namespace talvoapps
