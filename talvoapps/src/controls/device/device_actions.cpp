#include "talvoapps/src/controls/device/device_actions.h"

#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/device/ryx_haptics.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/ascii.h"
#include "base/percent_encoding.h"
#include "toolkit/text_input/text_editing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace talvoapps {

namespace {

int& activationDepth() {
    static int depth = 0;
    return depth;
}

int& syntheticDepth() {
    static int depth = 0;
    return depth;
}

std::vector<std::string> splitColons(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        parts.emplace_back(
            text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return parts;
}

std::string joinColons(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += ':';
        out += parts[i];
    }
    return out;
}

std::optional<double> finiteNumber(std::string_view text) {
    const std::string trimmed(RyxText::trim(text));
    if (trimmed.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> badgeCount(std::string_view text) {
    std::optional<double> value = finiteNumber(text);
    if (!value) return std::nullopt;
    if (*value < 0) return 0;
    return static_cast<std::int64_t>(std::llround(*value));
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    const std::string_view trimmed = RyxText::trim(text);
    if (trimmed.empty() || trimmed.size() > 12 ||
        !std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(std::string(trimmed));
}

std::optional<std::string> configValue(std::string_view key, std::string_view otherSpelling) {
    const auto& read = DeviceActions::host().get().configValue;
    if (!read) return std::nullopt;
    if (std::optional<std::string> value = read(key)) return value;
    return read(otherSpelling);
}

base::Task<void> openUri(std::string uri) { (void)co_await DeviceActions::externalLauncher()(std::move(uri)); }

void open(std::string_view uri) {
    // Only a person's tap or key press opens an address, and only one of the schemes an app may hand out.
    if (!UserActivation::active() || !DeviceActions::isOpenableAddress(uri)) return;
    base::spawn(openUri(std::string(uri)), "open");
}

/// The host's clipboard, else the one the window's host installed with the toolkit.
base::Task<std::optional<std::string>> readClipboard() {
    if (const auto& read = DeviceActions::host().get().pasteText) co_return co_await read();
    base::Completer<std::optional<std::string>> done;
    toolkit::Clipboard::instance().getText([done](std::optional<std::string> text) { done.complete(std::move(text)); });
    co_return co_await done.task();
}

base::Task<void> paste(std::string name, DeviceActions::SetVariable setVariable) {
    std::optional<std::string> text = co_await readClipboard();
    if (text) setVariable(name, *text);
}

void clipboard(std::string_view rest, const DeviceActions::Resolve& resolve,
               const DeviceActions::SetVariable& setVariable) {
    if (rest.starts_with("copy:")) {
        if (const auto& copy = DeviceActions::host().get().copyText) copy(resolve(rest.substr(5)));
        else toolkit::Clipboard::instance().setText(resolve(rest.substr(5)));
        return;
    }
    if (!rest.starts_with("paste:")) return;
    const std::string_view target = RyxText::trim(rest.substr(6));
    if (!target.starts_with('$') || target.size() < 2 || !UserActivation::active()) return;
    base::spawn(paste(std::string(target.substr(1)), setVariable), "clipboard paste");
}

void speak(std::string_view rest, const DeviceActions::Resolve& resolve) {
    if (!PlatformSupport::require(RyxFeature::tts, "speak: does nothing")) return;
    // Platforms with speech play it through their engine; the engine used here has none to hold.
    if (rest == "stop") {
        DeviceActions::speakingNotifier()->setValue(base::Value(false));
        return;
    }
    (void)resolve;
}

base::Task<void> runNotify(NotifyStatement statement) {
    switch (statement.kind) {
    case NotifyStatementKind::show:
        co_await NotificationService::showLocal(statement.at, statement.body, statement.delay, statement.title,
                                                statement.badge);
        break;
    case NotifyStatementKind::permissionRequest: (void)co_await NotificationService::requestPermission(); break;
    case NotifyStatementKind::cancel: co_await NotificationService::cancel(statement.tag.value_or("")); break;
    case NotifyStatementKind::cancelAll: co_await NotificationService::cancelAll(); break;
    case NotifyStatementKind::badge: co_await NotificationService::setBadge(statement.badge.value_or(0)); break;
    case NotifyStatementKind::permissionOpenSettings:
    case NotifyStatementKind::invalid: break;
    }
}

base::Task<void> openStoreListing() {
    const auto& gateway = DeviceActions::reviewGateway().get();
    if (!gateway.openStoreListing) co_return;
    co_await gateway.openStoreListing(configValue("app_store_id", "app-store-id"),
                                      configValue("microsoft_store_id", "microsoft-store-id"));
}

base::Task<void> runReview(ReviewCommand command) {
    if (command == ReviewCommand::store) {
        co_await openStoreListing();
        co_return;
    }
    const auto& gateway = DeviceActions::reviewGateway().get();
    const bool available = gateway.isAvailable && co_await gateway.isAvailable();
    if (available) {
        DeviceActions::reviewAvailableNotifier()->setValue(base::Value(true));
        if (gateway.requestReview) co_await gateway.requestReview();
    } else {
        co_await openStoreListing();
    }
}

base::Task<void> runFeedback(std::string payload) {
    DeviceActions::FeedbackPayload parsed = DeviceActions::parseFeedbackPayload(payload);
    std::optional<std::string> address = parsed.address;
    if (!address) address = configValue("feedback_email", "feedback-email");
    if (!address || address->empty()) co_return;
    const std::string subject =
        parsed.subject.value_or(configValue("feedback_subject", "feedback-subject").value_or("App feedback"));
    std::string body;
    const std::string diagnostics = configValue("feedback_diagnostics", "feedback-diagnostics").value_or("true");
    if (base::toLowerAscii(diagnostics) != "false") {
        const std::string line = co_await DeviceActions::feedbackDiagnostics()();
        if (!line.empty()) body = "\n\n\u2014\u2014\n" + line;
    }
    std::optional<std::string> uri = DeviceActions::buildFeedbackMailto(body, subject, *address);
    if (!uri) co_return;
    co_await DeviceActions::feedbackLauncher()(std::move(*uri));
}

} // namespace

// Activation.

UserActivation::UserActivation() { ++activationDepth(); }
UserActivation::~UserActivation() { --activationDepth(); }
UserActivation::Synthetic::Synthetic() { ++syntheticDepth(); }
UserActivation::Synthetic::~Synthetic() { --syntheticDepth(); }
bool UserActivation::active() { return activationDepth() > 0 && syntheticDepth() == 0; }

// Notify statements.

NotifyStatement NotifyStatement::show(std::string title, std::optional<std::string> body,
                                      std::optional<std::chrono::seconds> delay, std::optional<RyxDateTime> at,
                                      std::optional<std::int64_t> badge) {
    return {.kind = NotifyStatementKind::show,
            .title = std::move(title),
            .body = std::move(body),
            .delay = delay,
            .at = at,
            .badge = badge};
}

NotifyStatement NotifyStatement::cancel(std::string tag) {
    return {.kind = NotifyStatementKind::cancel, .tag = std::move(tag)};
}

NotifyStatement NotifyStatement::badgeCount(std::int64_t count) {
    return {.kind = NotifyStatementKind::badge, .badge = count};
}

NotifyStatement NotifyStatement::invalid(std::string reason) {
    return {.kind = NotifyStatementKind::invalid, .reason = std::move(reason)};
}

NotifyStatement NotifyStatement::of(NotifyStatementKind kind) { return {.kind = kind}; }

std::string NotifyStatement::text() const {
    switch (kind) {
    case NotifyStatementKind::show: {
        std::string out = "show(title: " + title;
        if (body) out += ", body: " + *body;
        if (delay) out += ", delay: " + std::to_string(delay->count()) + "s";
        if (at) out += ", at: " + at->text();
        if (badge) out += ", badge: " + std::to_string(*badge);
        return out + ")";
    }
    case NotifyStatementKind::permissionRequest: return "permissionRequest";
    case NotifyStatementKind::permissionOpenSettings: return "permissionOpenSettings";
    case NotifyStatementKind::cancel: return "cancel(" + tag.value_or("") + ")";
    case NotifyStatementKind::cancelAll: return "cancelAll";
    case NotifyStatementKind::badge: return "badge(" + std::to_string(badge.value_or(0)) + ")";
    case NotifyStatementKind::invalid: return "invalid(" + reason + ")";
    }
    return {};
}

NotifyStatement DeviceActions::parseNotifyStatement(std::string_view text, const Resolve& resolve) {
    if (text.empty()) return NotifyStatement::invalid("Empty notify statement");
    std::vector<std::string> parts = splitColons(text);
    const std::size_t n = parts.size();
    if (parts[0] == "permission") {
        if (n > 1 && parts[1] == "request") return NotifyStatement::of(NotifyStatementKind::permissionRequest);
        if (n > 1 && parts[1] == "open-settings")
            return NotifyStatement::of(NotifyStatementKind::permissionOpenSettings);
        return NotifyStatement::invalid("Unknown permission subcommand: " + std::string(text));
    }
    if (parts[0] == "cancel") {
        if (n > 1 && parts[1] == "all") return NotifyStatement::of(NotifyStatementKind::cancelAll);
        if (n == 1) return NotifyStatement::invalid("cancel needs a tag or \"all\"");
        return NotifyStatement::cancel(resolve(joinColons(parts, 1, n)));
    }
    if (parts[0] == "badge") {
        if (n != 2) return NotifyStatement::invalid("badge needs a number or \"clear\"");
        const std::string value(RyxText::trim(resolve(parts[1])));
        if (value == "clear") return NotifyStatement::badgeCount(0);
        std::optional<std::int64_t> count = badgeCount(value);
        if (!count) return NotifyStatement::invalid("badge is not a number: " + value);
        return NotifyStatement::badgeCount(*count);
    }
    std::size_t end = n; // parts [0, end) remain
    std::optional<std::int64_t> badge;
    if (end >= 3 && parts[end - 2] == "badge") {
        if (std::optional<std::int64_t> count = badgeCount(RyxText::trim(resolve(parts[end - 1])))) {
            badge = count;
            end -= 2;
        }
    }
    std::optional<std::chrono::seconds> delay;
    std::size_t bodyEnd = end;
    if (end >= 3 && parts[end - 2] == "delay") {
        if (std::optional<std::int64_t> seconds = wholeNumber(resolve(parts[end - 1]))) {
            delay = std::chrono::seconds(*seconds);
            bodyEnd = end - 2;
        }
    }
    std::optional<RyxDateTime> at;
    if (!delay && end >= 2) {
        for (std::size_t i = end - 1; i-- > 1;) {
            if (parts[i] != "at") continue;
            if (std::optional<RyxDateTime> time =
                    RyxDateTime::parse(RyxText::trim(resolve(joinColons(parts, i + 1, end))))) {
                at = time;
                bodyEnd = i;
                break;
            }
        }
    }
    std::string title = resolve(parts[0]);
    std::optional<std::string> body;
    if (bodyEnd > 1) body = resolve(joinColons(parts, 1, bodyEnd));
    if (title.empty() && (!body || body->empty())) return NotifyStatement::invalid("Empty title and body");
    return NotifyStatement::show(std::move(title), std::move(body), delay, at, badge);
}

std::optional<ReviewCommand> DeviceActions::parseReviewStatement(std::string_view statement) {
    const std::size_t colon = statement.find(':');
    const std::string word = colon == std::string_view::npos
                                 ? std::string()
                                 : base::toLowerAscii(RyxText::trim(statement.substr(colon + 1)));
    if (word.empty() || word == "request" || word == "prompt" || word == "app") return ReviewCommand::request;
    if (word == "store" || word == "listing" || word == "open") return ReviewCommand::store;
    return std::nullopt;
}

DeviceActions::FeedbackPayload DeviceActions::parseFeedbackPayload(std::string_view text) {
    const std::string_view payload = RyxText::trim(text);
    if (payload.empty() || base::toLowerAscii(payload) == "send") return {};
    const std::size_t colon = payload.find(':');
    const std::string_view head = payload.substr(0, colon);
    if (head.find('@') == std::string_view::npos) return {.subject = std::string(payload)};
    FeedbackPayload result{.address = std::string(RyxText::trim(head))};
    if (colon != std::string_view::npos) {
        const std::string_view subject = RyxText::trim(payload.substr(colon + 1));
        if (!subject.empty()) result.subject = std::string(subject);
    }
    return result;
}

bool DeviceActions::isPlainAddress(std::string_view address) {
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
    if (address.find('@', at + 1) != std::string_view::npos) return false;
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F || c == '?' || c == '&' || c == ',';
    });
}

std::optional<std::string> DeviceActions::buildFeedbackMailto(std::string_view body, std::string_view subject,
                                                              std::string_view address) {
    if (!isPlainAddress(address)) return std::nullopt;
    std::string to = base::percentEncode(address);
    // The "@" of the one address stays readable; everything else that is not unreserved is encoded.
    const std::size_t at = to.find("%40");
    to.replace(at, 3, "@");
    std::string uri = "mailto:" + to + "?subject=" + base::percentEncode(subject);
    if (!body.empty()) uri += "&body=" + base::percentEncode(body);
    return uri;
}

base::Task<std::string> DeviceActions::defaultFeedbackDiagnostics() {
    const auto& read = host().get().packageInfo;
    if (!read) co_return std::string();
    std::optional<PackageInfo> info = co_await read();
    if (!info) co_return std::string();
    co_return info->name + " " + info->version + " (" + info->build + ") \u00b7 " +
        std::string(PlatformSupport::platformKey());
}

double DeviceActions::speechRateFor(double rate) {
    if (!(rate > 0)) rate = 1;
    return std::clamp(rate, 0.1, 4.0);
}

bool DeviceActions::isOpenableAddress(std::string_view uri) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string scheme = base::toLowerAscii(uri.substr(0, colon));
    if (scheme != "http" && scheme != "https" && scheme != "tel" && scheme != "mailto" && scheme != "sms") return false;
    if ((scheme == "http" || scheme == "https") && !uri.substr(colon + 1).starts_with("//")) return false;
    // Blanks and control characters never belong in an address.
    return std::none_of(uri.begin(), uri.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == ' ';
    });
}

