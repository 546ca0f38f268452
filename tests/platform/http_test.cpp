// HttpGet and Download against the loopback HTTPS server. The platform layer
// is set to trust the CA file the server writes (TEST_CA_FILE).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_config.h"

namespace {

using testsupport::TempDir;
using testhttps::Bytes;
using testhttps::HttpsServer;

HttpsServer::Options TrustedAt(const char* caFile) {
  HttpsServer::Options options;
  options.caFile = caFile;
  return options;
}

HttpsServer::Options Plain() {
  HttpsServer::Options options;
  options.plainHttp = true;
  return options;
}

HttpsServer::Options Untrusted() {
  HttpsServer::Options options;
  options.untrusted = true;
  return options;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Sets the CA file in the test configuration and returns options that make the server use the same
// path. The fixture calls it while constructing its server, so the configuration is in place
// before a test body makes its first request.
HttpsServer::Options TrustedByTheBuild() {
  testconfig::Values values;
  values.tlsCaFile = TEST_CA_FILE;
  testconfig::Use(values);
  return TrustedAt(TEST_CA_FILE);
}

// GoogleTest builds a new fixture for each test, so the request and connection counts start from
// zero every time. A fatal failure in SetUp skips the test body.
class Http : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Ok()); }
  HttpsServer server{TrustedByTheBuild()};
};

// One answer from the server and whether HttpGet should accept it. The body is a std::string so
// that it can hold a NUL.
struct PageCase {
  const char* name;
  int status;
  std::string body;
  bool chunked;
  bool accepted;
};

TEST_F(Http, GetAcceptsOnlyA200BodyOfAtMost65536Bytes) {
  const PageCase cases[] = {
      {"text", 200, "{\"latest\":\"1.3.0\"}", false, true},
      {"nul inside", 200, std::string("a\0b", 3), false, true},
      {"empty", 200, "", false, true},
      {"at the cap", 200, Bytes(65536), false, true},
      {"at the cap, chunked", 200, Bytes(65536), true, true},
      {"one over", 200, Bytes(65537), false, false},
      {"one over, chunked", 200, Bytes(65537), true, false},
      {"far over, chunked", 200, Bytes(1 << 20), true, false},
      {"not found", 404, "missing", false, false},
      {"created", 201, "x", false, false},
      {"no content", 204, "", false, false},
      {"server error", 500, "oops", false, false},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.Respond("/page", c.status, c.body, c.chunked);
    // A preset value shows that a refused answer leaves the output untouched, rather than cleared
    // or partly filled. An accepted empty body, by contrast, must replace it with "".
    std::string out = "previous";
    EXPECT_EQ(platform::HttpGet(server.Url("/page"), out), c.accepted);
    EXPECT_EQ(out, c.accepted ? c.body : "previous");
  }
}

TEST_F(Http, SendsOnlyItsUserAgentAndNeverCookies) {
  // The first answer sets a cookie on its way to the second.
  server.Respond("/start", 302, "", false,
                 {{"Location", server.Url("/end")},
                  {"Set-Cookie", "session=1; Path=/"}});
  server.Respond("/end", 200, "done");
  std::string out;
  ASSERT_TRUE(platform::HttpGet(server.Url("/start"), out));
  EXPECT_EQ(out, "done");

  const auto seen = server.Requests();
  // One request for /start and one for /end, so the loop below checks the headers on both sides of
  // the redirect.
  ASSERT_EQ(seen.size(), 2u);
  for (const testhttps::Request& request : seen) {
    SCOPED_TRACE(request.path);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.Header("User-Agent"), "Orvo");
    std::set<std::string> names;
    for (const auto& header : request.headers) names.insert(header.first);
    // Comparing the whole set means that any extra header fails the test, a Cookie on the second
    // request among them.
    EXPECT_EQ(names, (std::set<std::string>{"Host", "User-Agent"}));
  }
}

