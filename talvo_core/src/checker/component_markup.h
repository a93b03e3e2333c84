#pragma once

// What the tag helpers and the component library share: the one error of the library and of the
// registry, and the placeholders of a component's markup ("{{key}}").

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {
class Regex;
}

namespace talvo_core {

enum class ComponentProblem { invalid, notFound, notShared, notSignedIn, notYours, offline, rateLimited, server };

/// The one error of the library and of the registry.
class ComponentError : public std::exception {
public:
    ComponentError(ComponentProblem problem, std::string message, std::optional<std::string> hint = std::nullopt);
    /// The error of a component or a file the person can mend (`ComponentProblem::invalid`).
    static ComponentError invalid(std::string message, std::optional<std::string> hint = std::nullopt) {
        return ComponentError(ComponentProblem::invalid, std::move(message), std::move(hint));
    }

    ComponentProblem problem() const { return problem_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& hint() const { return hint_; }
    /// The message, then a space and the hint when there is one.
    const char* what() const noexcept override { return text_.c_str(); }

private:
    ComponentProblem problem_;
    std::string message_;
    std::optional<std::string> hint_;
    std::string text_;
};

/// A placeholder: "{{", a key (a letter or "_", then letters, digits, "_" and "-"), "}}", blanks
/// allowed inside the braces; group 1 is the key.
const base::Regex& placeholderPattern();
/// The distinct placeholder keys of `ryx`, in order of first appearance.
std::vector<std::string> placeholdersIn(std::string_view ryx);
/// The byte ranges of the placeholders of `ryx`.
std::vector<std::pair<std::size_t, std::size_t>> placeholderSpans(std::string_view ryx);

} // namespace talvo_core
