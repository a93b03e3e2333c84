#pragma once

// QaAnswer: the tutor's answer to a question. A small record until the agent pipeline's turn
// records land.

#include <string>

namespace corvane {

struct QaAnswer {
    std::string text;
    bool fromModel = false; // written by the model, not taken from the reference alone
};

} // namespace corvane
