#pragma once

// TagConfig: the per-app settings of an `<app>`'s configuration part, read by builders and services
// by name: five colours, every attribute as text and as a typed value, and the base folder of the
// app's files. One process-wide instance. UI thread only.

#include "talvoapps/src/controls/records/tag_data.h"

#include "base/value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class TagConfig {
public:
    using TextMap = std::map<std::string, std::string, std::less<>>;
    using TypedMap = std::map<std::string, base::Value, std::less<>>;

    static constexpr std::uint32_t kDefaultPrimary = 0xFF0D2043;
    static constexpr std::uint32_t kDefaultNavSelected = 0xFF448AFF;
    static constexpr std::uint32_t kDefaultNavUnselected = 0xFF9E9E9E;
    static constexpr std::uint32_t kDefaultBg = 0xFFFFFFFF;
    static constexpr std::uint32_t kDefaultText = 0xFF212121;
    static constexpr std::string_view kDefaultBasePath = "assets/html";

    static TagConfig& instance();

    /// Replaces the colours and both variable maps from a `config` element's attributes; `basePath`
    /// is left alone.
    void loadFromMap(const TagAttributes& attributes);

    std::optional<std::string> getCustomVariable(std::string_view name) const;
    /// The typed value, or nothing when the name is missing or its value did not convert.
    std::optional<base::Value> getCustomTypedVariable(std::string_view name) const;

    /// A variable of either map under `name`, else under its other spelling ("_" and "-"
    /// swapped); a typed value that did not convert counts as missing.
    static std::optional<std::string> lookup(const TextMap& variables, std::string_view name);
    static std::optional<base::Value> lookup(const TypedMap& variables, std::string_view name);

    /// "int:5" → 5, "json:[1]" → a list, "42" → 42, "4.5" → 4.5, "bool:TRUE" → true, else the text.
    /// None for a prefixed value that does not convert ("int:x").
    static base::Value parseTypedValue(std::string_view text);

    /// Back to the start state (colours, variables and base path).
    void reset();

    std::uint32_t primaryColor = kDefaultPrimary;
    std::uint32_t navSelectedColor = kDefaultNavSelected;
    std::uint32_t navUnselectedColor = kDefaultNavUnselected;
    std::uint32_t bgColor = kDefaultBg;
    std::uint32_t defaultTextColor = kDefaultText;
    TextMap customVariables;
    TypedMap typedVariables;
    std::string basePath{kDefaultBasePath};

private:
    TagConfig() = default;
};

} // namespace talvoapps
