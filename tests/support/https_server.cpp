/*
 * Builds throwaway certificates with OpenSSL and runs an httplib server on loopback whose answers
 * a test sets path by path. The constructor picks a CA, issues a server certificate from it, binds
 * a port and starts a listener thread. Worker threads then run Impl::Handle, which records the
 * request, copies the matching route and answers from that copy. Routes, requests and the stopping
 * flag share one mutex, and a condition variable wakes slow or hanging answers at shutdown. The
 * destructor has to raise that flag before it stops the server and joins the thread.
 */
#include "tests/support/https_server.h"

#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <strings.h>
#include <thread>

namespace testhttps {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// OpenSSL keeps its errors in a per-thread queue, so it is emptied before the throw; otherwise a
// later TLS call on this thread could report this old error as its own.
[[noreturn]] void Fail(const char* what) {
  ERR_clear_error();
  throw std::runtime_error(std::string("test PKI: ") + what);
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) Fail("key generation");
  return key;
}

// X509_add_ext stores a copy of the extension, so the local one is freed here whether or not
// adding worked, and the result is tested afterwards. The position -1 appends, which keeps the
// extensions in call order.
void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (!ext) Fail("extension");
  const int added = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  if (added != 1) Fail("extension");
}

// A CA certificate when `issuer` is null (self-signed), else a server
// certificate for 127.0.0.1 and localhost issued by it.
CertPtr NewCert(const char* commonName, EVP_PKEY* key, X509* issuer,
                EVP_PKEY* issuerKey) {
  CertPtr cert(X509_new(), X509_free);
  if (!cert) Fail("certificate");
  X509* x = cert.get();
  uint64_t serial = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) !=
      1)
    Fail("serial");
  serial >>= 1;  // positive
  X509_set_version(x, X509_VERSION_3);
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), serial);
  // Starting an hour in the past tolerates small clock differences. The end lies seven days ahead,
  // so a shared CA, which needs a day left to be reused, serves for about six days.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600);
  // The key must be set before the extensions, because the "hash" subject key identifier is
  // computed from the public key already in the certificate.
  if (X509_set_pubkey(x, key) != 1) Fail("public key");
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Test"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_ASC,
      reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // A CA names itself as issuer. A server certificate repeats the CA's subject name, which is how
  // a client finds the CA that signed it.
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);

  X509V3_CTX ctx;
  // The context tells the extension code which certificates to read. "keyid:always" below copies
  // the issuer's subject key identifier, so it depends on the CA branch having added one.
  X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
  if (!issuer) {
    AddExtension(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(x, &ctx, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(x, &ctx, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(x, &ctx, NID_key_usage, "critical,digitalSignature");
    AddExtension(x, &ctx, NID_ext_key_usage, "serverAuth");
    AddExtension(x, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExtension(x, &ctx, NID_subject_key_identifier, "hash");
    AddExtension(x, &ctx, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers all the fields and extensions set above; a
  // change after it would make the certificate fail verification. X509_sign returns the signature
  // size, and 0 means failure.
  if (X509_sign(x, issuer ? issuerKey : key, EVP_sha256()) == 0)
    Fail("signature");
  return cert;
}

struct Authority {
  // The deleter is a function pointer, so these pointers have no default constructor and need it
  // spelled out even when empty.
  KeyPtr key{nullptr, EVP_PKEY_free};
  CertPtr cert{nullptr, X509_free};
};

// One trusted and one untrusted CA per process, so that several servers can
// share one CA file.
const Authority& GetAuthority(bool trusted) {
  static std::once_flag once;
  static Authority authorities[2];
  // Both CAs are made on the first call, whichever is asked for. If making one throws, the flag
  // stays unset and the next call tries again.
  std::call_once(once, [] {
    const char* names[2] = {"Doreza Test CA", "Untrusted Test CA"};
    for (int i = 0; i < 2; ++i) {
      authorities[i].key = NewKey();
      authorities[i].cert =
          NewCert(names[i], authorities[i].key.get(), nullptr, nullptr);
    }
  });
  return authorities[trusted ? 0 : 1];
}

// Writes `text` to `path` in one step, so a reader never sees half of it.
void WriteWhole(const std::string& path,
                const std::function<bool(FILE*)>& write) {
  // The temporary file sits beside the target because rename replaces a file atomically only
  // within one file system. The process id keeps two processes from writing to the same temporary
  // file.
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  FILE* file = std::fopen(temp.c_str(), "w");
  if (!file) Fail(("cannot write " + temp).c_str());
  const bool written = write(file);
  const bool closed = std::fclose(file) == 0;
  // Output is buffered, so a full disk may show up only when the file is closed; hence fclose
  // counts as much as the write itself.
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    Fail(("cannot write " + path).c_str());
  }
}

// The CA whose certificate is at `caFile` (its key beside it), made by
// whichever test process came first. Test programs that run at once and
// trust the same file then trust each other's servers. A CA that is missing,
// damaged or about to expire is made anew.
Authority LoadOrMakeSharedAuthority(const std::string& caFile) {
  const std::string keyFile = caFile + ".key";
  // The lock is a file of its own because WriteWhole replaces the CA file by renaming, and a lock
  // on the replaced file would no longer exclude newcomers. O_CLOEXEC keeps a program started
  // meanwhile from inheriting the descriptor and holding the lock.
  const int lock =
      open((caFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) Fail("CA lock file");
  flock(lock, LOCK_EX);
  Authority ca;
  // A missing file leaves the pointer null, and so does one that PEM_read_X509 cannot parse. Both
  // cases end in the same remake below.
  if (FILE* f = std::fopen(caFile.c_str(), "r")) {
    ca.cert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
  }
  if (FILE* f = std::fopen(keyFile.c_str(), "r")) {
    ca.key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
  }
  // A day of validity left covers any test run.
  time_t tomorrow = std::time(nullptr) + 24 * 3600;
  // The key must belong to the certificate, not merely exist. X509_cmp_time returns 0 on an error,
  // so an unreadable expiry date also counts as unusable.
  const bool usable =
      ca.cert && ca.key &&
      X509_check_private_key(ca.cert.get(), ca.key.get()) == 1 &&
      X509_cmp_time(X509_get0_notAfter(ca.cert.get()), &tomorrow) > 0;
  // Failed reads above are expected, so their errors are dropped before later OpenSSL calls on
  // this thread.
  ERR_clear_error();
  if (!usable) {
    ca.key = NewKey();
    ca.cert = NewCert("Doreza Test CA", ca.key.get(), nullptr, nullptr);
    // The key goes first. If the process dies between the two writes, the next one finds an old or
    // absent certificate beside the new key, the check above fails, and both are made again.
    WriteWhole(keyFile, [&](FILE* f) {
      return PEM_write_PrivateKey(f, ca.key.get(), nullptr, nullptr, 0,
                                  nullptr, nullptr) == 1;
    });
    WriteWhole(caFile, [&](FILE* f) {
      return PEM_write_X509(f, ca.cert.get()) == 1;
    });
  }
  // Closing this descriptor releases the flock, so a waiting process goes on once both files are
  // in place.
  close(lock);
  return ca;
}

// One CA per CA file in this process.
const Authority& SharedAuthority(const std::string& caFile) {
  static std::mutex guard;
  static std::map<std::string, Authority> authorities;
  // Held through loading too, so two servers starting in this process with one file do not both
  // load it. The returned reference outlives the lock because map entries stay put when others are
  // added.
  std::lock_guard<std::mutex> hold(guard);
  auto it = authorities.find(caFile);
  if (it == authorities.end()) {
    it = authorities.emplace(caFile, LoadOrMakeSharedAuthority(caFile)).first;
  }
  return it->second;
}

// Counts accepted connections: the server hands each one to its task queue.
class CountingPool : public httplib::TaskQueue {
 public:
  explicit CountingPool(std::atomic<int>& count) : count_(count), pool_(8) {}
  void enqueue(std::function<void()> fn) override {
    // Counted before the job is queued, so a connection counts even if its TLS handshake fails or
    // it sends no request. Several requests on one kept-alive connection count once.
    ++count_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::atomic<int>& count_;
  httplib::ThreadPool pool_;
};

// One record serves all four kinds, and the kind decides which fields matter: kDrip reads bytes
// and interval and answers 200 whatever the status, while kHang reads none of the others.
struct Route {
  enum Kind { kRespond, kRedirect, kDrip, kHang } kind = kRespond;
  int status = 200;
  std::string body;  // or the Location
  bool chunked = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t bytes = 0;
  std::chrono::milliseconds interval{0};
};

bool IsBookkeeping(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" ||
         name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

// An absent header and one with an empty value both give ""; HasHeader tells them apart.
std::string Request::Header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return {};
}

bool Request::HasHeader(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return true;
  return false;
}

std::string Bytes(std::size_t n) {
  std::string out(n, '\0');
  // Steps of 7 visit all 26 letters, starting a, h, o, v, c. The i / 251 term moves the sequence
  // on by one letter every 251 bytes, so the pattern repeats after 26 * 251 = 6526 bytes rather
  // than 26, and a misplaced block is easier to notice.
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return out;
}

struct HttpsServer::Impl {
  Options options;
  std::string caFile;
  std::string tempDir;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::atomic<bool> listenReturned{false};
  int port = 0;
  bool ok = false;

  // Guards stopping, routes and requests, which the test's thread and the workers both touch. The
  // two atomics are read without it.
  mutable std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, Route> routes;
  std::vector<Request> requests;
  std::atomic<int> connections{0};

  void Handle(const httplib::Request& req, httplib::Response& res);
  // Waits up to `interval`; false when the server is stopping.
  bool Pause(std::chrono::milliseconds interval) {
    std::unique_lock<std::mutex> guard(lock);
    // wait_for returns the predicate's value, so a full interval without shutdown gives false,
    // turned into true here. A spurious wake-up just resumes the wait.
    return !wake.wait_for(guard, interval, [this] { return stopping; });
  }
};

void HttpsServer::Impl::Handle(const httplib::Request& req,
                               httplib::Response& res) {
  Route route;
  bool found = false;
  {
    // The request is recorded before the route is looked up, so one answered with 404 is listed
    // too. The route is copied so that the lock is free while the answer is sent and a test can
    // reprogram the path meanwhile.
    std::lock_guard<std::mutex> guard(lock);
    Request seen{req.method, req.path, {}};
    for (const auto& [key, value] : req.headers)
      if (!IsBookkeeping(key)) seen.headers.emplace_back(key, value);
    requests.push_back(std::move(seen));
    auto it = routes.find(req.path);
    if (it != routes.end()) {
      route = it->second;
      found = true;
    }
  }
  if (!found) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  switch (route.kind) {
    case Route::kRespond: {
      res.status = route.status;
      for (const auto& [key, value] : route.headers)
        res.set_header(key, value);
      if (route.chunked) {
        // The library calls the provider after Handle has returned, when the local route is gone,
        // so the body moves into shared ownership held by the lambda.
        auto body = std::make_shared<std::string>(std::move(route.body));
        res.set_chunked_content_provider(
            "application/octet-stream",
            [body](std::size_t offset, httplib::DataSink& sink) {
              if (offset >= body->size()) {
                sink.done();
                return true;
              }
              // Pieces hold at most 16384 bytes: a body of 40000 goes out as 16384, 16384 and
              // 7232, and the call at offset 40000 then ends the stream. An empty body ends on the
              // first call.
              const std::size_t n = std::min<std::size_t>(
                  16384, body->size() - offset);
              return sink.write(body->data() + offset, n);
            });
      } else {
        res.set_content(route.body, "application/octet-stream");
      }
      return;
    }
    case Route::kRedirect:
      res.status = route.status;
      res.set_header("Location", route.body);
      return;
    case Route::kDrip:
      res.status = 200;
      res.set_content_provider(
          route.bytes, "application/octet-stream",
          [this, interval = route.interval](std::size_t offset, std::size_t,
                                            httplib::DataSink& sink) {
            // The pause comes before each byte, the first included. Returning false at shutdown
            // breaks off the response short of its announced length.
            if (!Pause(interval)) return false;
            const char byte = static_cast<char>('a' + offset % 26);
            return sink.write(&byte, 1);
          });
      return;
    case Route::kHang: {
      std::unique_lock<std::mutex> guard(lock);
      // Waiting releases the lock, so other requests are still handled, but this one occupies a
      // pool thread until the server stops.
      wake.wait(guard, [this] { return stopping; });
      res.status = 500;
      return;
    }
  }
}

HttpsServer::HttpsServer() : HttpsServer(Options{}) {}

HttpsServer::HttpsServer(Options options) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.options = options;
  if (options.plainHttp) {
    s.server = std::make_unique<httplib::Server>();
  } else {
    // untrusted wins over caFile: with both set, the file is not touched and CaFile() stays empty.
    const bool shared = !options.untrusted && !options.caFile.empty();
    const Authority& ca = shared ? SharedAuthority(options.caFile)
                                 : GetAuthority(!options.untrusted);
    KeyPtr key = NewKey();
    CertPtr cert = NewCert("127.0.0.1", key.get(), ca.cert.get(), ca.key.get());
    if (shared) {
      s.caFile = options.caFile;
    } else if (!options.untrusted) {
      char dir[] = "/tmp/doreza-test-ca-XXXXXX";
      if (!mkdtemp(dir)) Fail("temporary folder");
      s.tempDir = dir;
      s.caFile = s.tempDir + "/ca.pem";
      // The certificate alone is written; this CA's key stays in memory.
      WriteWhole(s.caFile, [&](FILE* f) {
        return PEM_write_X509(f, ca.cert.get()) == 1;
      });
    }
    // The callback runs inside the SSLServer constructor, so capturing locals by reference works.
    // The SSL context takes its own references to the certificate and key, which may then be freed
    // when this constructor ends.
    s.server = std::make_unique<httplib::SSLServer>(
        [&](SSL_CTX& ctx) {
          return SSL_CTX_use_certificate(&ctx, cert.get()) == 1 &&
                 SSL_CTX_use_PrivateKey(&ctx, key.get()) == 1;
        });
  }
  httplib::Server& server = *s.server;
  if (!server.is_valid()) return;
  // This replaces the library's default socket options. SO_REUSEPORT, which can let two sockets
  // listen on one port, is not set here.
  server.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.new_task_queue = [&s] { return new CountingPool(s.connections); };
  // An idle kept-alive connection holds a pool thread, so a short timeout frees it after a second
  // and keeps shutdown quick.
  server.set_keep_alive_timeout(1);
  // The pattern takes in all GET paths. A POST gets the library's own answer, does not reach
  // Handle and is missing from Requests().
  server.Get(".*", [&s](const httplib::Request& req, httplib::Response& res) {
    s.Handle(req, res);
  });
  // Port 0: the system picks a free one, so test programs never meet.
  s.port = server.bind_to_any_port("127.0.0.1");
  // No thread has been started at this point, so the destructor skips stopping and joining, and
  // Ok() stays false.
  if (s.port <= 0) return;
  s.thread = std::thread([&server, &s] {
    server.listen_after_bind();
    s.listenReturned = true;
  });
  // Waits up to 500 * 10 ms, about five seconds, for the listener, so that a test can connect as
  // soon as the constructor returns.
  for (int i = 0; i < 500 && !server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  s.ok = server.is_running();
}

HttpsServer::~HttpsServer() {
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // Set under the lock so that a handler which has just checked the flag but not yet gone to
    // sleep cannot miss the notification. Without this step a hanging request would keep its
    // worker busy and the join below would not return.
    s.stopping = true;
  }
  s.wake.notify_all();
  if (s.thread.joinable()) {
    // stop() before the listener has started would be lost; the constructor
    // waited for it, but wait again in case it gave up early.
    while (!s.server->is_running() && !s.listenReturned)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s.server->stop();
    s.thread.join();
  }
  if (!s.tempDir.empty()) {
    // A destructor must not throw, so a failed clean-up is ignored.
    std::error_code ignored;
    std::filesystem::remove_all(s.tempDir, ignored);
  }
}

bool HttpsServer::Ok() const { return impl_->ok; }
int HttpsServer::Port() const { return impl_->port; }
std::string HttpsServer::Host() const {
  return "127.0.0.1:" + std::to_string(impl_->port);
}
std::string HttpsServer::Url(const std::string& path) const {
  // The path is appended as it stands, so it needs its leading slash.
  return (impl_->options.plainHttp ? "http://" : "https://") + Host() + path;
}
const std::string& HttpsServer::CaFile() const { return impl_->caFile; }

void HttpsServer::Respond(
    const std::string& path, int status, std::string body, bool chunked,
    std::vector<std::pair<std::string, std::string>> extraHeaders) {
  Route route;
  route.kind = Route::kRespond;
  route.status = status;
  route.body = std::move(body);
  route.chunked = chunked;
  route.headers = std::move(extraHeaders);
  std::lock_guard<std::mutex> guard(impl_->lock);
  // Programming a path again replaces its earlier answer, whatever its kind. A request already
  // being answered keeps the route it copied.
  impl_->routes[path] = std::move(route);
}

void HttpsServer::Redirect(const std::string& path,
                           const std::string& location, int status) {
  Route route;
  route.kind = Route::kRedirect;
  route.status = status;
  route.body = location;
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->routes[path] = std::move(route);
}

void HttpsServer::Drip(const std::string& path, std::size_t bytes,
                       std::chrono::milliseconds interval) {
  Route route;
  route.kind = Route::kDrip;
  route.bytes = bytes;
  // The whole answer takes at least bytes times interval: 10 bytes at 100 ms last about a second.
  route.interval = interval;
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->routes[path] = std::move(route);
}

void HttpsServer::Hang(const std::string& path) {
  Route route;
  route.kind = Route::kHang;
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->routes[path] = std::move(route);
}

std::vector<Request> HttpsServer::Requests() const {
  // Returns a copy taken under the lock, so the result does not change as further requests arrive.
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->requests;
}

int HttpsServer::Connections() const { return impl_->connections.load(); }

}  // namespace testhttps
