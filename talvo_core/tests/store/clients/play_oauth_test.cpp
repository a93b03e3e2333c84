/*
 * Runs the whole Google sign-in in one process. PlayOAuth listens on a loopback port and hands an
 * address to Browser, which fetches it from GoogleAuthFake; that redirects back to the loopback
 * port with a code or an error, and the flow trades a valid code at GoogleTokenFake. AuthPage
 * picks how the authorization page behaves, and afterOpen lets a test act while the sign-in is
 * still waiting. Most endings are also checked for a freed port, because a later sign-in needs its
 * own listener.
 */
#include "talvo_core/src/store/clients/play_oauth.h"

#include "base/clock.h"
#include "base/crypto.h"
#include "base/http.h"
#include "base/json.h"
#include "base/loop.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/tests/tools/memory_secret_store.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using talvo_core::PlayOAuth;
using talvo_core::PlayOAuthResult;
using talvo_core::SignInCancel;

/// What Google's authorization page does with the browser.
enum class AuthPage { code, wrongState, noState, twoCodes, denied, otherError, never };

/// Google's authorization endpoint: records each query (names in order) and answers as told; a
/// code it gives is registered with the token fake for the request's challenge and redirect.
class GoogleAuthFake {
public:
    // Keeps a reference to the token fake, which must outlive this object. The route captures
    // this, so the object must stay at its address while the server runs.
    explicit GoogleAuthFake(talvo_core::testing::GoogleTokenFake& tokens) : tokens_(tokens) {
        server_.route("/o/oauth2/v2/auth", [this](const base::HttpServerRequest& request,
                                                  base::HttpServerResponse& response) { answer(request, response); });
        // Port 0 lets the system pick a free port, so endpoint() is usable once the constructor is
        // done.
        EXPECT_TRUE(server_.listen(0).ok());
    }

    std::string endpoint() const { return server_.baseUrl() + "/o/oauth2/v2/auth"; }
    /// Drops a page that never answered, so the browser's request ends.
    void close() {
        held_.reset();
        server_.close();
    }
    AuthPage page = AuthPage::code;
    std::vector<std::map<std::string, std::string>> queries;
    std::vector<std::string> rawQueries;

private:
    void answer(const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        queries.push_back(request.query);
        rawQueries.push_back(request.rawQuery);
        const std::string redirect = request.query.at("redirect_uri");
        const std::string state = request.query.at("state");
        // The query is already stored at this point, so the first code is "code-1" and no two
        // requests share one.
        const std::string code = "code-" + std::to_string(queries.size());
        // Registered before the redirect goes out, because the exchange can follow at once. It
        // also happens for the pages with a wrong state, so a flow that failed to check the state
        // would get its code accepted and the test would notice.
        tokens_.expectCode(code, request.query.at("code_challenge"), redirect);
        std::string to;
        switch (page) {
        case AuthPage::code: to = "?code=" + code + "&state=" + state; break;
        case AuthPage::wrongState: to = "?code=" + code + "&state=other"; break;
        case AuthPage::noState: to = "?code=" + code; break;
        // State and first code are right here; the doubled parameter alone must make the flow
        // refuse.
        case AuthPage::twoCodes: to = "?code=" + code + "&code=forged&state=" + state; break;
        case AuthPage::denied: to = "?error=access_denied&state=" + state; break;
        case AuthPage::otherError: to = "?error=server_error&state=" + state; break;
        // Holding the stream keeps the request open, and returning early skips the redirect. The
        // page then waits until close() lets go of it.
        case AuthPage::never: held_ = response.stream(); return;
        }
        response.status = 302;
        response.headers.set("Location", redirect + to);
    }

    talvo_core::testing::GoogleTokenFake& tokens_;
    base::HttpServer server_;
    std::shared_ptr<base::HttpStream> held_;
};

/// The browser: opening an address fetches it (following the redirect to the loopback server)
/// without waiting, as xdg-open hands it over; what the loopback server answered is kept.
struct Browser {
    std::vector<std::string> opened;
    std::optional<base::HttpResponse> landed;
    std::optional<int> iconStatus;
    bool askForIconFirst = false;
    // Runs inside open, after the visit has been started but before the opener's task ends.
    std::function<void()> afterOpen;

