#include "talvoapps/src/controls/network/network_manager.h"

#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/controls/database/ryx_sync_vault.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/file_settings.h"
#include "talvoapps/src/scope/ryx_scope.h"
#include "talvoapps/tests/assembly/network_test_support.h"
#include "talvoapps/tests/controls/device/media_folder_support.h"
#include "talvoapps/tests/controls/language/warnings_support.h"

#include "base/files.h"
#include "base/http.h"
#include "base/loop.h"
#include "base/task.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace talvoapps {
namespace {

namespace fs = std::filesystem;

// Every failed load returns this same markup whatever went wrong, so the tests tell one cause from
// another by the warning text. The copy into a std::string lets it be compared directly with what
// get and fetch return.
std::string failure() { return std::string(RyxFetcher::kFailureMarkup); }

// ---- Addresses

TEST(NetworkAddressesTest, JoinsPathsUnderTheBase) {
    struct Case {
        const char* base;
        const char* path;
        const char* joined;
    };
    // The result stays under the base path: ".." cannot climb out of /app/, so "../x" ends as
    // /app/x, and a leading slash counts from the base rather than from the host. Dot segments
    // collapse and the trailing slash goes, so "a/b/../c/" gives a/c. The path's query and
    // fragment are kept, the base's own query is dropped, and a base that is no URL comes back
    // unchanged.
    for (const Case& c : {
             Case{"https://h/app/", "../x?y=1#z", "https://h/app/x?y=1#z"},
             Case{"https://h/app/", "/api/list", "https://h/app/api/list"},
             Case{"https://h/app/", "a/b/../c/", "https://h/app/a/c"},
             Case{"https://h:8443/app?q=1", "./p", "https://h:8443/app/p"},
             Case{"not a base", "p", "not a base"},
         }) {
        EXPECT_EQ(NetworkManager::joinToBase(c.base, c.path), c.joined) << c.base << " + " << c.path;
    }
}

TEST(NetworkAddressesTest, TellsTheOwnOrigin) {
    NetworkManager::baseUrl = "https://h/";
    struct Case {
        const char* address;
        bool own;
    };
    // An origin is scheme, host and port: the host compares without regard to case and 443 equals
    // no port under https, while 8443 or plain http makes another origin. A relative address
    // counts as own because it can only resolve against the base.
    for (const Case& c :
         {Case{"https://H/app/x", true}, Case{"https://h:443/x", true}, Case{"https://h:8443/x", false},
          Case{"http://h/x", false}, Case{"pages/x", true}, Case{"ftp://h/x", false}, Case{"mailto:a@h", false}}) {
        EXPECT_EQ(NetworkManager::isOwnOrigin(c.address), c.own) << c.address;
    }
    // Without a base no absolute address is the own origin. For an app run from files the server
    // address takes the base's place, and only its origin matters, so a path outside /api/ still
    // counts as own.
    NetworkManager::baseUrl.clear();
    EXPECT_FALSE(NetworkManager::isOwnOrigin("https://h/x"));
    NetworkManager::runFromFiles("/tmp/p");
    ASSERT_EQ(NetworkManager::setServerUrl("https://s/api"), std::nullopt);
    EXPECT_TRUE(NetworkManager::isOwnOrigin("https://s/other"));
}

TEST(NetworkAddressesTest, TakesAServerAddressOnlyForAnAppRunFromFiles) {
    NetworkManager::baseUrl = "https://h/";
    // A base address means the app already has a server, so a second one is refused with a message
    // that names the first. Everywhere in this test the returned text is the refusal, and nullopt
    // means there was none.
    EXPECT_EQ(NetworkManager::setServerUrl("https://s/"),
              "server_url is for apps run from files; this app already has a server (https://h/).");
    NetworkManager::runFromFiles("/tmp/p");
    const std::string refused = "server_url must be an https:// URL (http:// only for a local development host): ";
    struct Case {
        const char* value;
        std::optional<std::string> answer;
        // What serverUrl holds after the call. For a refused or blank value this is still the
        // address an earlier row stored, so the order of the rows matters.
        const char* stored;
    };
    // Accepted values are trimmed, lose query and fragment and gain a trailing slash. Plain http
    // passes only for localhost or a literal private IPv4 address: host names that merely begin
    // with 10. or 192.168. are refused, and so is 10.1.2.3.4, which has five parts. A blank value
    // is no error and changes nothing.
    for (const Case& c : {
             Case{"http://192.168.1.5:8080/api?x=1#f", std::nullopt, "http://192.168.1.5:8080/api/"},
             Case{" https://s/api/ ", std::nullopt, "https://s/api/"},
             Case{"http://localhost:3000", std::nullopt, "http://localhost:3000/"},
             Case{"http://10.0.0.7/", std::nullopt, "http://10.0.0.7/"},
             Case{"http://h", refused + "http://h", "http://10.0.0.7/"},
             Case{"http://10.evil.com/", refused + "http://10.evil.com/", "http://10.0.0.7/"},
             Case{"http://192.168.evil.com/", refused + "http://192.168.evil.com/", "http://10.0.0.7/"},
             Case{"http://10.1.2.3.4/", refused + "http://10.1.2.3.4/", "http://10.0.0.7/"},
             Case{"ftp://s/", refused + "ftp://s/", "http://10.0.0.7/"},
             Case{"  ", std::nullopt, "http://10.0.0.7/"},
         }) {
        EXPECT_EQ(NetworkManager::setServerUrl(c.value), c.answer) << c.value;
        EXPECT_EQ(NetworkManager::serverUrl, c.stored) << c.value;
    }
}

TEST(NetworkAddressesTest, ExpandsSelfClosingCustomTags) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Names match whole and without regard to case: Icon is expanded and written in lower case,
    // while icons and text stay as they are. A "/>" inside a quoted attribute does not end the
    // tag, so label='a/>b' is passed over and the real end is found after style. A tag that is
    // merely opened is left alone.
    for (const Case& c : {
             Case{R"(<icon name="a" />)", R"(<icon name="a"></icon>)"},
             Case{"<Icon/>", "<icon></icon>"},
             Case{"<icons/>", "<icons/>"},
             Case{"<text/>", "<text/>"},
             Case{R"(<button label='a/>b' style="x"/>)", R"(<button label='a/>b' style="x"></button>)"},
             Case{"<box><spacer/><divider   /></box>", "<box><spacer></spacer><divider></divider></box>"},
             Case{"<app-bar title=\"x\">", "<app-bar title=\"x\">"},
         }) {
        EXPECT_EQ(NetworkManager::fixSelfClosingCustomTags(c.in), c.out) << c.in;
    }
}

