#include "talvoapps/src/controls/element/hypermedia_action.h"

#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/ascii.h"

#include <charconv>
#include <cmath>

namespace talvoapps {

namespace {

/// "file" or "folder" for a URL that starts with that scheme, else none.
std::optional<std::string> sourceOfUrl(std::string_view url) {
    if (url.starts_with("file:/")) return std::string("file");
    if (url.starts_with("folder:/")) return std::string("folder");
    return std::nullopt;
}

/// A bottom navigation item swaps into "#main" unless it names a target.
void defaultNavTarget(HypermediaAction& action, std::string_view tagName) {
    if (tagName == "bottom-nav-item" && (!action.target || action.target->empty())) action.target = "#main";
}

} // namespace

HypermediaAction HypermediaAction::fromAttributes(const TagAttributes& attributes, std::string_view tagName) {
    HypermediaAction result;
    result.action = attributes.text("action");
    result.target = attributes.text("target");
    result.select = attributes.text("select");
    if (auto source = attributes.text("source")) result.source = *source;
    else result.source = sourceOfUrl(result.action.value_or("")).value_or("network");
    defaultNavTarget(result, tagName);
    auto [trigger, delay] = splitDelay(attributes.get("trigger", "click"));
    result.trigger = std::move(trigger);
    result.delay = delay;
    result.swap = attributes.get("swap", "outer");
    result.method = base::toUpperAscii(attributes.get("method", "GET"));
    result.tagName = std::string(tagName);
    return result;
}

HypermediaAction HypermediaAction::fromTriggerAttribute(std::string_view triggerText, std::string_view value,
                                                        const TagAttributes& attributes, std::string_view tagName) {
    HypermediaAction result;
    result.action = std::string(value);
    if (auto source = sourceOfUrl(value)) result.source = *source;
    else result.source = attributes.get("source", "network");
    auto [trigger, delay] = splitDelay(triggerText);
    result.trigger = std::move(trigger);
    result.delay = delay;
    result.target = attributes.text("target");
    result.swap = attributes.get("swap", "outer");
    result.method = base::toUpperAscii(attributes.get("method", "GET"));
    result.tagName = std::string(tagName);
    return result;
}

std::optional<HypermediaAction> HypermediaAction::fromJson(const base::Value& object, std::string_view tagName) {
    if (!object.isMap()) return std::nullopt;
    // Text fields must be text or absent; a method of another kind is written as text.
    auto text = [&](std::string_view key, std::optional<std::string>& out) {
        const base::Value value = object.get(key);
        if (value.isNone()) return true;
        if (!value.isString()) return false;
        out = value.asString();
        return true;
    };
    HypermediaAction result;
    const base::Value method = object.get("method");
    if (method.isNone()) result.method = "GET";
    else if (method.isString()) result.method = base::toUpperAscii(method.asString());
    else if (method.isBool()) result.method = method.asBool() ? "TRUE" : "FALSE";
    else if (method.isNumber()) result.method = base::toUpperAscii(RyxExpression::text(method));
    else return std::nullopt;
    std::optional<std::string> source, swap, trigger;
    if (!text("source", source) || !text("action", result.action) || !text("target", result.target) ||
        !text("swap", swap) || !text("trigger", trigger))
        return std::nullopt;
    result.source = source ? *source : sourceOfUrl(result.action.value_or("")).value_or("network");
    defaultNavTarget(result, tagName);
    result.swap = swap.value_or("outer");
    result.trigger = trigger.value_or("click");
    result.tagName = std::string(tagName);
    return result;
}

std::pair<std::string, std::optional<std::chrono::milliseconds>>
HypermediaAction::splitDelay(std::string_view trigger) {
    if (trigger.find(':') == std::string_view::npos) return {std::string(trigger), std::nullopt};
    std::vector<std::string_view> pieces = base::splitAt(trigger, ':');
    std::optional<std::chrono::milliseconds> delay;
    for (std::size_t i = 1; i < pieces.size() && !delay; ++i) delay = parseDelayModifier(pieces[i]);
    return {std::string(pieces.front()), delay};
}

std::optional<std::chrono::milliseconds> HypermediaAction::parseDelayModifier(std::string_view modifier) {
    constexpr std::string_view prefix = "delay-";
    if (!modifier.starts_with(prefix)) return std::nullopt;
    std::string_view rest = modifier.substr(prefix.size());
    std::size_t end = 0;
    while (end < rest.size() && base::isAsciiDigit(rest[end])) ++end;
    if (end == 0) return std::nullopt;
    if (end < rest.size() && rest[end] == '.') {
        std::size_t fraction = end + 1;
        while (fraction < rest.size() && base::isAsciiDigit(rest[fraction])) ++fraction;
        if (fraction == end + 1) return std::nullopt;
        end = fraction;
    }
    const std::string_view unit = rest.substr(end);
    if (unit != "s" && unit != "ms") return std::nullopt;
    double number = 0;
    std::from_chars(rest.data(), rest.data() + end, number);
    if (unit == "s") number *= 1000;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::round(number)));
}

HypermediaAction HypermediaAction::copyWith(Changes changes) const {
    HypermediaAction copy = *this;
    if (changes.action) copy.action = std::move(changes.action);
    if (changes.method) copy.method = std::move(*changes.method);
    if (changes.source) copy.source = std::move(*changes.source);
    if (changes.clearDelay) copy.delay.reset();
    return copy;
}

} // namespace talvoapps
