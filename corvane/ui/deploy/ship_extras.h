#pragma once

// ShipExtras: what the Ship section shows below the deploy board's cards for the open app: the
// doors to the store work (the store kit, sending for review, the privacy policy and support page,
// the store forms of each audited build), the "In the stores" card of the releases on their way,
// and the pane's upload option.

#include "talvo_core/src/install/deploy_readiness.h"
#include "talvo_core/src/store/audit/audit_report.h"
#include "toolkit/widgets/widget_of.h"

#include <map>
#include <vector>

namespace corvane {

class CorvaneController;
struct Release;

struct ShipExtrasArgs {
    toolkit::KeyPtr key;
    CorvaneController* controller = nullptr;
    std::map<talvo_core::StoreTarget, talvo_core::StoreAuditReport> audits;
    toolkit::WidgetPtr options; ///< the pane's upload option, last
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
