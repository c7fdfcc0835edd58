// The ways of a transfer: redirects, logins, proxies, encryption.

#include <fstream>

#include <gtest/gtest.h>

#include <nbx/object/stringutils.h>

#include "core/misc/httpfile.h"
#include "support/recordedreports.h"
#include "support/temporaryfolder.h"
#include "support/web/networkproxies.h"
#include "support/web/secureserver.h"
#include "support/webtest.h"

using namespace ZMT::CORE;
using namespace ZMT::CORE::IMPL;

namespace {

HttpAnswer redirect(const std::string & goal, int status = 302) {
    return {.status = status, .reason = "Found", .lines = {"Location: " + goal}, .body = "look elsewhere"};
}

} // namespace

class HttpClientTest : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        server_.setFile("/f", "0123456789");
        other_.setFile("/f", "0123456789");
    }
    /// What stops `url` from being opened; empty when nothing does.
    std::wstring problemOf(const std::wstring & url) {
        std::wstring problem;
        file_ = openHttpFile(url, problem, &isRedirectRefused_);
        EXPECT_EQ(problem.empty(), static_cast<bool>(file_));
        return problem;
    }
    std::string otherPlace(const std::string & host) const {
        return "http://" + host + ":" + std::to_string(other_.port()) + "/f";
    }

    ScriptedHttpServer other_;
    NBX::SO<AsyncFile> file_;
    bool isRedirectRefused_ = false; ///< of the last one that was opened
};

TEST_F(HttpClientTest, RedirectIsFollowedAndItsGoalRemembered) {
    for (const int status : {301, 302, 303, 307, 308})
        server_.then(redirect(status == 308 ? "/f" : "/" + std::to_string(status), status));
    EXPECT_EQ(problemOf(server_.url("/start")), L"");
    EXPECT_EQ(server_.requests(), 6u);
    EXPECT_EQ(server_.connections(), 1u);
    EXPECT_EQ(file_->url(), server_.url("/start"));
    EXPECT_TRUE(file_->request(1, 2, 0.0)->wait());
    const auto received = server_.received();
    ASSERT_EQ(received.size(), 7u);
    EXPECT_EQ(received[1].path, "/301");
    EXPECT_EQ(received[6].path, "/f");
    EXPECT_EQ(received[6].fields.at("range"), "bytes=1-2");
}

TEST_F(HttpClientTest, RefusedGoalIsForgotten) {
    server_.then(redirect("/f"));
    EXPECT_EQ(problemOf(server_.url("/start")), L"");
    server_.then({.status = 403, .reason = "Expired"});
    EXPECT_FALSE(file_->request(1, 2, 0.0)->wait());
    server_.then(redirect("/f"));
    EXPECT_TRUE(file_->request(1, 2, 0.0)->wait());
    EXPECT_EQ(server_.received()[3].path, "/start");
}

TEST_F(HttpClientTest, GoalThatFailsInAnyWayIsForgotten) {
    const HttpAnswer broken = {.status = 503, .reason = "Down"};
    for (const HttpAnswer & answer : {broken, HttpAnswer{.dropAfter = 0}, HttpAnswer{.silentAfter = 0}}) {
        server_.then(redirect(otherPlace("127.0.0.1")));
        EXPECT_EQ(problemOf(server_.url("/f")), L"");
        other_.always(answer);
        EXPECT_FALSE(file_->request(1, 2, 0.0)->wait());
        server_.resetCounts();
        EXPECT_TRUE(file_->request(1, 2, 0.0)->wait()) << "it may lead elsewhere by now";
        EXPECT_EQ(server_.requests(), 1u);
        other_.always({});
    }
}

TEST_F(HttpClientTest, LoopOfRedirectsEnds) {
    server_.always(redirect("/start"));
    EXPECT_EQ(problemOf(server_.url("/start")), L"server '127.0.0.1' redirects more than 5 times");
    EXPECT_EQ(server_.requests(), 6u);
}

TEST_F(HttpClientTest, LongTextBehindARedirectIsNotRead) {
    httpTimes() = {}; // the server is slow to make so much
    HttpAnswer answer = redirect("/f");
    answer.body = std::string(24 << 20, 'x');
    server_.then(answer);
    EXPECT_EQ(problemOf(server_.url("/start")), L"");
    EXPECT_LT(server_.sentBytes(), 12u << 20);
}

