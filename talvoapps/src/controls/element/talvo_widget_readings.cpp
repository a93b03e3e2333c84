// The readings an element with an id publishes: a form control's value, settings, derived and
// per-tag readings, and any element's attribute readings.

#include "talvoapps/src/controls/element/talvo_widget_readings.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "talvoapps/src/controls/element/ryx_bindings.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/json.h"
#include "base/regex.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace talvoapps {

namespace {

bool oneOf(std::string_view tag, std::initializer_list<std::string_view> tags) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool isTextField(std::string_view tag) { return oneOf(tag, {"input", "textarea", "search-bar"}); }
bool isSelectLike(std::string_view tag) { return oneOf(tag, {"select", "radio-group", "segmented-button"}); }
bool isSlider(std::string_view tag) { return oneOf(tag, {"slider", "range-slider"}); }
bool isToggle(std::string_view tag) { return oneOf(tag, {"switch", "checkbox"}); }
bool isColourPicker(std::string_view tag) { return oneOf(tag, {"color-picker", "colour-picker"}); }

bool isFormControlTag(std::string_view tag) {
    return isTextField(tag) || isSelectLike(tag) || isSlider(tag) || isToggle(tag) || isColourPicker(tag) ||
           oneOf(tag, {"file-picker", "camera"});
}

std::string readingValueText(const base::Value& value) {
    return value.isNone() ? std::string() : RyxValues::textForm(value);
}

/// A reading name when it is a plain name: a letter or "_", then letters, digits or "_".
std::optional<std::string> defaultReadingName(std::string_view attribute) {
    if (attribute == "id") return std::nullopt;
    for (std::string_view prefix : {"_", "@", "on-", "action-", "var-", "data-", "global-"})
        if (attribute.starts_with(prefix)) return std::nullopt;
    std::string name(attribute);
    std::replace(name.begin(), name.end(), '-', '_');
    static const base::Regex plain = base::Regex::compile(R"(^[A-Za-z_]\w*$)").value();
    if (!plain.contains(name)) return std::nullopt;
    return name;
}

std::size_t codePoints(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

/// A parsed text value: a number only when its text form is the trimmed text itself.
base::Value extraValue(const base::Value& value) {
    if (!value.isString()) return value;
    return RyxValues::parseTypedValue(value.asString());
}

} // namespace

base::Hook<TalvoWidgetReadings::ReadingSpecs>& TalvoWidgetReadings::readingSpecs() {
    static base::Hook<ReadingSpecs> hook("TalvoWidgetReadings::readingSpecs");
    return hook;
}

std::optional<base::Value> TalvoWidgetReadings::numAttr(const std::string* text) {
    if (!text) return std::nullopt;
    const std::string trimmed(RyxText::trim(*text));
    if (trimmed.empty()) return std::nullopt;
    if (RyxText::isIntLiteral(trimmed) && trimmed.find_first_of("xX") == std::string::npos)
        return base::Value(static_cast<std::int64_t>(std::strtoll(trimmed.c_str(), nullptr, 10)));
    char* end = nullptr;
    const double number = std::strtod(trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(number) ||
        trimmed.find_first_of("xXnNiI") != std::string::npos)
        return std::nullopt;
    return base::Value(number);
}

const std::vector<std::pair<std::string, std::string>>& TalvoWidgetReadings::optionList() {
    static const std::vector<std::pair<std::string, std::string>> none;
    const std::string* written = exactAttribute(host_.config().attributes(), "_options");
    if (!written) return none;
    if (optionListCache_ && optionListSource_ == *written) return *optionListCache_;
    optionListSource_ = *written;
    std::vector<std::pair<std::string, std::string>> options;
    base::Result<base::Value> parsed = base::parseJson(*written);
    bool ok = parsed.ok() && parsed.value().isList();
    if (ok) {
        for (const base::Value& entry : *parsed.value().asList()) {
            if (!entry.isList()) {
                ok = false;
                break;
            }
            auto text = [](const base::Value& item) {
                return item.isString() ? item.asString() : readingValueText(item);
            };
            options.emplace_back(text(entry.at(0)), text(entry.at(1)));
        }
    }
    optionListCache_ = ok ? std::move(options) : std::vector<std::pair<std::string, std::string>>{};
    return *optionListCache_;
}

void TalvoWidgetReadings::idSettings(const TagAttributes& attributes, NamedValues& settings) {
    const std::string& tag = host_.config().tagName();
    if (isSlider(tag)) {
        settings.emplace_back("min", numAttr(exactAttribute(attributes, "min")).value_or(base::Value(0)));
        settings.emplace_back("max", numAttr(exactAttribute(attributes, "max")).value_or(base::Value(100)));
        settings.emplace_back("divisions", numAttr(exactAttribute(attributes, "divisions")).value_or(base::Value("")));
    } else if (isTextField(tag)) {
        std::optional<base::Value> length = numAttr(exactAttribute(attributes, "max-length"));
        if (!exactAttribute(attributes, "max-length") && attributes.get("type") == "code")
            length = numAttr(exactAttribute(attributes, "length"));
        settings.emplace_back("max_length", length.value_or(base::Value("")));
    } else if (isSelectLike(tag)) {
        settings.emplace_back("count", base::Value(static_cast<std::int64_t>(optionList().size())));
    }
}

void TalvoWidgetReadings::idDerived(const base::Value& value, NamedValues& derived) {
    const std::string& tag = host_.config().tagName();
    if (isTextField(tag)) {
        const std::string text = readingValueText(value);
        derived.emplace_back("length", base::Value(static_cast<std::int64_t>(codePoints(text))));
    } else if (isSelectLike(tag)) {
        const std::string text = readingValueText(value);
        const auto& options = optionList();
        auto found = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.first == text; });
        derived.emplace_back("label", base::Value(found == options.end() ? std::string() : found->second));
        derived.emplace_back("index",
                             base::Value(found == options.end() ? std::int64_t{-1}
                                                                : static_cast<std::int64_t>(found - options.begin())));
    } else if (isToggle(tag)) {
        derived.emplace_back("checked", base::Value((value.isBool() && value.asBool()) ||
                                                    (value.isString() && value.asString() == "true")));
    }
}

