#pragma once

// AppPagesSheet: the dialog in which the developer describes who makes the app, what it collects
// and why, what it uses on the device, how the information is protected and kept, and publishes
// that description as the app's privacy-policy and support pages. The sheet talks to no service
// and writes no file: publishing hands the draft made from its fields to the operation it was
// given, and the links block shows the addresses of the last successful answer.

#include "base/task.h"
#include "talvo_core/src/store/kit/app_pages.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>

namespace corvane {

using talvo_core::AppPageAnswer;
using talvo_core::AppPageDraft;
using talvo_core::PageData;
using talvo_core::PageDevice;

using PublishPages = std::function<base::Task<AppPageAnswer>(AppPageDraft)>;

struct AppPagesSheetArgs {
    toolkit::KeyPtr key;
    AppPageDraft draft;
    PublishPages publish;
    std::optional<AppPageAnswer> published;
};

class AppPagesSheet final : public toolkit::StatefulWidgetOf<AppPagesSheet, AppPagesSheetArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~AppPagesSheet() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// Opens the sheet in a dialog 32 pixels from the window's edges, at most 760 by 820; `closed`
    /// runs when it closes.
    static void show(toolkit::BuildContext& context, AppPageDraft draft, PublishPages publish,
                     std::optional<AppPageAnswer> published, std::function<void()> closed = {});

    /// Comma-separated pieces, trimmed, empty ones dropped.
    static std::vector<std::string> list(std::string_view text);
};

} // namespace corvane
