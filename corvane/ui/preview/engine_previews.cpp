/*
 * Supplies the column with two factories that turn its plain requests into the widgets that run
 * the engine. A request without a device gets the first table entry, so the widgets are always
 * given a concrete one.
 */
#include "corvane/ui/preview/engine_previews.h"

#include "corvane/ui/preview/ryx_preview.h"
#include "corvane/ui/preview/ryx_url_preview.h"

#include <chrono>

namespace corvane {

LivePreviewParts enginePreviewParts() {
    return LivePreviewParts{
        .markup =
            [](const MarkupPreviewRequest& request) {
                return RyxPreview::make({.text = request.text,
                                         .device = request.device ? *request.device : kDevices.front(),
                                         .filesFolder = request.filesFolder,
                                         .scopeFolder = request.scopeFolder});
            },
        .url =
            [](const UrlPreviewRequest& request) {
                // Copied so that the status closure below owns the callback. That closure can run
                // after this factory has returned, when the request reference may no longer be
                // valid.
                auto onReport = request.onReport;
                return RyxUrlPreview::make({
                    .url = request.url,
                    .device = request.device ? *request.device : kDevices.front(),
                    .reloadInterval = std::chrono::duration_cast<std::chrono::milliseconds>(request.reloadEvery),
                    .onStatus =
                        [onReport](const UrlPreviewStatus& status) {
                            // The column gets only the report out of each status, and a request
                            // without a callback gets nothing.
                            if (onReport) onReport(status.report);
                        },
                });
            },
    };
}

} // namespace corvane
