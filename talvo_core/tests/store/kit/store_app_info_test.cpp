/*
 * Checks how a project's store details are read, judged and written back. Some tests build the
 * object straight from JSON text with a made-up environment; the others write files under store/
 * in a temporary folder and go through load and save. Loading lays store/private.json over
 * store/app.json and lets the published addresses of store/pages.json fill gaps, and the getters,
 * problems and review attributes all draw on that merged state. Saving splits the values again, so
 * the tests compare the resulting files byte for byte where the split matters.
 */
#include "talvo_core/src/store/kit/store_app_info.h"

#include "base/json.h"
#include "talvo_core/src/store/kit/store_file.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using talvo_core::StoreAppInfo;
using talvo_core::testing::contentOf;
using talvo_core::testing::TempFolder;

// The text must be a JSON object: both the parse result and the map pointer are used unchecked.
// Moving the environment in lets each test decide which variables exist, whatever the real shell
// holds.
StoreAppInfo infoOf(const std::string& json, StoreAppInfo::Environment env = {},
                    std::optional<std::string> pagesPrivacy = {}) {
    return StoreAppInfo(*base::parseJson(json).value().asMap(), std::move(pagesPrivacy), std::nullopt, std::move(env));
}

// Turns a refused load into text that can be compared. Only StoreFileFormatError is caught, so any
// other exception escapes and fails the test instead of passing for a refusal.
std::string appInfoLoadFailure(const std::string& folder) {
    try {
        StoreAppInfo::load(folder);
    } catch (const talvo_core::StoreFileFormatError& error) {
        return error.what();
    }
    return "no failure";
}

// Missing files are not an error: load gives empty values, and each getter reports absence instead
// of an empty text. The empty environment is passed explicitly so that variables of the running
// shell play no part.
TEST(StoreAppInfo, NoFilesAtAll) {
    TempFolder folder;
    StoreAppInfo info = StoreAppInfo::load(folder.path(), StoreAppInfo::Environment{});
    EXPECT_TRUE(info.values().empty());
    EXPECT_EQ(info.privacyUrl(), std::nullopt);
    EXPECT_EQ(info.demoPassword(), std::nullopt);
    EXPECT_EQ(info.thirdPartyContent(), std::nullopt);
    EXPECT_EQ(info.ageRating(), std::nullopt);
    EXPECT_TRUE(info.problems().empty());
    EXPECT_TRUE(info.reviewAttributes().empty());
}

TEST(StoreAppInfo, ProblemsInTheirOrder) {
    struct Case {
        std::string json;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {R"({"support_url":"http://example.com"})",
         {"app.json support_url must start with https:// (http://example.com)."}},
        {R"({"marketing_url":"ftp://m","privacy_url":"HTTPS://p"})",
         {"app.json privacy_url must start with https:// (HTTPS://p).",
          "app.json marketing_url must start with https:// (ftp://m)."}},
        {R"({"price":"Free"})",
         {"app.json price: talvo sets \"free\" only; a paid price is set in App Store Connect → Pricing and "
          "Availability."}},
        {R"({"price":"  free "})", {}},
        {R"({"price":"  ","availability":"US"})",
         {"app.json availability: talvo sets \"all\" (every country) only; pick countries in App Store Connect."}},
        {R"({"age_rating":" none"})",
         {"app.json age_rating: \"none\", or the answers one by one ({\"violenceCartoonOrFantasy\": "
          "\"INFREQUENT_OR_MILD\", …})."}},
        {R"({"age_rating":{"violenceCartoonOrFantasy":"INFREQUENT_OR_MILD"}})", {}},
        {R"({"age_rating":4})", {}},
        {R"({"third_party_content":"yes"})", {"app.json third_party_content: true or false."}},
        {R"({"third_party_content":false})", {}},
        {R"({"review":{"email":"ada.example.com"}})", {"app.json review email is not an email address."}},
        {R"({"review":{"demo_required":true,"demo_user":"demo","demo_password_env":"DEMO_PASS"}})", {}},
        {R"({"review":{"demo_required":true,"demo_user":"demo","demo_password_env":"UNSET"}})",
         {"app.json review: demo_required needs demo_user and demo_password (or demo_password_env, set in this "
          "shell)."}},
        {R"({"review":{"demo_required":true,"demo_password":"pw"}})",
         {"app.json review: demo_required needs demo_user and demo_password (or demo_password_env, set in this "
          "shell)."}},
    };
    // The whole list is compared, so order counts: privacy_url comes before marketing_url although
    // the JSON has them the other way round. DEMO_PASS is set here and UNSET is not, so two
    // otherwise equal reviews differ in their result by that variable alone.
    for (const Case& c : cases) EXPECT_EQ(infoOf(c.json, {{"DEMO_PASS", " s3cret "}}).problems(), c.problems) << c.json;
}

