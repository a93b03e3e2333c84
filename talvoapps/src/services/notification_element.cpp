/*
 * Turns an invisible markup element into notification work. Once mounted, its state subscribes to
 * messages and taps, may ask for permission, schedules a local notification, registers the device
 * and handles the tap that launched the app, in that order. Each payload that arrives goes through
 * `run`, which fills the `$notify` references of the action text and dispatches the result to the
 * enclosing `TalvoWidgetState`. The builder functions at the end hold the text and time rules and
 * keep no state. Callbacks can outlive the element, so they check a shared alive flag before
 * touching it.
 */
#include "talvoapps/src/services/notification_element.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"

#include "base/ascii.h"
#include "base/log.h"
#include "base/loop.h"
#include "base/task.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <vector>

namespace talvoapps {

using namespace toolkit;

namespace {

// Deepest level of nested maps that is read; it also bounds the recursion of `flattenInto`.
constexpr int kDeepestData = 32;
constexpr std::string_view kNotificationLog = "<notification>";

// The view points into the element's attribute map and is valid only as long as that map is. None
// means the attribute is absent, while a present but empty one gives an empty view.
std::optional<std::string_view> attributeOf(const NotificationElementArgs& args, std::string_view name) {
    auto found = args.attributes.find(name);
    if (found == args.attributes.end()) return std::nullopt;
    return std::string_view(found->second);
}

// Gives "" both for an absent and for an empty attribute, so callers treat the two alike. Where
// the difference matters, `attributeOf` is used.
std::string nonEmpty(const NotificationElementArgs& args, std::string_view name) {
    return std::string(attributeOf(args, name).value_or(""));
}

// Joins the keys of nested maps with dots: {"user": {"id": "7"}} under "notify.data." becomes
// "notify.data.user.id" = "7". Other values, lists included, are stored whole, and an empty map
// adds nothing. The outermost map is depth 1; one at depth 33 is dropped.
void flattenInto(const base::Value& data, const std::string& prefix, int depth,
                 std::map<std::string, base::Value>& out) {
    if (!data.isMap() || depth > kDeepestData) return;
    for (const auto& [key, value] : *data.asMap()) {
        if (value.isMap()) flattenInto(value, prefix + key + ".", depth + 1, out);
        else out[prefix + key] = value;
    }
}

// The whole text must be a number that fits an int: "10" gives 10, while "10s", " 10", "" and an
// overflowing number give none. A leading "-" is accepted, which is why `scheduleAt` tests for
// digits first.
std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

RyxDateTime localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// Calendar arithmetic on local fields, without time zones: the fields as if they were UTC.
std::time_t civil(const RyxDateTime& t) {
    std::tm fields{};
    // `tm` counts years from 1900 and months from 0; `fromCivil` undoes both offsets.
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    return timegm(&fields);
}

RyxDateTime fromCivil(std::time_t seconds) {
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec};
}

class NotificationElementState final : public State<NotificationElement> {
public:
    // The work waits for the end of the frame, or for the loop when there is no scheduler. The
    // element may be gone by then, so the closure holds the flag weakly: a failed lock means the
    // state was destroyed, a false value that it was disposed.
    void initState() override {
        std::weak_ptr<bool> alive = alive_;
        auto mount = [this, alive] {
            if (auto live = alive.lock(); live && *live) mounted();
        };
        if (SchedulerBinding* binding = SchedulerBinding::instance()) {
            binding->addPostFrameCallback(std::function<void()>(mount));
        } else {
            base::Loop::post(mount);
        }
    }
    void dispose() override {
        *alive_ = false;
        // Each member is emptied before its function is called, so a subscription is left at most
        // once.
        if (auto leave = std::exchange(leaveMessages_, {})) leave();
        if (auto leave = std::exchange(leaveTaps_, {})) leave();
    }
    WidgetPtr build(BuildContext&) override { return SizedBox::shrink(); }

private:
    // The action texts are copied into the callbacks here, while `run` reads "target" and "swap"
    // from the current widget when a payload arrives.
    void mounted() {
        const NotificationElementArgs& args = widget().args;
        owner_ = TalvoStateScope::enclosing(context());
        const std::string onReceive = nonEmpty(args, "on-receive");
        const std::string onTap = nonEmpty(args, "on-tap");
        std::weak_ptr<bool> alive = alive_;
        if (!onReceive.empty())
            leaveMessages_ = NotificationService::onMessage([this, alive, onReceive](const NotificationPayload& p) {
                if (auto live = alive.lock(); live && *live) run(onReceive, p);
            });
        if (!onTap.empty())
            leaveTaps_ = NotificationService::onTap([this, alive, onTap](const NotificationPayload& p) {
                if (auto live = alive.lock(); live && *live) run(onTap, p);
            });
        const std::string permission = base::toLowerAscii(nonEmpty(args, "permission"));
        // An absent "permission" asks as well; only "silent" and "deferred" hold the request back.
        // A reading other than "unknown" means there is already an answer.
        if (permission != "silent" && permission != "deferred" &&
            NotificationService::readings().permission->value() == base::Value("unknown"))
            base::spawn(NotificationService::requestPermission(), "notification permission");
        scheduleLocal(args);
        if (const std::string endpoint = nonEmpty(args, "register"); !endpoint.empty()) {
            base::log(kNotificationLog, "Registering device at " + endpoint);
            base::spawn(NotificationService::registerDevice(endpoint), "notification register");
        }
        // Without an "on-tap" action the launching tap is only logged.
        if (std::optional<NotificationPayload> launch = NotificationService::getInitialTap()) {
            base::log(kNotificationLog, "Draining initial tap: " + launch->title);
            if (!onTap.empty()) run(onTap, *launch);
        }
    }

