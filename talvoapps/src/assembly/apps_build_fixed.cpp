/*
 * Keeps an element registered with a fixed layer while its portal is mounted. A dependency change
 * looks the registry up again, a widget update reuses the one held, and both then register the
 * current child and placement under one unchanging key. The held registry also decides whether
 * build leaves an empty box or the child itself.
 */
#include "talvoapps/src/assembly/apps_build_fixed.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/language/ryx_var_scope_widget.h"

#include "toolkit/widgets/sized_box.h"

#include <cstdint>

namespace talvoapps {

using namespace toolkit;

namespace {

class FixedPortalState final : public State<FixedPortal> {
public:
    void didChangeDependencies() override {
        FixedLayerRegistryPtr found = FixedHost::maybeOf(context());
        if (found != registry_) {
            // The old registry must drop the layer before the pointer is replaced, or the element
            // would stay registered there.
            if (registry_) registry_->unregisterLayer(key());
            registry_ = std::move(found);
        }
        registerNow();
    }

    void didUpdateWidget(const Widget&) override { registerNow(); }

    void dispose() override {
        if (registry_) registry_->unregisterLayer(key());
        registry_.reset();
    }

    WidgetPtr build(BuildContext&) override { return registry_ ? SizedBox::shrink() : widget().args.child; }

private:
    const std::string& key() {
        // Settled at first use and kept even if the id changes later, so removal names the slot
        // registration filled. Without ids, the first portal gets "fixed#1", the next "fixed#2".
        if (key_.empty()) {
            static std::uint64_t counter = 0;
            const auto& id = widget().args.id;
            key_ = id ? "fixed:" + *id : "fixed#" + std::to_string(++counter);
        }
        return key_;
    }

    void registerNow() {
        if (!registry_) return;
        registry_->registerLayer(key(), bridged(widget().args.child), widget().args.placement);
    }

    // The element state and the variable frame where the element was written, carried into the
    // overlay with it.
    WidgetPtr bridged(WidgetPtr child) {
        BuildContext& here = context();
        TalvoWidgetState* state = TalvoStateScope::enclosing(here);
        // With no enclosing scope, the state comes from an ancestor bridge; if both are null, the
        // child goes unwrapped.
        if (!state) state = TalvoAncestorBridge::maybeOf(here);
        if (state) child = TalvoStateScope::make(state, TalvoAncestorBridge::make(state, std::move(child)));
        if (auto frame = RyxVarScopeWidget::nearestFrame(here))
            child = RyxVarScopeWidget::make(frame, std::move(child));
        return child;
    }

    FixedLayerRegistryPtr registry_;
    std::string key_;
};

} // namespace

FixedPortal::~FixedPortal() = default;
std::unique_ptr<State<>> FixedPortal::createState() const { return std::make_unique<FixedPortalState>(); }

} // namespace talvoapps
