#pragma once

// GitIgnore: the patterns of one .gitignore file and whether a relative path is excluded by them.
// Immutable once parsed; may be shared between threads.

#include "base/error.h"
#include "base/regex.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class GitIgnore {
public:
    struct Pattern {
        bool dirOnly = false; ///< the line ended with "/": folders only
        bool negate = false;  ///< the line began with "!": a match takes the path back in
        base::Regex re;
    };

    /// The .gitignore directly in `folder`; a missing file excludes nothing. Fails when the file
    /// cannot be read or is not UTF-8.
    static base::Result<GitIgnore> load(const std::string& folder);
    static GitIgnore parse(std::string_view text);

    /// Whether `path` (relative, "/" between segments) is excluded; the last matching pattern decides.
    bool ignores(std::string_view path, bool isFolder) const;

    const std::vector<Pattern>& patterns() const { return patterns_; }

private:
    std::vector<Pattern> patterns_;
};

} // namespace corvane
