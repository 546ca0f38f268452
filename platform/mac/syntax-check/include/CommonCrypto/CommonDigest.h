// Stand-in for the CommonCrypto digests the macOS code uses (SHA-256 for
// file digests; SHA-1 and SHA-512, which installer packages name), as
// Apple's CC_SHA documentation declares them. For the syntax check only.
#pragma once

#include <stdint.h>

typedef uint32_t CC_LONG;

#define CC_SHA1_DIGEST_LENGTH 20
#define CC_SHA256_DIGEST_LENGTH 32
#define CC_SHA512_DIGEST_LENGTH 64

typedef struct { uint32_t state[24]; } CC_SHA1_CTX;
typedef struct { uint32_t state[26]; } CC_SHA256_CTX;
typedef struct { uint64_t state[26]; } CC_SHA512_CTX;

#ifdef __cplusplus
extern "C" {
#endif
int CC_SHA1_Init(CC_SHA1_CTX* c);
int CC_SHA1_Update(CC_SHA1_CTX* c, const void* data, CC_LONG len);
int CC_SHA1_Final(unsigned char* md, CC_SHA1_CTX* c);
int CC_SHA256_Init(CC_SHA256_CTX* c);
int CC_SHA256_Update(CC_SHA256_CTX* c, const void* data, CC_LONG len);
int CC_SHA256_Final(unsigned char* md, CC_SHA256_CTX* c);
int CC_SHA512_Init(CC_SHA512_CTX* c);
int CC_SHA512_Update(CC_SHA512_CTX* c, const void* data, CC_LONG len);
int CC_SHA512_Final(unsigned char* md, CC_SHA512_CTX* c);
#ifdef __cplusplus
}
#endif
