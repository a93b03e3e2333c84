#include "talvoapps/src/controls/network/ryx_watch.h"

#include "talvoapps/src/controls/network/network_internal.h"
#include "talvoapps/src/controls/network/network_manager.h"

#include "base/ascii.h"

#include <cmath>
#include <cstdlib>

namespace talvoapps {

RyxWatch& RyxWatch::instance() {
    static RyxWatch watch;
    static const std::uint64_t joined = base::ResettableState::join("RyxWatch", [] { watch.reset(); });
    (void)joined;
    return watch;
}

base::Hook<base::Task<void>()>& RyxWatch::reloadCurrent() {
    static base::Hook<base::Task<void>()> hook("RyxWatch::reloadCurrent", []() -> base::Task<void> { co_return; });
    return hook;
}

std::optional<std::chrono::milliseconds> RyxWatch::parsePace(std::optional<std::string> text) {
    const std::string trimmed(base::trimAscii(text.value_or("")));
    if (trimmed.empty()) return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
    const auto milliseconds = static_cast<std::int64_t>(std::llround(seconds * 1000));
    // Zero stops polling; anything else polls at most every 100 ms.
    if (milliseconds == 0) return std::chrono::milliseconds(0);
    return std::max(std::chrono::milliseconds(milliseconds), kMinimumInterval);
}

void RyxWatch::noticeHeader(std::optional<std::string> watch, const std::string& pageAddress,
                            std::optional<std::string> interval) {
    const std::string trimmed(base::trimAscii(watch.value_or("")));
    if (trimmed.empty()) return;
    const std::string target =
        network::parseUrl(pageAddress) ? network::resolveReference(pageAddress, trimmed) : trimmed;
    pace_ = parsePace(std::move(interval));
    if (target == url_) {
        schedule();
        return;
    }
    url_ = target;
    etag_.reset();
    lastBody_.reset();
    seen_ = false;
    ++generation_;
    restart();
}

bool RyxWatch::schedule() {
    timer_.cancel();
    timerRunning_ = false;
    if (!url_ || !active_ || every().count() == 0) return false;
    timer_ = base::Timer::periodic(every(), [this] { base::spawn(poll(), "RyxWatch poll"); });
    timerRunning_ = true;
    return true;
}

void RyxWatch::restart() {
    if (schedule()) base::spawn(poll(), "RyxWatch poll");
}

base::Task<void> RyxWatch::poll() {
    if (!url_ || busy_) co_return;
    busy_ = true;
    const std::string url = *url_;
    const std::uint64_t generation = generation_;
    try {
        base::HttpHeaders headers = NetworkManager::buildRequestHeaders(url);
        if (etag_) headers.add("If-None-Match", *etag_);
        NetworkAnswer answer = co_await NetworkManager::guardedGet(url, std::move(headers), std::chrono::seconds(10));
        if (generation == generation_ && url_ == url) {
            const base::HttpResponse& response = answer.response;
            const auto pace = parsePace(response.headers.get("talvo-watch-interval"));
            if (pace && *pace != every()) {
                pace_ = pace;
                schedule();
            }
            if (response.status != 304 && response.isSuccess()) {
                const std::optional<std::string> etag = response.headers.get("ETag");
                bool changed = false;
                if (seen_) changed = etag ? etag != etag_ : response.body != lastBody_;
                etag_ = etag;
                lastBody_ = response.body;
                seen_ = true;
                if (changed) co_await reloadCurrent()();
            }
        }
    } catch (...) {
        // A failed poll leaves the watcher as it was; the next tick polls again.
    }
    busy_ = false;
}

void RyxWatch::didChangeAppLifecycleState(RyxAppLifecycle state) {
    active_ = state == RyxAppLifecycle::resumed;
    if (active_) {
        restart();
    } else {
        timer_.cancel();
        timerRunning_ = false;
    }
}

void RyxWatch::stop() {
    timer_.cancel();
    timerRunning_ = false;
    url_.reset();
    etag_.reset();
    lastBody_.reset();
    pace_.reset();
    seen_ = false;
    ++generation_;
}

void RyxWatch::reset() {
    stop();
    active_ = true;
    busy_ = false;
}

} // namespace talvoapps
