// SHA-256 of CommonCrypto (libSystem). The one-shot and streaming forms return 1.
#pragma once

#include <Availability.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t CC_LONG;
typedef uint64_t CC_LONG64;

#define CC_SHA256_DIGEST_LENGTH 32
#define CC_SHA256_BLOCK_BYTES 64

typedef struct CC_SHA256state_st {
    CC_LONG count[2];
    CC_LONG hash[8];
    CC_LONG wbuf[16];
} CC_SHA256_CTX;

int CC_SHA256_Init(CC_SHA256_CTX* c) API_AVAILABLE(macos(10.4));
int CC_SHA256_Update(CC_SHA256_CTX* c, const void* data, CC_LONG len) API_AVAILABLE(macos(10.4));
int CC_SHA256_Final(unsigned char* md, CC_SHA256_CTX* c) API_AVAILABLE(macos(10.4));
unsigned char* CC_SHA256(const void* data, CC_LONG len, unsigned char* md)
    API_AVAILABLE(macos(10.4));

#ifdef __cplusplus
}
#endif
