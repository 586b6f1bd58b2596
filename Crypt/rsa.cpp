#include "rsa.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Fills buf from the kernel's random source; false when it cannot.
bool SecureRandom(unsigned char* buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        const ssize_t r = getrandom(buf + got, len - got, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

// Padding bytes must all be nonzero: zeros are drawn again.
bool NonzeroRandom(unsigned char* buf, size_t len)
{
    if (!SecureRandom(buf, len))
        return false;
    for (size_t i = 0; i < len; ++i) {
        while (buf[i] == 0) {
            if (!SecureRandom(buf + i, 1))
                return false;
        }
    }
    return true;
}

} // namespace

Bignum rsa_public_encrypt_pkcs1(const unsigned char* data, int len, const RSAKey* key)
{
    if (!key || !key->modulus || !key->exponent || len < 0 || (len > 0 && !data))
        return nullptr;
    const int k = key->bytes;
    if (k < 11 || len > k - 11)
        return nullptr;
    // A block wider than the modulus could exceed it and would not decrypt.
    if (bignum_bitcount(key->modulus) <= 8 * (k - 1))
        return nullptr;

    std::vector<unsigned char> block(k);
    const int padLen = k - 3 - len;
    block[0] = 0x00;
    block[1] = 0x02;
    Bignum result = nullptr;
    if (NonzeroRandom(block.data() + 2, padLen)) {
        block[2 + padLen] = 0x00;
        for (int i = 0; i < len; ++i)
            block[3 + padLen + i] = data[i];
        Bignum m = bignum_from_bytes(block.data(), k);
        result = modpow(m, key->exponent, key->modulus);
        freebn(m);
    }
    explicit_bzero(block.data(), block.size());
    return result;
}

void rsa_free(RSAKey* key)
{
    if (!key)
        return;
    Bignum* numbers[] = {&key->modulus, &key->exponent, &key->private_exponent, &key->p, &key->q, &key->iqmp};
    for (Bignum* n : numbers) {
        freebn(*n);
        *n = nullptr;
    }
    std::free(key->comment);
    key->comment = nullptr;
}