    // A static coroutine with the address by value, so the text lives in the task after open has
    // returned. The Browser is held by pointer and must outlive the visit, which TearDown sees to.
    static base::Task<void> visit(Browser* browser, std::string address) {
        base::HttpRequest request;
        request.url = address;
        request.timeoutMs = 0;
        // A cancelled or timed-out sign-in can break the connection. That leaves landed empty and
        // is no failure of the test.
        try {
            browser->landed = co_await base::fetch(std::move(request));
        } catch (const std::exception&) {}
    }
    static base::Task<void> icon(Browser* browser, std::string redirect) {
        base::HttpResponse answer = co_await base::httpGet(redirect + "/favicon.ico?size=32");
        browser->iconStatus = answer.status;
    }
    static base::Task<void> open(Browser* browser, std::string address) {
        browser->opened.push_back(address);
        if (browser->askForIconFirst) {
            const std::string redirect = base::parseJson("{}").ok() ? redirectOf(address) : "";
            co_await icon(browser, redirect);
        }
        // Started without waiting: with AuthPage::never an awaited visit would keep the opener
        // from finishing.
        base::spawn(visit(browser, address), "browser");
        if (browser->afterOpen) browser->afterOpen();
    }
    static std::string redirectOf(const std::string& address) {
        const std::size_t at = address.find("redirect_uri=") + 13;
        std::string encoded = address.substr(at, address.find('&', at) - at);
        char* plain = g_uri_unescape_string(encoded.c_str(), nullptr);
        std::string out = plain;
        // GLib allocated this text, so it is copied into out first and then released with g_free.
        g_free(plain);
        return out;
    }
    PlayOAuth::Opener opener() {
        return [this](std::string address) { return open(this, std::move(address)); };
    }
};

std::string idTokenWith(const std::string& payload) {
    return base::b64u(R"({"alg":"RS256"})") + "." + base::b64u(payload) + ".signature";
}

class PlayOAuthTest : public talvo_core::testing::StoreTaskTest {
protected:
    void TearDown() override {
        // The order matters: closing drops a page still held open, and only then can the open
        // exchanges run down to zero. A visit still under way after this would write into a
        // Browser that is being destroyed.
        auth_.close();
        base::Loop::runUntil([] { return base::exchangesUnderWay() == 0; }, 5000);
    }
    PlayOAuth oauth(std::optional<std::string> secret = "secret-35") {
        return PlayOAuth(
            {"client-1.apps.googleusercontent.com", std::move(secret), auth_.endpoint(), tokens_.endpoint()});
    }
    std::string signInFailure(SignInCancel cancel = {}) {
        PlayOAuth flow = oauth();
        return failure(flow.signIn(cancel, browser_.opener()));
    }
    /// Whether the redirect's port can be taken again.
    bool portFree() {
        // Takes the port after the last colon of the latest opened address. Listening there again
        // works only if the sign-in has let go of it.
        const std::string redirect = Browser::redirectOf(browser_.opened.back());
        base::HttpServer again;
        return again.listen(static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)))).ok();
    }

    talvo_core::testing::GoogleTokenFake tokens_{"", "refresh-1"};
    // Takes a reference to tokens_, so it must be declared after it.
    GoogleAuthFake auth_{tokens_};
    Browser browser_;
};

TEST_F(PlayOAuthTest, SignsInEndToEndAndTheSignInIsStored) {
    tokens_.idToken(idTokenWith(R"({"email":"dev@example.com","sub":"1"})"));
    PlayOAuth flow = oauth();
    PlayOAuthResult result = run(flow.signIn({}, browser_.opener()));
    EXPECT_EQ(result.refreshToken, "refresh-1");
    EXPECT_EQ(result.account, "dev@example.com");

    // The authorization query, in its order.
    ASSERT_EQ(auth_.rawQueries.size(), 1u);
    std::vector<std::string> names;
    // The query map sorts its names, so the order is read from the raw query.
    for (const auto& [name, value] : talvo_core::testing::formFieldsOf(auth_.rawQueries[0])) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                               "code_challenge_method", "state", "access_type", "prompt"}));
    const auto& query = auth_.queries[0];
    EXPECT_EQ(query.at("scope"), "https://www.googleapis.com/auth/androidpublisher openid email");
    EXPECT_EQ(query.at("code_challenge_method"), "S256");
    // 22 characters are what 16 bytes make in base64url without padding.
    EXPECT_EQ(query.at("state").size(), 22u);
    EXPECT_TRUE(query.at("redirect_uri").starts_with("http://127.0.0.1:"));
    EXPECT_EQ(query.at("redirect_uri").find('/', 7), std::string::npos);

    // The exchange: the verifier that hashes to the challenge, the same redirect, the secret.
    ASSERT_EQ(tokens_.forms().size(), 1u);
    std::map<std::string, std::string> form(tokens_.forms()[0].begin(), tokens_.forms()[0].end());
    EXPECT_EQ(form["grant_type"], "authorization_code");
    // PKCE allows 43 to 128 characters for the verifier.
    EXPECT_EQ(form["code_verifier"].size(), 64u);
    EXPECT_EQ(form["client_secret"], "secret-35");
    EXPECT_EQ(form["redirect_uri"], query.at("redirect_uri"));

    ASSERT_TRUE(browser_.landed);
    EXPECT_EQ(browser_.landed->status, 200);
    EXPECT_NE(browser_.landed->body.find("Signed in. You can close this tab and go back."), std::string::npos);
    EXPECT_TRUE(portFree());

    talvo_core::testing::MemorySecretStore secrets;
    talvo_core::StoreKeys keys(secrets);
    run(keys.saveGoogleOAuth(flow.tokens(result).signIn()));
    // The entry is base64 around a JSON object, and the sign-in sits under its "oauth" member.
    base::Value stored = base::parseJson(base::unb64(secrets.entries.at("stores.google")).value()).value();
    EXPECT_EQ(base::dumpJson(stored.get("oauth")),
              R"({"refresh_token":"refresh-1","client_id":"client-1.apps.googleusercontent.com",)"
              R"("client_secret":"secret-35","email":"dev@example.com"})");
}

