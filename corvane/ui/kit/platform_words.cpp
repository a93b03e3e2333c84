/*
 * Returns fixed Linux wording for the interface and hands shortcut symbols to `ctrlKeys` for
 * conversion.
 */
#include "corvane/ui/kit/platform_words.h"

#include "corvane/platform/desktop.h"

namespace corvane {

std::string_view osName() { return "Linux"; }

std::string_view thisMachineTitle() { return "This computer"; }

std::string keys(std::string_view symbols) { return ctrlKeys(symbols); }

} // namespace corvane