void TalvoWidgetReadings::idReadingValues(const base::Value& initial, NamedValues& values) {
    const std::string& tag = host_.config().tagName();
    idSettings(host_.config().attributes(), values);
    idDerived(initial, values);
    auto add = [&](const char* name, base::Value value) { values.emplace_back(name, std::move(value)); };
    if (tag == "range-slider") {
        auto [start, end] = rangeSliderStartEnd(host_.config().attributes());
        add("start", RyxValues::parseTypedValue(start));
        add("end", RyxValues::parseTypedValue(end));
    } else if (tag == "file-picker") {
        for (const char* name : {"filename", "size", "type"}) add(name, base::Value(""));
        add("count", base::Value(0));
    } else if (tag == "camera") {
        for (const char* name : {"filename", "type", "size"}) add(name, base::Value(""));
    }
    if (isSlider(tag)) add("dragging", base::Value(false));
    if (isColourPicker(tag)) {
        add("recent", base::Value("[]"));
        for (const char* name : {"hue", "saturation", "brightness"}) add(name, base::Value(0));
    }
    if (isTextField(tag)) {
        add("focused", base::Value(false));
        add("valid", base::Value(true));
        add("error", base::Value(""));
    }
}

void TalvoWidgetReadings::followValueReading() {
    if (idReadings_.empty() || !valueReading_) return;
    // Dropped when the state is disposed, so it never outlives it.
    deriveListening_ = base::ListenerHandle(*valueReading_, [this] { deriveIdReadings(); });
}

void TalvoWidgetReadings::deriveIdReadings() {
    if (idReadings_.empty() || !valueReading_) return;
    NamedValues derived;
    idDerived(valueReading_->value(), derived);
    for (const auto& [name, value] : derived)
        if (const RyxVariablePtr* found = idReadings_.find(name)) (*found)->setValue(value);
}

void TalvoWidgetReadings::setReading(std::string_view name, const base::Value& value) {
    if (const RyxVariablePtr* found = idReadings_.find(name)) (*found)->setValue(value);
}

void TalvoWidgetReadings::idReadingsFromExtra(const base::Value& extra) {
    if (idReadings_.empty() || !extra.isMap()) return;
    if (host_.config().tagName() == "range-slider") {
        for (const auto& [key, reading] : {std::pair{"min", "start"}, std::pair{"max", "end"}}) {
            const base::Value part = extra.get(key);
            const RyxVariablePtr* found = idReadings_.find(reading);
            if (part.isNone() || !found) continue;
            (*found)->setValue(RyxValues::parseTypedValue(readingValueText(part)));
        }
        return;
    }
    for (const auto& [key, value] : *extra.asMap())
        if (const RyxVariablePtr* found = idReadings_.find(key)) (*found)->setValue(extraValue(value));
}

void TalvoWidgetReadings::publishIdSettings() {
    if (idReadings_.empty()) return;
    NamedValues settings;
    idSettings(host_.config().attributes(), settings);
    std::vector<std::pair<RyxVariablePtr, base::Value>> changed;
    for (auto& [name, value] : settings) {
        const RyxVariablePtr* found = idReadings_.find(name);
        if (found && !((*found)->value() == value)) changed.emplace_back(*found, value);
    }
    if (changed.empty()) return;
    host_.afterFrame([changed = std::move(changed)] {
        for (const auto& [reading, value] : changed) reading->setValue(value);
    });
}

