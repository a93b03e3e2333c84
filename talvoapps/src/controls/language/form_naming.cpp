#include "talvoapps/src/controls/language/form_naming.h"

#include "talvoapps/src/controls/language/path_notifier.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"

#include "base/ascii.h"
#include "base/json.h"
#include "base/regex.h"
#include "base/value.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace talvoapps {

namespace {

constexpr std::string_view kInvisibleSeparator = "\xE2\x81\xA3"; // U+2063

const base::Regex& singleReference() {
    static const base::Regex pattern = base::Regex::compile(R"(^[\$#]([A-Za-z_][\w.]*)$)").value();
    return pattern;
}

bool isOneOf(std::string_view tag, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        if (tag == name) return true;
    }
    return false;
}

/// The value of the first direct child whose flag attribute (one of `flags`) is "true".
std::string selectedChildValue(const TagData& record, std::initializer_list<std::string_view> flags) {
    for (const TagDataPtr& child : record.children) {
        if (!child || child->isSkip()) continue;
        for (std::string_view flag : flags) {
            if (child->attributes.get(flag) == "true") return child->attributes.get("value");
        }
    }
    return {};
}

std::string recordTextOf(const TagData& record) {
    if (record.text) return *record.text;
    std::string out;
    for (const TagDataPtr& child : record.children) {
        if (child && child->tag == "text" && child->text) out += *child->text;
    }
    return out;
}

double clampInto(double value, double low, double high) { return std::max(low, std::min(high, value)); }

/// The record with its named controls scoped; the same pointer when nothing below it changed.
TagDataPtr scopeRecord(TagAttributes& scope, const TagDataPtr& record) {
    if (!record || record->isSkip()) return record;
    std::shared_ptr<TagData> changed;
    auto edit = [&]() -> TagData& {
        if (!changed) changed = record->copy();
        return *changed;
    };
    // A control scoped by an enclosing scope already holds what this one writes; it is not copied
    // again for the same text.
    auto setAttribute = [&](std::string_view key, const std::string& value) {
        const std::string* held = (changed ? changed.get() : record.get())->attributes.find(key);
        if (!held || *held != value) edit().attributes.set(key, value);
    };
    const std::string* rawName = record->attributes.find("name");
    if (rawName && namesAControl(record->tag, record->attributes)) {
        std::string name = RyxText::lowerAscii(*rawName);
        // A declared global, or a variable of the engine's own, stays bound to that variable.
        if (!TalvoChangeScope::declaredGlobalNames().contains(name) && !RyxPageVariables::isEngineName(name)) {
            if (record->tag == "range-slider") {
                auto [start, end] = rangeSliderStartEnd(record->attributes);
                scope.set("var-" + name + "_min", start);
                scope.set("var-" + name + "_max", end);
                setAttribute("_name-scope", "local");
            } else {
                std::string initial = initialValueForFormTag(record->tag, record->attributes, *record);
                auto reference = bindingVarName(initial);
                if (!(reference && *reference == name)) {
                    if (styleHasVarRef(initial)) initial.clear();
                    scope.set("var-" + name, initial);
                    setAttribute("_name-scope", "local");
                    setAttribute("_name-initial", initial);
                }
            }
        }
    }
    for (std::size_t i = 0; i < record->children.size(); ++i) {
        TagDataPtr child = scopeRecord(scope, record->children[i]);
        if (child != record->children[i]) edit().children[i] = std::move(child);
    }
    return changed ? TagDataPtr(std::move(changed)) : record;
}

} // namespace

bool namesAControl(std::string_view tag, const TagAttributes& attributes) {
    return tag != "icon" && attributes.contains("name");
}

bool hasNamedDescendants(const std::vector<TagDataPtr>& children) {
    for (const TagDataPtr& child : children) {
        if (!child) continue;
        if (namesAControl(child->tag, child->attributes) || hasNamedDescendants(child->children)) return true;
    }
    return false;
}

