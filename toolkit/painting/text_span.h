#pragma once

// A tree of styled text. Each span has its own text (painted before its children), an
// optional style merged over its parent's, children, and optionally stands for an embedded
// box (a placeholder of a given size, written as U+FFFC in the text). A span's style is an
// immutable object shared by its copies and by every span given the same one, so that spans
// of the same look are small and cheap to make, copy and compare.

#include "toolkit/painting/text_style.h"

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

/// The style of a span that has none of its own.
const TextStyle& emptyTextStyle();

struct TextSpan {
    std::string text;
    std::vector<TextSpan> children;
    /// Set for a span that stands for an embedded box; its `text` is ignored.
    std::optional<PlaceholderDimensions> placeholder;
    /// Free for the caller (e.g. an index into its own list of link handlers); not used here.
    int tag = -1;

    TextSpan() = default;
    explicit TextSpan(std::string t, TextStyle s = {}, std::vector<TextSpan> c = {})
        : text(std::move(t)), children(std::move(c)) {
        setStyle(std::move(s));
    }
    /// A span in a style shared with others (null: no style of its own). A template, so that a
    /// style written `{}` still means an empty `TextStyle`.
    template <std::convertible_to<std::shared_ptr<const TextStyle>> Shared>
    TextSpan(std::string t, Shared&& s, std::vector<TextSpan> c = {})
        : text(std::move(t)), children(std::move(c)), style_(std::forward<Shared>(s)) {}
    static TextSpan placeholderSpan(PlaceholderDimensions dimensions, int tag = -1) {
        TextSpan span;
        span.placeholder = dimensions;
        span.tag = tag;
        return span;
    }

    /// The span's own style, merged over its parent's (empty when it has none).
    const TextStyle& style() const { return style_ ? *style_ : emptyTextStyle(); }
    /// The style object itself, shared with every span holding it; null when the span has none.
    const std::shared_ptr<const TextStyle>& sharedStyle() const { return style_; }
    void setStyle(TextStyle style);
    /// Takes a style made elsewhere: never changed in place, an edit copies it first.
    void setStyle(std::shared_ptr<const TextStyle> style) {
        style_ = std::move(style);
        ownsStyle_ = false;
    }
    /// The span's style to change in place: a style shared with another span is copied first, so
    /// the change reaches this span alone.
    TextStyle& editStyle();

    /// The whole text in order, with U+FFFC for each placeholder.
    std::string toPlainText() const;
    /// Visits each span in order, with the style resolved from the root.
    void visit(const std::function<void(const TextSpan&, const TextStyle& resolved)>& visitor,
               const TextStyle& base = {}) const;

    /// Equal texts, styles (by value), children, placeholders and tags.
    friend bool operator==(const TextSpan& a, const TextSpan& b) {
        return a.text == b.text && (a.style_ == b.style_ || a.style() == b.style()) && a.children == b.children &&
               a.placeholder == b.placeholder && a.tag == b.tag;
    }

private:
    std::shared_ptr<const TextStyle> style_;
    bool ownsStyle_ = false; ///< style_ was made by this span (or a copy of it) and may change in place
};

} // namespace toolkit
