#pragma once

// The validator for an edit of an existing file. It compares the candidate with the previous text
// and reads the request for what it asks: a rewrite, a move, behaviour, adding, removing, replacing,
// toggling. Words the request names excuse a change; everything else that disappears, doubles or
// breaks is a problem. Hard problems fail the candidate; soft ones (requested text missing,
// behaviour advice, a removal not done) leave it warnings-only.

#include "corvane/services/ai/generator/ryx_generation.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The text without comments, line break elements and white space: what an unchanged file keeps.
std::string noOpNorm(std::string_view text);
/// The words of four or more letters and digits outside tags, lower-cased, in order of first
/// appearance, without repeats.
std::vector<std::string> contentWords(std::string_view text);
/// The trimmed pieces between tags that hold such a word, repeats kept.
std::vector<std::string> textRuns(std::string_view text);
/// The non-blank trimmed pieces between tags, then the values of label-like attributes without
/// variables.
std::vector<std::string> ryxLines(std::string_view text);
/// The content words of every quoted phrase of the text, without repeats.
std::vector<std::string> quotedWords(std::string_view text);
/// The Levenshtein distance of two texts over UTF-16 code units, or `limit` + 1 as soon as it is
/// known to exceed `limit`.
int editDistance(std::string_view a, std::string_view b, int limit = 2);
/// The names N with `$N = !$N` that are declared and shown, or decide a text.
std::vector<std::string> workingToggles(std::string_view text);
/// Whether the request asks for behaviour: tapping, toggling, opening, showing when …
bool behaviourIntent(std::string_view text);

/// The edit-aware check of candidates for one edit; what depends only on the previous text and the
/// request is computed once, when it is built.
class EditAwareCheck {
public:
    EditAwareCheck(std::string previous, std::string request);
    ~EditAwareCheck();
    EditAwareCheck(const EditAwareCheck&) = delete;
    EditAwareCheck& operator=(const EditAwareCheck&) = delete;

    RyxValidationResult operator()(std::string_view candidate) const;

private:
    struct Before;
    std::unique_ptr<const Before> before_;
};

/// A validator for markup written as an edit of `previous`.
RyxValidator editAwareValidator(std::string previous, std::string request);

} // namespace corvane
