#include "talvoapps/src/controls/network/request_values.h"

#include "talvoapps/tests/controls/device/media_folder_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

std::vector<std::string> keysOf(const base::ValueMap& values) { return values.keys(); }

class RequestValuesTest : public ::testing::Test {
protected:
    /// Form values email and name; with the page variables also query and page.
    RequestValueSource source(std::string ownField = {}) {
        return RequestValueSource{[](bool withGlobals) {
                                      base::ValueMap values{{"email", "a@b.c"}, {"password", "pw"}, {"name", "Ann"}};
                                      if (withGlobals) {
                                          values.set("query", "cats");
                                          values.set("page", 2);
                                      }
                                      return values;
                                  },
                                  [ownField](base::ValueMap values) {
                                      if (!ownField.empty() && !values.contains(ownField)) values.set(ownField, "Oslo");
                                      return values;
                                  }};
    }
};

TEST_F(RequestValuesTest, ParamsChooseTheValues) {
    struct Row {
        const char* params;
        std::vector<std::string> keys;
    };
    const Row rows[] = {
        {"", {"email", "password", "name", "city"}},
        {" NONE ", {}},
        {"*", {"email", "password", "name", "query", "page", "city"}},
        {"not password", {"email", "name", "query", "page", "city"}},
        {"not password,, $query", {"email", "name", "page", "city"}},
        {"$query, page", {"email", "password", "name", "city", "query", "page"}},
        {"missing", {"email", "password", "name", "city"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(keysOf(requestValues(RequestParams::parse(row.params), source("city"))), row.keys) << row.params;
    }
    EXPECT_EQ(RequestParams::parse(std::nullopt).kind, RequestParams::Kind::formValues);
    EXPECT_EQ(RequestParams::parse("$Query  Page").names, (std::vector<std::string>{"query", "page"}));
}

TEST_F(RequestValuesTest, OnlyFileReferencesBecomeFileParts) {
    testing::TempSupportFolder support;
    const std::string media = support.mediaFolder();
    ASSERT_FALSE(media.empty());
    RequestBody body;
    body.add("photo", "mem:rec1");
    body.add("clip", "media:clip-1");
    body.add("picked", media + "/p.png");
    // Paths that merely look like device storage go as text: a document cannot name a local
    // file and have it uploaded.
    body.add("cached", "/var/x/cache/img.jpg");
    body.add("document", "/home/u/Documents/x.pdf");
    body.add("sibling", media + "-other/p.png");
    body.add("escape", media + "/../../secret");
    body.add("note", "hello");
    body.add("path", "/etc/passwd");
    body.add("route", "/docs/intro");
    body.add("empty", "");
    body.add("none", base::Value());
    body.add("count", 3);
    const RyxTextPairs files{{"photo", "mem:rec1"}, {"clip", "media:clip-1"}, {"picked", media + "/p.png"}};
    const RyxTextPairs form{{"cached", "/var/x/cache/img.jpg"},
                            {"document", "/home/u/Documents/x.pdf"},
                            {"sibling", media + "-other/p.png"},
                            {"escape", media + "/../../secret"},
                            {"note", "hello"},
                            {"path", "/etc/passwd"},
                            {"route", "/docs/intro"},
                            {"count", "3"}};
    EXPECT_EQ(body.fileData, files);
    EXPECT_EQ(body.formData, form);

    // The same path goes as a file once this run produced it (a pick, a recording, a capture).
    RequestBody before;
    before.add("upload", "/tmp/x.txt");
    EXPECT_EQ(before.formData, (RyxTextPairs{{"upload", "/tmp/x.txt"}}));
    MediaStore::noteProduced("/tmp/x.txt");
    RequestBody after;
    after.add("upload", "/tmp/x.txt");
    EXPECT_EQ(after.fileData, (RyxTextPairs{{"upload", "/tmp/x.txt"}}));

    RequestBody event;
    event.addEventValue("file", "/tmp/shot.png");
    event.addEventValue("q", "typed");
    event.addEventValue("skip", "");
    EXPECT_EQ(event.fileData, (RyxTextPairs{{"file", "/tmp/shot.png"}}));
    EXPECT_EQ(event.formData, (RyxTextPairs{{"q", "typed"}}));
}

TEST_F(RequestValuesTest, QueryOfAGet) {
    struct Row {
        const char* url;
        base::ValueMap values;
        const char* expected;
    };
    const Row rows[] = {
        {"/list?page=2", {{"page", 3}}, "/list?page=3"},
        {"/list?a=1&b=x+y", {{"c", "d e"}}, "/list?a=1&b=x+y&c=d+e"},
        {"/list#top", {{"q", "a&b"}}, "/list?q=a%26b#top"},
        {"https://h.example/s?x=%C3%A9", {{"y", "é"}}, "https://h.example/s?x=%C3%A9&y=%C3%A9"},
        {"file:/data.ryx", {{"name", "v"}}, "file:/data.ryx?name=v"},
        {"file:/data.ryx?a=1", {{"name", "v"}}, "file:/data.ryx?a=1&name=v"},
        {"/bad path", {{"n", "1"}}, "/bad path?n=1"},
        {"/list", {{"empty", ""}, {"none", base::Value()}}, "/list"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(RequestValues::withQuery(row.url, row.values), row.expected) << row.url;
    }
    EXPECT_EQ(RequestValues::encodeComponent("a b/ä"), "a%20b%2F%C3%A4");
}

} // namespace
} // namespace talvoapps
