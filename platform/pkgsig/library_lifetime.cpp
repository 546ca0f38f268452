#include "platform/pkgsig/library_lifetime.h"

#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef DOREZA_XAR_OPENSSL
#include <openssl/crypto.h>
#endif

namespace pkgsig {
namespace {

// libxml2's exit destructor frees its state only when its free function is
// the C library's; these are the same functions under other addresses.
void Free(void* p) { std::free(p); }
void* Malloc(size_t size) { return std::malloc(size); }
void* Realloc(void* p, size_t size) { return std::realloc(p, size); }
char* Strdup(const char* text) {
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

void KeepLibrariesForDetachedThreads() {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef DOREZA_XAR_OPENSSL
    // The first set-up decides about the exit handler for libssl too,
    // whoever sets it up later (libcurl does).
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
#endif
    // Only over libxml2's own defaults: a host that set functions of its
    // own keeps them (and its destructor already leaves the state alone).
    xmlFreeFunc free = nullptr;
    xmlMallocFunc malloc = nullptr;
    xmlReallocFunc realloc = nullptr;
    xmlStrdupFunc strdup = nullptr;
    if (xmlMemGet(&free, &malloc, &realloc, &strdup) == 0 &&
        free == std::free) {
      xmlMemSetup(Free, Malloc, Realloc, Strdup);
    }
    // libxml2 wants its globals set up once before threads parse.
    xmlInitParser();
  });
}

}  // namespace pkgsig
