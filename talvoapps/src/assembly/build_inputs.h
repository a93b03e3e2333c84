#pragma once

// BuildInputs: what building an element reads besides its record, as it stands when a container
// that keeps its built children is made: the document's configuration and the dark mode, the tag
// defaults and style aliases, the registered fonts, the file settings and the document source, the
// storage scope, the device's description and watch mode, and the values of the declared globals.
// What the element tree reads through its context (the theme, the media) and what the variables it
// follows notify reaches the kept elements without it. A container built again keeps a child built
// from the same record only where these build as the last ones did.
//
// UI thread only.

#include "talvoapps/src/tags/builders/progressive_children.h"

#include "base/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace talvoapps {

struct DocumentSettings;

class BuildInputs final : public ProgressiveInputs {
public:
    /// The inputs in force now, under the settings of the innermost `DocumentSettings::Use`.
    static std::shared_ptr<const BuildInputs> now();

    ~BuildInputs() override;
    bool buildsAs(const ProgressiveInputs& earlier) const override;

private:
    /// The fields compared as values: equal when every one is.
    struct Values {
        std::string darkMode;
        std::uint64_t tagDefaults = 0; ///< `TagDefaults::generation`
        std::uint64_t fonts = 0;       ///< `FontRegistry::generation`
        std::string files;             ///< the file settings, the document source and the scope, as text
        std::set<std::string, std::less<>> platformWords;
        std::optional<double> windowShortestSide;
        bool watch = false;
        bool edgeScale = true;

        bool operator==(const Values&) const = default;
    };

    Values values_;
    /// The declared globals by name, with their values as read (lists and maps by identity).
    std::vector<std::pair<std::string, base::Value>> globals_;
    /// The document's settings, which the children build under: their configuration is the one
    /// its stretch left. None outside a document's stretch: such inputs build as no others.
    std::shared_ptr<DocumentSettings> settings_;
};

} // namespace talvoapps