TEST(NetworkAddressesTest, ResolvesMediaSources) {
    EXPECT_EQ(NetworkManager::resolveMediaSrc("media:a.png").path, "media:a.png"); // folder not known yet
    // Must come after the first check and before the rest: it is what makes the media folder
    // known, and from here on "media:" names resolve to files in it.
    testing::TempSupportFolder support;
    const std::string media = support.mediaFolder();
    RyxMediaSource kept = NetworkManager::resolveMediaSrc("media:a.png");
    EXPECT_TRUE(kept.isFile);
    EXPECT_EQ(kept.path, media + "/a.png");
    // A name that would climb out of the media folder is not resolved at all; the source comes
    // back as written.
    EXPECT_EQ(NetworkManager::resolveMediaSrc("media:../a.png").path, "media:../a.png");
    RyxMediaSource asset = NetworkManager::resolveMediaSrc("img/a.png");
    // With neither a base nor an app folder set, a relative source is taken as a bundled asset,
    // which shows as both flags being false.
    EXPECT_FALSE(asset.isFile || asset.isNetwork);
    EXPECT_EQ(asset.path, "img/a.png");
    NetworkManager::baseUrl = "https://h/app/";
    RyxMediaSource served = NetworkManager::resolveMediaSrc("img/a.png");
    EXPECT_TRUE(served.isNetwork);
    EXPECT_EQ(served.path, "https://h/app/img/a.png");
    EXPECT_EQ(NetworkManager::resolveMediaSrc("file:/img/a.png").path, "https://h/app/img/a.png");
    NetworkManager::runFromFiles("/tmp/p/");
    // For an app run from files the same kind of source becomes a path on disk. The query is cut
    // off, "./" disappears, and the folder's own trailing slash is not doubled: /tmp/p/ and
    // ./img/a.png?v=2 give /tmp/p/img/a.png.
    RyxMediaSource local = NetworkManager::resolveMediaSrc("./img/a.png?v=2");
    EXPECT_TRUE(local.isFile);
    EXPECT_EQ(local.path, "/tmp/p/img/a.png");
}

// ---- Headers and the session

class NetworkSessionTest : public NetworkTest {};

TEST_F(NetworkSessionTest, SendsCredentialsOnlyToTheOriginThatSetThem) {
    NetworkManager::baseUrl = url127("/");
    // The /set route sends its decoded c parameter back as a Set-Cookie header, so c=sid%3D1
    // stores the cookie sid=1 for the origin that answered.
    EXPECT_EQ(get("/set?c=sid%3D1"), "<text>ok</text>");
    base::runTask(NetworkManager::setBearerToken("t1"));
    get("/echo");
    EXPECT_EQ(lastHeader("cookie"), "sid=1");
    EXPECT_EQ(lastHeader("authorization"), "Bearer t1");
    EXPECT_EQ(lastHeader("x-talvo-engine"), "dev/1");
    EXPECT_EQ(lastHeader("x-device-platform"), "phone");
    ASSERT_TRUE(NetworkManager::deviceId());
    EXPECT_EQ(lastHeader("x-device-id"), *NetworkManager::deviceId());

    // Another app on another origin: the first one's session stays its own.
    NetworkManager::baseUrl = urlLocalhost("/");
    get("/echo");
    // lastHeader gives "-" for a header the request did not carry, which keeps a missing cookie
    // distinct from one with an empty value.
    EXPECT_EQ(lastHeader("cookie"), "-");
    EXPECT_EQ(lastHeader("authorization"), "-");
    EXPECT_TRUE(NetworkManager::cookiesOf(NetworkManager::originOf(urlLocalhost("/"))).empty());
    NetworkManager::baseUrl = url127("/");
    get("/echo");
    EXPECT_EQ(lastHeader("cookie"), "sid=1");

    // The headers are built here without sending anything. An address on a foreign origin gets
    // neither credentials nor the device id; with the second argument true, an own address gets
    // the credentials but still no device id.
    base::HttpHeaders foreign = NetworkManager::buildRequestHeaders(std::string_view("https://other/x"));
    EXPECT_FALSE(foreign.has("Cookie") || foreign.has("Authorization") || foreign.has("X-Device-Id"));
    base::HttpHeaders image = NetworkManager::buildRequestHeaders(url127("/img.png"), true);
    EXPECT_TRUE(image.has("Cookie") && image.has("Authorization"));
    EXPECT_FALSE(image.has("X-Device-Id"));
}

