#pragma once

// EnvDoctor: whether the outside programs that the store builds and the history need are
// installed. Each tool runs with its version flag (an argument vector, never a shell); its row
// tells the version, or why the tool cannot be used and how to install it.

#include "base/task.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvo_core {
class ProcessRunner;
}

namespace corvane {

enum class ToolStatus { ok, missing, error };

struct ToolCheck {
    std::string name;
    std::string purpose;
    ToolStatus status = ToolStatus::ok;
    std::string fixHint;
    std::optional<std::string> version;
    std::optional<std::string> detail; ///< why the tool is not usable

    bool operator==(const ToolCheck&) const = default;
};

class EnvDoctor {
public:
    /// The Java launcher to run; the JDK discovery's by default.
    using JavaLocator = std::function<std::string()>;

    explicit EnvDoctor(talvo_core::ProcessRunner& runner, JavaLocator findJava = {});

    /// One row per tool, Java then Git, checked one after the other. Never fails.
    base::Task<std::vector<ToolCheck>> check();

    /// The first line of the trimmed text, or none when it is empty.
    static std::optional<std::string> firstLine(const std::string& text);

private:
    /// The row of the tool at `index` of the table.
    base::Task<ToolCheck> checkTool(std::size_t index);

    talvo_core::ProcessRunner& runner_;
    JavaLocator findJava_;
};

} // namespace corvane