TEST(StoreAppInfo, GettersTrimAndFallBack) {
    StoreAppInfo info = infoOf(R"({"category":"  ENTERTAINMENT ","copyright":7,"age_rating":{"a":"b"},
        "third_party_content":true,"review":{"demo_password_env":"DEMO_PASS"}})",
                               {{"DEMO_PASS", " s3cret "}}, " https://t.example/p/privacy ");
    EXPECT_EQ(info.category(), "ENTERTAINMENT");
    // A value of the wrong type reads as absent; the number 7 is not turned into "7".
    EXPECT_EQ(info.copyright(), std::nullopt);
    // The JSON has no privacy_url, so the pages' address is used, trimmed like a typed one.
    EXPECT_EQ(info.privacyUrl(), "https://t.example/p/privacy");
    EXPECT_EQ(info.supportUrl(), std::nullopt);
    EXPECT_EQ(info.thirdPartyContent(), true);
    EXPECT_TRUE(info.ageRating()->isMap());
    // The JSON holds just the variable's name; the password comes from the environment and loses
    // its surrounding spaces.
    EXPECT_EQ(info.demoPassword(), "s3cret");
    EXPECT_TRUE(infoOf(R"({"privacy_url":"http://p"})", {}, "https://pages").problems().size() == 1);
    EXPECT_TRUE(infoOf(R"({})", {}, "http://pages").problems().front().find("http://pages") != std::string::npos);
}

TEST(StoreAppInfo, ReviewAttributesInOrder) {
    StoreAppInfo info =
        infoOf(R"({"review":{"demo_user":"demo","notes":"Tap Skip","email":"a@b.c","demo_required":false,
        "first_name":" Ada ","last_name":"","phone":"+44 1","demo_password":"pw"}})");
    // The order is fixed by the code and not by the JSON, where demo_user comes first. The empty
    // last_name is left out, " Ada " is trimmed, and demo_required is sent although it is false.
    EXPECT_EQ(base::dumpJson(base::Value::map(info.reviewAttributes())),
              R"({"contactFirstName":"Ada","contactPhone":"+44 1","contactEmail":"a@b.c","notes":"Tap Skip",)"
              R"("demoAccountRequired":false,"demoAccountName":"demo","demoAccountPassword":"pw"})");
}