TEST_F(NetworkSessionTest, SetCookieStoresSplitsAndDeletes) {
    NetworkManager::baseUrl = url127("/");
    get("/set?c=" + encoded("a=1; Path=/, b=2; Expires=Wed, 21 Oct 2099 07:28:00 GMT"));
    get("/echo");
    // One header value carried both cookies. The comma after Path=/ separates them, but the comma
    // inside "Wed, 21 Oct 2099" belongs to the date and must not start a third cookie.
    EXPECT_EQ(lastHeader("cookie"), "a=1; b=2");
    get("/set?c=" + encoded("a=deleted; Max-Age=0"));
    get("/set?c=" + encoded("b=x; Expires=Wed, 21 Oct 2015 07:28:00 GMT"));
    get("/echo");
    // Max-Age=0 and an Expires date in the past both delete the stored cookie, whatever value
    // comes with them.
    EXPECT_EQ(lastHeader("cookie"), "-");
    get("/set?c=" + encoded("c=; Max-Age=60"));
    get("/echo");
    // An empty value alone is no deletion: with Max-Age=60 the cookie stays and is sent as "c=".
    EXPECT_EQ(lastHeader("cookie"), "c=");
    // The keyring entry groups the cookies by origin, and the deleted a and b have left no trace
    // in it.
    EXPECT_EQ(keyring->entries.at("talvo_session_cookies"),
              "{\"origins\":{\"" + NetworkManager::originOf(url127("/")) + "\":{\"c\":\"\"}}}");
}

TEST_F(NetworkSessionTest, TakesCookiesOnlyFromOwnOriginAnswers) {
    NetworkManager::baseUrl = url127("/");
    // The redirect's target on another origin sets a cookie; the own origin keeps none of it.
    get("/redirect?to=" + encoded(urlLocalhost("/set?c=evil%3D1")));
    // The cookie is not filed under the origin that set it either: localhost is not the app's own
    // origin while this request runs, so its answer may not start a session there.
    EXPECT_TRUE(NetworkManager::cookiesOf(NetworkManager::originOf(url127("/"))).empty());
    EXPECT_TRUE(NetworkManager::cookiesOf(NetworkManager::originOf(urlLocalhost("/"))).empty());
}

TEST_F(NetworkSessionTest, RestoresTheStoredSessionAndDropsTheOldForm) {
    const std::string origin = NetworkManager::originOf(url127("/"));
    // The entries are put in place before the first request, because that request triggers the
    // restore. Cookies are nested under their origin and the token is stored next to its origin,
    // so each can go back only to the server it came from; the device id is a bare string.
    keyring->entries["talvo_session_cookies"] = "{\"origins\":{\"" + origin + "\":{\"s\":\"7\"}}}";
    keyring->entries["talvo_bearer_token"] = "{\"origin\":\"" + origin + "\",\"token\":\"tok\"}";
    keyring->entries["talvo_device_id"] = "dev-1";
    NetworkManager::baseUrl = url127("/");
    get("/echo");
    EXPECT_EQ(lastHeader("cookie"), "s=7");
    EXPECT_EQ(lastHeader("authorization"), "Bearer tok");
    EXPECT_EQ(lastHeader("x-device-id"), "dev-1");
}

TEST_F(NetworkSessionTest, DropsStoredEntriesThatNameNoOrigin) {
    // Neither entry says which origin it belongs to, so nothing shows where it may be sent. Such
    // entries are left out of the request and also erased from the keyring.
    keyring->entries["talvo_session_cookies"] = "{\"s\":\"7\"}";
    keyring->entries["talvo_bearer_token"] = "tok";
    NetworkManager::baseUrl = url127("/");
    get("/echo");
    EXPECT_EQ(lastHeader("cookie"), "-");
    EXPECT_EQ(lastHeader("authorization"), "-");
    EXPECT_EQ(keyring->entries.count("talvo_session_cookies"), 0u);
    EXPECT_EQ(keyring->entries.count("talvo_bearer_token"), 0u);
}

TEST_F(NetworkSessionTest, AClearDuringTheRestoreStaysCleared) {
    const std::string origin = NetworkManager::originOf(url127("/"));
    keyring->entries["talvo_session_cookies"] = "{\"origins\":{\"" + origin + "\":{\"s\":\"7\"}}}";
    keyring->entries["talvo_bearer_token"] = "{\"origin\":\"" + origin + "\",\"token\":\"tok\"}";
    // Slow reads give the two clears a chance to arrive while the restore is still waiting for the
    // keyring. What it then reads is older than the clears and must not bring the session back.
    keyring->readDelay = std::chrono::milliseconds(50);
    NetworkManager::baseUrl = url127("/");
    {
        // The fake clock applies only inside this block, so the request after it runs on the
        // normal clock again.
        base::FakeClock clock;
        base::ClockOverride useFake(clock);
        base::runTask([]() -> base::Task<void> {
            base::spawn(NetworkManager::ensureCookiesRestored(), "restore");
            co_await NetworkManager::clearBearerToken();
            co_await NetworkManager::clearCookies();
            co_await base::delay(std::chrono::milliseconds(500)); // the restore reads meanwhile
        }());
    }
    get("/echo");
    EXPECT_EQ(lastHeader("cookie"), "-");
    EXPECT_EQ(lastHeader("authorization"), "-");
    EXPECT_FALSE(base::runTask(NetworkManager::hasSession()));
}

TEST_F(NetworkSessionTest, ASlowKeyringHoldsTheFirstRequestFiveSecondsAtMost) {
    base::FakeClock clock;
    base::ClockOverride useFake(clock);
    const std::string origin = NetworkManager::originOf(url127("/"));
    keyring->entries["talvo_session_cookies"] = "{\"origins\":{\"" + origin + "\":{\"s\":\"7\"}}}";
    // This probe takes 10 seconds of fake time, twice as long as a request is willing to wait for
    // the stored session.
    NetworkManager::keyringUnlocked().set([](std::chrono::milliseconds) -> base::Task<std::optional<bool>> {
        co_await base::delay(std::chrono::seconds(10));
        co_return true;
    });
    NetworkManager::baseUrl = url127("/");
    // Spawned rather than run to its end, because the test has to move the clock while the request
    // is still waiting.
    base::spawn(NetworkManager::get("/echo"), "first");
    // Stops one millisecond short of the limit: at 4999 ms nothing may have reached the server.
    // The next millisecond completes the 5000, and the request goes out without the stored cookie.
    clock.advance(std::chrono::milliseconds(4999));
    base::Loop::runPending();
    EXPECT_TRUE(seen.empty());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(base::Loop::runUntil([&] { return !seen.empty(); }, 5000));
    EXPECT_EQ(lastHeader("cookie"), "-");
    // The restore goes on and merges what it finds late.
    clock.advance(std::chrono::seconds(20));
    // The fake clock now stands at 25 seconds, well past the probe's 10, so the restore can finish
    // and put s=7 into memory before the second request is made.
    base::Loop::runPending();
    base::spawn(NetworkManager::get("/echo"), "second");
    ASSERT_TRUE(base::Loop::runUntil([&] { return seen.size() == 2; }, 5000));
    EXPECT_EQ(lastHeader("cookie"), "s=7");
}

