#pragma once

// The store build engines, the store audit and the uploader the controller hands the ship
// pipeline, each over the system process runner; made on the first ship and kept.

#include "talvo_core/src/store/audit/store_audit.h"
#include "talvo_core/src/store/build/android_store_build.h"
#include "talvo_core/src/store/build/ios_store_build.h"
#include "talvo_core/src/store/build/system_signing.h"
#include "talvo_core/src/store/clients/upload_engine.h"
#include "toolkit/painting/pixbuf_image_codec.h"

namespace corvane {

struct ShipEngines {
    explicit ShipEngines(talvo_core::ProcessRunner& runner)
        : signing(runner), ios(runner, signing, codec), android(runner, codec), auditor(runner), uploader(runner) {}
    toolkit::PixbufImageCodec codec;
    talvo_core::SystemSigningService signing;
    talvo_core::StoreBuildEngine ios;
    talvo_core::AndroidStoreBuildEngine android;
    talvo_core::StoreAudit auditor;
    talvo_core::UploadEngine uploader;
};

} // namespace corvane