TEST_F(PlayOAuthTest, EachSignInHasItsOwnVerifierAndState) {
    // One flow serves both sign-ins, so the state and verifier must be made per signIn call and
    // not per object. Without a secret, the form leaves the field out altogether.
    PlayOAuth flow = oauth(std::nullopt);
    run(flow.signIn({}, browser_.opener()));
    run(flow.signIn({}, browser_.opener()));
    ASSERT_EQ(auth_.queries.size(), 2u);
    EXPECT_NE(auth_.queries[0].at("state"), auth_.queries[1].at("state"));
    EXPECT_NE(auth_.queries[0].at("code_challenge"), auth_.queries[1].at("code_challenge"));
    std::map<std::string, std::string> first(tokens_.forms()[0].begin(), tokens_.forms()[0].end());
    std::map<std::string, std::string> second(tokens_.forms()[1].begin(), tokens_.forms()[1].end());
    EXPECT_NE(first["code_verifier"], second["code_verifier"]);
    EXPECT_FALSE(first.contains("client_secret"));
}

TEST_F(PlayOAuthTest, RedirectsThatAreNotThisSignIn) {
    struct Case {
        AuthPage page;
        const char* failure;
    };
    const Case cases[] = {
        {AuthPage::wrongState, "The answer was not for this sign-in. Try again."},
        {AuthPage::noState, "The answer was not for this sign-in. Try again."},
        {AuthPage::twoCodes, "The answer was not for this sign-in. Try again."},
        {AuthPage::denied, "Access was not allowed on Google's page."},
        {AuthPage::otherError, "Google said: server_error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        auth_.page = c.page;
        // Cleared so that the wait below sees this round's page and not the last one's. The
        // sign-in may fail before the browser has read its answer.
        browser_.landed.reset();
        EXPECT_EQ(signInFailure(), c.failure);
        base::Loop::runUntil([this] { return browser_.landed.has_value(); }, 5000);
        ASSERT_TRUE(browser_.landed);
        EXPECT_NE(browser_.landed->body.find("Google sign-in did not finish. You can close this tab and try again."),
                  std::string::npos);
        EXPECT_TRUE(portFree());
    }
    // The token fake would have known the codes, so an empty list shows that the flow itself
    // refused before any exchange.
    EXPECT_TRUE(tokens_.forms().empty()); // no code was exchanged
}

TEST_F(PlayOAuthTest, AnIconRequestGets404AndTheWaitGoesOn) {
    browser_.askForIconFirst = true;
    PlayOAuth flow = oauth();
    EXPECT_EQ(run(flow.signIn({}, browser_.opener())).refreshToken, "refresh-1");
    EXPECT_EQ(browser_.iconStatus, 404);
}

TEST_F(PlayOAuthTest, CancelBeforeTheAnswerEndsTheSignInAndFreesThePort) {
    auth_.page = AuthPage::never;
    SignInCancel cancel;
    // Copies of SignInCancel act on the same sign-in: one is captured here and another is passed
    // to signIn. Posting makes the cancel arrive on a later turn of the loop and not inside the
    // opener.
    browser_.afterOpen = [cancel] { base::Loop::post([cancel] { cancel.cancel(); }); };
    EXPECT_EQ(signInFailure(cancel), "Sign-in cancelled.");
    EXPECT_TRUE(portFree());
}

TEST_F(PlayOAuthTest, CancelAfterTheAnswerChangesNothing) {
    SignInCancel cancel;
    // Runs the loop from within the opener until the page has landed, and then the work still
    // queued. The answer is thus in before cancel is called, and the sign-in must still succeed.
    browser_.afterOpen = [this, cancel] {
        base::Loop::runUntil([this] { return browser_.landed.has_value(); }, 5000);
        base::Loop::runPending();
        cancel.cancel();
    };
    PlayOAuth flow = oauth();
    EXPECT_EQ(run(flow.signIn(cancel, browser_.opener())).refreshToken, "refresh-1");
}

TEST_F(PlayOAuthTest, NoAnswerIn300SecondsEndsTheSignIn) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    auth_.page = AuthPage::never;
    bool endedEarly = false;
    std::shared_ptr<bool> running = std::make_shared<bool>(true);
    browser_.afterOpen = [&clock, &endedEarly, running] {
        base::Loop::post([&clock, &endedEarly, running] {
            // The limit is 300 seconds, reached in steps of 299 and 1 on separate loop turns. The
            // fake clock starts at zero, so the sum can be compared with now() at the end.
            clock.advance(std::chrono::seconds(299));
            endedEarly = !*running;
            base::Loop::post([&clock] { clock.advance(std::chrono::seconds(1)); });
        });
    };
    EXPECT_EQ(signInFailure(), "No answer from Google in time. Try again.");
    *running = false;
    EXPECT_FALSE(endedEarly);
    EXPECT_EQ(clock.now(), std::chrono::seconds(300));
    EXPECT_TRUE(portFree());
}