TEST_F(NetworkSessionTest, ANewTokenWinsOverTheStoredOne) {
    const std::string origin = NetworkManager::originOf(url127("/"));
    keyring->entries["talvo_bearer_token"] = "{\"origin\":\"" + origin + "\",\"token\":\"old\"}";
    NetworkManager::baseUrl = url127("/");
    // The token is set before any request has restored the session, while the keyring still holds
    // "old". The new value must win in memory and also replace the stored one, or the old token
    // would return at the next start.
    base::runTask(NetworkManager::setBearerToken("new"));
    EXPECT_EQ(NetworkManager::bearerToken(), "new");
    EXPECT_EQ(keyring->entries.at("talvo_bearer_token"), "{\"origin\":\"" + origin + "\",\"token\":\"new\"}");
    EXPECT_TRUE(base::runTask(NetworkManager::hasSession()));
}

TEST_F(NetworkSessionTest, ALockedKeyringKeepsTheSessionInMemoryAndSaysSo) {
    unlocked = false;
    NetworkManager::baseUrl = url127("/");
    get("/set?c=a%3D1");
    get("/set?c=b%3D2");
    get("/echo");
    EXPECT_EQ(lastHeader("cookie"), "a=1; b=2");
    // Two cookies arrived and neither could be saved, yet each warning appears just once. The
    // cookies themselves still work from memory, as the header check above shows.
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "storage: the login keyring is locked: sign-ins can't be saved on this device and "
                              "last until the app closes.",
                              "storage: couldn't save the session cookies to the device's secure storage (the login "
                              "keyring is locked): it lasts until the app closes.",
                          }));
    EXPECT_TRUE(keyring->entries.empty());
}

TEST_F(NetworkSessionTest, ProbesTheKeyringUntilItAnswersUnlocked) {
    struct Case {
        std::optional<bool> answer;
        bool usable;
        const char* warning;
    };
    // The probe has three outcomes: unlocked, locked, and no answer at all. The last two both make
    // the keyring unusable but are told apart in the warning.
    for (const Case& c : {Case{true, true, nullptr}, Case{false, false, "the login keyring is locked"},
                          Case{std::nullopt, false, "no keyring answered"}}) {
        // Each row needs a fresh manager, since an "unlocked" answer is remembered and the first
        // row's result would otherwise answer for the others. The reset also makes it necessary to
        // switch warnings on and install the fakes again.
        EngineSetup::resetAll();
        RyxWarnings::setEnabled(true);
        installFakes();
        unlocked = c.answer;
        EXPECT_EQ(base::runTask(NetworkManager::keyringUsable()), c.usable);
        if (c.warning) {
            ASSERT_EQ(warnings().size(), 1u);
            EXPECT_TRUE(warnings()[0].starts_with(std::string("storage: ") + c.warning)) << warnings()[0];
        } else {
            EXPECT_TRUE(warnings().empty());
        }
    }
    // A slow probe answers no more than once it times out; a later "unlocked" is remembered.
    unlocked = true;
    // The last row ended without an answer, and that is not remembered, so the first call here
    // probes again. The second call gets true from memory although the fake would now say false,
    // which leaves the count at 1.
    probeCalls = 0;
    EXPECT_TRUE(base::runTask(NetworkManager::keyringUsable()));
    unlocked = false;
    EXPECT_TRUE(base::runTask(NetworkManager::keyringUsable()));
    EXPECT_EQ(probeCalls, 1);
}

TEST_F(NetworkSessionTest, ARevokedSessionIsDropped) {
    NetworkManager::baseUrl = url127("/");
    get("/set?c=a%3D1");
    base::runTask(NetworkManager::setBearerToken("t"));
    // A 401 that also demands app authentication ends the session: the token and the origin's
    // cookies are both dropped. The load itself fails like any other, with the usual HTTP warning.
    EXPECT_EQ(get("/revoke"), failure());
    EXPECT_EQ(NetworkManager::bearerToken(), std::nullopt);
    EXPECT_TRUE(NetworkManager::cookiesOf(NetworkManager::originOf(url127("/"))).empty());
    EXPECT_EQ(warnings(), std::vector<std::string>{"load: HTTP 401: Unauthorized"});

    // An answer to a request made under another device id changes nothing.
    get("/set?c=b%3D1");
    // Built by hand because the fixture's own requests carry the current device id. Status, header
    // and cookie all match a real revocation of the current session; only X-Device-Id differs, so
    // that alone must be what saves the cookie.
    NetworkAnswer other;
    other.response.status = 401;
    other.response.url = url127("/revoke");
    other.response.headers.add("x-app-auth", "required");
    other.sent.add("Cookie", "b=1");
    other.sent.add("X-Device-Id", "someone-else");
    NetworkManager::handleResponse(other);
    EXPECT_EQ(NetworkManager::cookiesOf(NetworkManager::originOf(url127("/"))).size(), 1u);
}

// ---- Answers, requests and offline copies

class NetworkRequestsTest : public NetworkTest {};

