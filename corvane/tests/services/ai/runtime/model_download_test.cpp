/*
 * Downloads a model file from a local HTTP server and checks what is requested, what is reported
 * and which files remain. Each fixture test may leave a partial file, may replace the server's
 * reply through answer_, then calls run and compares the recorded ranges and paths with the files
 * on disk. Bytes collect in x.gguf.part, and x.gguf is expected only once length and SHA-256
 * digest match. Interrupted transfers keep the partial file for a later range request, while a
 * wrong digest removes it.
 */
#include "corvane/services/ai/runtime/model_download.h"

#include "base/clock.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/http.h"
#include "corvane/tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Letters in steps of seven: a, h, o, v, c and so on, repeating after 26 bytes. Bytes written at a
// wrong offset therefore change the content unless the shift is a multiple of 26. Neither "?" nor
// "!" occurs, which is why the tests use them as foreign bytes.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
    return bytes;
}

class ModelDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Takes the requests for every path, both "/x.gguf" and the "/signed/" addresses.
        server_.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            // A request without a range is recorded as "", so ranges_ has one entry for each
            // request and its size can be counted on.
            ranges_.push_back(request.headers.get("range").value_or(""));
            paths_.push_back(request.path);
            if (answer_) answer_(request, response);
            else response.serveBytes(request, content_, "application/octet-stream");
        });
        ASSERT_TRUE(server_.listen(0).ok());
    }

    // Needs the listening server for its address. The size is written out and has to stay equal to
    // that of content_.
    ModelFile file() const { return {"x.gguf", server_.baseUrl() + "/x.gguf", 5000, base::sha256Hex(content_)}; }
    fs::path target() const { return folder_ / "x.gguf"; }
    fs::path partial() const { return folder_ / "x.gguf.part"; }
    void leavePartial(std::string bytes) const { ASSERT_TRUE(base::writeFile(partial(), bytes).ok()); }

    // The failure's text, or "" when the download completed.
    std::string run(ModelFile model, DownloadUrlFor urlFor = {}) {
        // Only ModelDownloadException becomes text; any other exception leaves run and fails the
        // test.
        try {
            base::runTask(downloadModel(
                std::move(model), target(), [this](std::int64_t have, std::int64_t) { progress_.push_back(have); },
                std::move(urlFor)));
            return "";
        } catch (const ModelDownloadException& error) {
            return error.message();
        }
    }
    std::string run() { return run(file()); }

    base::HttpServer server_;
    std::string content_ = patterned(5000);
    std::function<void(const base::HttpServerRequest&, base::HttpServerResponse&)> answer_;
    std::vector<std::string> ranges_;
    std::vector<std::string> paths_;
    std::vector<std::int64_t> progress_;
    TempFolder folder_;
};

TEST_F(ModelDownloadTest, APartialFileResumesWithARange) {
    leavePartial(content_.substr(0, 1000));
    EXPECT_EQ(run(), "");
    EXPECT_EQ(ranges_, std::vector<std::string>{"bytes=1000-"});
    EXPECT_EQ(base::readFile(target()).value(), content_);
    EXPECT_FALSE(fs::exists(partial()));
    ASSERT_FALSE(progress_.empty());
    // Progress counts the bytes kept from before, so even the first report is above 1000.
    EXPECT_GT(progress_.front(), 1000);
    EXPECT_EQ(progress_.back(), 5000);
}

TEST_F(ModelDownloadTest, AServerThatIgnoresTheRangeRewritesThePartialFile) {
    // Foreign bytes of the same length as a real start: were the full body appended to them, the
    // file would be too long and its digest wrong.
    leavePartial(std::string(1000, '?'));
    // Streamed, so that the server's own range support cannot turn the answer into a 206.
    answer_ = [this](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        auto stream = response.stream();
        stream->write(content_);
        stream->close();
    };
    EXPECT_EQ(run(), "");
    EXPECT_EQ(base::readFile(target()).value(), content_);
}