TEST_F(PlayOAuthTest, TokenAnswersThatGiveNothingToKeep) {
    struct Case {
        talvo_core::testing::FakeAnswer answer;
        const char* failure;
    };
    // An answer without a refresh token gives nothing to keep, even with status 200 and an access
    // token. The error name is added when there is one. A JSON list parses but is not an object,
    // so it counts as unreadable just like HTML.
    const Case cases[] = {
        {{200, R"({"access_token":"a"})"}, "Google did not give a sign-in to keep (200)."},
        {{400, R"({"error":"invalid_grant"})"}, "Google did not give a sign-in to keep (400, invalid_grant)."},
        {{200, "<html>not json</html>"}, "Google's answer could not be read (200)."},
        {{502, R"(["a list"])"}, "Google's answer could not be read (502)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        tokens_.refuse(c.answer);
        EXPECT_EQ(signInFailure(), c.failure);
    }
}

TEST_F(PlayOAuthTest, AnOpenerThatFailsPassesItsFailureOnAfterTheServerCloses) {
    PlayOAuth flow = oauth();
    std::string redirect;
    auto opener = [&redirect](std::string address) -> base::Task<void> {
        redirect = Browser::redirectOf(address);
        throw base::Exception("xdg-open is not installed.");
        // Never reached, but it makes the lambda a coroutine. The exception then travels in the
        // task; without it, the call to the opener would itself throw.
        co_return;
    };
    EXPECT_EQ(failure(flow.signIn({}, opener)), "xdg-open is not installed.");
    // portFree() reads Browser::opened, which this opener never fills, so the port comes from the
    // address noted above.
    base::HttpServer again;
    EXPECT_TRUE(again.listen(static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)))).ok());
}

TEST_F(PlayOAuthTest, ABuildWithoutAClientSaysSo) {
    PlayOAuth flow(talvo_core::PlayOAuthSettings{});
    EXPECT_FALSE(flow.configured());
    EXPECT_EQ(failure(flow.signIn({}, browser_.opener())), "Google sign-in is not set up in this build.");
    // The flow must stop before it calls the opener, so no browser tab appears.
    EXPECT_TRUE(browser_.opened.empty());
}

TEST(PlayOAuthEmail, TheAccountOfAnIdToken) {
    struct Case {
        std::string token;
        const char* email;
    };
    // A token that cannot be read gives an empty email and not an exception: no email, an email
    // that is a number, a payload that is not JSON, bad base64, missing dots or no text.
    const Case cases[] = {
        {idTokenWith(R"({"email":"a@b.co"})"), "a@b.co"},
        {idTokenWith(R"({"sub":"1"})"), ""},
        {idTokenWith(R"({"email":7})"), ""},
        {idTokenWith("not json"), ""},
        {"a.%%%.c", ""},
        {"no-dots", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PlayOAuth::email(c.token), c.email) << c.token;
}

TEST(PlayOAuthPage, TheMessageIsEscaped) {
    const std::string page = PlayOAuth::page("<b>&\"</b>");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(page.find("<title>Talvo Apps</title>"), std::string::npos);
    // The ampersand must be escaped before the other characters or in the same pass; done later,
    // it would turn "&lt;" into "&amp;lt;".
    EXPECT_NE(page.find("<p>&lt;b&gt;&amp;&quot;&lt;/b&gt;</p></body>"), std::string::npos);
}

} // namespace
