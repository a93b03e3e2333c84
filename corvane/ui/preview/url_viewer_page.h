#pragma once

// UrlViewerPage: a page of its own that shows any http or https address in a device frame, with a
// device menu, a restart button and the first problems the checker finds in the served markup.
// Choosing another device or restarting starts the app afresh: a new navigator, a new fetch.
//
// RyxProblemsList: the short list of a report's problems the viewer's footer shows.

#include "corvane/ui/preview/devices.h"

#include "talvo_core/src/checker/ryx_report.h"
#include "toolkit/widgets/widget_of.h"

#include <string>

namespace corvane {

struct UrlViewerPageArgs {
    toolkit::KeyPtr key;
    std::string url;
};

class UrlViewerPage final : public toolkit::StatefulWidgetOf<UrlViewerPage, UrlViewerPageArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~UrlViewerPage() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

struct RyxProblemsListArgs {
    toolkit::KeyPtr key;
    talvo_core::RyxReport report;
};

class RyxProblemsList final : public toolkit::StatelessWidgetOf<RyxProblemsList, RyxProblemsListArgs> {
public:
    static inline constexpr std::size_t kShown = 6;

    using StatelessWidgetOf::StatelessWidgetOf;
    ~RyxProblemsList() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

} // namespace corvane
