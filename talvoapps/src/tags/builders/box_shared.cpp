#include "talvoapps/src/tags/builders/box_shared.h"

#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/token_text.h"

#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/builders.h"

#include <algorithm>
#include <cctype>

namespace talvoapps::BoxShared {

using namespace toolkit;

namespace {

constexpr std::size_t kChunk = 20;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

/// Whether an "align-" keyword names a side by its word or, for a keyword of one short part, by
/// its letter ("r", "tr").
bool namesSide(const std::vector<std::string_view>& parts, std::string_view word, char letter)
{
    if (std::find(parts.begin(), parts.end(), word) != parts.end())
        return true;
    return parts.size() == 1 && parts[0].size() <= 2 && parts[0].find(letter) != std::string_view::npos;
}

} // namespace

std::vector<std::string_view> tokens(std::string_view style)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < style.size()) {
        while (i < style.size() && std::isspace(static_cast<unsigned char>(style[i])))
            ++i;
        std::size_t start = i;
        while (i < style.size() && !std::isspace(static_cast<unsigned char>(style[i])))
            ++i;
        if (i > start)
            out.push_back(style.substr(start, i - start));
    }
    return out;
}

WidgetPtr chunkedColumn(WidgetList children, CrossAxisAlignment crossAxis)
{
    WidgetList chunks;
    for (std::size_t i = 0; i < children.size(); i += kChunk) {
        std::size_t end = std::min(i + kChunk, children.size());
        WidgetList slice(children.begin() + static_cast<std::ptrdiff_t>(i),
                         children.begin() + static_cast<std::ptrdiff_t>(end));
        chunks.push_back(RepaintBoundary::make(
            {.child = Column::make({.crossAxisAlignment = crossAxis, .children = std::move(slice)})}));
    }
    return Column::make({.crossAxisAlignment = crossAxis, .children = std::move(chunks)});
}

CrossAxisAlignment parseColumnCrossAxis(std::string_view style, CrossAxisAlignment fallback)
{
    if (contains(style, "items-center"))
        return CrossAxisAlignment::center;
    if (contains(style, "items-end"))
        return CrossAxisAlignment::end;
    if (contains(style, "items-start"))
        return CrossAxisAlignment::start;
    if (contains(style, "items-stretch"))
        return CrossAxisAlignment::stretch;
    for (std::string_view token : tokens(style)) {
        if (!TokenText::startsWith(token, "align-"))
            continue;
        auto alignment = StyleContainer::getAlignment(token.substr(6));
        if (!alignment || alignment->x == 0)
            continue;
        return alignment->x < 0 ? CrossAxisAlignment::start : CrossAxisAlignment::end;
    }
    return fallback;
}

CrossAxisAlignment lineAlign(std::string_view style)
{
    CrossAxisAlignment align = CrossAxisAlignment::start;
    for (std::string_view token : tokens(style)) {
        if (token == "center" || token == "items-center") {
            align = CrossAxisAlignment::center;
        } else if (token == "items-end") {
            align = CrossAxisAlignment::end;
        } else if (token == "items-start") {
            align = CrossAxisAlignment::start;
        } else if (TokenText::startsWith(token, "align-")) {
            auto parts = TokenText::splitDash(token.substr(6));
            align = namesSide(parts, "right", 'r')  ? CrossAxisAlignment::end
                    : namesSide(parts, "left", 'l') ? CrossAxisAlignment::start
                                                    : CrossAxisAlignment::center;
        }
    }
    return align;
}

WidgetPtr softFlexColumn(ColumnArgs args) { return Column::make(std::move(args)); }

} // namespace talvoapps::BoxShared
