#pragma once

// A loopback server for the media tests: serves files by path with modes that real servers show:
// honoured ranges, 200 ignoring ranges, 404, a response that never starts, and a body that stops
// dripping. It records each request's path and Range header, so tests compare requests exactly.

#include "base/http.h"
#include "base/loop.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace talvoapps::testing {

class MediaServer {
public:
    enum class Mode { ranges, ignoreRanges, notFound, late, drip };

    MediaServer() {
        server_.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            seen_.push_back(request.path + " " + request.headers.get("range").value_or("-"));
            auto found = files_.find(request.path);
            if (found == files_.end()) {
                response.status = 404;
                response.body = std::string(200 * 1024, 'e'); // a long error page
                return;
            }
            const auto& [mode, bytes] = found->second;
            switch (mode) {
            case Mode::ranges: response.serveBytes(request, bytes, type_); return;
            case Mode::ignoreRanges: {
                // Streamed, so the server answers 200 with the whole body whatever the Range says.
                response.contentType = type_;
                auto stream = response.stream();
                for (std::size_t at = 0; at < bytes->size(); at += 256 * 1024)
                    if (!stream->write(std::string_view(*bytes).substr(at, 256 * 1024))) break;
                stream->close();
                return;
            }
            case Mode::notFound:
                response.status = 404;
                response.body = std::string(200 * 1024, 'e');
                return;
            case Mode::late: held_.push_back(response.stream()); return;
            case Mode::drip: {
                auto stream = response.stream();
                stream->write(bytes->substr(0, 10));
                held_.push_back(stream);
                return;
            }
            }
        });
        EXPECT_TRUE(server_.listen(0).ok());
    }
    ~MediaServer() {
        held_.clear();
        server_.close();
        base::Loop::runUntil([] { return base::exchangesUnderWay() == 0; }, 2000);
    }

    void serve(const std::string& path, std::string bytes, Mode mode = Mode::ranges) {
        files_[path] = {mode, std::make_shared<const std::string>(std::move(bytes))};
    }
    void setType(std::string type) { type_ = std::move(type); }
    std::string url(const std::string& path) const { return server_.baseUrl() + path; }
    /// "<path> <range or ->" per request, in order.
    const std::vector<std::string>& seen() const { return seen_; }
    void clearSeen() { seen_.clear(); }

private:
    std::vector<std::shared_ptr<base::HttpStream>> held_;
    base::HttpServer server_;
    std::map<std::string, std::pair<Mode, std::shared_ptr<const std::string>>> files_;
    std::vector<std::string> seen_;
    std::string type_ = "application/octet-stream";
};

} // namespace talvoapps::testing
