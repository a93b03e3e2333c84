#pragma once

// The data model of an app database as its markup declares it: the `<database>` element handed
// over by the parse (`RyxSchemaElement`), its models (`RyxModel`), their fields (`RyxField`, with
// the three conversions of a value: from markup, to SQL, from SQL) and aggregates (`RyxAggregate`).
//
// UI thread only.

#include "base/value.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

/// One parsed element of a `<database>` declaration.
struct RyxSchemaElement {
    std::string name;                                            // lower case
    std::vector<std::pair<std::string, std::string>> attributes; // lower-case names, document order
    std::vector<RyxSchemaElement> children;                      // child elements only
    std::string text;                                            // every text below, joined

    /// The first attribute of that name, or none.
    std::optional<std::string> attribute(std::string_view attributeName) const;
    /// The first of the names that is present.
    std::optional<std::string> attribute(std::initializer_list<std::string_view> names) const;
    /// Every descendant element of that name, in document order.
    std::vector<const RyxSchemaElement*> descendants(std::string_view elementName) const;
};

struct RyxField {
    std::string name; // lower case
    bool local = false;
    std::string type = "string"; // lower case
    bool required = false;
    std::optional<std::string> defaultValue;
    std::optional<std::string> references; // as written: "model.field"

    bool isCounter() const { return type == "counter"; }
    /// "INTEGER", "REAL" or "TEXT".
    std::string_view sqlType() const;
    /// A value written by markup, a command, a seed or a default as this field's value.
    base::Value coerce(const base::Value& value) const;
    base::Value toSql(const base::Value& value) const;
    /// Whether `toSql` hands every value back as it is (the field holds neither bools nor JSON).
    bool storedAsIs() const {
        const std::string_view kind = type;
        return kind != "bool" && kind != "json";
    }
    base::Value fromSql(const base::Value& value) const;
    /// As above; a value kept as it is moves through.
    base::Value fromSql(base::Value&& value) const;
    /// The default coerced, or none.
    base::Value defaultCoerced() const;
    /// The referenced model: the text before the first "." of `references`, as written.
    std::string referencedModel() const;
};

struct RyxAggregate {
    using Warn = std::function<void(std::string_view message)>;

    std::string name; // lower case
    std::string fn;   // "count", "sum", "min", "max" or "avg"
    std::optional<std::string> of;
    std::optional<std::string> where;

    /// Whether `of` is an expression rather than one column name.
    bool isExpression() const;
    /// The aggregate over `rows`: a number, or none.
    base::Value compute(const std::vector<base::MapPtr>& rows, const Warn& warn) const;
};

struct RyxModel {
    struct Relation {
        std::string first;  // belongsTo: the referencing field; hasMany: the child model
        std::string second; // belongsTo: the target model; hasMany: the child's referencing field
    };

    std::string name; // lower case; "me" for `<me>`
    std::vector<RyxField> fields;
    bool timestamps = true;
    bool isMe = false;
    bool tombstones = false;
    std::vector<base::ValueMap> seeds;
    std::optional<std::string> seedVersion;
    std::optional<std::string> seedKey;
    std::map<std::string, Relation, std::less<>> belongsTo;
    std::map<std::string, Relation, std::less<>> hasMany;
    std::vector<RyxAggregate> aggregates;

    const RyxField* field(std::string_view fieldName) const;
    const RyxAggregate* aggregate(std::string_view aggregateName) const;
    bool hasLocalFields() const;
};

using RyxModelPtr = std::shared_ptr<RyxModel>;

/// The CSV cells of one line: commas outside double quotes split, "" inside quotes is one quote,
/// and each cell is trimmed.
std::vector<std::string> ryxCsvSplit(std::string_view line);

/// A number read from a value: numbers stay, texts are trimmed and read as an integer, else as a
/// decimal number; none when neither reads.
std::optional<base::Value> ryxNumberOf(const base::Value& value);

} // namespace talvoapps
