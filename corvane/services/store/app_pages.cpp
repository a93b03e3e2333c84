#include "corvane/services/store/app_pages.h"

#include "base/ascii.h"
#include "base/regex.h"

namespace corvane {

namespace {

bool blank(std::string_view text) { return base::trimAscii(text).empty(); }

bool looksLikeEmail(std::string_view text) {
    static const base::Regex pattern = base::Regex::compile(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)").value();
    return pattern.matches(base::trimAscii(text));
}

} // namespace

std::vector<std::string> AppPageDraft::problems() const {
    std::vector<std::string> out;
    if (blank(appName)) out.push_back("The app needs a name.");
    if (blank(developerName))
        out.push_back("Your name (or your company's) is needed: the page says who makes the app.");
    if (!looksLikeEmail(contactEmail))
        out.push_back("A contact email is needed: both stores ask for a way to reach you.");
    if (supportUrl && !supportUrl->empty() && !supportUrl->starts_with("https://"))
        out.push_back("The support site must start with https://.");
    for (const PageData& item : data)
        if (blank(item.label)) out.push_back("Each collected item needs a name.");
    if (blank(security)) out.push_back("Say how the information is protected.");
    if (blank(retention)) out.push_back("Say how long information is kept and how it is deleted.");
    return out;
}

} // namespace corvane
