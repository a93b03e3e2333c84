#include "talvoapps/src/controls/database/ryx_database_model.h"

#include "base/ascii.h"
#include "base/json.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_query_engine.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace talvoapps {

namespace {

std::string modelTextOf(const base::Value& value) {
    if (value.isString()) return value.asString();
    return RyxExpression::text(value);
}

std::optional<std::int64_t> integerOf(std::string_view text) {
    text = base::trimAscii(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t out = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return out;
}

std::optional<double> doubleOf(std::string_view text) {
    std::string trimmed(base::trimAscii(text));
    if (trimmed.empty()) return std::nullopt;
    char* end = nullptr;
    double out = std::strtod(trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(out)) return std::nullopt;
    return out;
}

} // namespace

std::optional<std::string> RyxSchemaElement::attribute(std::string_view attributeName) const {
    for (const auto& [key, value] : attributes)
        if (key == attributeName) return value;
    return std::nullopt;
}

std::optional<std::string> RyxSchemaElement::attribute(std::initializer_list<std::string_view> names) const {
    for (std::string_view candidate : names)
        if (auto value = attribute(candidate)) return value;
    return std::nullopt;
}

std::vector<const RyxSchemaElement*> RyxSchemaElement::descendants(std::string_view elementName) const {
    std::vector<const RyxSchemaElement*> out;
    std::function<void(const RyxSchemaElement&)> walk = [&](const RyxSchemaElement& element) {
        for (const RyxSchemaElement& child : element.children) {
            if (child.name == elementName) out.push_back(&child);
            walk(child);
        }
    };
    walk(*this);
    return out;
}

std::optional<base::Value> ryxNumberOf(const base::Value& value) {
    if (value.isNumber()) return value;
    std::string text = value.isNone() ? std::string() : modelTextOf(value);
    if (auto integer = integerOf(text)) return base::Value(*integer);
    if (auto real = doubleOf(text)) return base::Value(*real);
    return std::nullopt;
}

// ---- Fields

std::string_view RyxField::sqlType() const {
    if (type == "int" || type == "counter" || type == "bool") return "INTEGER";
    if (type == "float") return "REAL";
    return "TEXT";
}

namespace {

/// A value's text as `modelTextOf` gives it, read in place when the value is a text.
class TextView {
public:
    explicit TextView(const base::Value& value) {
        if (value.isString()) {
            view_ = value.asString();
        } else {
            owned_ = modelTextOf(value);
            view_ = owned_;
        }
    }
    std::string_view view() const { return view_; }

private:
    std::string owned_;
    std::string_view view_;
};

} // namespace

base::Value RyxField::coerce(const base::Value& value) const {
    if (value.isNone()) return {};
    // The type names are told apart by their lengths first.
    const std::string_view kind = type;
    if (kind == "int" || kind == "counter") {
        if (value.isInt()) return value;
        const TextView text(value);
        if (references && !text.view().empty() && !ryxNumberOf(value)) return std::string(text.view());
        if (auto integer = integerOf(text.view())) return *integer;
        if (auto real = doubleOf(text.view())) return static_cast<std::int64_t>(std::trunc(*real));
        return {};
    }
    if (kind == "float") {
        if (value.isNumber()) return value.asDouble();
        if (auto real = doubleOf(TextView(value).view())) return *real;
        return {};
    }
    if (kind == "bool") {
        if (value.isBool()) return value;
        // Held for the compares: a value that is not a text is read through a copy it owns.
        const TextView held(value);
        const std::string_view text = held.view();
        return base::equalsIgnoringAsciiCase(text, "true") || text == "1" ||
               base::equalsIgnoringAsciiCase(text, "on") || base::equalsIgnoringAsciiCase(text, "yes");
    }
    if (kind == "json") {
        if (value.isMap() || value.isList()) return value;
        auto decoded = base::parseJson(modelTextOf(value));
        return decoded ? decoded.value() : value;
    }
    if (value.isString()) return value;
    return modelTextOf(value);
}

base::Value RyxField::toSql(const base::Value& value) const {
    if (value.isNone()) return {};
    const std::string_view kind = type;
    if (kind == "bool") return value.isBool() && value.asBool() ? 1 : 0;
    if (kind == "json") return value.isString() ? value : base::Value(base::dumpJson(value));
    return value;
}

base::Value RyxField::fromSql(const base::Value& value) const {
    if (value.isNone()) return {};
    if (type == "bool") return (value.isBool() && value.asBool()) || (value.isInt() && value.asInt() == 1);
    if (type == "json" && value.isString()) {
        auto decoded = base::parseJson(value.asString());
        return decoded ? decoded.value() : value;
    }
    return value;
}

base::Value RyxField::fromSql(base::Value&& value) const {
    if (type == "bool" || type == "json") return fromSql(std::as_const(value));
    return std::move(value);
}

base::Value RyxField::defaultCoerced() const { return defaultValue ? coerce(*defaultValue) : base::Value(); }

std::string RyxField::referencedModel() const {
    if (!references) return {};
    return references->substr(0, references->find('.'));
}

// ---- Models

const RyxField* RyxModel::field(std::string_view fieldName) const {
    for (const RyxField& candidate : fields)
        if (candidate.name == fieldName) return &candidate;
    return nullptr;
}

const RyxAggregate* RyxModel::aggregate(std::string_view aggregateName) const {
    for (const RyxAggregate& candidate : aggregates)
        if (candidate.name == aggregateName) return &candidate;
    return nullptr;
}

bool RyxModel::hasLocalFields() const {
    for (const RyxField& candidate : fields)
        if (candidate.local) return true;
    return false;
}

// ---- Aggregates

bool RyxAggregate::isExpression() const {
    if (!of) return false;
    std::string_view text = base::trimAscii(*of);
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return true;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return true;
    return false;
}

base::Value RyxAggregate::compute(const std::vector<base::MapPtr>& rows, const Warn& warn) const {
    std::vector<base::MapPtr> kept;
    if (where && !base::trimAscii(*where).empty()) {
        base::ValueList values;
        values.reserve(rows.size());
        for (const base::MapPtr& row : rows) values.emplace_back(row);
        for (const base::Value& row : RyxQueryEngine::apply(values, warn, *where)) kept.push_back(row.asMap());
    } else {
        kept = rows;
    }
    if (fn == "count") return static_cast<std::int64_t>(kept.size());

    std::vector<base::Value> numbers;
    const bool expression = isExpression();
    const std::string column = of ? base::toLowerAscii(base::trimAscii(*of)) : std::string();
    for (const base::MapPtr& row : kept) {
        base::Value value;
        if (expression) {
            auto read = [&](std::string_view name) { return row->get(base::toLowerAscii(name)); };
            RyxResolver resolver(read);
            RyxExpression::Options options;
            options.bare = &resolver;
            auto result = RyxExpression::evaluate(*of, resolver, options);
            if (!result) {
                warn("<" + fn + " name=\"" + name + "\" of=\"" + *of + "\">: " + result.error().message);
                return fn == "sum" ? base::Value(std::int64_t(0)) : base::Value();
            }
            value = result.value();
        } else {
            value = row->get(column);
        }
        if (auto number = ryxNumberOf(value)) numbers.push_back(*number);
    }
    if (fn == "sum") {
        std::int64_t integer = 0;
        double real = 0;
        bool allIntegers = true;
        for (const base::Value& number : numbers) {
            if (number.isInt() && allIntegers) integer += number.asInt();
            else allIntegers = false;
            real += number.asDouble();
        }
        return allIntegers ? base::Value(integer) : base::Value(real);
    }
    if (numbers.empty()) return {};
    if (fn == "avg") {
        double sum = 0;
        for (const base::Value& number : numbers) sum += number.asDouble();
        return sum / static_cast<double>(numbers.size());
    }
    base::Value best = numbers.front();
    for (const base::Value& number : numbers) {
        if (fn == "min" ? number.asDouble() < best.asDouble() : number.asDouble() > best.asDouble()) best = number;
    }
    return best;
}

// ---- CSV

std::vector<std::string> ryxCsvSplit(std::string_view line) {
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back(base::trimAscii(cell));
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.emplace_back(base::trimAscii(cell));
    return cells;
}

} // namespace talvoapps
