#include "talvoapps/src/styles/text_flow.h"

// Stand-in bodies until the text flow lands.

#include "toolkit/widgets/text.h"

namespace talvoapps {

RyxTextFlow::~RyxTextFlow() = default;

toolkit::WidgetPtr RyxTextFlow::build(toolkit::BuildContext&) const { return toolkit::Text::plain(args.text, args.style); }

int RyxTextFlow::lineStart(const toolkit::Paragraph& paragraph, int) { return paragraph.length(); }

bool TextFlowTokens::take(TextFlowState&, std::string_view) { return false; }
double TextFlowTokens::gapOf(std::string_view) { return RyxTextFlow::kDefaultGap; }
toolkit::WidgetPtr TextFlowTokens::flowFor(const TextFlowState&, const TextTokenState&, const std::optional<toolkit::TextStyle>&,
                                           std::string_view, const toolkit::WidgetPtr&) { return nullptr; }

} // namespace talvoapps
