#include "corvane/platform/terms_agreement.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "base/task.h"
#include "corvane/tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using corvane::LegalVersions;
using corvane::TermsAgreement;

/// A web service that answers with the given status and body, and keeps every request.
struct FakeService {
    int status = 200;
    std::string body = "{}";
    std::vector<base::HttpRequest> requests;

    TermsAgreement::Fetch fetch() {
        return [this](base::HttpRequest request) -> base::Task<base::HttpResponse> {
            requests.push_back(request);
            base::HttpResponse response;
            response.status = status;
            response.body = body;
            co_return response;
        };
    }
};

base::Task<std::string> deviceId() { co_return "device-1"; }

class TermsAgreementTest : public ::testing::Test {
protected:
    void writeRecord(const std::string& json) {
        fs::create_directories(home / ".talvo");
        ASSERT_TRUE(base::writeFile(home / ".talvo/terms.json", json).ok());
    }
    base::Value stored() { return base::parseJson(base::readFile(home / ".talvo/terms.json").value()).value(); }

    corvane::testing::TempFolder home;
    base::FakeClock clock;
    FakeService service;
    TermsAgreement terms{home.string(), "https://service.test/", service.fetch(), clock};
};

TEST_F(TermsAgreementTest, AnAgreementIsDueWithoutAReadableRecordOfTheseVersions) {
    struct Case {
        const char* file;
        bool needed;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"not json", true},
        {R"({"terms":"1.0","eula":"0.9","accepted_at":"2026-01-01T00:00:00Z"})", true},
        {R"({"terms":"1.0","eula":"1.0","accepted_at":"yesterday"})", true},
        {R"({"terms":"1.0","eula":1,"accepted_at":"2026-01-01T00:00:00Z"})", true},
        {R"({"terms":"1.0","eula":"1.0","accepted_at":"2026-01-01T00:00:00Z"})", false},
    };
    for (const auto& c : cases) {
        if (*c.file) writeRecord(c.file);
        EXPECT_EQ(terms.needed(), c.needed) << c.file;
    }
    EXPECT_EQ(terms.load()->app, "cli");
    EXPECT_EQ(terms.serviceBase(), "https://service.test");
}

TEST_F(TermsAgreementTest, AnOfflineAcceptIsReportedAtTheNextStart) {
    service.status = 503;
    auto record = base::runTask(terms.accept(deviceId));
    EXPECT_FALSE(record.reported);
    EXPECT_EQ(stored().get("reported").asBool(true), false);
    EXPECT_EQ(stored().get("app").asString(), "corvane");
    EXPECT_FALSE(terms.needed());

    for (int status : {201, 204}) {
        service.status = status;
        EXPECT_FALSE(base::runTask(terms.report(deviceId))) << status;
    }
    service.status = 200;
    EXPECT_TRUE(base::runTask(terms.report(deviceId)));
    EXPECT_TRUE(stored().get("reported").asBool());
    EXPECT_FALSE(base::runTask(terms.report(deviceId))); // reported once

    const base::HttpRequest& sent = service.requests.back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "https://service.test/legal/accept");
    EXPECT_EQ(sent.timeoutMs, TermsAgreement::kReportTimeoutMs);
    auto body = base::parseJson(sent.body).value();
    EXPECT_EQ(body.get("device_id").asString(), "device-1");
    EXPECT_EQ(body.get("version_terms").asString(), "1.0");
    EXPECT_TRUE(body.get("accepted_at").asString().ends_with("Z"));
}

TEST_F(TermsAgreementTest, ARecordWithoutItsToolIsReportedAsTheCli) {
    writeRecord(R"({"terms":"1.0","eula":"1.0","accepted_at":"2026-01-01T00:00:00Z"})");
    EXPECT_TRUE(base::runTask(terms.report(deviceId)));
    EXPECT_EQ(base::parseJson(service.requests.back().body).value().get("app").asString(), "cli");
}

TEST_F(TermsAgreementTest, CurrentVersionsComeOnlyFromAnObject) {
    service.body = R"({"terms": 2, "eula": "1.1", "public": true})";
    auto published = base::runTask(terms.current());
    ASSERT_TRUE(published.has_value());
    EXPECT_EQ(published->versions, (LegalVersions{"2", "1.1"}));
    EXPECT_TRUE(published->isPublic);
    service.body = "[1]";
    EXPECT_FALSE(base::runTask(terms.current()).has_value());
    service.status = 404;
    EXPECT_FALSE(base::runTask(terms.current()).has_value());
}

TEST(LegalVersions, DraftAndTextForm) {
    LegalVersions draft{"draft-2", "1.0"};
    EXPECT_TRUE(draft.draft());
    EXPECT_EQ(draft.text(), "terms draft-2, EULA 1.0");
    EXPECT_FALSE(LegalVersions::current().draft());
    EXPECT_EQ(LegalVersions::current().text(), "1.0");
}

} // namespace
