#include "talvo_core/src/ryx_checker.h"

namespace talvo_core {

void Checker::commands(std::string_view, std::size_t, bool) {}
void Checker::wholePageSwap(const El&, std::string_view, std::size_t) {}
void Checker::wordOperators(std::string_view, std::size_t) {}

} // namespace talvo_core
