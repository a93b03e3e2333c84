#pragma once

// Diagnostic log: one line per call to stderr, beginning with the component in brackets
// ("[Draw] …"). A process-wide filter can drop lines, and `LogCapture` collects them in tests.
// Thread-safe. Never log a secret.

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

/// Writes "[component] message".
void log(std::string_view component, std::string_view message);
/// Writes `line` as it is (for the few lines that carry no component).
void logLine(std::string_view line);

/// Decides which lines are written: true keeps the line. An empty function keeps all.
void setLogFilter(std::function<bool(std::string_view line)> keep);

/// Collects every line written (after the filter) while alive, instead of writing it to stderr
/// (or as well, with `Echo::yes`). Captures may nest; each alive capture sees each line.
class LogCapture {
public:
    enum class Echo { no, yes };
    explicit LogCapture(Echo echo = Echo::no);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    /// True when some line contains `text`.
    bool contains(std::string_view text) const;
    void clear();

private:
    friend struct LogSink;
    Echo echo_;
    std::vector<std::string> lines_;
};

/// Replaces each "{}" in `pattern` with the next argument, written with `operator<<` (bools as
/// true/false); extra placeholders stay as they are, extra arguments are ignored. "{{" and "}}"
/// write single braces.
template <typename... Args>
std::string format(std::string_view pattern, const Args&... args);

namespace detail {
/// Writes `rest` up to the next "{}" and drops both from `rest`; false (all written) when none is left.
bool writeUntilPlaceholder(std::ostream& out, std::string_view& rest);
/// Writes what is left, placeholders included.
void writeRest(std::ostream& out, std::string_view rest);
} // namespace detail

template <typename... Args>
std::string format(std::string_view pattern, const Args&... args) {
    std::ostringstream out;
    out << std::boolalpha;
    std::string_view rest = pattern;
    ((detail::writeUntilPlaceholder(out, rest) ? void(out << args) : void()), ...);
    detail::writeRest(out, rest);
    return std::move(out).str();
}

} // namespace base