TEST_F(NetworkRequestsTest, TurnsFailedAnswersIntoTheFailureMarkup) {
    NetworkManager::baseUrl = url127("/");
    EXPECT_EQ(get("/status?code=404"), failure());
    // An HTML page is never usable markup, and its content decides the warning. An ordinary page
    // is reported with its trimmed title, a page that speaks of an error becomes "Server Error"
    // with the title, and an exception_message element supplies the text itself.
    EXPECT_EQ(get("/page?body=" + encoded("  <!DOCTYPE html><html><title> Login </title>sign in</html>")), failure());
    EXPECT_EQ(get("/page?body=" + encoded("<html><title>Oops</title>Error</html>")), failure());
    EXPECT_EQ(get("/page?body=" + encoded("<html><div class=\"exception_message\">Division by zero</div></html>")),
              failure());
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "load: HTTP 404: Not Found",
                              "load: Server returned HTML page, not RYX (Login)",
                              "load: Server Error (Oops)",
                              "load: Division by zero",
                          }));
}

TEST_F(NetworkRequestsTest, DecodesBodiesByTheirCharset) {
    NetworkManager::baseUrl = url127("/");
    struct Case {
        const char* type;
        std::string body;
        std::string text;
    };
    // Without a charset, or with an unknown one, the body is read as UTF-8 if it is valid and as
    // Latin-1 if not: the lone byte E9 becomes C3 A9, the UTF-8 form of the same letter. A known
    // charset is followed, with or without quotes around its name.
    for (const Case& c : {
             Case{"text/plain", "<text>caf\xc3\xa9</text>", "<text>caf\xc3\xa9</text>"},
             Case{"text/plain", "<text>caf\xe9</text>", "<text>caf\xc3\xa9</text>"},
             Case{"text/plain; charset=ISO-8859-1", "<text>\xe9</text>", "<text>\xc3\xa9</text>"},
             Case{"text/plain; charset=\"utf-8\"", "<text>\xc3\xa9</text>", "<text>\xc3\xa9</text>"},
             Case{"application/json", "\"\xc3\xa9\"", "\"\xc3\xa9\""},
             Case{"text/plain; charset=x-unknown", "<text>\xe9</text>", "<text>\xc3\xa9</text>"},
         }) {
        EXPECT_EQ(get("/raw?type=" + encoded(c.type) + "&body=" + encoded(c.body)), c.text) << c.type;
    }
    EXPECT_TRUE(warnings().empty());
    // A declared utf-8 is binding. The same byte E9 that was read as Latin-1 above now makes the
    // load fail, with no fallback.
    EXPECT_EQ(get("/raw?type=" + encoded("text/plain; charset=utf-8") + "&body=" + encoded("<text>\xe9</text>")),
              failure());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_TRUE(warnings()[0].starts_with("load: The answer of ")) << warnings()[0];
}

TEST_F(NetworkRequestsTest, RedirectsShedCredentialsForGood) {
    NetworkManager::baseUrl = url127("/");
    get("/set?c=a%3D1");
    base::runTask(NetworkManager::setBearerToken("t"));
    // Own origin → localhost → back to the own origin: the last hop carries nothing.
    const std::string back = url127("/echo");
    const std::string away = urlLocalhost("/redirect?to=" + encoded(back));
    EXPECT_EQ(get("/redirect?to=" + encoded(away)).substr(0, 6), "<text>");
    ASSERT_GE(seen.size(), 3u);
    // The last three recorded requests are the three hops. The first still carries the cookie; the
    // loop below covers the other two, including the one that is back on the own origin.
    EXPECT_EQ(seen[seen.size() - 3].headers.get("cookie"), "a=1");
    for (std::size_t i = seen.size() - 2; i < seen.size(); ++i) {
        EXPECT_FALSE(seen[i].headers.has("cookie") || seen[i].headers.has("authorization") ||
                     seen[i].headers.has("x-device-id"))
            << seen[i].path;
    }
    EXPECT_EQ(get("/loop?n=0"), failure());
    EXPECT_EQ(warnings(), std::vector<std::string>{"load: HTTP 302: Found"});
    // Six hits are the first request plus five followed redirects. The sixth redirect is not
    // followed but taken as the final answer, hence the HTTP 302 warning.
    EXPECT_EQ(loopHits, 6);
}

TEST_F(NetworkRequestsTest, CutsFailureTexts) {
    // Nothing is expected to listen on this port, so the connection itself fails and the warning
    // carries the transport's error text instead of an HTTP status.
    NetworkManager::baseUrl = "http://127.0.0.1:1/";
    get("/x");
    base::runTask(NetworkManager::post("/x", {}));
    ASSERT_EQ(warnings().size(), 2u);
    EXPECT_TRUE(warnings()[0].starts_with("load: GET failed: ")) << warnings()[0];
    EXPECT_TRUE(warnings()[1].starts_with("load: POST failed: ")) << warnings()[1];
    const std::string getText = warnings()[0].substr(std::string("load: GET failed: ").size());
    const std::string postText = warnings()[1].substr(std::string("load: POST failed: ").size());
    // POST texts are cut at 100 characters without a mark, GET texts end in "..." when cut. The
    // length of the error depends on the system, so the mark is checked only when the POST text
    // fills all 100.
    if (postText.size() == 100) {
        EXPECT_TRUE(getText.ends_with("...")) << getText;
    }
    EXPECT_LE(postText.size(), 100u);
}

