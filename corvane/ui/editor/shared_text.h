#pragma once

// SharedText: an immutable text held by pointer, so that handing it on (to the preview, to the
// edit glow) copies no characters. Made from a string it takes one copy; made from another
// SharedText it shares that one.

#include <memory>
#include <string>
#include <utility>

namespace corvane {

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    const std::string& str() const { return text_ ? *text_ : none(); }
    operator const std::string&() const { return str(); }
    bool empty() const { return str().empty(); }
    /// Whether both hold the very same text object (equal texts made apart do not).
    bool shares(const SharedText& other) const { return text_ == other.text_; }

private:
    static const std::string& none() {
        static const std::string text;
        return text;
    }

    std::shared_ptr<const std::string> text_;
};

} // namespace corvane
