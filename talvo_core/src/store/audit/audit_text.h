#pragma once

// Small text helpers the store rules, scanners and audits share.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

/// The text in lower case by Unicode's rules (ASCII only when it is not valid UTF-8).
std::string lowerText(std::string_view text);
/// The texts joined with `separator` between them.
std::string joinTexts(const std::vector<std::string>& texts, std::string_view separator);
/// The first two distinct texts joined with ", " ("" for none): the evidence a finding shows.
std::string firstTwoDistinct(const std::vector<std::string>& texts);
/// A condition as a finding's note says it: "only …".
std::string onlyWhen(const std::string& when);

/// Appends `item` unless the list holds it already.
template <typename List>
void addOnce(List& list, const typename List::value_type& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

} // namespace talvo_core
