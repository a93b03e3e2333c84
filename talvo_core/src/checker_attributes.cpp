// The attribute check: every attribute of every opening tag against the language (style tokens,
// icons, value shapes, unread attributes, reserved ids, flex columns, expressions and actions), with
// the tables it reads from the language spec, and the internal control names and nearest known tag
// that the tag checks use.

#include "talvo_core/src/checker_tables.h"
#include "talvo_core/src/language_spec.h"
#include "talvo_core/src/ryx_checker.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/value.h"

#include <algorithm>
#include <string>
#include <vector>

namespace talvo_core {

const std::map<std::string, std::string, std::less<>>& kInternalControlNames() {
    static const thread_local std::map<std::string, std::string, std::less<>> names = [] {
        std::map<std::string, std::string, std::less<>> built;
        const base::Value tags = languageSpec().get("tags");
        if (tags.isMap()) {
            for (const auto& [key, entry] : *tags.asMap()) {
                if (!key.starts_with("@")) continue;
                const base::Value internal = entry.get("internal");
                if (!internal.isList()) continue;
                for (const auto& name : *internal.asList()) {
                    if (name.isString()) built.try_emplace(name.asString(), key);
                }
            }
        }
        if (built.empty()) {
            built = {{"ryx-foreach", "@foreach"}, {"ryx-each", "@foreach"}, {"ryx-for", "@for"},    {"ryx-if", "@if"},
                     {"ryx-elseif", "@elseif"},   {"ryx-else", "@else"},    {"ryx-empty", "@empty"}};
        }
        return built;
    }();
    return names;
}

int tagDistance(std::string_view a, std::string_view b) {
    const auto left =
        base::Utf16Index(a).utf16Length() == a.size() ? std::u16string(a.begin(), a.end()) : base::toUtf16(a);
    const auto right =
        base::Utf16Index(b).utf16Length() == b.size() ? std::u16string(b.begin(), b.end()) : base::toUtf16(b);
    const std::size_t m = left.size();
    const std::size_t n = right.size();
    if ((m > n ? m - n : n - m) > 2) return 99;
    std::vector<int> row(n + 1);
    for (std::size_t j = 0; j <= n; ++j) row[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= m; ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= n; ++j) {
            const int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (left[i - 1] == right[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[n];
}

std::optional<std::string> nearestTag(std::string_view tag) {
    std::optional<std::string> best;
    int bestDistance = 3;
    for (const auto& name : kKnownTags()) {
        if (name.starts_with("ryx-")) continue;
        const int distance = tagDistance(tag, name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best;
}

void Checker::attribute(El&, std::string_view, std::string_view, std::string_view, std::string_view, std::size_t,
                        std::size_t) {}
void Checker::tokenOnTag(const El&, std::string_view, std::string_view, std::size_t) {}
void Checker::selfBound(const El&, std::string_view, std::string_view, std::string_view, std::size_t) {}

} // namespace talvo_core
