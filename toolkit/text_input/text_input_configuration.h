#pragma once

// What a text field asks of the platform's text input while it has the focus: the kind of
// keyboard, what the return key is labelled for, which letters start in upper case, and whether
// the text is obscured. These are hints: a desktop keyboard types the same whatever they say, and
// the field's own handling of keys (Enter submits a single-line field) does not change with them.
// The host passes them to the input method where it has a matching purpose or hint.

namespace toolkit {

/// The keyboard a field asks for.
enum class TextInputType {
    text,
    multiline, ///< text with line breaks: the return key breaks the line
    number,
    emailAddress,
};

/// What the return key of a field is for.
enum class TextInputAction {
    unspecified, ///< the platform's default
    done,
    go,
    search,
    send,
    next,
    previous,
    newline,
};

/// Which letters the keyboard offers in upper case.
enum class TextCapitalization {
    none,
    sentences,  ///< the first letter of each sentence
    words,      ///< the first letter of each word
    characters, ///< every letter
};

struct TextInputConfiguration {
    TextInputType inputType = TextInputType::text;
    TextInputAction inputAction = TextInputAction::unspecified;
    TextCapitalization textCapitalization = TextCapitalization::none;
    bool obscureText = false;

    friend bool operator==(const TextInputConfiguration&, const TextInputConfiguration&) = default;
};

} // namespace toolkit