TEST_F(NetworkRequestsTest, SendsFormsMultipartAndJson) {
    NetworkManager::baseUrl = url127("/");
    // The method name is accepted in any case and sent in capitals. The fields go out
    // form-encoded, so "A b" becomes A+b and "&" becomes %26; /echo answers with the method, path
    // and body it received.
    EXPECT_EQ(fetch({.url = "/echo", .method = "post", .formData = RyxTextPairs{{"name", "A b"}, {"x", "&"}}}),
              "<text>POST /echo name=A+b&x=%26</text>");
    // Files travel only with POST. A PUT sends its form fields alone, and mem:a is not even looked
    // up: it was never registered, yet nothing fails.
    EXPECT_EQ(fetch({.url = "/echo",
                     .method = "PUT",
                     .formData = RyxTextPairs{{"n", "1"}},
                     .fileData = RyxTextPairs{{"f", "mem:a"}}}),
              "<text>PUT /echo n=1</text>");
    EXPECT_EQ(fetch({.url = "/echo", .method = "DELETE"}), "<text>DELETE /echo </text>");

    // A "mem:" name refers to bytes held in this registry. The part after the prefix, rec1,
    // becomes the file name in the multipart body.
    MemoryFileRegistry::files()["mem:rec1"] = "BYTES";
    const std::string multipart = fetch({.url = "/echo",
                                         .method = "POST",
                                         .formData = RyxTextPairs{{"n", "1"}},
                                         .fileData = RyxTextPairs{{"clip", "mem:rec1"}}});
    EXPECT_NE(multipart.find("name=\"clip\"; filename=\"rec1\""), std::string::npos) << multipart;
    EXPECT_NE(multipart.find("BYTES"), std::string::npos) << multipart;
    // The first 30 characters end exactly at "boundary=", so the comparison leaves out the
    // boundary itself.
    EXPECT_EQ(lastHeader("content-type").substr(0, 30), "multipart/form-data; boundary=");
    EXPECT_TRUE(warnings().empty());

    EXPECT_EQ(fetch({.url = "/echo", .method = "POST", .fileData = RyxTextPairs{{"f", "mem:gone"}}}), failure());
    EXPECT_EQ(fetch({.url = "/echo", .method = "PATCH", .formData = RyxTextPairs{}}), "<text>PATCH /echo </text>");
    EXPECT_EQ(fetch({.url = "/echo", .method = "TRACE"}), failure());
    EXPECT_EQ(warnings(), (std::vector<std::string>{"load: In-memory file not found: mem:gone",
                                                    "load: Unsupported HTTP method: TRACE"}));

    // An address on a foreign origin gives no answer at all, whereas the relative path below is
    // joined to the base and posted.
    EXPECT_EQ(base::runTask(NetworkManager::postJsonResponse("https://h/x", "{}")), std::nullopt);
    auto answer = base::runTask(NetworkManager::postJsonResponse("/echo", "{\"a\":1}"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->response.body, "<text>POST /echo {\"a\":1}</text>");
}

TEST_F(NetworkRequestsTest, UploadsOnlyPlainPathsThatWerePickedOrCaptured) {
    NetworkManager::baseUrl = url127("/");
    const fs::path file = folder / "photo.jpg";
    ASSERT_TRUE(base::writeFile(file, "JPEG").ok());
    // The file exists and can be read, and is still refused: markup may name any path, so only
    // paths registered through allowUpload are sent. The same request succeeds once this path has
    // been allowed.
    EXPECT_EQ(fetch({.url = "/echo", .method = "POST", .fileData = RyxTextPairs{{"p", file.string()}}}), failure());
    EXPECT_EQ(fetch({.url = "/echo", .method = "POST", .fileData = RyxTextPairs{{"p", "/etc/passwd"}}}), failure());
    ASSERT_EQ(warnings().size(), 2u);
    EXPECT_EQ(warnings()[0],
              "load: Upload refused: " + file.string() + " was not picked by the user or captured by the app.");
    NetworkManager::allowUpload(file.string());
    const std::string sent = fetch({.url = "/echo", .method = "POST", .fileData = RyxTextPairs{{"p", file.string()}}});
    EXPECT_NE(sent.find("filename=\"photo.jpg\""), std::string::npos) << sent;
    EXPECT_NE(sent.find("JPEG"), std::string::npos) << sent;
}

TEST_F(NetworkRequestsTest, KeepsAndServesOfflineCopies) {
    NetworkManager::baseUrl = url127("/");
    // The test keeps its own pointer to the store, so it can look at the copies while the manager
    // uses them. The replacement lasts as long as the scoped guard below.
    auto store = std::make_shared<MemoryLastGood>();
    auto useStore =
        NetworkManager::lastGood().scoped([store] { return std::static_pointer_cast<LastGoodStore>(store); });
    std::vector<std::string> served;
    auto onServed = NetworkManager::onServedLastGood().scoped([&](const std::string& url) { served.push_back(url); });
    // Declares "page" a page variable, which is left out of the copy's key. That makes page=2 and
    // page=5 share one copy, while q=x stays part of the key.
    auto names = NetworkManager::services().scoped(withPageVariables({"page"}));

    EXPECT_EQ(get("/page?body=" + encoded("<text>list</text>") + "&page=2&q=x"), "<text>list</text>");
    const std::string key = url127("/page?body=" + encoded("<text>list</text>") + "&q=x");
    ASSERT_EQ(store->copies.count(key), 1u) << store->copies.begin()->first;
    get("/page?body=x&x-offline=" + encoded(" Never "));
    // The x-offline value is trimmed and compared without regard to case, so " Never " keeps this
    // answer from being stored and the count stays at 1.
    EXPECT_EQ(store->copies.size(), 1u);

    const std::string later = url127("/page?body=" + encoded("<text>list</text>") + "&page=5&q=x");
    // With the server gone the request for page 5 can only be met from the copy stored for page 2.
    // The listener is told the address really asked for, page=5 included, and no warning is raised
    // because the load counts as served.
    server127.close();
    EXPECT_EQ(get("/page?body=" + encoded("<text>list</text>") + "&page=5&q=x"), "<text>list</text>");
    EXPECT_EQ(served, std::vector<std::string>{later});
    EXPECT_TRUE(warnings().empty());
}

TEST_F(NetworkRequestsTest, ScopesPrefixOfflineCopyKeys) {
    // The scope's id becomes part of the key, so two scopes loading the same address keep separate
    // copies. Stored entries use a dotted prefix instead, and the empty scope set below adds none.
    RyxScope::setCurrent({.id = "shop"});
    EXPECT_EQ(NetworkManager::lastGoodKey("https://h/x"), "scope:shop|https://h/x");
    EXPECT_EQ(RyxScope::current().storageKey("talvo_device_id"), "scope.shop.talvo_device_id");
    RyxScope::setCurrent({});
    EXPECT_EQ(NetworkManager::lastGoodKey("https://h/x"), "https://h/x");
}

// ---- The fetcher

class NetworkFetcherTest : public NetworkTest {};

TEST_F(NetworkFetcherTest, NeedsABaseAndRefusesAbsoluteAddresses) {
    EXPECT_EQ(fetch({.url = "pages/a.ryx"}), failure());
    NetworkManager::baseUrl = url127("/app/");
    // Absolute addresses are refused even when they point to the app's own server. A "file:/"
    // address, by contrast, is read as a path under the base and fetched over the network.
    EXPECT_EQ(fetch({.url = url127("/app/x")}), failure());
    EXPECT_EQ(fetch({.url = "file:/echo"}), "<text>GET /app/echo </text>");
    EXPECT_EQ(fetch({.url = "/etc/hostname", .source = "file"}), failure());
    EXPECT_EQ(fetch({.url = "pages/x", .source = "ftp"}), failure());
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "load: NetworkManager.baseUrl must be set for network requests.",
                              "load: Absolute URLs are not allowed. Use a relative path with baseUrl.",
                              "load: File source refused: etc/hostname (an app with a base address loads only "
                              "from its server).",
                              "load: Unsupported source type: ftp",
                          }));
}

