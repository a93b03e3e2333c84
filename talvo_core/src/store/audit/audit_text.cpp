#include "talvo_core/src/store/audit/audit_text.h"

#include "base/ascii.h"

#include <glib.h>

#include <algorithm>

namespace talvo_core {

std::string lowerText(std::string_view text) {
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || !g_utf8_validate_len(text.data(), text.size(), nullptr)) return base::toLowerAscii(text);
    gchar* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    std::string result(lowered);
    g_free(lowered);
    return result;
}

std::string joinTexts(const std::vector<std::string>& texts, std::string_view separator) {
    std::string joined;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (index > 0) joined += separator;
        joined += texts[index];
    }
    return joined;
}

std::string firstTwoDistinct(const std::vector<std::string>& texts) {
    std::vector<std::string> distinct;
    for (const std::string& text : texts) {
        if (std::find(distinct.begin(), distinct.end(), text) != distinct.end()) continue;
        distinct.push_back(text);
        if (distinct.size() == 2) break;
    }
    return joinTexts(distinct, ", ");
}

std::string onlyWhen(const std::string& when) { return when.starts_with("only") ? when : "only " + when; }

} // namespace talvo_core