std::vector<TagDataPtr> scopeNamedDescendants(TagAttributes& scopeAttributes, const std::vector<TagDataPtr>& children) {
    std::vector<TagDataPtr> out;
    out.reserve(children.size());
    for (const TagDataPtr& child : children) out.push_back(scopeRecord(scopeAttributes, child));
    return out;
}

std::string initialValueForFormTag(std::string_view tag, const TagAttributes& attributes, const TagData& record) {
    if (isOneOf(tag, {"switch", "checkbox"})) return attributes.get("checked") == "true" ? "true" : "false";
    if (tag == "slider") return attributes.get("value", "50");
    if (isOneOf(tag, {"color-picker", "colour-picker"})) return attributes.get("value", "#000000");
    if (isOneOf(tag, {"select", "segmented-button"})) return selectedChildValue(record, {"selected"});
    if (tag == "radio-group") return selectedChildValue(record, {"selected", "checked"});
    if (isOneOf(tag, {"input", "textarea", "search-bar", "time-picker", "date-picker"})) return attributes.get("value");
    if (tag == "range-slider") {
        auto [start, end] = rangeSliderStartEnd(attributes);
        return start + "-" + end;
    }
    return {};
}

std::string optionsForFormTag(const std::vector<TagDataPtr>& children) {
    base::Value pairs = base::Value::list();
    for (const TagDataPtr& child : children) {
        if (!child || !isOneOf(child->tag, {"option", "radio", "segment", "button", "item"})) continue;
        std::string label(RyxText::trim(recordTextOf(*child)));
        std::string labelAttr(RyxText::trim(child->attributes.get("label")));
        std::string textAttr(RyxText::trim(child->attributes.get("text")));
        if (!labelAttr.empty()) label = std::move(labelAttr);
        else if (!textAttr.empty()) label = std::move(textAttr);
        std::string value(RyxText::trim(child->attributes.get("value")));
        if (value.empty()) value = label;
        pairs.push(base::Value::list({value, label}));
    }
    return base::dumpJson(pairs);
}

std::optional<double> formNumberAttribute(const TagAttributes& attributes, std::string_view name) {
    const std::string* text = attributes.find(name);
    if (!text) return std::nullopt;
    auto number = RyxText::parse(RyxText::trim(*text));
    if (!number || !std::isfinite(number->asDouble())) return std::nullopt;
    return number->asDouble();
}

std::pair<std::string, std::string> rangeSliderStartEnd(const TagAttributes& attributes) {
    double min = formNumberAttribute(attributes, "min").value_or(0);
    double max = formNumberAttribute(attributes, "max").value_or(100);
    double start = clampInto(formNumberAttribute(attributes, "start").value_or(min), min, max);
    double end = clampInto(formNumberAttribute(attributes, "end").value_or(max), min, max);
    return {plainNumber(start), plainNumber(end)};
}

std::map<std::string, std::string> rangeSliderFields(std::string_view name, const TagAttributes& attributes) {
    std::string lower = RyxText::lowerAscii(name);
    auto [start, end] = rangeSliderStartEnd(attributes);
    return {{lower + "_min", start}, {lower + "_max", end}};
}

std::string plainNumber(double number) {
    if (!std::isfinite(number)) return RyxText::doubleText(number);
    double nearest = std::round(number);
    if (std::abs(number - nearest) <= 0.0001) {
        if (std::abs(nearest) < 9.2e18) return std::to_string(static_cast<std::int64_t>(nearest));
        return RyxText::doubleText(nearest);
    }
    return RyxText::doubleText(std::round(number * 1000) / 1000);
}

std::optional<std::string> bindingVarName(std::string_view text) {
    std::string_view trimmed = RyxText::trim(text);
    auto match = singleReference().search(trimmed);
    if (!match) return std::nullopt;
    return RyxText::lowerAscii(match->text(trimmed, 1));
}

const base::Regex& varOrIdRefPattern() {
    static const base::Regex pattern = base::Regex::compile(R"([\$#]([\w.]+))").value();
    return pattern;
}