TEST_F(NetworkFetcherTest, RunsAnAppFromItsFolder) {
    ASSERT_TRUE(base::writeFile(folder / "app" / "home.ryx", "<box><icon name=\"a\"/></box>").ok());
    ASSERT_TRUE(base::writeFile(folder / "secret.ryx", "<text>secret</text>").ok());
    ASSERT_TRUE(base::writeFile(folder / "app" / "bad.ryx", "<text>\xff</text>").ok());
    // By its name the link lies inside the app's folder, but it leads to a file beside it. The
    // refusal must therefore depend on where the path ends up, not on how it is written.
    fs::create_symlink(folder / "secret.ryx", folder / "app" / "link.ryx");
    NetworkManager::runFromFiles((folder / "app").string());
    // The query plays no part in finding the file, and self-closing custom tags are expanded here
    // just as they are in markup from a server.
    EXPECT_EQ(fetch({.url = "home.ryx?x=1"}), "<box><icon name=\"a\"></icon></box>");
    EXPECT_EQ(fetch({.url = "../secret.ryx"}), failure());
    EXPECT_EQ(fetch({.url = "link.ryx"}), failure());
    EXPECT_EQ(fetch({.url = "missing.ryx"}), failure());
    EXPECT_EQ(fetch({.url = "bad.ryx"}), failure());
    // A leading slash marks a server path, so it is not looked up in the folder. With no server
    // address set the load fails, and the warning says which setting to add.
    EXPECT_EQ(fetch({.url = "/api/list"}), failure());
    const std::string app = (folder / "app").string();
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "load: File source refused: ../secret.ryx lies outside the app's folder.",
                              "load: File source refused: link.ryx lies outside the app's folder.",
                              "load: File not found: " + app + "/missing.ryx",
                              "load: File read error: " + app + "/bad.ryx is not UTF-8 text.",
                              "load: \"/api/list\" names a server path, and this app (run from files) has none: add "
                              "<config server_url=\"https://\u2026\">.",
                          }));
}

TEST_F(NetworkFetcherTest, AnAppRunFromFilesReachesOnlyItsServer) {
    NetworkManager::runFromFiles(folder.string());
    ASSERT_EQ(NetworkManager::setServerUrl(url127("/api/")), std::nullopt);
    EXPECT_EQ(fetch({.url = "/echo"}), "<text>GET /api/echo </text>");
    // Unlike an app with a base address, an app run from files may use an absolute address,
    // provided it is on its server's origin. The same path on localhost is another origin and is
    // refused.
    EXPECT_EQ(fetch({.url = url127("/api/echo")}), "<text>GET /api/echo </text>");
    EXPECT_EQ(fetch({.url = urlLocalhost("/api/echo")}), failure());
    EXPECT_EQ(warnings(), std::vector<std::string>{"load: An app run from files may only fetch from its <config "
                                                   "server_url>: " +
                                                   urlLocalhost("/api/echo")});
}

