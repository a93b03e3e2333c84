#pragma once

// A tree of styled text. Each span has its own text (painted before its children), an
// optional style merged over its parent's, children, and optionally stands for an embedded
// box (a placeholder of a given size, written as U+FFFC in the text).

#include "toolkit/painting/text_style.h"

#include <functional>
#include <string>
#include <vector>

namespace toolkit {

/// How an embedded box sits on its line.
enum class PlaceholderAlignment { baseline, aboveBaseline, belowBaseline, top, bottom, middle };

struct PlaceholderDimensions {
    Size size;
    PlaceholderAlignment alignment = PlaceholderAlignment::baseline;
    /// For `baseline`: the distance from the box's top to its own baseline.
    double baselineOffset = 0;
    friend bool operator==(const PlaceholderDimensions&, const PlaceholderDimensions&) = default;
};

struct TextSpan {
    std::string text;
    TextStyle style;
    std::vector<TextSpan> children;
    /// Set for a span that stands for an embedded box; its `text` is ignored.
    std::optional<PlaceholderDimensions> placeholder;
    /// Free for the caller (e.g. an index into its own list of link handlers); not used here.
    int tag = -1;

    TextSpan() = default;
    explicit TextSpan(std::string t, TextStyle s = {}, std::vector<TextSpan> c = {})
        : text(std::move(t)), style(std::move(s)), children(std::move(c)) {}
    static TextSpan placeholderSpan(PlaceholderDimensions dimensions, int tag = -1) {
        TextSpan span;
        span.placeholder = dimensions;
        span.tag = tag;
        return span;
    }

    /// The whole text in order, with U+FFFC for each placeholder.
    std::string toPlainText() const;
    /// Visits each span in order, with the style resolved from the root.
    void visit(const std::function<void(const TextSpan&, const TextStyle& resolved)>& visitor,
               const TextStyle& base = {}) const;

    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

} // namespace toolkit
