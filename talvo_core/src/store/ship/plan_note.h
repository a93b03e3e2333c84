#pragma once

// PlanNote: something a store build plan or a ship run tells the user that does not stop it.

#include <string>

namespace talvo_core {

struct PlanNote {
    std::string code;
    std::string message;
    bool warning = false; // the user should act before or after shipping
    bool operator==(const PlanNote&) const = default;
};

} // namespace talvo_core