TEST_F(HttpClientTest, RedirectToAnotherHostIsFollowedOnDemandOnly) {
    server_.then(redirect(otherPlace("localhost")));
    EXPECT_EQ(problemOf(server_.url("/f")),
              L"server '127.0.0.1' redirects to http://localhost, which is not followed");
    EXPECT_EQ(other_.requests(), 0u);
    EXPECT_TRUE(isRedirectRefused_);
    AsyncFileManager::instance().backoff() = {};
    server_.then(redirect("ftp://localhost/f"));
    EXPECT_NE(problemOf(server_.url("/f")), L"");
    EXPECT_FALSE(isRedirectRefused_) << "no setting helps";
    AsyncFileManager::instance().backoff() = {};
    server_.then(redirect(otherPlace("localhost")));
    const RecordedReports reports;
    AsyncFile::Problem problem;
    EXPECT_FALSE(AsyncFile::create(server_.url("/f"), false, problem));
    EXPECT_TRUE(problem.isRedirectRefused);
    EXPECT_NE(problem.text.find(L"which is not followed"), std::wstring::npos);
    AsyncFileManager::instance().backoff() = {};
    HttpSettings::setFollowsRedirects(true);
    server_.then(redirect(otherPlace("localhost")));
    EXPECT_EQ(problemOf(server_.url("/f")), L"");
    EXPECT_FALSE(isRedirectRefused_);
    EXPECT_EQ(other_.requests(), 1u);
}

TEST_F(HttpClientTest, AnotherPortIsTheSameHost) {
    server_.then(redirect(otherPlace("127.0.0.1")));
    EXPECT_EQ(problemOf(server_.url("/f")), L"");
    EXPECT_EQ(other_.requests(), 1u);
}

TEST_F(HttpClientTest, RedirectToALocalFileIsNeverFollowed) {
    HttpSettings::setFollowsRedirects(true);
    for (const char * goal : {"file:///etc/passwd", "ftp://127.0.0.1/f", "http://", "data:text/plain,x"}) {
        AsyncFileManager::instance().backoff() = {};
        server_.then(redirect(goal));
        EXPECT_NE(problemOf(server_.url("/f")), L"") << goal;
    }
}

TEST_F(HttpClientTest, LoginIsThatOfTheNetrcFileForItsHostAlone) {
    const TemporaryFolder folder;
    const std::string path = std::string(std::getenv("TMPDIR")) + "/netrc";
    std::ofstream(path) << "machine 127.0.0.1 login user password secret";
    ::setenv("NETRC", path.c_str(), 1);
    HttpSettings::setFollowsRedirects(true);
    server_.then(redirect(otherPlace("localhost")));
    EXPECT_EQ(problemOf(server_.url("/f")), L"");
    EXPECT_EQ(server_.received()[0].fields.at("authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_EQ(other_.received()[0].fields.count("authorization"), 0u);
    server_.then({.status = 401, .reason = "No", .lines = {"WWW-Authenticate: Basic realm=\"x\""}});
    EXPECT_EQ(problemOf(server_.url("/f")), L"server '127.0.0.1' answered 401 No");
}

TEST_F(HttpClientTest, LoginInTheUrlIsUsedAndNotShown) {
    const std::wstring url = L"http://user:secret@127.0.0.1:" + std::to_wstring(server_.port()) + L"/f";
    EXPECT_EQ(problemOf(url), L"");
    EXPECT_EQ(server_.received()[0].fields.at("authorization"), "Basic dXNlcjpzZWNyZXQ=");
    server_.then({.status = 403, .reason = "No"});
    const std::wstring problem = problemOf(url);
    EXPECT_EQ(problem, L"server '127.0.0.1' answered 403 No");
    server_.then({.status = 403, .reason = "No"});
    AsyncFileManager::instance().backoff() = {};
    const RecordedReports reports;
    EXPECT_FALSE(AsyncFile::create(url));
    EXPECT_EQ(reports.count(2, L"false", problem + L": " + server_.url("/f")), 1u) << reports;
}

TEST_F(HttpClientTest, LoginInTheUrlIsNotStoredAndKnownWhileTheProcessLasts) {
    const std::wstring url =
        L"http://us%40er:secret@127.0.0.1:" + std::to_wstring(server_.port()) + L"/f?a=b";
    EXPECT_EQ(problemOf(url), L"");
    EXPECT_EQ(file_->url(), server_.url("/f?a=b"));
    server_.then(redirect("/f"));
    EXPECT_EQ(problemOf(server_.url("/start")), L"");
    for (const auto & received : server_.received())
        EXPECT_EQ(received.fields.at("authorization"), "Basic dXNAZXI6c2VjcmV0") << received.path;
    HttpSettings::setFollowsRedirects(true);
    server_.then(redirect(otherPlace("127.0.0.1")));
    EXPECT_EQ(problemOf(server_.url("/f")), L"");
    EXPECT_EQ(other_.received()[0].fields.count("authorization"), 0u) << "another server";
    server_.then(redirect("http://a:b@" + otherPlace("127.0.0.1").substr(7)));
    EXPECT_EQ(problemOf(server_.url("/f")), L"");
    EXPECT_EQ(other_.received()[1].fields.count("authorization"), 0u) << "no user gave it";
}

TEST_F(HttpClientTest, ProxyOfTheEnvironmentIsAsked) {
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(server_.port())).c_str(), 1);
    server_.setFile("http://nowhere.invalid/f", "0123456789");
    EXPECT_EQ(problemOf(L"http://nowhere.invalid/f"), L"");
    EXPECT_EQ(server_.received()[0].path, "http://nowhere.invalid/f");
    ::setenv("no_proxy", "nowhere.invalid", 1);
    EXPECT_NE(problemOf(L"http://nowhere.invalid/f"), L"");
    EXPECT_EQ(server_.requests(), 1u);
    ::unsetenv("http_proxy");
    ::unsetenv("no_proxy");
}

