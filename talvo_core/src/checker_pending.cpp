// The passes and facts still to come: each keeps its place in the checker's order and reports
// nothing until it is written in a file of its own, which then takes its definition out of here.

#include "talvo_core/src/ryx_checker.h"

namespace talvo_core {

void Checker::toolPart() {}
void Checker::toolHosts() {}
void Checker::userTagChecks() {}
void Checker::compareWithEngine() {}
void Checker::noScreen() {}
void Checker::interpolations() {}
void Checker::unwired() {}

void Checker::flexChildren(El&) {}
void Checker::display(El&) {}
void Checker::innerScroller(El&, std::string_view) {}
void Checker::syncUrl(El&, std::string_view, std::string_view, std::size_t) {}
void Checker::syncShares(El&, std::string_view, std::string_view, std::size_t) {}
void Checker::roundPadding(std::string_view, std::size_t) {}
void Checker::destructiveConfirm(El&, std::string_view, std::string_view) {}
void Checker::tapTarget(El&) {}
void Checker::functions(std::string_view, std::size_t, std::string_view) {}

RyxProject partProject(std::string_view) { return {}; }

} // namespace talvo_core
