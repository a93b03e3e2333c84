// The element's stream: listening while the element is in the tree, taking the events it names,
// applying variables and markup once per frame, routing `<update>` blocks by id and publishing
// `$id.connected`.

#include "talvoapps/src/controls/element/talvo_widget_streams.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "talvoapps/src/controls/element/ryx_keys.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/ascii.h"
#include "base/loop.h"
#include "toolkit/animation/scheduler.h"

#include <algorithm>

namespace talvoapps {

namespace {

const TalvoRunHooks& hooks() { return TalvoRunHooks::hook().get(); }

std::optional<std::string> streamAttribute(const TagAttributes& attributes) {
    if (const std::string* stream = attributes.find("stream")) return *stream;
    if (const std::string* sse = attributes.find("sse")) return *sse;
    return std::nullopt;
}

std::vector<std::string> acceptedEvents(const TagAttributes& attributes) {
    const std::string* written = attributes.find("stream-event");
    if (!written) written = attributes.find("sse-swap");
    std::vector<std::string> names;
    if (written) {
        std::string word;
        for (char c : *written + " ") {
            if (RyxText::isBlank(c) || c == ',') {
                if (!word.empty()) names.push_back(std::move(word));
                word.clear();
            } else {
                word += c;
            }
        }
    }
    if (names.empty()) names.push_back("message");
    return names;
}

bool isAdditive(std::string_view mode) {
    return mode == "after" || mode == "before" || mode == "append" || mode == "prepend" || mode == "beforeend" ||
           mode == "afterbegin";
}

/// Keeps at most the last `cap` bytes, cut at the start of a UTF-8 character.
void keepTail(std::string& text, std::size_t cap) {
    if (text.size() <= cap) return;
    std::size_t from = text.size() - cap;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    text.erase(0, from);
}

} // namespace

void TalvoWidgetStreams::start() {
    std::optional<std::string> written = streamAttribute(host_.config().attributes());
    if (!written) return;
    std::string address(RyxText::trim(*written));
    if (address.empty()) return;
    const std::string id = host_.config().attributes().get("id");
    if (!id.empty() && id.find('$') == std::string::npos)
        connected_ = MediaStateRegistry::registerReading(id, "connected", base::Value(false));
    if (address.find('$') != std::string::npos) address = host_.vars().resolveVarsInString(address);
    if (!hooks().listenStream) return;
    std::weak_ptr<bool> alive = host_.aliveToken();
    RyxVariablePtr connected = connected_;
    std::optional<std::function<void()>> cancel = hooks().listenStream(
        address,
        [this, alive](const RyxStreamEventRecord& event) {
            if (auto live = alive.lock(); live && *live) onStreamEvent(event);
        },
        [connected](bool state) {
            if (connected) connected->setValue(base::Value(state));
        });
    if (cancel) cancel_ = std::move(*cancel);
}

void TalvoWidgetStreams::onStreamEvent(const RyxStreamEventRecord& event) {
    const TagAttributes& attributes = host_.config().attributes();
    const std::vector<std::string> accepted = acceptedEvents(attributes);
    const bool takes = std::find(accepted.begin(), accepted.end(), event.event) != accepted.end();
    if (event.event == "key") {
        if (takes) RyxKeys::press(event.data);
        return;
    }
    if (event.event == "vars") {
        if (!hooks().decodeStreamVars) return;
        std::optional<base::ValueMap> vars =
            hooks().decodeStreamVars(streamAttribute(attributes).value_or(""), event.data);
        if (!vars || vars->empty()) return;
        for (const auto& [name, value] : *vars) pendingVars_.set(name, value);
        scheduleFlush();
        return;
    }
    if (!takes) return;
    pendingEvents_.push_back(event);
    scheduleFlush();
}

void TalvoWidgetStreams::scheduleFlush() {
    if (flush_ == Flush::scheduled) return;
    flush_ = Flush::scheduled;
    std::weak_ptr<bool> alive = host_.aliveToken();
    auto run = [this, alive] {
        auto live = alive.lock();
        if (!live || !*live) return;
        flush_ = Flush::idle;
        if (host_.isMounted()) flush();
    };
    toolkit::SchedulerBinding* binding = toolkit::SchedulerBinding::instance();
    if (!binding) {
        base::Loop::post(std::move(run));
        return;
    }
    binding->addPostFrameCallback(std::move(run));
    binding->scheduleFrame();
}

void TalvoWidgetStreams::flush() {
    if (!pendingVars_.empty()) {
        const base::ValueMap vars = std::exchange(pendingVars_, {});
        for (const auto& [name, value] : vars) {
            if (RyxVariablePtr variable = host_.vars().getVar(name)) variable->setValue(value);
            else TalvoWidgetVars::createPageVariable(name, value);
        }
    }
    std::vector<RyxStreamEventRecord> events = std::exchange(pendingEvents_, {});
    if (events.empty() || !hooks().swapWith) return;
    const std::string mode = base::toLowerAscii(host_.config().attributes().get("swap", "inner"));
    if (mode == "append-text") {
        for (const RyxStreamEventRecord& event : events) text_ += event.data;
        // Only the tail is kept: a stream that never ends would otherwise grow without bound.
        keepTail(text_, kStreamTextCap);
        host_.swapWith(host_.caseText(text_), "inner", std::nullopt);
        return;
    }
    const MarkupProcessor processor = host_.config().htmlProcessor();
    if (!processor) return;
    const bool additive = isAdditive(mode);
    std::weak_ptr<bool> alive = host_.aliveToken();
    for (std::size_t i = 0; i < events.size(); ++i) {
        std::string html = routeUpdates(events[i].data, processor);
        auto live = alive.lock();
        if (!live || !*live || !host_.isMounted()) return;
        if (RyxText::trim(html).empty() || (!additive && i + 1 != events.size())) continue;
        host_.swapWith(processor(html), mode, html);
        if (mode == "outer") return;
    }
}

std::string TalvoWidgetStreams::routeUpdates(std::string_view html, const MarkupProcessor& processor) {
    if (html.find("<update") == std::string_view::npos || !hooks().splitStreamUpdates) return std::string(html);
    std::string kept;
    for (RyxStreamPart& part : hooks().splitStreamUpdates(html)) {
        if (!part.update) {
            kept += part.markup;
            continue;
        }
        std::string written = part.target;
        if (const std::size_t hash = written.find('#'); hash != std::string::npos) written.erase(hash, 1);
        const std::string_view id = RyxText::trim(written);
        TalvoWidgetState* target = id.empty() || !hooks().findTarget ? nullptr : hooks().findTarget(id);
        if (!target) {
            RyxWarnings::warn(RyxWarningKind::stream, "<update target=\"" + part.target +
                                                          "\"> in a stream event: no element with that id here.");
            continue;
        }
        const std::string swap = part.swap.empty() ? std::string("inner") : base::toLowerAscii(part.swap);
        hooks().swapWith(*target, processor(part.markup), swap, part.markup);
    }
    return kept;
}

void TalvoWidgetStreams::stop() {
    if (!cancel_) return;
    std::exchange(cancel_, {})();
    std::optional<std::string> written = streamAttribute(host_.config().attributes());
    if (!connected_ || !written) return;
    const std::string address(RyxText::trim(*written));
    RyxVariablePtr connected = connected_;
    auto check = [connected, address] {
        const auto& isListened = TalvoRunHooks::hook().get().isStreamListened;
        if (!isListened || !isListened(address)) connected->setValue(base::Value(false));
    };
    toolkit::SchedulerBinding* binding = toolkit::SchedulerBinding::instance();
    if (!binding) {
        base::Loop::post(std::move(check));
        return;
    }
    binding->addPostFrameCallback(std::move(check));
    binding->scheduleFrame();
}

} // namespace talvoapps
