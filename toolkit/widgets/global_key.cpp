/*
 * Resolves a global key to what is mounted under it; each lookup starts from element_, which is
 * null while nothing is mounted.
 */
#include "toolkit/widgets/global_key.h"

#include "toolkit/widgets/element.h"

#include <sstream>

namespace toolkit {

GlobalKeyBase::~GlobalKeyBase() = default;

std::string GlobalKeyBase::toString() const {
    std::ostringstream out;
    out << "[GlobalKey";
    if (!debugLabel_.empty()) out << " " << debugLabel_;
    out << "]";
    return out.str();
}

BuildContext* GlobalKeyBase::currentContext() const { return element_; }

const Widget* GlobalKeyBase::currentWidget() const { return element_ ? &element_->widget() : nullptr; }

State<>* GlobalKeyBase::currentStateBase() const {
    // The cast passes null through, so an unmounted key and an element without state both give
    // null.
    auto* stateful = dynamic_cast<StatefulElement*>(element_);
    return stateful ? stateful->state() : nullptr;
}

} // namespace toolkit