TEST_F(NetworkFetcherTest, ARequestWithItsDocumentsSettingsIgnoresTheProcessWideOnes) {
    ASSERT_TRUE(base::writeFile(folder / "app" / "home.ryx", "<text>on disk</text>").ok());
    // The process-wide settings run another app from its folder; the document was served.
    NetworkManager::runFromFiles((folder / "app").string());
    // Settings passed with a request replace the process-wide ones for that request, so this
    // document resolves "echo" against /app/ although the process has no base.
    auto served = std::make_shared<const FileSettings>(FileSettings{.baseUrl = url127("/app/"), .serverMarkup = true});
    EXPECT_EQ(fetch({.url = "echo", .settings = served}), "<text>GET /app/echo </text>");
    // Every method goes to the document's server, not only GET.
    EXPECT_EQ(fetch({.url = "echo", .method = "POST", .formData = RyxTextPairs{{"a", "1"}}, .settings = served}),
              "<text>POST /app/echo a=1</text>");
    EXPECT_EQ(fetch({.url = "echo", .method = "DELETE", .settings = served}), "<text>DELETE /app/echo </text>");
    // The process-wide folder does contain home.ryx, but this document came from a server. Its own
    // settings decide, so neither the file nor the folder listing is available to it.
    EXPECT_EQ(fetch({.url = "home.ryx", .source = "file", .settings = served}), failure());
    EXPECT_EQ(fetch({.url = "folder:/", .settings = served}), failure());
    // And the other way round: a document run from its folder while the process serves an app.
    NetworkManager::setBaseUrl(url127("/api/"));
    NetworkManager::runningFromFiles = false;
    auto files = std::make_shared<const FileSettings>(
        FileSettings{.runningFromFiles = true, .filesFolder = (folder / "app").string()});
    EXPECT_EQ(fetch({.url = "home.ryx", .settings = files}), "<text>on disk</text>");
    // Sent without settings, so the process-wide base answers; the request before it, with the
    // document's settings, has changed nothing there.
    EXPECT_EQ(fetch({.url = "echo"}), "<text>GET /api/echo </text>");
    // A document run from its folder posts to its own server_url alone, never to the process's base.
    auto withServer = std::make_shared<const FileSettings>(
        FileSettings{.runningFromFiles = true, .filesFolder = (folder / "app").string(), .serverUrl = url127("/app/")});
    EXPECT_EQ(fetch({.url = "/echo", .method = "PUT", .formData = RyxTextPairs{{"b", "2"}}, .settings = withServer}),
              "<text>PUT /app/echo b=2</text>");
    // These two are the file and folder loads refused to the served document; every other request
    // in the test went through without a warning.
    EXPECT_EQ(warnings().size(), 2u);
}

TEST_F(NetworkFetcherTest, MarkupFromAServerReadsNoLocalFileAndNoMarkupReadsTheSyncKey) {
    const fs::path app = folder / "app";
    ASSERT_TRUE(base::writeFile(app / "home.ryx", "<text>on disk</text>").ok());
    ASSERT_TRUE(base::writeFile(app / "talvo-sync.key", "secret").ok());
    // Two more names for the key inside the folder. The symbolic link can be followed to the key's
    // path, but a hard link has no target to follow, so only the identity of the file itself gives
    // it away.
    fs::create_symlink(app / "talvo-sync.key", app / "key.ryx");
    fs::create_hard_link(app / "talvo-sync.key", app / "notes.ryx");
    // Markup fetched from the app's server_url, while the app's folder is still set.
    auto remote = std::make_shared<const FileSettings>(FileSettings{
        .runningFromFiles = true, .filesFolder = app.string(), .serverUrl = url127("/api/"), .serverMarkup = true});
    EXPECT_EQ(fetch({.url = "home.ryx", .settings = remote}), failure());
    EXPECT_EQ(fetch({.url = "./talvo-sync.key", .settings = remote}), failure());
    EXPECT_EQ(fetch({.url = "/echo", .settings = remote}), "<text>GET /api/echo </text>") << "its server answers";
    // The app's own markup reads its folder, but never the key, however it is named.
    auto local =
        std::make_shared<const FileSettings>(FileSettings{.runningFromFiles = true, .filesFolder = app.string()});
    EXPECT_EQ(fetch({.url = "home.ryx", .settings = local}), "<text>on disk</text>");
    EXPECT_EQ(fetch({.url = "talvo-sync.key", .settings = local}), failure());
    EXPECT_EQ(fetch({.url = "file:/talvo-sync.key", .source = "file", .settings = local}), failure());
    EXPECT_EQ(fetch({.url = "key.ryx", .settings = local}), failure());
    EXPECT_EQ(fetch({.url = "notes.ryx", .settings = local}), failure()) << "a hard link, known by its inode";
    // Six refusals leave five warnings: "talvo-sync.key" and "file:/talvo-sync.key" lead to the
    // same text, which is listed once.
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "load: File source refused: home.ryx (markup from a server loads only from its server).",
                              "load: File source refused: ./talvo-sync.key (markup from a server loads only from "
                              "its server).",
                              "load: File source refused: talvo-sync.key is the app's sync key, which markup never "
                              "reads.",
                              "load: File source refused: key.ryx is the app's sync key, which markup never reads.",
                              "load: File source refused: notes.ryx is the app's sync key, which markup never reads.",
                          }));
}

TEST_F(NetworkFetcherTest, CombinesAFolderOfPages) {
    auto assets = NetworkManager::services().scoped(withAssets({
        {"pages/a.html", "<text>A</text><icon/>"},
        {"pages/b.html", "<text>B</text>"},
        {"pages/sub/c.html", "<text>C</text>"},
        {"pages/notes.txt", "no"},
    }));
    // Each page gets its own box headed by its file name, all inside one outer box. Only HTML
    // files directly in the folder count, so sub/c.html and notes.txt are missing, and the icon
    // tag is expanded as in a single page.
    EXPECT_EQ(fetch({.url = "folder:/pages"}),
              "<box>\n<box>\n<h3>a.html</h3>\n<text>A</text><icon></icon>\n</box>\n<box>\n<h3>b.html</h3>\n<text>"
              "B</text>\n</box>\n</box>\n");
    // The pattern ignores case: B* finds b.html.
    EXPECT_EQ(fetch({.url = "folder:/pages/B*"}), "<box>\n<box>\n<h3>b.html</h3>\n<text>B</text>\n</box>\n</box>\n");
    EXPECT_EQ(fetch({.url = "folder:/pages/*.htm?x"}), fetch({.url = "folder:/pages"}));
    // A pattern that matches nothing is a failure rather than an empty box, and the warning
    // repeats the pattern without its "folder:/" prefix.
    EXPECT_EQ(fetch({.url = "folder:/other/*.html"}), failure());
    EXPECT_EQ(warnings(), std::vector<std::string>{"load: No HTML files found in folder: other/*.html"});
}

} // namespace
} // namespace talvoapps
