#include "hmac.h"

#include <cstring>

namespace {

constexpr unsigned char kInnerPad = 0x36;
constexpr unsigned char kOuterPad = 0x5c;

} // namespace

void hmac_sha1_begin(hmac_ctx* cx)
{
    std::memset(cx, 0, sizeof *cx);
}

int hmac_sha1_key(const unsigned char key[], unsigned long key_len, hmac_ctx* cx)
{
    if (cx->klen == HMAC_IN_DATA)
        return -1;
    if (cx->klen + key_len > SHA1_BLOCK_SIZE) {
        // The key no longer fits the block: from here on it is hashed, and
        // the digest stands in for it when data begins.
        if (cx->klen <= SHA1_BLOCK_SIZE) {
            sha1_begin(&cx->ctx);
            sha1_hash(cx->key, cx->klen, &cx->ctx);
        }
        sha1_hash(key, key_len, &cx->ctx);
    } else {
        std::memcpy(cx->key + cx->klen, key, key_len);
    }
    cx->klen += key_len;
    return 0;
}

void hmac_sha1_data(const unsigned char data[], unsigned long data_len, hmac_ctx* cx)
{
    if (cx->klen != HMAC_IN_DATA) {
        if (cx->klen > SHA1_BLOCK_SIZE) {
            sha1_end(cx->key, &cx->ctx);
            cx->klen = SHA1_DIGEST_SIZE;
        }
        std::memset(cx->key + cx->klen, 0, SHA1_BLOCK_SIZE - cx->klen);
        for (unsigned i = 0; i < SHA1_BLOCK_SIZE; ++i)
            cx->key[i] ^= kInnerPad;
        sha1_begin(&cx->ctx);
        sha1_hash(cx->key, SHA1_BLOCK_SIZE, &cx->ctx);
        cx->klen = HMAC_IN_DATA;
    }
    if (data_len)
        sha1_hash(data, data_len, &cx->ctx);
}

void hmac_sha1_end(unsigned char mac[], unsigned long mac_len, hmac_ctx* cx)
{
    if (cx->klen != HMAC_IN_DATA)
        hmac_sha1_data(nullptr, 0, cx);

    unsigned char inner[SHA1_DIGEST_SIZE];
    sha1_end(inner, &cx->ctx);
    // The key block holds key ^ ipad; turn it into key ^ opad.
    for (unsigned i = 0; i < SHA1_BLOCK_SIZE; ++i)
        cx->key[i] ^= kInnerPad ^ kOuterPad;
    sha1_begin(&cx->ctx);
    sha1_hash(cx->key, SHA1_BLOCK_SIZE, &cx->ctx);
    sha1_hash(inner, SHA1_DIGEST_SIZE, &cx->ctx);

    unsigned char full[SHA1_DIGEST_SIZE];
    sha1_end(full, &cx->ctx);
    if (mac_len > SHA1_DIGEST_SIZE)
        mac_len = SHA1_DIGEST_SIZE;
    std::memcpy(mac, full, mac_len);
    explicit_bzero(inner, sizeof inner);
    explicit_bzero(full, sizeof full);
}