// Process-wide members.

base::Hook<DeviceActions::Host>& DeviceActions::host() {
    static base::Hook<Host> hook("DeviceActions::host");
    return hook;
}

std::map<std::string, DeviceActions::HostHandler, std::less<>>& DeviceActions::hostHandlers() {
    static std::map<std::string, HostHandler, std::less<>> handlers;
    return handlers;
}

base::Hook<bool(std::string_view)>& DeviceActions::keyPress() {
    static base::Hook<bool(std::string_view)> hook("DeviceActions::keyPress", [](std::string_view) { return false; });
    return hook;
}

base::Hook<base::Task<bool>(std::string)>& DeviceActions::externalLauncher() {
    static base::Hook<base::Task<bool>(std::string)> hook("DeviceActions::externalLauncher",
                                                          [](std::string) -> base::Task<bool> { co_return false; });
    return hook;
}

base::Hook<base::Task<void>(std::string)>& DeviceActions::feedbackLauncher() {
    // The mail application opens through the same launcher as every other address.
    static base::Hook<base::Task<void>(std::string)> hook(
        "DeviceActions::feedbackLauncher",
        [](std::string uri) -> base::Task<void> { (void)co_await externalLauncher()(std::move(uri)); });
    return hook;
}

base::Hook<base::Task<std::string>()>& DeviceActions::feedbackDiagnostics() {
    static base::Hook<base::Task<std::string>()> hook("DeviceActions::feedbackDiagnostics",
                                                      [] { return defaultFeedbackDiagnostics(); });
    return hook;
}