TEST_F(Http, RefusesWhatIsNotAnHttpsUrlWithoutConnecting) {
  HttpsServer plain(Plain());
  ASSERT_TRUE(plain.Ok());
  plain.Respond("/page", 200, "plain");
  server.Respond("/page", 200, "secure");
  const std::string secure = server.Url("/page");
  // Each entry breaks one rule. The uppercase scheme replaces the first five letters of a URL that
  // would otherwise work, and the one with a NUL is built with an explicit length, because a plain
  // C string would end at the NUL.
  const std::string refused[] = {
      plain.Url("/page"),                       // http
      "HTTPS" + secure.substr(5),               // scheme compared as written
      "ftp://" + server.Host() + "/page",
      secure + "\xff",                          // not UTF-8
      std::string("https://127.0.0.1\0.example/", 28),
      "not a url",
      "",
  };
  TempDir dir;
  const std::string destination = dir / "package.pkg";
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    std::string out = "previous";
    EXPECT_FALSE(platform::HttpGet(url, out));
    EXPECT_EQ(out, "previous");
    // A refused URL must leave an existing destination alone. That differs from a transfer that
    // starts and then fails, which removes the older file.
    WriteFile(destination, "older");
    EXPECT_FALSE(platform::Download(url, destination, 1000));
    EXPECT_EQ(ReadFile(destination), "older");
  }
  // No connection to either server shows that the URLs were turned down before any network
  // traffic.
  EXPECT_EQ(plain.Connections(), 0);
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(Http, FollowsRedirectsToHttpsOnly) {
  HttpsServer plain(Plain());
  ASSERT_TRUE(plain.Ok());
  plain.Respond("/page", 200, "plain");
  server.Respond("/page", 200, "secure");
  server.Redirect("/to-https", server.Url("/page"));
  // The redirect itself comes over HTTPS from the trusted server; only its target is plain HTTP.
  server.Redirect("/to-http", plain.Url("/page"), 301);

  std::string out;
  EXPECT_TRUE(platform::HttpGet(server.Url("/to-https"), out));
  EXPECT_EQ(out, "secure");
  out = "previous";
  EXPECT_FALSE(platform::HttpGet(server.Url("/to-http"), out));
  EXPECT_EQ(out, "previous");
  // The plain server is never contacted, so the target's scheme is checked before the redirect is
  // followed.
  EXPECT_EQ(plain.Connections(), 0);
}

TEST_F(Http, RedirectChainsEndAfterSixteenHops) {
  TempDir dir;
  server.Respond("/page", 200, "secure");
  // Builds /hop0 to /hop17, each leading to the next, with /hop17 leading to /page. Starting at
  // /hopN therefore takes 18 - N redirects: 16 from /hop2, which is still allowed, and 17 from
  // /hop1, which is one too many.
  for (int hop = 0; hop < 17; ++hop) {
    server.Redirect("/hop" + std::to_string(hop),
                    server.Url("/hop" + std::to_string(hop + 1)));
  }
  server.Redirect("/hop17", server.Url("/page"));
  std::string out;
  EXPECT_TRUE(platform::HttpGet(server.Url("/hop2"), out));  // 16 hops
  EXPECT_EQ(out, "secure");
  EXPECT_FALSE(platform::HttpGet(server.Url("/hop1"), out));  // 17
  server.Redirect("/loop", server.Url("/loop"));
  // A redirect to itself must end at the hop limit too, and Download must leave no file behind.
  EXPECT_FALSE(platform::Download(server.Url("/loop"), dir / "loop.pkg", 10));
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(Http, RefusesAServerItDoesNotTrust) {
  HttpsServer untrusted(Untrusted());
  ASSERT_TRUE(untrusted.Ok());
  untrusted.Respond("/page", 200, "x");
  std::string out = "previous";
  EXPECT_FALSE(platform::HttpGet(untrusted.Url("/page"), out));
  EXPECT_EQ(out, "previous");
  // The client does connect, but gives up during the TLS handshake, so the server counts a
  // connection and never sees a request.
  EXPECT_TRUE(untrusted.Requests().empty());
  EXPECT_GE(untrusted.Connections(), 1);
}

TEST_F(Http, GetGivesUpOnASilentServerWithinTheWaitLimit) {
  server.Hang("/silent");
  std::string out = "previous";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::HttpGet(server.Url("/silent"), out));
  const auto waited = std::chrono::steady_clock::now() - start;
  // Leaves some room above the 10 s limit for a slow machine.
  EXPECT_LE(waited, std::chrono::seconds(12));
  EXPECT_EQ(out, "previous");
  // A single request shows that a timed-out GET is not tried again.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(Http, GetGivesUpOnATrickleAfterTheTransferLimit) {
  // Two bytes a second never looks idle, so only the 10 s limit on the
  // whole transfer ends it.
  server.Drip("/trickle", 100, std::chrono::milliseconds(500));
  std::string out = "previous";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::HttpGet(server.Url("/trickle"), out));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The full body would take about 50 s (100 bytes, one every 500 ms). The lower bound shows that
  // the transfer was not cut off early as idle, the upper one that it was not left to finish.
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_LE(waited, std::chrono::seconds(12));
  EXPECT_EQ(out, "previous");
}

