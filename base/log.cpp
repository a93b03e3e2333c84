/*
 * Sends each log line through one process-wide sink to stderr, to the live captures, or to both,
 * and holds the pattern scanner behind `format`. `log` and `logLine` both end in `LogSink::write`.
 * The sink's mutex guards the filter, the list of captures and the lines stored in each capture,
 * so the `LogCapture` methods lock it too.
 */
#include "base/log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace base {

struct LogSink {
    std::mutex mutex;
    std::function<bool(std::string_view)> filter;
    std::vector<LogCapture*> captures;

    static LogSink& instance() {
        // Never destroyed: static destructors and late threads may still log.
        static LogSink* sink = new LogSink();
        return *sink;
    }

    void write(std::string_view line) {
        // The filter runs with this mutex held, so it must not log, replace the filter, or create
        // or read a capture.
        std::lock_guard lock(mutex);
        if (filter && !filter(line)) return;
        // With no captures the line goes to stderr. Otherwise one capture with `Echo::yes` is
        // enough, and the line is still written there just once.
        bool echo = captures.empty();
        for (LogCapture* capture : captures) {
            capture->lines_.emplace_back(line);
            echo = echo || capture->echo_ == LogCapture::Echo::yes;
        }
        if (!echo) return;
        std::string text(line);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
};

void log(std::string_view component, std::string_view message) {
    std::string line;
    line.reserve(component.size() + message.size() + 3);
    line += '[';
    line += component;
    line += "] ";
    line += message;
    LogSink::instance().write(line);
}

void logLine(std::string_view line) { LogSink::instance().write(line); }

void setLogFilter(std::function<bool(std::string_view line)> keep) {
    LogSink& sink = LogSink::instance();
    std::lock_guard lock(sink.mutex);
    sink.filter = std::move(keep);
}

LogCapture::LogCapture(Echo echo) : echo_(echo) {
    LogSink& sink = LogSink::instance();
    std::lock_guard lock(sink.mutex);
    sink.captures.push_back(this);
}

// Unregisters under the lock, so `write` cannot reach the capture once its members are destroyed.
LogCapture::~LogCapture() {
    LogSink& sink = LogSink::instance();
    std::lock_guard lock(sink.mutex);
    std::erase(sink.captures, this);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(LogSink::instance().mutex);
    return lines_;
}

bool LogCapture::contains(std::string_view text) const {
    std::lock_guard lock(LogSink::instance().mutex);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

void LogCapture::clear() {
    std::lock_guard lock(LogSink::instance().mutex);
    lines_.clear();
}

namespace detail {

namespace {

// Writes `text`, turning "{{" and "}}" into single braces.
void writeUnescaped(std::ostream& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) ++i;
        out << c;
    }
}

// Position of the next "{}" that is not part of an escaped brace, or npos.
std::size_t findPlaceholder(std::string_view text) {
    // Pairs are consumed from the left. In `{{{}` the first two braces are an escape and the
    // placeholder is at 2; `{{}}` has none and prints as `{}`.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if ((text[i] == '{' && text[i + 1] == '{') || (text[i] == '}' && text[i + 1] == '}')) {
            ++i;
            continue;
        }
        if (text[i] == '{' && text[i + 1] == '}') return i;
    }
    return std::string_view::npos;
}

} // namespace

// `rest` is emptied when no placeholder is left, so the closing `writeRest` in `format` prints
// nothing twice. With one argument 7, `a{}b{}` gives `a7b{}`.
bool writeUntilPlaceholder(std::ostream& out, std::string_view& rest) {
    std::size_t at = findPlaceholder(rest);
    if (at == std::string_view::npos) {
        writeUnescaped(out, rest);
        rest = {};
        return false;
    }
    writeUnescaped(out, rest.substr(0, at));
    rest.remove_prefix(at + 2);
    return true;
}

void writeRest(std::ostream& out, std::string_view rest) { writeUnescaped(out, rest); }

} // namespace detail

} // namespace base
