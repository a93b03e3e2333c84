#include "corvane/ui/kit/closable_dialog.h"

namespace corvane {

bool showClosableDialog(toolkit::BuildContext& context,
                        std::function<toolkit::WidgetPtr(toolkit::BuildContext&, const CloseDialog&)> builder,
                        toolkit::DialogArgs args, std::function<void(std::optional<bool>)> onResult) {
    // The navigator keeps the holder (through the result callback) until the dialog has gone; the
    // dialog itself keeps only a weak handle, so nothing keeps the route alive in a cycle.
    auto route = std::make_shared<toolkit::RoutePtr>();
    std::weak_ptr<toolkit::RoutePtr> held = route;
    CloseDialog close = [held](std::any result) {
        auto holder = held.lock();
        if (!holder || !*holder) return;
        toolkit::RoutePtr shown = std::move(*holder);
        holder->reset();
        shown->close(std::move(result));
    };
    args.builder = [builder = std::move(builder), close](toolkit::BuildContext& context) {
        return builder(context, close);
    };
    *route = toolkit::showDialog<bool>(context, std::move(args),
                                       [route, onResult = std::move(onResult)](std::optional<bool> result) {
                                           route->reset();
                                           if (onResult) onResult(result);
                                       });
    return *route != nullptr;
}

} // namespace corvane
