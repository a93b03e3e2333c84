#include "corvane/services/store/listing_drafter.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "talvo_core/src/format/ryx_tokenizer.h"
#include "talvo_core/src/store/kit/store_listing.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

namespace corvane {

namespace fs = std::filesystem;

namespace {

struct Field {
    std::string_view key;
    std::string_view what;
};

constexpr Field kFields[] = {
    {"title", "The app's name as it should appear in the store"},
    {"subtitle", "A subtitle: what the app does, in a few words"},
    {"short", "A one-sentence short description"},
    {"description", "A full description: a short opening paragraph, then a few lines on what people can do with it"},
    {"keywords", "Search keywords, comma-separated, no spaces after commas, not repeating the app's name"},
    {"promo", "One sentence of promotional text"},
    {"whatsNew", "What's new in this version, in one or two short sentences"},
};

constexpr std::string_view kSystem =
    "You write App Store and Google Play listing text for a small mobile app. Write plainly and specifically about "
    "what the app does and who it is for, from its screens. No superlatives, no exclamation marks, no claims you "
    "cannot see in the screens, no emoji. Answer with the text only: no quotes, no labels, no explanation.";

constexpr std::size_t kScreensLimit = 1500;

const Field* fieldOf(std::string_view key) {
    for (const Field& field : kFields)
        if (field.key == key) return &field;
    return nullptr;
}

// Byte offsets of the code points of `text`, with its length at the end.
std::vector<std::size_t> codePointStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size();) {
        starts.push_back(at);
        at += std::max<std::size_t>(1, base::decodeUtf8(text, at).length);
    }
    starts.push_back(text.size());
    return starts;
}

bool isBreak(std::string_view text, std::size_t at) {
    const char32_t c = base::decodeUtf8(text, at).value;
    return c == ',' || g_unichar_isspace(c);
}

} // namespace

int ListingDrafter::limitOf(std::string_view field) {
    std::optional<int> smallest;
    for (std::string_view store : {talvo_core::kAppStore, talvo_core::kGooglePlay})
        if (std::optional<int> most = talvo_core::StoreListing::limit(field, store);
            most && (!smallest || *most < *smallest))
            smallest = most;
    return smallest.value_or(4000);
}

std::string ListingDrafter::fit(std::string_view text, int limit) {
    const std::vector<std::size_t> starts = codePointStarts(text);
    const std::size_t count = starts.size() - 1;
    if (limit < 0 || count <= static_cast<std::size_t>(limit)) return std::string(text);
    std::size_t cut = starts[static_cast<std::size_t>(limit)];
    if (!isBreak(text, cut)) {
        for (std::size_t i = static_cast<std::size_t>(limit); i-- > 0;) {
            if (!isBreak(text, starts[i])) continue;
            if (i > static_cast<std::size_t>(limit / 2)) cut = starts[i];
            break;
        }
    }
    std::string kept(text.substr(0, cut));
    static const base::Regex trailing = base::Regex::compile(R"([\s,.;:-]+$)").value();
    if (auto found = trailing.search(kept)) kept.erase(found->start());
    return kept;
}

std::string ListingDrafter::clean(std::string_view text) {
    std::string out(text);
    for (std::size_t open = out.find("<think>"); open != std::string::npos; open = out.find("<think>", open)) {
        const std::size_t close = out.find("</think>", open);
        if (close == std::string::npos) break;
        out.erase(open, close + 8 - open);
    }
    out = std::string(base::trimAscii(out));
    static const base::Regex label =
        base::Regex::compile(
            R"(^(title|subtitle|short description|description|keywords|promotional text|what.s new)\s*:\s*)",
            base::RegexOptions{.caseInsensitive = true})
            .value();
    if (auto found = label.search(out)) out.erase(0, found->end());
    if (base::utf16Length(out) >= 2) {
        if (out.size() >= 2 && out.front() == '"' && out.back() == '"') {
            out = out.substr(1, out.size() - 2);
        } else if (out.starts_with("“") && out.ends_with("”") && out.size() >= 6) {
            out = out.substr(3, out.size() - 6);
        }
    }
    return std::string(base::trimAscii(out));
}

std::string ListingDrafter::screensText(const std::string& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return {};
    auto excluded = [](const fs::path& path) {
        for (const auto& segment : path)
            if (segment == "node_modules" || segment == "store" || segment == "build") return true;
        return false;
    };
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string path = it->path().string();
        if (!it->is_regular_file(error) || !(path.ends_with(".ryx") || path.ends_with(".blade.php"))) continue;
        if (!excluded(fs::absolute(it->path()))) files.push_back(path);
    }
    std::sort(files.begin(), files.end());

    static const std::set<std::string, std::less<>> kShownAttributes = {"text",        "label", "title",
                                                                        "placeholder", "hint",  "subtitle"};
    std::string gathered;
    std::set<std::string> seen;
    for (const std::string& file : files) {
        auto text = base::readFile(file);
        if (!text.ok()) throw base::Exception(text.error().message);
        for (const talvo_core::RyxToken& token : talvo_core::tokenizeRyx(text.value(), talvo_core::RyxOffsets::bytes)) {
            const bool shown =
                token.kind == talvo_core::RyxTokenKind::text ||
                (token.kind == talvo_core::RyxTokenKind::attrValue && kShownAttributes.contains(token.name));
            if (!shown) continue;
            std::string_view raw = std::string_view(text.value()).substr(token.start, token.end - token.start);
            if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) raw.remove_prefix(1);
            if (!raw.empty() && (raw.back() == '"' || raw.back() == '\'')) raw.remove_suffix(1);
            std::string words;
            bool blank = false;
            for (char c : base::trimAscii(raw)) {
                if (base::isAsciiSpace(c)) {
                    blank = true;
                    continue;
                }
                if (blank) words += ' ';
                blank = false;
                words += c;
            }
            if (base::utf16Length(words) < 2 || words.find('$') != std::string::npos ||
                words.find("{{") != std::string::npos || !seen.insert(words).second)
                continue;
            if (gathered.size() + words.size() > kScreensLimit) return std::string(base::trimAscii(gathered));
            gathered += words + "\n";
        }
    }
    return std::string(base::trimAscii(gathered));
}

base::Task<std::optional<std::string>> ListingDrafter::draft(std::string field, std::string appName,
                                                             std::string language, std::string screensText) {
    const int limit = limitOf(field);
    const Field* known = fieldOf(field);
    const std::string what = known ? std::string(known->what) : field;
    const std::string prompt = what + ", at most " + std::to_string(limit) + " characters, in the language of " +
                               language + ".\n\nApp name: " + appName + "\n\nWords on its screens:\n" +
                               (screensText.empty() ? "(none found)" : screensText);
    const std::string answer = co_await write_(std::string(kSystem), prompt, 700, 0.4);
    const std::string cleaned = clean(answer);
    if (cleaned.empty()) co_return std::nullopt;
    co_return fit(cleaned, limit);
}

} // namespace corvane
