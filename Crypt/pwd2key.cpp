#include "pwd2key.h"

#include <cstring>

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

    unsigned char u[SHA1_DIGEST_SIZE];
    unsigned char d[SHA1_DIGEST_SIZE];
    unsigned char block[SHA1_DIGEST_SIZE];
    for (unsigned int i = 1, done = 0; done < key_len; ++i) {
        const unsigned char index[4] = {static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
                                        static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        hmac_ctx first = salted;
        hmac_sha1_data(index, 4, &first);
        hmac_sha1_end(u, SHA1_DIGEST_SIZE, &first);
        Wipe(&first, sizeof first);
        std::memcpy(block, u, SHA1_DIGEST_SIZE);
        for (unsigned int j = 1; j < iter; ++j) {
            sha1_ctx c = inner;
            sha1_hash(u, SHA1_DIGEST_SIZE, &c);
            sha1_end(d, &c);
            c = outer;
            sha1_hash(d, SHA1_DIGEST_SIZE, &c);
            sha1_end(u, &c);
            for (unsigned k = 0; k < SHA1_DIGEST_SIZE; ++k)
                block[k] ^= u[k];
        }
        const unsigned int take = key_len - done < SHA1_DIGEST_SIZE ? key_len - done : SHA1_DIGEST_SIZE;
        std::memcpy(key + done, block, take);
        done += take;
    }
    Wipe(&salted, sizeof salted);
    Wipe(&inner, sizeof inner);
    Wipe(&outer, sizeof outer);
    Wipe(pad, sizeof pad);
    Wipe(u, sizeof u);
    Wipe(d, sizeof d);
    Wipe(block, sizeof block);
}