const base::Regex& styleVarRefPattern() {
    static const base::Regex pattern =
        base::Regex::compile(R"(\$([A-Za-z_][\w.]*)|#([A-Za-z_][\w-]*\.[A-Za-z_][\w.]*))").value();
    return pattern;
}

bool styleHasVarRef(std::string_view text) {
    // Asked of every style and value a build dresses, most of them holding colours ("#fff"): the
    // pattern's reading, scanned. A reference starts "$" or "#" and a letter or "_"; after "#" its
    // name runs on through word characters and "-" to a "." and another letter or "_". A run that
    // meets text beyond ASCII, where the pattern's word characters are Unicode ones, is left to it.
    auto startsName = [](char c) { return base::isAsciiLetter(c) || c == '_'; };
    const std::size_t dollar = text.find('$');
    const std::size_t hash = text.find('#');
    if (dollar == std::string_view::npos && hash == std::string_view::npos) return false;
    for (std::size_t at = std::min(dollar, hash); at + 1 < text.size(); ++at) {
        if ((text[at] != '$' && text[at] != '#') || !startsName(text[at + 1])) continue;
        if (text[at] == '$') return true;
        std::size_t end = at + 2;
        while (end < text.size() && (base::isAsciiWordChar(text[end]) || text[end] == '-')) ++end;
        if (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80)
            return styleVarRefPattern().contains(text);
        if (end + 1 < text.size() && text[end] == '.' && startsName(text[end + 1])) return true;
    }
    return false;
}

std::string styleVarRefName(std::string_view subject, const base::RegexMatch& match) {
    if (match.group(1)) return RyxText::lowerAscii(match.text(subject, 1));
    return RyxText::lowerAscii(match.text(subject, 2));
}

std::string protectStyleTemplates(std::string_view text) {
    if (text.find("@{") == std::string_view::npos) return std::string(text);
    static const base::Regex templatePart = base::Regex::compile(R"(@\{[^{}]*\})").value();
    return templatePart.replaceAll(text, [](std::string_view subject, const base::RegexMatch& match) {
        std::string_view part = match.text(subject);
        std::string out;
        for (std::size_t i = 0; i < part.size();) {
            std::size_t length = 1;
            char32_t c = RyxText::decode(part, i, length);
            if (RyxText::isSpace(c)) out += kInvisibleSeparator;
            else out.append(part.substr(i, length));
            i += length;
        }
        return out;
    });
}

std::string unprotectStyleTemplates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, kInvisibleSeparator.size()) == kInvisibleSeparator) {
            out += ' ';
            i += kInvisibleSeparator.size();
            continue;
        }
        out += text[i++];
    }
    return out;
}

std::optional<RyxLongestRef> longestVarRef(std::string_view name,
                                           const std::function<RyxVariablePtr(std::string_view)>& lookup) {
    // A name without a path is its own only candidate.
    if (name.find('.') == std::string_view::npos) {
        RyxVariablePtr variable = lookup(name);
        if (!variable) return std::nullopt;
        return RyxLongestRef{std::move(variable), std::string()};
    }
    std::vector<std::string> parts = splitRyxPath(name);
    auto joined = [&parts](std::size_t count) {
        std::string out;
        for (std::size_t k = 0; k < count; ++k) out += (k ? "." : "") + parts[k];
        return out;
    };
    for (std::size_t a = parts.size(); a >= 1; --a) {
        RyxVariablePtr variable = lookup(joined(a));
        if (!variable) continue;
        if (a >= 2 && dynamic_cast<const PathNotifier*>(variable.get())) {
            RyxVariablePtr shorter = lookup(joined(a - 1));
            bool takes = !shorter || shorter->value().isNone() || shorter->value().isMap() || shorter->value().isList();
            if (!takes) continue;
        }
        std::string rest;
        for (std::size_t k = a; k < parts.size(); ++k) rest += "." + parts[k];
        return RyxLongestRef{std::move(variable), std::move(rest)};
    }
    return std::nullopt;
}

} // namespace talvoapps
