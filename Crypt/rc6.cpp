#include "rc6.h"

#include <cstring>

namespace {

constexpr uint32_t kP32 = 0xB7E15163;  // Odd((e - 2) * 2^32)
constexpr uint32_t kQ32 = 0x9E3779B9;  // Odd((golden ratio - 1) * 2^32)
constexpr int kRounds = 20;

inline uint32_t Rotl(uint32_t x, uint32_t n)
{
    n &= 31;
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

inline uint32_t Rotr(uint32_t x, uint32_t n)
{
    n &= 31;
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}

inline uint32_t LoadLe32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLe32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

int rc6_set_key(const unsigned char* key, int keyWords, uint32_t roundKeys[kRc6RoundKeyWords])
{
    if (keyWords < 0 || keyWords > kRc6MaxKeyWords || (keyWords > 0 && key == nullptr)) {
        std::memset(roundKeys, 0, sizeof(uint32_t) * kRc6RoundKeyWords);
        return 0;
    }
    // An empty key is one zero word, as the key schedule defines it.
    uint32_t L[kRc6MaxKeyWords] = {};
    const int c = keyWords > 0 ? keyWords : 1;
    for (int i = 0; i < keyWords; ++i)
        L[i] = LoadLe32(key + 4 * i);

    uint32_t* S = roundKeys;
    S[0] = kP32;
    for (int i = 1; i < kRc6RoundKeyWords; ++i)
        S[i] = S[i - 1] + kQ32;

    uint32_t A = 0;
    uint32_t B = 0;
    const int steps = 3 * (c > kRc6RoundKeyWords ? c : kRc6RoundKeyWords);
    for (int s = 0, i = 0, j = 0; s < steps; ++s) {
        A = S[i] = Rotl(S[i] + A + B, 3);
        B = L[j] = Rotl(L[j] + A + B, A + B);
        i = (i + 1) % kRc6RoundKeyWords;
        j = (j + 1) % c;
    }
    // The key words are secret; do not leave them on the stack.
    std::memset(L, 0, sizeof(L));
    __asm__ __volatile__("" : : "r"(L) : "memory");
    return 1;
}

void rc6_encrypt(const unsigned char in[kRc6BlockSize], unsigned char out[kRc6BlockSize],
                 const uint32_t roundKeys[kRc6RoundKeyWords])
{
    const uint32_t* S = roundKeys;
    uint32_t A = LoadLe32(in);
    uint32_t B = LoadLe32(in + 4);
    uint32_t C = LoadLe32(in + 8);
    uint32_t D = LoadLe32(in + 12);

    B += S[0];
    D += S[1];
    for (int i = 1; i <= kRounds; ++i) {
        const uint32_t t = Rotl(B * (2 * B + 1), 5);
        const uint32_t u = Rotl(D * (2 * D + 1), 5);
        A = Rotl(A ^ t, u) + S[2 * i];
        C = Rotl(C ^ u, t) + S[2 * i + 1];
        const uint32_t a = A;
        A = B;
        B = C;
        C = D;
        D = a;
    }
    A += S[2 * kRounds + 2];
    C += S[2 * kRounds + 3];

    StoreLe32(out, A);
    StoreLe32(out + 4, B);
    StoreLe32(out + 8, C);
    StoreLe32(out + 12, D);
}

void rc6_decrypt(const unsigned char in[kRc6BlockSize], unsigned char out[kRc6BlockSize],
                 const uint32_t roundKeys[kRc6RoundKeyWords])
{
    const uint32_t* S = roundKeys;
    uint32_t A = LoadLe32(in);
    uint32_t B = LoadLe32(in + 4);
    uint32_t C = LoadLe32(in + 8);
    uint32_t D = LoadLe32(in + 12);

    C -= S[2 * kRounds + 3];
    A -= S[2 * kRounds + 2];
    for (int i = kRounds; i >= 1; --i) {
        const uint32_t d = D;
        D = C;
        C = B;
        B = A;
        A = d;
        const uint32_t u = Rotl(D * (2 * D + 1), 5);
        const uint32_t t = Rotl(B * (2 * B + 1), 5);
        C = Rotr(C - S[2 * i + 1], t) ^ u;
        A = Rotr(A - S[2 * i], u) ^ t;
    }
    D -= S[1];
    B -= S[0];

    StoreLe32(out, A);
    StoreLe32(out + 4, B);
    StoreLe32(out + 8, C);
    StoreLe32(out + 12, D);
}
