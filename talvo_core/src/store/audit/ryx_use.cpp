#include "talvo_core/src/store/audit/ryx_use.h"

#include "base/files.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "talvo_core/src/project/folder_walk.h"
#include "talvo_core/src/store/audit/audit_text.h"
#include "talvo_core/src/store/audit/watch_rules.h"
#include "talvo_core/src/store/proto/format_error.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace talvo_core {

namespace {

base::Regex usePattern(std::string_view pattern, bool caseInsensitive = false) {
    base::RegexOptions options;
    options.caseInsensitive = caseInsensitive;
    return base::Regex::compile(pattern, options).value();
}

} // namespace

bool ryxShowsAds(std::string_view text) {
    // The three ways of showing an ad, searched one by one: each starts at a rarer text than the
    // alternation of all three would, which tries every blank and every "a".
    static const base::Regex tag = usePattern(R"re(<(ad|banner-ad)[\s/>])re");
    static const base::Regex attribute = usePattern(R"re((?<=\s)ad[_-][a-z_-]+\s*=)re");
    static const base::Regex command = usePattern(R"re((?<![\w.$:-])ad:[a-z])re");
    return tag.contains(text) || attribute.contains(text) || command.contains(text);
}

bool ryxWantsPushToken(std::string_view text) {
    static const base::Regex token = usePattern(R"re(<notification\b[^>]*\sregister\s*=|\$notify\.token\b)re");
    return token.contains(text);
}

bool ryxStartsMediaService(std::string_view text) {
    static const base::Regex media = usePattern(R"re(<(audio|mic)[\s/>])re", true);
    return media.contains(text);
}

std::optional<std::string> ryxHaptics(std::string_view text) {
    static const base::Regex haptic =
        usePattern(R"re(\shaptic\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)|(?<![\w.$#:-])haptic:[^\s"';)]*)re");
    std::optional<base::RegexMatch> found = haptic.search(text);
    if (!found) return std::nullopt;
    return std::string(base::trimUnicodeSpace(found->text(text)));
}

RyxUse RyxUse::scan(const std::string& folder, bool adsOff) {
    std::string text;
    int files = 0;
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        auto keep = [](std::string_view relative) {
            return relative.ends_with(".ryx") || relative.ends_with(".blade.php");
        };
        auto enter = [](std::string_view relative) {
            return relative.substr(relative.rfind('/') + 1) != "node_modules";
        };
        for (const std::string& file : filesBelow(folder, enter, keep)) {
            std::string path = folder + "/" + file;
            base::Result<std::string> markup = base::readFile(path);
            if (!markup) throw base::Exception(markup.error().message);
            if (!g_utf8_validate_len(markup->data(), markup->size(), nullptr))
                throw FormatError("The markup file " + path + " is not UTF-8 text.");
            if (files > 0) text += '\n';
            text += *markup;
            ++files;
        }
    }
    RyxUse use;
    use.report = DisclosureScanner::standard().scan(text);
    use.ryxAdTags = ryxShowsAds(text);
    use.ryxAds = use.ryxAdTags && !adsOff;
    use.files = files;
    use.targetsWear = appTargetsWear(folder, {".ryx", ".blade.php"});
    use.startsMediaService = ryxStartsMediaService(text);
    use.wantsPushToken = ryxWantsPushToken(text);
    use.haptics = ryxHaptics(text);
    return use;
}

std::vector<std::string> RyxUse::capabilities() const {
    std::vector<std::string> ids;
    for (const DisclosureMatch& found : report.capabilities) ids.push_back(found.disclosure.id);
    return ids;
}

const DisclosureMatch* RyxUse::match(std::string_view id) const {
    for (const DisclosureMatch& found : report.capabilities)
        if (found.disclosure.id == id) return &found;
    return nullptr;
}

std::string RyxUse::evidence(std::string_view id) const {
    const DisclosureMatch* found = match(id);
    return found ? firstTwoDistinct(found->evidence) : std::string();
}

} // namespace talvo_core
