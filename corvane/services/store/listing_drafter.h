#pragma once

// The listing drafter: a first draft of one store listing field, in a given language, from the
// words an app's screens show, asked of the on-device planner model once, cleaned and fitted into
// the field's limit in characters (code points).

#include "base/task.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class ListingDrafter {
public:
    /// The planner model's write: system text, prompt, most tokens, temperature; the answer.
    using Write = std::function<base::Task<std::string>(std::string system, std::string prompt, int maxTokens,
                                                        double temperature)>;

    explicit ListingDrafter(Write write) : write_(std::move(write)) {}

    /// The draft of `field`, or none when the model answered nothing usable.
    base::Task<std::optional<std::string>> draft(std::string field, std::string appName, std::string language,
                                                 std::string screensText);

    /// The smallest limit of the field over the stores that have it; 4000 for an unknown field.
    static int limitOf(std::string_view field);
    /// `text` cut to `limit` code points, at a word's end where one lies past half the limit.
    static std::string fit(std::string_view text, int limit);
    /// The model's answer without thinking blocks, a leading label or wrapping quotes.
    static std::string clean(std::string_view text);
    /// The words shown on the screens of the app in `folder`, one per line, about 1500 characters at most.
    static std::string screensText(const std::string& folder);

private:
    Write write_;
};

} // namespace corvane
