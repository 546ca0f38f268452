// The fixture itself, checked with a bare libcurl client.
#include "tests/support/https_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// A finished HTTP exchange leaves code at CURLE_OK even for a 404, so the two results are checked
// apart; status stays 0 when no response arrived.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// libcurl may hand over one body in several pieces, so each is appended; returning any other count
// would make it abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Reply Get(const std::string& url, const std::string& caFile) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  // Clears any default certificate folder built into libcurl, so that caFile alone decides which
  // server is trusted.
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "fixture-check");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  reply.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  return reply;
}

TEST(HttpsServer, ServesProgrammedPathsToAClientTrustingItsCa) {
  testhttps::HttpsServer server;
  ASSERT_TRUE(server.Ok());
  // A TLS record carries at most 16384 bytes of data, so this body needs at least five of them and
  // tests reassembly.
  server.Respond("/a", 200, testhttps::Bytes(70000));
  server.Respond("/chunked", 201, "xyz", true);

  Reply a = Get(server.Url("/a"), server.CaFile());
  EXPECT_EQ(a.code, CURLE_OK);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, testhttps::Bytes(70000));

  // The query takes no part in the match: the reply set for "/chunked" comes back, and the
  // recorded path below has no "?q=1".
  Reply chunked = Get(server.Url("/chunked?q=1"), server.CaFile());
  EXPECT_EQ(chunked.status, 201);
  EXPECT_EQ(chunked.body, "xyz");

  EXPECT_EQ(Get(server.Url("/other"), server.CaFile()).status, 404);

  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].path, "/chunked");
  EXPECT_EQ(seen[0].Header("user-agent"), "fixture-check");
  EXPECT_FALSE(seen[0].HasHeader("REMOTE_ADDR"));
  // Get opens and cleans up a handle of its own per call, so no connection is reused: three
  // requests make three connections.
  EXPECT_EQ(server.Connections(), 3);
}

TEST(HttpsServer, UntrustedServerIsRefusedByTheSameClient) {
  testhttps::HttpsServer trusted;
  testhttps::HttpsServer::Options options;
  options.untrusted = true;
  testhttps::HttpsServer untrusted(options);
  ASSERT_TRUE(untrusted.Ok());
  EXPECT_TRUE(untrusted.CaFile().empty());
  untrusted.Respond("/a", 200, "x");
  EXPECT_EQ(Get(untrusted.Url("/a"), trusted.CaFile()).code,
            CURLE_PEER_FAILED_VERIFICATION);
  // The client breaks off during the handshake, before it would send its request.
  EXPECT_TRUE(untrusted.Requests().empty());
}

TEST(HttpsServer, EachServerGetsAFreePortOfItsOwn) {
  testhttps::HttpsServer first;
  testhttps::HttpsServer second;
  ASSERT_TRUE(first.Ok());
  ASSERT_TRUE(second.Ok());
  EXPECT_GT(first.Port(), 0);
  EXPECT_NE(first.Port(), second.Port());
  EXPECT_EQ(first.Host(), "127.0.0.1:" + std::to_string(first.Port()));
}

// Two test programs that trust one CA file, running at once, trust each
// other's servers: the second takes the CA the first one wrote.
TEST(HttpsServer, CaFileIsSharedWithOtherTestPrograms) {
  const testsupport::TempDir dir("doreza-https-ca");
  const std::string caFile = dir / "ca.pem";
  testhttps::HttpsServer::Options options;
  options.caFile = caFile;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit runs no destructors. The inner block therefore ends the server first, while `dir` is
  // deliberately left alone: destroying it here would remove the folder and ca.pem before the
  // parent reads them.
  if (child == 0) {
    bool ok = false;
    {
      testhttps::HttpsServer other(options);
      ok = other.Ok();
    }
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto read = [&] {
    std::ifstream in(caFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string written = read();
  ASSERT_FALSE(written.empty());

  testhttps::HttpsServer server(options);
  ASSERT_TRUE(server.Ok());
  server.Respond("/a", 200, "x");
  // The second server must have taken the file as it was; a rewritten CA would differ from the
  // text read before it started.
  EXPECT_EQ(read(), written);
  EXPECT_EQ(Get(server.Url("/a"), caFile).status, 200);
}

}  // namespace
