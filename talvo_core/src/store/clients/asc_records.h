#pragma once

// Readers of App Store Connect's JSON:API records ("id", "attributes", "relationships"), shared by
// the review submission and the listing uploader. A record that lacks a member reads as none.

#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

/// One attribute of `record`; none when the record has no attributes or not that one.
inline base::Value ascAttr(const base::Value& record, std::string_view name) {
    return record.get("attributes").get(name);
}

/// An attribute as text: its text, or empty text for anything else.
inline std::string ascText(const base::Value& record, std::string_view name) {
    const base::Value value = ascAttr(record, name);
    return value.isString() ? value.asString() : std::string();
}

/// The record's "id" when it is a non-empty text (ids may come as numbers: written in decimal).
inline std::optional<std::string> ascId(const base::Value& record) {
    const base::Value id = record.get("id");
    if (id.isString() && !id.asString().empty()) return id.asString();
    if (id.isInt()) return std::to_string(id.asInt());
    return std::nullopt;
}

/// Whether `value` is absent or its text is empty after trimming; other kinds count as given.
inline bool ascBlank(const base::Value& value) {
    if (value.isNone()) return true;
    if (!value.isString()) return false;
    return value.asString().find_first_not_of(" \t\r\n") == std::string::npos;
}

/// "appVersionState", else "appStoreState", else "state", as text (empty when none is text).
inline std::string ascState(const base::Value& record) {
    for (const char* name : {"appVersionState", "appStoreState", "state"}) {
        const base::Value value = ascAttr(record, name);
        if (value.isString()) return value.asString();
    }
    return std::string();
}

} // namespace talvo_core