base::Hook<InAppReviewGateway>& DeviceActions::reviewGateway() {
    static base::Hook<InAppReviewGateway> hook("DeviceActions::reviewGateway");
    return hook;
}

const RyxVariablePtr& DeviceActions::speakingNotifier() {
    static const RyxVariablePtr notifier = std::make_shared<RyxVariable>(base::Value(false));
    return notifier;
}

const RyxVariablePtr& DeviceActions::reviewAvailableNotifier() {
    static const RyxVariablePtr notifier = std::make_shared<RyxVariable>(base::Value(false));
    return notifier;
}

base::Task<void> DeviceActions::probeReviewAvailability() {
    static bool probed = false;
    if (std::exchange(probed, true)) co_return;
    if (!PlatformSupport::has(RyxFeature::review)) co_return;
    const auto& gateway = reviewGateway().get();
    if (!gateway.isAvailable) co_return;
    reviewAvailableNotifier()->setValue(base::Value(co_await gateway.isAvailable()));
}

bool DeviceActions::isHostHead(std::string_view statement) {
    const std::size_t colon = statement.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    return hostHandlers().contains(statement.substr(0, colon));
}

bool DeviceActions::handle(std::string_view statement, const Resolve& resolve, const SetVariable& setVariable) {
    if (isHostHead(statement)) {
        const std::size_t colon = statement.find(':');
        HostHandler handler = hostHandlers().find(statement.substr(0, colon))->second;
        base::spawn(handler(resolve(RyxText::trim(statement.substr(colon + 1)))), "host statement");
        return true;
    }
    if (statement.starts_with("clipboard:")) {
        clipboard(statement.substr(10), resolve, setVariable);
        return true;
    }
    if (statement.starts_with("key:")) {
        (void)keyPress()(resolve(RyxText::trim(statement.substr(4))));
        return true;
    }
    if (statement.starts_with("haptic:")) {
        base::spawn(RyxHaptics::play(std::string(RyxText::trim(statement.substr(7)))), "haptic");
        return true;
    }
    if (statement.starts_with("open:")) {
        open(resolve(statement.substr(5)));
        return true;
    }
    if (statement.starts_with("tel:") || statement.starts_with("mailto:") || statement.starts_with("sms:")) {
        open(resolve(statement));
        return true;
    }
    if (statement.starts_with("share:")) {
        std::vector<std::string> parts = splitColons(statement.substr(6));
        std::optional<std::string> subject;
        if (parts.size() >= 2) subject = resolve(joinColons(parts, 1, parts.size()));
        if (const auto& share = host().get().share) share(resolve(parts[0]), std::move(subject));
        return true;
    }
    if (statement.starts_with("speak:")) {
        speak(statement.substr(6), resolve);
        return true;
    }
    if (statement.starts_with("notify:")) {
        base::spawn(runNotify(parseNotifyStatement(statement.substr(7), resolve)), "notify");
        return true;
    }
    if (statement.starts_with("review:") || statement.starts_with("rate:")) {
        std::optional<ReviewCommand> command = parseReviewStatement(statement);
        if (!command) return true;
        if (!PlatformSupport::require(RyxFeature::review, "review: does nothing")) return true;
        base::spawn(runReview(*command), "review");
        return true;
    }
    if (statement == "feedback" || statement.starts_with("feedback:")) {
        base::spawn(runFeedback(statement == "feedback" ? std::string() : resolve(statement.substr(9))), "feedback");
        return true;
    }
    return false;
}

} // namespace talvoapps