TEST_F(HttpClientTest, ProxiesHaveTheKindAndThePortOfTheirScheme) {
    const struct {
        const char * value;
        const char * proxy;
    } cases[] = {{"http://p.invalid:1234", "http p.invalid:1234 :"},
                 {"p.invalid", "http p.invalid:8080 :"},
                 {"http://u:v@p.invalid", "http p.invalid:8080 u:v"},
                 {"socks5://p.invalid", "socks5 p.invalid:1080 :"},
                 {"socks5h://u:v@p.invalid:99", "socks5 p.invalid:99 u:v"}};
    const QNetworkAccessManager & network = *AsyncFileManager::instance().network();
    EXPECT_EQ(proxyOf(network, "http://a.invalid/f"), "");
    for (const auto & [value, proxy] : cases) {
        ::setenv("http_proxy", value, 1);
        EXPECT_EQ(proxyOf(network, "http://a.invalid/f"), proxy) << value;
    }
    ::unsetenv("http_proxy");
}

TEST_F(HttpClientTest, CookiesAreNotKept) {
    server_.always({.lines = {"Set-Cookie: a=b"}});
    EXPECT_EQ(problemOf(server_.url("/f")), L"");
    EXPECT_TRUE(file_->request(0, 1, 0.0)->wait());
    EXPECT_EQ(server_.received()[1].fields.count("cookie"), 0u);
}

TEST_F(HttpClientTest, UnknownCertificateFails) {
    if (!SecureServer::isSupported()) GTEST_SKIP() << "no TLS";
    const SecureServer secure;
    const std::wstring problem = problemOf(NBX::StringUtils::Utf8String2WString(secure.url()));
    EXPECT_NE(problem.find(L"certificate"), std::wstring::npos)
        << NBX::StringUtils::WString2Utf8String(problem);
    EXPECT_EQ(secure.requests(), 0);
}

TEST_F(HttpClientTest, KnownCertificateIsGoodForItsHostAndRedirectsLeadThere) {
    if (!SecureServer::isSupported()) GTEST_SKIP() << "no TLS";
    const KnownCertificate known;
    const SecureServer secure;
    EXPECT_EQ(problemOf(NBX::StringUtils::Utf8String2WString(secure.url())), L"");
    EXPECT_EQ(file_->size(), 10u);
    EXPECT_NE(secure.protocol(), "h2") << "which has other limits on what runs at once";
    server_.then(redirect(secure.url()));
    EXPECT_EQ(problemOf(server_.url("/f")), L"");
    EXPECT_EQ(secure.requests(), 2);
}

TEST_F(HttpClientTest, NoRedirectLeadsBackFromHttps) {
    if (!SecureServer::isSupported()) GTEST_SKIP() << "no TLS";
    const KnownCertificate known;
    const SecureServer secure(
        ("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + otherPlace("localhost") + "\r\n\r\n")
            .c_str());
    EXPECT_EQ(problemOf(NBX::StringUtils::Utf8String2WString(secure.url())),
              L"server 'localhost' redirects to http://localhost, which is not followed");
    EXPECT_EQ(other_.requests(), 0u);
}
