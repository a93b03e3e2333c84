#include "talvoapps/src/controls/device/reduced_motion.h"

namespace talvoapps {

namespace {

struct Motion {
    RyxVariablePtr notifier = std::make_shared<RyxVariable>(base::Value(false));
    bool observing = false;
};

Motion& motion() {
    static Motion instance;
    return instance;
}

void refresh() {
    const auto& read = ReducedMotion::source().get().read;
    motion().notifier->setValue(base::Value(read ? read() : false));
}

} // namespace

base::Hook<ReducedMotion::Source>& ReducedMotion::source() {
    static base::Hook<Source> hook("ReducedMotion::source");
    return hook;
}

const RyxVariablePtr& ReducedMotion::reading() {
    Motion& m = motion();
    if (!m.observing) {
        m.observing = true;
        if (const auto& observe = source().get().observe) observe([] { refresh(); });
    }
    refresh();
    return m.notifier;
}

bool ReducedMotion::now() {
    const base::Value& value = reading()->value();
    return value.isBool() && value.asBool();
}

} // namespace talvoapps
