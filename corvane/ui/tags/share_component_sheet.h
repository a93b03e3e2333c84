#pragma once

// The "Share …" sheet: shares one of the user's components through the family's registry (or, for
// one that needs no new share, answers with the code it has at once) and shows its code and link,
// each with a copy button. A failure shows as its sentence with "Try again".

#include "talvo_core/src/components/component_library.h"
#include "toolkit/widgets/framework.h"

#include <functional>
#include <memory>
#include <string>

namespace corvane {

class UserComponents;

/// The share link of `code` as the sheet shows it: the service's host, "/c/" and the code.
std::string componentShareLink(const std::string& code);

/// Opens the sheet for `component`; `closed` runs when it closes.
void showShareComponentSheet(toolkit::BuildContext& context, std::shared_ptr<UserComponents> components,
                             talvo_core::UserComponent component, std::function<void()> closed = {});

} // namespace corvane
