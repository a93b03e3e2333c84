#pragma once

// StoreFormsSheet: what to answer in a store's data-collection form (App Store Connect's App
// Privacy, Google Play's Data safety) for the build just audited, and what to fix before
// submitting. A read-only dialog over one audit report: the answers are listed for copying, and the
// store's web console opens in the browser.

#include "talvo_core/src/store/audit/audit_report.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>

namespace corvane {

struct StoreFormsSheetArgs {
    toolkit::KeyPtr key;
    talvo_core::StoreAuditReport report;
};

class StoreFormsSheet final : public toolkit::StatelessWidgetOf<StoreFormsSheet, StoreFormsSheetArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~StoreFormsSheet() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;

    /// Opens the sheet in a dialog 32 pixels from the window's edges, at most 720 by 760.
    static void show(toolkit::BuildContext& context, talvo_core::StoreAuditReport report,
                     std::function<void()> closed = {});

    static constexpr const char* kAppStoreConsole = "https://appstoreconnect.apple.com/apps";
    static constexpr const char* kPlayConsole = "https://play.google.com/console";
};

} // namespace corvane