    // Needs a title and "local" set to "true", "1" or "yes". An "at" or "delay" that cannot be
    // read counts as not given, and the notification is still passed on: delay="10s" leaves
    // `delay` empty.
    void scheduleLocal(const NotificationElementArgs& args) {
        const std::string local = base::toLowerAscii(nonEmpty(args, "local"));
        const std::string title = nonEmpty(args, "title");
        if ((local != "true" && local != "1" && local != "yes") || title.empty()) return;
        std::optional<RyxDateTime> at;
        if (const std::string written = nonEmpty(args, "at"); !written.empty())
            at = NotificationBuilders::scheduleAt(written, localNow());
        std::optional<std::chrono::seconds> delay;
        if (const std::string written = nonEmpty(args, "delay"); !written.empty())
            if (std::optional<int> seconds = wholeNumber(written)) delay = std::chrono::seconds(*seconds);
        std::optional<std::string> body, tag;
        // Read through `attributeOf`, so an empty body or tag stays distinct from one that was not
        // written.
        if (std::optional<std::string_view> written = attributeOf(args, "body")) body = std::string(*written);
        if (std::optional<std::string_view> written = attributeOf(args, "tag")) tag = std::string(*written);
        base::log(kNotificationLog, "Scheduled local \"" + title + "\" at=" + (at ? at->text() : "null") +
                                        " delay=" + (delay ? std::to_string(delay->count()) : "null") +
                                        " tag=" + tag.value_or("null"));
        base::spawn(NotificationService::showLocal(at, body, delay, title, std::nullopt, tag), "notification local");
    }

