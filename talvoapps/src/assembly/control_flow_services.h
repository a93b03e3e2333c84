#pragma once

// ControlFlowServices: installs the control-flow elements into the tag table's build services, so
// that a control tag met on its own becomes a control element (`ControlFlowTags::build`) and a
// record with control-tag children a splice host (`RyxSpliceHost`). Idempotent; the other build
// services are left as they are.
//
// UI thread only.

namespace talvoapps {

class ControlFlowServices {
public:
    static void install();
};

} // namespace talvoapps
