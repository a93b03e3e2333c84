#include "talvoapps/src/controls/network/request_values.h"

#include "base/ascii.h"
#include "base/percent_encoding.h"
#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include <array>

namespace talvoapps {

namespace {

/// A query component decoded ("+" is a blank); none when a percent escape is broken.
std::optional<std::string> decodeQueryComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = RyxText::hexValue(text[i + 1]);
            const int low = RyxText::hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

/// The scheme of a URL ("" when it has none): letters, digits, "+", "-" and "." before a ":" that
/// comes before any "/", "?" or "#", beginning with a letter.
std::string schemeOf(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view scheme = url.substr(0, colon);
    if (!((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))) return {};
    for (char c : scheme) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.';
        if (!ok) return {};
    }
    return base::toLowerAscii(scheme);
}

/// Whether a URL reads as a URI: no blanks or controls, and every percent escape whole.
bool parsesAsUri(std::string_view url) {
    for (std::size_t i = 0; i < url.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (c <= ' ' || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            return false;
        }
        if (c == '%' && (i + 2 >= url.size() || RyxText::hexValue(url[i + 1]) < 0 || RyxText::hexValue(url[i + 2]) < 0))
            return false;
    }
    return true;
}

void setPair(RyxTextPairs& pairs, const std::string& name, std::string value) {
    for (auto& pair : pairs) {
        if (pair.first == name) {
            pair.second = std::move(value);
            return;
        }
    }
    pairs.emplace_back(name, std::move(value));
}

std::string joinQuery(const RyxTextPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += RequestValues::encodeQueryComponent(name);
        out += '=';
        out += RequestValues::encodeQueryComponent(value);
    }
    return out;
}

} // namespace

RequestParams RequestParams::parse(std::optional<std::string_view> attribute) {
    RequestParams params;
    const std::string text = base::toLowerAscii(base::trimAscii(attribute.value_or("")));
    if (text.empty()) return params;
    if (text == "none") {
        params.kind = Kind::none;
        return params;
    }
    if (text == "*") {
        params.kind = Kind::all;
        return params;
    }
    std::string_view list = text;
    params.kind = Kind::named;
    if (list.starts_with("not ")) {
        params.kind = Kind::allExcept;
        list.remove_prefix(4);
    }
    for (std::string_view name : base::splitAt(list, ", \t\n\r\f")) {
        if (name.starts_with('$')) name.remove_prefix(1);
        if (!name.empty()) params.names.emplace_back(name);
    }
    return params;
}

base::ValueMap requestValues(const RequestParams& params, const RequestValueSource& source) {
    using Kind = RequestParams::Kind;
    switch (params.kind) {
    case Kind::none: return {};
    case Kind::formValues: return source.withOwnField(source.collect(false));
    case Kind::all: return source.withOwnField(source.collect(true));
    case Kind::allExcept: {
        base::ValueMap values = source.withOwnField(source.collect(true));
        for (const std::string& name : params.names) values.remove(name);
        return values;
    }
    case Kind::named: {
        base::ValueMap values = source.withOwnField(source.collect(false));
        const base::ValueMap all = source.withOwnField(source.collect(true));
        for (const std::string& name : params.names) {
            if (const base::Value* value = all.find(name)) values.set(name, *value);
        }
        return values;
    }
    }
    return {};
}

void RequestBody::add(const std::string& name, const base::Value& value) {
    std::string text = RequestValues::textOf(value);
    if (text.empty()) return;
    if (RequestValues::isFileReference(text)) {
        setPair(fileData, name, std::move(text));
    } else {
        setPair(formData, name, std::move(text));
    }
}

void RequestBody::addEventValue(const std::string& name, const std::string& value) {
    if (value.empty()) return;
    const bool file = value.starts_with('/') || value.starts_with("blob:") || value.starts_with("mem:");
    setPair(file ? fileData : formData, name, value);
}

std::string RequestValues::textOf(const base::Value& value) {
    if (value.isNone()) return {};
    if (value.isString()) return value.asString();
    return RyxExpression::text(value);
}

bool RequestValues::isFileReference(std::string_view text) { return MediaStore::isFileValue(text); }

std::string RequestValues::withQuery(std::string_view url, const base::ValueMap& values) {
    RyxTextPairs added;
    for (const auto& [name, value] : values) {
        std::string text = textOf(value);
        if (!text.empty()) added.emplace_back(name, std::move(text));
    }
    if (added.empty()) return std::string(url);
    if (parsesAsUri(url) && schemeOf(url) != "file") {
        const std::size_t hash = url.find('#');
        const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash);
        const std::string_view beforeFragment = url.substr(0, hash);
        const std::size_t question = beforeFragment.find('?');
        const std::string_view path = beforeFragment.substr(0, question);
        RyxTextPairs pairs;
        bool parsed = true;
        if (question != std::string_view::npos) {
            for (std::string_view piece : base::splitAt(beforeFragment.substr(question + 1), '&')) {
                if (piece.empty()) continue;
                const std::size_t equals = piece.find('=');
                auto name = decodeQueryComponent(piece.substr(0, equals));
                auto value = decodeQueryComponent(equals == std::string_view::npos ? "" : piece.substr(equals + 1));
                if (!name || !value) {
                    parsed = false;
                    break;
                }
                setPair(pairs, *name, std::move(*value));
            }
        }
        if (parsed) {
            for (auto& [name, value] : added) setPair(pairs, name, std::move(value));
            return std::string(path) + "?" + joinQuery(pairs) + std::string(fragment);
        }
    }
    std::string out(url);
    out += url.find('?') == std::string_view::npos ? '?' : '&';
    out += joinQuery(added);
    return out;
}

std::string RequestValues::encodeQueryComponent(std::string_view text) {
    return base::percentEncode(text, base::EncodedBlank::plus);
}

std::string RequestValues::encodeComponent(std::string_view text) { return base::percentEncode(text); }

} // namespace talvoapps
