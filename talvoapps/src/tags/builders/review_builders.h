#pragma once

// The rate-app and feedback tags (`rate-app`, `rate-this-app`, `feedback`): a tappable star or
// chat bubble with a label (or the element's own children) that runs "review:request",
// "review:store" or "feedback:…", or, with `trigger="auto"`, nothing shown and the rating asked
// for by itself a few seconds after the element first shows, once per key in an app's run.
//
// UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/widgets/widget_of.h"

#include <map>
#include <string>

namespace talvoapps {

struct RateAppArgs {
    std::map<std::string, std::string, std::less<>> attributes;
    toolkit::WidgetList children;
    bool feedback = false; ///< made as `feedback`
};

class RateAppElement final : public toolkit::StatefulWidgetOf<RateAppElement, RateAppArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RateAppElement() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "RateAppElement"; }

    /// "store", "feedback" or "prompt", from `type` (trimmed, lower-cased) or the tag's default.
    static std::string kindOf(const RateAppArgs& args);
    /// The statement the element runs: "review:store", "feedback:<to>[:<subject>]", "review:request".
    static std::string statementOf(const RateAppArgs& args);
    static std::string labelOf(const RateAppArgs& args);
};

namespace ReviewBuilders {

BuiltBuilder buildRateApp(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
BuiltBuilder buildFeedback(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
void install();

} // namespace ReviewBuilders

} // namespace talvoapps
