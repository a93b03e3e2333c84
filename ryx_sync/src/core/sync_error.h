#pragma once

// The format error of the sync package: a text, an entry, a state or a saved replica that does not
// read. Its message is the exact short text the callers put into their notes and warnings.

#include "base/error.h"

namespace ryx_sync {

class SyncFormatError : public base::Exception {
public:
    using base::Exception::Exception;
    ~SyncFormatError() override;
};

} // namespace ryx_sync
