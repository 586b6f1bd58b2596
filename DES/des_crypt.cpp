#include "des_crypt.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Bit positions in the tables count from 1 at the most significant bit, as
// the standard writes them.

constexpr uint8_t kIP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

constexpr uint8_t kP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

constexpr uint8_t kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

constexpr uint8_t kPC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kSbox[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

using PermTable = std::array<std::array<uint64_t, 256>, 8>;

// A 64-bit permutation as eight byte-indexed tables, so that a block is
// permuted with eight look-ups. out bit j (from 1) is in bit table[j - 1].
constexpr PermTable MakePermTable(const uint8_t (&table)[64])
{
    PermTable t{};
    for (int j = 0; j < 64; ++j) {
        const int src = table[j] - 1;
        const int byte = src / 8;
        const int bitInByte = 7 - src % 8;
        for (int v = 0; v < 256; ++v) {
            if (v & (1 << bitInByte))
                t[byte][v] |= uint64_t(1) << (63 - j);
        }
    }
    return t;
}

constexpr auto MakeInverse(const uint8_t (&table)[64])
{
    struct Inv { uint8_t v[64]; } inv{};
    for (int j = 0; j < 64; ++j)
        inv.v[table[j] - 1] = static_cast<uint8_t>(j + 1);
    return inv;
}

constexpr auto kFPSource = MakeInverse(kIP);
constexpr PermTable kIPTable = MakePermTable(kIP);
constexpr PermTable kFPTable = MakePermTable(kFPSource.v);

// S-box i combined with the permutation P: the 6-bit input gives its four
// output bits already moved to where P puts them.
constexpr std::array<std::array<uint32_t, 64>, 8> MakeSP()
{
    std::array<std::array<uint32_t, 64>, 8> sp{};
    for (int i = 0; i < 8; ++i) {
        for (int v = 0; v < 64; ++v) {
            const int row = ((v >> 4) & 2) | (v & 1);
            const int col = (v >> 1) & 0xF;
            const uint32_t s = uint32_t(kSbox[i][row][col]) << (28 - 4 * i);
            uint32_t out = 0;
            for (int j = 0; j < 32; ++j) {
                if (s & (uint32_t(1) << (32 - kP[j])))
                    out |= uint32_t(1) << (31 - j);
            }
            sp[i][v] = out;
        }
    }
    return sp;
}

constexpr auto kSP = MakeSP();

uint64_t Permute(const PermTable& t, uint64_t x)
{
    uint64_t out = 0;
    for (int b = 0; b < 8; ++b)
        out |= t[b][(x >> (56 - 8 * b)) & 0xFF];
    return out;
}

// Sixteen subkeys, each as eight 6-bit groups in the order of the S-boxes.
struct Subkeys {
    uint8_t k[16][8];
};

void MakeSubkeys(const unsigned char* key, Subkeys& sub)
{
    uint64_t k64 = 0;
    for (int i = 0; i < 8; ++i)
        k64 = (k64 << 8) | key[i];
    uint32_t c = 0;
    uint32_t d = 0;
    for (int j = 0; j < 28; ++j) {
        c = (c << 1) | uint32_t((k64 >> (64 - kPC1[j])) & 1);
        d = (d << 1) | uint32_t((k64 >> (64 - kPC1[28 + j])) & 1);
    }
    for (int round = 0; round < 16; ++round) {
        const int n = kShifts[round];
        c = ((c << n) | (c >> (28 - n))) & 0x0FFFFFFF;
        d = ((d << n) | (d >> (28 - n))) & 0x0FFFFFFF;
        const uint64_t cd = (uint64_t(c) << 28) | d;  // 56 bits, bit 1 at position 55
        for (int g = 0; g < 8; ++g) {
            uint8_t v = 0;
            for (int b = 0; b < 6; ++b)
                v = static_cast<uint8_t>((v << 1) | ((cd >> (56 - kPC2[6 * g + b])) & 1));
            sub.k[round][g] = v;
        }
    }
}

uint32_t Feistel(uint32_t r, const uint8_t* k)
{
    // The expansion E: group g is bits 4g to 4g + 5 of R taken cyclically
    // (bit 0 standing for bit 32). w holds R with its last bit in front and
    // its first bit behind, so each group is a plain 6-bit field of w.
    const uint64_t w = (uint64_t(r & 1) << 33) | (uint64_t(r) << 1) | (r >> 31);
    uint32_t out = 0;
    for (int g = 0; g < 8; ++g)
        out |= kSP[g][((w >> (28 - 4 * g)) & 0x3F) ^ k[g]];
    return out;
}

void CryptBlock(unsigned char* block, const Subkeys& sub, bool decrypt)
{
    uint64_t x = 0;
    for (int i = 0; i < 8; ++i)
        x = (x << 8) | block[i];
    x = Permute(kIPTable, x);
    uint32_t l = static_cast<uint32_t>(x >> 32);
    uint32_t r = static_cast<uint32_t>(x);
    for (int round = 0; round < 16; ++round) {
        const uint32_t t = l ^ Feistel(r, sub.k[decrypt ? 15 - round : round]);
        l = r;
        r = t;
    }
    x = Permute(kFPTable, (uint64_t(r) << 32) | l);
    for (int i = 7; i >= 0; --i) {
        block[i] = static_cast<unsigned char>(x);
        x >>= 8;
    }
}

}  // namespace

int ecb_crypt(const char* key, char* buf, unsigned len, unsigned mode)
{
    if (key == nullptr || len % 8 != 0 || len > kDesMaxData || (len > 0 && buf == nullptr))
        return kDesErrBadParam;

    Subkeys sub;
    MakeSubkeys(reinterpret_cast<const unsigned char*>(key), sub);
    const bool decrypt = (mode & kDesModeDecrypt) != 0;
    auto* bytes = reinterpret_cast<unsigned char*>(buf);
    for (unsigned pos = 0; pos < len; pos += 8)
        CryptBlock(bytes + pos, sub, decrypt);

    // The subkeys are the key in another order; do not leave them behind.
    std::memset(&sub, 0, sizeof(sub));
    __asm__ __volatile__("" : : "r"(&sub) : "memory");

    return (mode & kDesModeSoftware) ? kDesErrNone : kDesErrNoHwDevice;
}

void des_setparity(char* key)
{
    for (int i = 0; i < 8; ++i) {
        unsigned b = static_cast<unsigned char>(key[i]) & 0x7E;
        if (__builtin_popcount(b) % 2 == 0)
            b |= 1;
        key[i] = static_cast<char>(b);
    }
}
