#pragma once

// The errors of reading store artifacts: `FormatError`, input of the wrong form (a bundle that is no
// bundle, a compiled XML file that is not one, a setting the rules refuse), whose message is a
// finished sentence; and `ProtoFormatException`, malformed protobuf wire data, whose text form is
// "ProtoFormatException: " followed by its message.

#include "base/error.h"

#include <string>

namespace talvo_core {

class FormatError : public base::Exception {
public:
    using base::Exception::Exception;
    ~FormatError() override;
};

class ProtoFormatException : public FormatError {
public:
    explicit ProtoFormatException(std::string message);
    ~ProtoFormatException() override;

    /// The message without the "ProtoFormatException: " of `what`.
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

} // namespace talvo_core
