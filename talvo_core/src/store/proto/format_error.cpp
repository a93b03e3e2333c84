#include "talvo_core/src/store/proto/format_error.h"

namespace talvo_core {

FormatError::~FormatError() = default;

ProtoFormatException::ProtoFormatException(std::string message)
    : FormatError("ProtoFormatException: " + message), message_(std::move(message)) {}

ProtoFormatException::~ProtoFormatException() = default;

} // namespace talvo_core