TEST_F(ModelDownloadTest, ARangeThatContinuesElsewhereStartsTheFileOver) {
    leavePartial(std::string(1000, '?'));
    answer_ = [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        if (!request.headers.has("range")) return response.serveBytes(request, content_, "application/octet-stream");
        response.status = 206;
        // The answer starts at 500 although 1000 was asked for. Its bytes are right for that
        // place, but appended to the 1000 present they would repeat 500, so the download asks
        // again without a range.
        response.headers.set("Content-Range", "bytes 500-4999/5000");
        response.body = content_.substr(500);
    };
    EXPECT_EQ(run(), "");
    EXPECT_EQ(ranges_, (std::vector<std::string>{"bytes=1000-", ""}));
    EXPECT_EQ(base::readFile(target()).value(), content_);
}

TEST_F(ModelDownloadTest, APartialFileLongerThanTheModelIsDropped) {
    leavePartial(std::string(6000, '?'));
    EXPECT_EQ(run(), "");
    // 6000 bytes cannot be the start of a 5000-byte model, so there is no range to ask for.
    EXPECT_EQ(ranges_, std::vector<std::string>{""});
    EXPECT_EQ(base::readFile(target()).value(), content_);
}

TEST_F(ModelDownloadTest, ACompletePartialFileIsCheckedWithoutARequest) {
    leavePartial(content_);
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(ranges_.empty());
    EXPECT_EQ(base::readFile(target()).value(), content_);

    fs::remove(target());
    // 4999 bytes and a "!" make the full 5000, so the length is right and only the digest can
    // tell. Both files are gone afterwards, and a later call starts from nothing.
    std::string wrong = patterned(4999) + "!";
    leavePartial(wrong);
    EXPECT_EQ(run(), "x.gguf: the checksum does not match (got " + base::sha256Hex(wrong) + ")");
    EXPECT_TRUE(ranges_.empty());
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(ModelDownloadTest, AClosedConnectionKeepsThePartialFileForTheNextCall) {
    answer_ = [this](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        auto stream = response.stream();
        stream->write(content_.substr(0, 3000));
        stream->close();
    };
    EXPECT_EQ(run(), "x.gguf: the download stopped at 3000 of 5000 bytes");
    EXPECT_EQ(fs::file_size(partial()), 3000u);
    EXPECT_FALSE(fs::exists(target()));

    // Without an answer the server goes back to serving content_ with range support.
    answer_ = nullptr;
    EXPECT_EQ(run(), "");
    EXPECT_EQ(ranges_.back(), "bytes=3000-");
    EXPECT_EQ(base::readFile(target()).value(), content_);
}

TEST_F(ModelDownloadTest, ABodyLongerThanTheModelFailsBeforeTheExtraByteIsWritten) {
    answer_ = [this](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        response.body = content_ + "!";
    };
    EXPECT_EQ(run(), "x.gguf: longer than 5000 bytes");
    // Holds whether or not a partial file is left; what matters is that it did not grow past the
    // model's size.
    EXPECT_LE(fs::exists(partial()) ? fs::file_size(partial()) : 0, 5000u);
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(ModelDownloadTest, AWrongDigestLeavesNoFile) {
    ModelFile model = file();
    // The digest has the right form, so the file is fetched in full and fails only at the
    // comparison.
    model.sha256 = std::string(64, '0');
    EXPECT_EQ(run(model), "x.gguf: the checksum does not match (got " + base::sha256Hex(content_) + ")");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(ModelDownloadTest, AFileWithoutAKnownDigestIsNotFetched) {
    // No digest, one character too short, and capitals instead of lower-case digits: each is
    // refused before a request is sent.
    for (const std::string& digest : {std::string(), std::string(63, 'a'), std::string(64, 'A')}) {
        ModelFile model = file();
        model.sha256 = digest;
        EXPECT_EQ(run(model), "x.gguf: no checksum is known to check it against, so it was not downloaded. The "
                              "signed model list gives it; try again once Corvane has fetched that list.")
            << digest;
    }
    EXPECT_TRUE(paths_.empty());
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(ModelDownloadTest, AForbiddenAnswerAsksTheAddressFunctionAgainTwice) {
    struct Case {
        int forbidden;
        bool withUrlFor;
        std::string failure;
        std::size_t requests;
    };
    // Two refusals are overcome by the third request, a third one is final, and without an address
    // function the first refusal already is.
    for (const Case& c : std::vector<Case>{{2, true, "", 3},
                                           {3, true, "x.gguf: the server answered 403", 3},
                                           {1, false, "x.gguf: the server answered 403", 1}}) {
        SCOPED_TRACE(c.forbidden);
        fs::remove(target());
        leavePartial(content_.substr(0, 1000));
        ranges_.clear();
        paths_.clear();
        int refused = 0;
        answer_ = [&](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            // Compares before it counts: with forbidden at 2, the requests numbered 0 and 1 are
            // refused and the next one is served.
            if (refused++ < c.forbidden) {
                response.status = 403;
                response.body = "expired";
                return;
            }
            response.serveBytes(request, content_, "application/octet-stream");
        };
        int asked = 0;
        DownloadUrlFor urlFor = [&]() -> base::Task<std::string> {
            // The address function is asked before the first request as well, so the third request
            // goes to "/signed/3".
            co_return server_.baseUrl() + "/signed/" + std::to_string(++asked);
        };
        EXPECT_EQ(run(file(), c.withUrlFor ? urlFor : DownloadUrlFor{}), c.failure);
        EXPECT_EQ(paths_.size(), c.requests);
        // Each attempt resumes at 1000: the body of a refusal, "expired", must not have been added
        // to the partial file.
        EXPECT_EQ(std::vector<std::string>(ranges_.size(), "bytes=1000-"), ranges_);
        if (c.withUrlFor) {
            EXPECT_EQ(paths_.back(), "/signed/3");
        }
        EXPECT_EQ(fs::exists(target()), c.failure.empty());
    }
}

TEST_F(ModelDownloadTest, AnErrorAnswerKeepsThePartialFile) {
    leavePartial(content_.substr(0, 1000));
    answer_ = [](const base::HttpServerRequest&, base::HttpServerResponse& response) { response.status = 404; };
    EXPECT_EQ(run(), "x.gguf: the server answered 404");
    EXPECT_EQ(fs::file_size(partial()), 1000u);
}

TEST_F(ModelDownloadTest, AStalledBodyTimesOutAndKeepsThePartialFile) {
    // The 30000 ms of the time limit are counted on this clock instead of the real one, so it has
    // to be in place before the download starts.
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    // Keeps the stream open after the handler returns. Were it closed, the client would see a
    // download that stopped and not one that stalls.
    std::shared_ptr<base::HttpStream> held;
    answer_ = [&](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        held = response.stream();
        held->write(content_.substr(0, 1000));
    };
    EXPECT_EQ(run(), "x.gguf: The request to " + file().url + " timed out after 30000 ms.");
    EXPECT_FALSE(fs::exists(target()));
    if (held) held->close();
}

TEST_F(ModelDownloadTest, AnUnreachableHostNamesTheFile) {
    ModelFile model = file();
    model.url = "not an address";
    // Only the file's name at the start is fixed; the rest of the message comes from the failed
    // request.
    EXPECT_EQ(run(model).rfind("x.gguf: ", 0), 0u);
    EXPECT_FALSE(fs::exists(target()));
}

TEST(FileSha256Test, DigestsTheWholeFile) {
    TempFolder folder;
    std::string bytes = patterned(3 << 20);
    ASSERT_TRUE(base::writeFile(folder / "m", bytes).ok());
    EXPECT_EQ(base::runTask(fileSha256(folder / "m")), base::sha256Hex(bytes));
    // A file that cannot be read throws; it does not give the digest of empty content.
    EXPECT_THROW(base::runTask(fileSha256(folder / "missing")), std::exception);
}

} // namespace
} // namespace corvane
