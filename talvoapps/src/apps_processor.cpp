#include "talvoapps/src/apps_processor.h"

#include "talvoapps/src/tag_manager.h"

#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/text.h"

namespace talvoapps {

// Stand-in until the document processor lands: parse, then build the first root record.
base::Task<toolkit::WidgetPtr> AppsProcessor::processContent(std::string text)
{
    auto roots = TagManager::parseHtmlToTagData(text);
    if (roots.empty())
        co_return toolkit::Center::make({.child = toolkit::Text::plain("No root tag found.")});
    co_return tagToWidget(roots.front(), 0, 1);
}

toolkit::WidgetPtr AppsProcessor::htmlProcessor(std::string_view markup)
{
    auto roots = TagManager::parseHtmlToTagData("<root>" + std::string(markup) + "</root>");
    if (roots.empty())
        return toolkit::Text::plain("No content found");
    return tagToWidget(roots.front(), 0, 1);
}

toolkit::ThemeData AppsProcessor::ryxTheme(toolkit::Brightness brightness)
{
    toolkit::ThemeData theme;
    theme.brightness = brightness;
    return theme;
}

FrameMonitor& FrameMonitor::instance()
{
    static FrameMonitor monitor;
    return monitor;
}

void FrameMonitor::setScreen(std::string_view label)
{
    if (m_screens.find(label) == m_screens.end())
        m_screens.emplace(std::string(label), ScreenStats{});
}

} // namespace talvoapps
