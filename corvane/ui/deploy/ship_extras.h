#pragma once

// ShipExtras: what the Ship section shows below the deploy board's cards for the open app: the
// doors to the store work (the store kit, sending for review, the privacy policy and support page,
// the store forms of each audited build), the "In the stores" card of the releases on their way,
// and the pane's upload option. The doors open other screens' sheets through `ShipDoors`, which
// the shell's screens fill in.

#include "talvo_core/src/install/deploy_readiness.h"
#include "talvo_core/src/store/audit/audit_report.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace toolkit {
class BuildContext;
}

namespace corvane {

class CorvaneController;
struct Release;

/// The sheets behind the Ship section's doors; a door without its sheet does nothing.
struct ShipDoors {
    /// The store kit, at its review tab when `review`.
    std::function<void(toolkit::BuildContext& context, bool review)> storeKit;
    /// The privacy policy and support page, suggested from the newest of `audits`.
    std::function<void(toolkit::BuildContext& context,
                       const std::map<talvo_core::StoreTarget, talvo_core::StoreAuditReport>& audits)>
        pages;
    /// What to answer in the store's data-collection form for one audited build.
    std::function<void(toolkit::BuildContext& context, const talvo_core::StoreAuditReport& report)> storeForms;
};

struct ShipExtrasArgs {
    toolkit::KeyPtr key;
    CorvaneController* controller = nullptr;
    std::map<talvo_core::StoreTarget, talvo_core::StoreAuditReport> audits;
    toolkit::WidgetPtr options; ///< the pane's upload option, last
    std::shared_ptr<const ShipDoors> doors;
};

class ShipExtras final : public toolkit::StatefulWidgetOf<ShipExtras, ShipExtrasArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ShipExtras() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// Per platform, the newest of the app's finished (live, rejected) and followed releases, in the
    /// order the platforms were first met; finished ones are met first.
    static std::vector<Release> onTheirWay(const std::vector<Release>& releases, const std::string& appId);
};

} // namespace corvane
