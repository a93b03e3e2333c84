#pragma once

// The validator for a whole new file: the structural check, then no scaffolding the request did not
// ask for, every declared list shown, and the literal values the user typed present.

#include "corvane/services/ai/generator/ryx_generation.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The request's literals in order of first appearance, without repeats: first the numeric ones
/// (prices, times, temperatures, shares, numbers of two characters or more), then the capitalised
/// phrases that are not at the request's start or right after a sentence end.
std::vector<std::string> instructionLiterals(std::string_view request);

/// One problem per root, sticky or indicator element that `candidate` has more often than
/// `previous` while the request does not ask for it.
std::vector<std::string> unaskedScaffolding(std::string_view previous, std::string_view candidate,
                                            std::string_view request);

/// Whether a temperature or a share is stored as its bare number in the seed rows.
bool literalSeeded(std::string_view literal, std::string_view seedRows);

/// The create-aware check of one candidate, with the request's literals found once beforehand.
class CreateAwareCheck {
public:
    explicit CreateAwareCheck(std::string request);
    RyxValidationResult operator()(std::string_view candidate) const;

private:
    std::string request_;
    std::vector<std::string> literals_;
};

/// A validator for markup written for a new file.
RyxValidator createAwareValidator(std::string request);

} // namespace corvane