    void run(const std::string& action, const NotificationPayload& payload) {
        if (!owner_) {
            base::log(kNotificationLog, "No TalvoWidgetState \u2014 cannot dispatch \"" + action + "\"");
            return;
        }
        const std::string substituted = NotificationBuilders::substituteNotifyVars(action, payload);
        base::log(kNotificationLog, "Dispatching: \"" + action + "\" \u2192 \"" + substituted + "\"");
        const NotificationElementArgs& args = widget().args;
        const std::string target = nonEmpty(args, "target");
        const std::string swap = nonEmpty(args, "swap");
        // An empty "swap" or "target" is passed as null, the same as an absent one.
        owner_->dispatchAction(substituted, swap.empty() ? nullptr : &swap, target.empty() ? nullptr : &target);
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TalvoWidgetState* owner_ = nullptr;
    std::function<void()> leaveMessages_;
    std::function<void()> leaveTaps_;
};

} // namespace

NotificationElement::~NotificationElement() = default;

std::unique_ptr<State<>> NotificationElement::createState() const {
    return std::make_unique<NotificationElementState>();
}

// Writes the listed characters in percent form so that none of them appears in the result: the
// title "Hi; $x" becomes "Hi%3B %24x". Values that are not strings are turned into text first.
std::string NotificationBuilders::actionText(const base::Value& value) {
    const std::string text = value.isString() ? value.asString() : RyxValues::textForm(value);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case ';': out += "%3B"; break;
        case '\n': out += "%0A"; break;
        case '\r': out += "%0D"; break;
        case '$': out += "%24"; break;
        case '#': out += "%23"; break;
        case '@': out += "%40"; break;
        case '\'': out += "%27"; break;
        case '"': out += "%22"; break;
        case '`': out += "%60"; break;
        case '\\': out += "%5C"; break;
        default: out += c;
        }
    }
    return out;
}

std::map<std::string, base::Value> NotificationBuilders::flattenNotifyData(const base::Value& data,
                                                                           const std::string& prefix) {
    std::map<std::string, base::Value> out;
    flattenInto(data, prefix, 1, out);
    return out;
}

std::string NotificationBuilders::substituteNotifyVars(std::string_view text, const NotificationPayload& payload) {
    // Every reference is found in the action as written, then replaced in one pass from the left,
    // so a value's own text (already made safe) is never read as a reference.
    std::vector<std::pair<std::string, std::string>> replacements = {
        {"$notify.title", actionText(base::Value(payload.title))},
        {"$notify.body", actionText(base::Value(payload.body.value_or("")))},
    };
    // Title and body are always in the list, with "" for a missing body, whereas a data key the
    // payload lacks has no entry and its reference stays in the text as written.
    for (const auto& [key, value] : flattenNotifyData(payload.data, "notify.data."))
        replacements.emplace_back("$" + key, actionText(value));
    // The longest key first: "$notify.data.u" never matches inside "$notify.data.user.id".
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        if (text[at] == '$') {
            for (const auto& [key, value] : replacements) {
                // `compare` stops at the end of the text, so a key longer than the rest does not
                // match. Nothing checks what follows a key: "$notify.titles" gives the title and
                // then "s".
                if (text.compare(at, key.size(), key) == 0) {
                    out += value;
                    at += key.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[at++];
    }
    return out;
}

// A full date and time is returned as written, even when it has passed. Otherwise "H:MM" or
// "HH:MM" means the next such time: at 21:00 on 31 May, "08:30" gives 08:30 on 1 June. Anything
// else gives none.
std::optional<RyxDateTime> NotificationBuilders::scheduleAt(std::string_view at, const RyxDateTime& now) {
    if (std::optional<RyxDateTime> written = RyxDateTime::parse(at)) return written;
    const std::size_t colon = at.find(':');
    // The minutes need exactly two characters: "8:05" has its colon at 1 and size 4 and passes,
    // "8:5" does not.
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || at.size() != colon + 3) return std::nullopt;
    std::optional<int> hours =
        base::isAsciiDigits(at.substr(0, colon)) ? wholeNumber(at.substr(0, colon)) : std::nullopt;
    std::optional<int> minutes =
        base::isAsciiDigits(at.substr(colon + 1)) ? wholeNumber(at.substr(colon + 1)) : std::nullopt;
    if (!hours || !minutes) return std::nullopt;
    RyxDateTime today = now;
    today.hour = *hours;
    today.minute = *minutes;
    today.second = 0;
    std::time_t when = civil(today);
    // Seconds were set to 0, so at 08:30:20 "08:30" already means tomorrow, while at 08:30:00
    // sharp it means now. Adding 86400 keeps the clock time, since these fields carry no time zone
    // and no day is shorter or longer.
    if (when < civil(now)) when += 86400;
    return fromCivil(when);
}

} // namespace talvoapps
