#include "pwd2key.h"

#include <cstdint>
#include <cstring>

#include "byte-order.h"

#include "hmac.h"

namespace {

void Wipe(void* p, size_t n)
{
    explicit_bzero(p, n);
}

} // namespace

void derive_key(const unsigned char pwd[], unsigned int pwd_len, const unsigned char salt[],
                unsigned int salt_len, unsigned int iter, unsigned char key[], unsigned int key_len)
{
    if (iter == 0)
        iter = 1;

    // The HMAC keyed with the password and fed the salt is kept and copied
    // for every block.
    hmac_ctx salted;
    hmac_sha1_begin(&salted);
    hmac_sha1_key(pwd, pwd_len, &salted);
    hmac_sha1_data(salt, salt_len, &salted);

    // The rounds after the first are HMACs of 20 bytes under the password;
    // the SHA-1 states after the inner and the outer key block are the same
    // for all of them, so each round costs two compressions instead of four.
    // salted.key holds the key block XOR the inner pad.
    unsigned char pad[SHA1_BLOCK_SIZE];
    sha1_ctx inner, outer;
    std::memcpy(pad, salted.key, SHA1_BLOCK_SIZE);
    sha1_begin(&inner);
    sha1_hash(pad, SHA1_BLOCK_SIZE, &inner);
    for (unsigned i = 0; i < SHA1_BLOCK_SIZE; ++i)
        pad[i] ^= 0x36 ^ 0x5c;
    sha1_begin(&outer);
    sha1_hash(pad, SHA1_BLOCK_SIZE, &outer);

    // Each further round hashes one block: the 20-byte U, its padding and
    // the length of key block plus U (84 bytes, 672 bits), first from the
    // inner state and then, with the inner digest in its place, from the
    // outer one. The padding never changes, so the block is built once.
    unsigned char msg[SHA1_BLOCK_SIZE] = {};
    msg[SHA1_DIGEST_SIZE] = 0x80;
    msg[SHA1_BLOCK_SIZE - 2] = 0x02;
    msg[SHA1_BLOCK_SIZE - 1] = 0xA0;
    uint32_t h[5];
    uint32_t acc[5];
    unsigned char block[SHA1_DIGEST_SIZE];
    for (unsigned int i = 1, done = 0; done < key_len; ++i) {
        const unsigned char index[4] = {static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
                                        static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        hmac_ctx first = salted;
        hmac_sha1_data(index, 4, &first);
        hmac_sha1_end(msg, SHA1_DIGEST_SIZE, &first);
        Wipe(&first, sizeof first);
        for (int k = 0; k < 5; ++k)
            acc[k] = LoadBe32(msg + 4 * k);
        for (unsigned int j = 1; j < iter; ++j) {
            std::memcpy(h, inner.hash, sizeof h);
            sha1_compile_blocks(h, msg, 1);
            for (int k = 0; k < 5; ++k)
                StoreBe32(msg + 4 * k, h[k]);
            std::memcpy(h, outer.hash, sizeof h);
            sha1_compile_blocks(h, msg, 1);
            for (int k = 0; k < 5; ++k) {
                StoreBe32(msg + 4 * k, h[k]);
                acc[k] ^= h[k];
            }
        }
        for (int k = 0; k < 5; ++k)
            StoreBe32(block + 4 * k, acc[k]);
        const unsigned int take = key_len - done < SHA1_DIGEST_SIZE ? key_len - done : SHA1_DIGEST_SIZE;
        std::memcpy(key + done, block, take);
        done += take;
    }
    Wipe(&salted, sizeof salted);
    Wipe(&inner, sizeof inner);
    Wipe(&outer, sizeof outer);
    Wipe(pad, sizeof pad);
    Wipe(msg, sizeof msg);
    Wipe(h, sizeof h);
    Wipe(acc, sizeof acc);
    Wipe(block, sizeof block);
}