TEST_F(Http, GetsRunOnSeveralThreadsAtOnce) {
  // Four bytes at 100 ms each keep this transfer going for roughly 0.4 s, so that the fast one can
  // overlap it.
  server.Drip("/slow", 4, std::chrono::milliseconds(100));
  server.Respond("/fast", 200, "fast");
  std::string slow, fast;
  bool slowOk = false, fastOk = false;
  std::thread worker([&] { slowOk = platform::HttpGet(server.Url("/slow"), slow); });
  fastOk = platform::HttpGet(server.Url("/fast"), fast);
  // The worker writes slow and slowOk, so they may be read only after the join.
  worker.join();
  EXPECT_TRUE(slowOk);
  EXPECT_EQ(slow, "abcd");
  EXPECT_TRUE(fastOk);
  EXPECT_EQ(fast, "fast");
}

struct DownloadCase {
  const char* name;
  int status;
  std::string body;
  bool chunked;
  bool accepted;
};

// Unlike HttpGet, Download refuses an empty 200 body. The limit is inclusive: 100000 bytes pass
// and 100001 fail, whether or not the length is announced up front.
TEST_F(Http, DownloadKeepsOnlyAComplete200BodyWithinTheLimit) {
  constexpr int64_t kLimit = 100000;
  const DownloadCase cases[] = {
      {"at the limit", 200, Bytes(100000), false, true},
      {"at the limit, chunked", 200, Bytes(100000), true, true},
      {"one byte", 200, "x", false, true},
      {"one over", 200, Bytes(100001), false, false},
      {"one over, chunked", 200, Bytes(100001), true, false},
      {"empty", 200, "", false, false},
      {"not found", 404, "missing", false, false},
      {"no content", 204, "", false, false},
  };
  for (const DownloadCase& c : cases) {
    // Each row runs twice, without and with an older file at the destination, and the outcome must
    // be the same.
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", over a file" : ""));
      TempDir dir;
      const std::string destination = dir / "package.pkg";
      if (existing) WriteFile(destination, "older");
      server.Respond("/package", c.status, c.body, c.chunked);
      EXPECT_EQ(platform::Download(server.Url("/package"), destination, kLimit),
                c.accepted);
      if (c.accepted) {
        // Being the only entry also rules out a partial file left under another name.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"package.pkg"});
        EXPECT_EQ(ReadFile(destination), c.body);
      } else {
        // After a failed transfer even the older file is gone, so a caller cannot mistake it for
        // the new package.
        EXPECT_TRUE(dir.Entries().empty());
      }
    }
  }
}

TEST_F(Http, DownloadOfAnUntrustedServerLeavesNothing) {
  HttpsServer untrusted(Untrusted());
  ASSERT_TRUE(untrusted.Ok());
  untrusted.Respond("/package", 200, "x");
  TempDir dir;
  WriteFile(dir / "package.pkg", "older");
  EXPECT_FALSE(
      platform::Download(untrusted.Url("/package"), dir / "package.pkg", 100));
  // The older file is removed although the handshake failed before any body arrived.
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(Http, DownloadIntoAMissingFolderFails) {
  server.Respond("/package", 200, "x");
  TempDir dir;
  EXPECT_FALSE(platform::Download(server.Url("/package"),
                                  dir / "missing/package.pkg", 100));
  // Download does not create the missing parent folder.
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
