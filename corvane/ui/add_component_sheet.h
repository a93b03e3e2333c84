#pragma once

// The sheet that adds a shared component to the user's components: it fetches the component of a
// code from the family's registry, shows its name, author and markup, and "Add" takes it into the
// user's library. It stands in for the component tools' own sheet until they are in place.

#include "toolkit/widgets/framework.h"

#include <functional>
#include <memory>
#include <string>

namespace corvane {

class UserComponents;

/// Opens the sheet for `code` as a dialog; `closed` runs when it closes, with whether the
/// component was added.
void showAddComponentSheet(toolkit::BuildContext& context, std::shared_ptr<UserComponents> components, std::string code,
                           std::function<void(bool added)> closed = {});

} // namespace corvane