TEST(StoreAppInfo, PrivateMembersGoToThePrivateFileWhenItIsKept) {
    TempFolder folder;
    folder.write("store/private.json", R"({"note":"kept","review":{"phone":"+1 private","last_name":"Old"}})");
    folder.write("store/app.json", R"({"copyright":"2026 Ada","review":{"phone":"+1 public","demo_required":true}})");
    StoreAppInfo info = StoreAppInfo::load(folder.path());
    // Both files hold a phone, and the private one wins.
    EXPECT_EQ(info.reviewAttributes().get("contactPhone"), base::Value("+1 private"));

    // This review has no phone or last_name, so the save below must take the old ones out of the
    // private file; merging into what is there would leave them behind.
    base::ValueMap review{{"email", "ada@example.com"}, {"demo_required", true}, {"demo_password_env", "DEMO"}};
    info.values().set("review", base::Value::map(review));
    info.save(folder.path());
    // The email goes to the private file, while the demo members stay in app.json. The note, which
    // the review knows nothing of, survives because save edits the existing file instead of
    // replacing it.
    EXPECT_EQ(contentOf(folder / "store/private.json"), R"({
  "note": "kept",
  "review": {
    "email": "ada@example.com"
  }
}
)");
    EXPECT_EQ(contentOf(folder / "store/app.json"), R"({
  "copyright": "2026 Ada",
  "review": {
    "demo_required": true,
    "demo_password_env": "DEMO"
  }
}
)");
    struct stat mode {};
    ASSERT_EQ(::stat((folder / "store/private.json").c_str(), &mode), 0);
    // The mask drops the file type bits; what remains must let the owner alone read and write the
    // file.
    EXPECT_EQ(mode.st_mode & 0777, 0600u);
    EXPECT_EQ(info.values().get("review").asMap()->size(), 3u); // values is not changed by save

    // Without "email" the private review goes; the private file's other members stay.
    review.remove("email");
    info.values().set("review", base::Value::map(review));
    info.save(folder.path());
    EXPECT_EQ(contentOf(folder / "store/private.json"), "{\n  \"note\": \"kept\"\n}\n");
}

// The presence of private.json is what switches the split on. Without it the email is written to
// app.json, and save does not create the private file by itself.
TEST(StoreAppInfo, WithoutAPrivateFileEverythingGoesToAppJson) {
    TempFolder folder;
    StoreAppInfo info = infoOf(R"({"review":{"email":"ada@example.com"}})");
    info.save(folder.path());
    EXPECT_EQ(base::parseJson(contentOf(folder / "store/app.json")).value().get("review").get("email"),
              base::Value("ada@example.com"));
    EXPECT_FALSE(std::filesystem::exists(folder / "store/private.json"));
}

TEST(StoreAppInfo, DamagedFilesAreRefusedAndLeftAsTheyAre) {
    struct Case {
        const char* file;
        std::string text;
        std::string failure;
    };
    // An empty failure matches any message, since every text starts with it; the parser's own
    // wording is left open that way. The 600 nested arrays are balanced, so that text is not
    // refused for being cut short.
    const Case cases[] = {
        {"store/app.json", "[1]", "app.json is not an object"},
        {"store/private.json", "\"text\"", "private.json is not an object"},
        {"store/app.json", R"({"review": {"ema)", ""},
        {"store/private.json", std::string(600, '[') + std::string(600, ']'), ""},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = folder.write(c.file, c.text);
        const std::string failure = appInfoLoadFailure(folder.path());
        EXPECT_NE(failure, "no failure") << c.text.substr(0, 40);
        EXPECT_TRUE(failure.starts_with(c.failure)) << failure;
        EXPECT_EQ(contentOf(path), c.text);
    }
    TempFolder folder;
    folder.write("store/private.json", "{}");
    StoreAppInfo info = StoreAppInfo::load(folder.path());
    // The file goes bad between load and save. Save has to read it again to keep its other
    // members, so it must throw here; writing on would destroy what the user has in it.
    folder.write("store/private.json", "not json now");
    EXPECT_THROW(info.save(folder.path()), talvo_core::StoreFileFormatError);
    EXPECT_EQ(contentOf(folder / "store/private.json"), "not json now");
}

TEST(StoreAppInfo, PublishedPagesStandInForMissingAddresses) {
    TempFolder folder;
    // The draft is empty, so the privacy address can come only from the published part. Its
    // support address is passed over because app.json has its own.
    folder.write("store/pages.json", R"({"draft":{},"published":{"privacy_url":"https://t/p/privacy",)"
                                     R"("support_url":"https://t/p/support","public":true}})");
    folder.write("store/app.json", R"({"support_url":"https://own.example/help"})");
    StoreAppInfo info = StoreAppInfo::load(folder.path());
    EXPECT_EQ(info.privacyUrl(), "https://t/p/privacy");
    EXPECT_EQ(info.supportUrl(), "https://own.example/help");
}

} // namespace
