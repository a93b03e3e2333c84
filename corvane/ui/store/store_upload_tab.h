#pragma once

// StoreUploadTab: the store kit's "Send to the stores" tab. Per store it checks first (the
// uploader reads the store and plans each change, writing nothing) and sends the plan when asked;
// it also exports the store folder as a plain folder to upload by hand.
//
// StoreReviewTab: the store kit's "Send for review" tab. Per store it checks the uploaded build
// (what the store still needs and each step) and sends it to review, ticking each step as it starts.

#include "corvane/services/store/store_sources.h"
#include "toolkit/widgets/widget_of.h"

#include <string>

namespace corvane {

struct StoreUploadTabArgs {
    toolkit::KeyPtr key;
    std::string kit;
    UploaderSource uploader;
};

class StoreUploadTab final : public toolkit::StatefulWidgetOf<StoreUploadTab, StoreUploadTabArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StoreUploadTab() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// Copies the kit's `store` folder (its pages draft and private review contact left behind) into
    /// `<chosen>/<kit name>-store-kit`; the caption that says what happened.
    static std::string exportKit(const std::string& kit, const std::string& chosen);
};

struct StoreReviewTabArgs {
    toolkit::KeyPtr key;
    SubmitterSource submitter;
};

class StoreReviewTab final : public toolkit::StatefulWidgetOf<StoreReviewTab, StoreReviewTabArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StoreReviewTab() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace corvane
