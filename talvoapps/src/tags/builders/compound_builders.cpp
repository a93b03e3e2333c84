#include "talvoapps/src/tags/builders/compound_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_tokens.h"

namespace talvoapps {

std::optional<toolkit::Color> CompoundBuilders::parseThemedColor(toolkit::BuildContext& context,
                                                                 std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    std::optional<toolkit::Color> colour;
    for (const std::string& word : splitStyleTokens(*text)) {
        if (auto resolved = StyleContainer::resolveConditionalPrefixes(context, word))
            if (auto found = ColorManager::getColorOrNull(*resolved))
                colour = found;
    }
    return colour;
}

} // namespace talvoapps
