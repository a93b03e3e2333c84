#pragma once

// ModelService: a loopback stand-in for the family's web service as the model store sees it — a
// manifest signed with a key of the test's own, download addresses for its files, and the files.

#include "base/crypto.h"
#include "base/http.h"
#include "base/json.h"
#include "corvane/services/ai/runtime/model_manifest.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

class ModelService {
public:
    struct File {
        std::string name;
        std::string role;
        std::string version;
        std::string quant;
        std::string bytes; // the content
        std::string url;   // a public address the manifest names for it; none when empty
    };

    ModelService() {
        server_.route("/licenses/models/manifest",
                      [this](const base::HttpServerRequest&, base::HttpServerResponse& response) {
                          ++manifestRequests;
                          response.body = envelope();
                      });
        server_.route("/licenses/models/download", [this](const base::HttpServerRequest& request,
                                                          base::HttpServerResponse& response) {
            asked.push_back(request.query.count("file") ? request.query.at("file") : "");
            response.body = base::dumpJson(base::Value::map(
                {{"url", server_.baseUrl() + "/files/" + asked.back() + "?n=" + std::to_string(asked.size())}}));
        });
        server_.route("/files/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            if (refusals > 0) {
                --refusals;
                response.status = 403;
                return;
            }
            const std::string name = request.path.substr(7);
            for (const File& file : files) {
                if (file.name == name) return response.serveBytes(request, file.bytes, "application/octet-stream");
            }
            response.status = 404;
        });
        EXPECT_TRUE(server_.listen(0).ok());
    }

    std::string baseUrl() const { return server_.baseUrl(); }
    /// The settings that make the program trust this service's key.
    ModelServiceSettings settings() const {
        ModelServiceSettings settings;
        settings.keys = {{"m1", base::b64u(key_.publicKey)}};
        settings.baseUrl = baseUrl();
        settings.modelHost = baseUrl() + "/public";
        return settings;
    }

    std::string inner() const {
        base::Value list = base::Value::list();
        for (const File& file : files) {
            base::Value entry = base::Value::map({{"file", file.name},
                                                  {"sha256", base::sha256Hex(file.bytes)},
                                                  {"bytes", static_cast<std::int64_t>(file.bytes.size())},
                                                  {"role", file.role},
                                                  {"version", file.version},
                                                  {"quant", file.quant}});
            if (!file.url.empty()) {
                entry.set("url", file.url);
                entry.set("public", true);
            }
            list.push(std::move(entry));
        }
        return base::dumpJson(base::Value::map({{"kind", "models"}, {"issued", issued}, {"files", list}}));
    }
    std::string envelope() const {
        const std::string body = inner();
        return base::dumpJson(
            base::Value::map({{"kid", "m1"}, {"manifest", base::b64u(body)}, {"sig", base::b64u(key_.sign(body))}}));
    }

    std::vector<File> files;
    std::string issued = "2026-03-01T10:00:00Z";
    int refusals = 0;               // answers of 403 still to give for files
    std::vector<std::string> asked; // files whose address was asked for, in order
    int manifestRequests = 0;

private:
    base::Ed25519Key key_ = base::Ed25519Key::generate();
    base::HttpServer server_;
};

} // namespace corvane::testing