const std::set<std::string, std::less<>>& TalvoWidgetReadings::declaredReadings(std::string_view tag) {
    static std::map<std::string, std::set<std::string, std::less<>>, std::less<>> byTag;
    static const std::set<std::string, std::less<>> none;
    if (tag.empty()) return none;
    if (auto found = byTag.find(tag); found != byTag.end()) return found->second;
    std::set<std::string, std::less<>> names = {"event", "connected"};
    if (const auto& published = readingSpecs().get().tagReadings)
        for (std::string& name : published(tag)) names.insert(std::move(name));
    return byTag.emplace(std::string(tag), std::move(names)).first->second;
}

void TalvoWidgetReadings::attrReadingValues(NamedValues& values) {
    const auto& readingName = readingSpecs().get().readingName;
    const std::set<std::string, std::less<>>& declared = declaredReadings(host_.config().tagName());
    for (const auto& [attribute, text] : host_.config().attributes()) {
        std::optional<std::string> name = readingName ? readingName(attribute) : defaultReadingName(attribute);
        if (!name || declared.contains(*name) || idReadings_.contains(*name)) continue;
        if (attribute == "style" && styleHasVarRef(text)) {
            values.emplace_back(std::move(*name), RyxValues::parseTypedValue(host_.resolveStyleTemplate(text)));
            continue;
        }
        values.emplace_back(std::move(*name), RyxValues::parseTypedValue(text));
    }
}

void TalvoWidgetReadings::publishAttrReadings() {
    if (!attrReadingsId_) return;
    const TagAttributes& attributes = host_.config().attributes();
    const std::string* style = exactAttribute(attributes, "style");
    if (!(attributes == attrReadingsSource_) || (style && styleHasVarRef(*style))) {
        attrReadingsLast_.clear();
        attrReadingValues(attrReadingsLast_);
        attrReadingsSource_ = attributes;
    }
    std::vector<std::pair<std::string, base::Value>> changed;
    for (const auto& [name, value] : attrReadingsLast_) {
        const RyxVariablePtr* found = attrReadings_.find(name);
        if (!found || !((*found)->value() == value)) changed.emplace_back(name, value);
    }
    if (changed.empty()) return;
    host_.afterFrame([this, changed = std::move(changed)] {
        for (const auto& [name, value] : changed) {
            RyxVariablePtr& reading = attrReadings_.slot(name);
            if (!reading) reading = MediaStateRegistry::registerReading(*attrReadingsId_, name, value);
            reading->setValue(value);
        }
    });
}

void TalvoWidgetReadings::release() {
    idReadings_.clear();
    if (attrReadingsId_ && !attrReadings_.empty()) {
        std::vector<std::string> names;
        names.reserve(attrReadings_.size());
        for (const auto& entry : attrReadings_) names.push_back(entry.first);
        MediaStateRegistry::unregisterProperties(*attrReadingsId_, names, host_.readingOwner());
    }
    attrReadings_.clear();
    if (valueReadingId_) MediaStateRegistry::unregister(*valueReadingId_, host_.readingOwner());
}

void TalvoWidgetReadings::registerReadings() {
    const TagAttributes& attributes = host_.config().attributes();
    const std::string* id = exactAttribute(attributes, "id");
    if (!id || id->empty()) return;
    TalvoWidgetVars::wireMediaState();
    // Every reading of the element goes to the registry in one batch: a control's value and its
    // own readings first, then the attribute readings that do not repeat them.
    NamedValues batch;
    std::size_t ownCount = 0;
    if (isFormControlTag(host_.config().tagName())) {
        const base::Value initial = parseRyxValue(attributes.get("_name-initial"));
        // One allocation for the batch: the value, the control's own readings (six at most) and
        // at most one reading per attribute.
        batch.reserve(7 + attributes.size());
        batch.emplace_back("value", initial);
        idReadingValues(initial, batch);
        ownCount = batch.size();
        // The attribute readings skip the names of the control's own readings, which take their
        // notifiers once the batch is registered.
        std::vector<ReadingTable::Entry> own;
        own.reserve(ownCount - 1);
        for (std::size_t i = 1; i < ownCount; ++i) own.emplace_back(batch[i].first, nullptr);
        idReadings_.assign(std::move(own));
    } else {
        batch.reserve(attributes.size());
    }
    attrReadingValues(batch);
    std::vector<ReadingTable::Entry> attributeReadings;
    attributeReadings.reserve(batch.size() - ownCount);
    MediaStateRegistry::registerReadings(*id, batch, host_.readingOwner(),
                                         [&](std::size_t place, const RyxVariablePtr& notifier) {
                                             if (place >= ownCount)
                                                 attributeReadings.emplace_back(batch[place].first, notifier);
                                             else if (place > 0) *idReadings_.find(batch[place].first) = notifier;
                                             else valueReading_ = notifier;
                                         });
    attrReadings_.assign(std::move(attributeReadings));
    if (ownCount > 0) {
        valueReadingId_ = *id;
        followValueReading();
    }
    attrReadingsId_ = *id;
    attrReadingsSource_ = attributes;
    batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(ownCount));
    attrReadingsLast_ = std::move(batch);
}

} // namespace talvoapps
