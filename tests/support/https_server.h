// A loopback HTTPS server for tests: listens on 127.0.0.1, presents a
// certificate for 127.0.0.1 and localhost made at run time by a test CA, and
// answers each path the way the test programs it. It records every request
// it receives and counts every connection it accepts.
//
// Port: always one the system picks (Port() reports it), so test programs
// that run at once never meet.
//
// Trust: a server made with `Options::caFile` uses the CA whose certificate
// is at that path (with its key beside it), making and writing one if none
// is there yet; test programs that run at once with the same file share that
// CA, so a client build whose extra trusted CA file names the path trusts
// all their servers. Without `caFile`, the servers of one process share one
// CA whose certificate goes to a temporary file. A server made with
// `untrusted` presents a certificate from a CA that is never written
// anywhere, so no client trusts it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testhttps {

struct Request {
  std::string method;
  std::string path;  // without the query
  // The headers as the client sent them (names as received; the server's own
  // bookkeeping entries are left out).
  std::vector<std::pair<std::string, std::string>> headers;

  // First value of the header (name compared case-insensitively), or "".
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class HttpsServer {
 public:
  // Set fields one by one: a designated initializer that leaves some out
  // trips -Wmissing-field-initializers under -Werror.
  struct Options {
    std::string caFile;      // where the CA certificate goes; "": a temp file
    bool untrusted = false;  // present a certificate no client trusts
    bool plainHttp = false;  // serve plain HTTP (no TLS) instead
  };

  // Starts serving before it returns; `Ok()` tells whether it could.
  explicit HttpsServer(Options options);
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  bool Ok() const;
  int Port() const;
  // "127.0.0.1:<port>"
  std::string Host() const;
  // "https://127.0.0.1:<port>" (or "http://" for plain HTTP) + path.
  std::string Url(const std::string& path) const;
  // The CA certificate file this server's clients must trust ("" when
  // untrusted).
  const std::string& CaFile() const;

  // Unprogrammed paths answer 404 with the body "not found".
  //
  // `status` with `body`, sent with a Content-Length, or chunked (no length
  // announced) when `chunked` is true. `extraHeaders` are added as given.
  void Respond(const std::string& path, int status, std::string body,
               bool chunked = false,
               std::vector<std::pair<std::string, std::string>>
                   extraHeaders = {});
  // `status` (3xx) with a Location header.
  void Redirect(const std::string& path, const std::string& location,
                int status = 302);
  // 200 with a Content-Length of `bytes`, then one byte per `interval`.
  void Drip(const std::string& path, std::size_t bytes,
            std::chrono::milliseconds interval);
  // Reads the request and never answers (until the server stops).
  void Hang(const std::string& path);

  std::vector<Request> Requests() const;
  // TCP connections accepted so far (TLS or not, request or not).
  int Connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `n` bytes of a repeating, recognisable pattern (not all one value).
std::string Bytes(std::size_t n);

}  // namespace testhttps
