#include "aes.h"

#include <array>
#include <cstring>

namespace {

constexpr uint8_t Rotl8(uint8_t x, int n)
{
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr uint8_t Xtime(uint8_t x)
{
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// The S-box from its definition: the multiplicative inverse in GF(2^8)
// followed by the affine map. p walks the field by powers of 3 and q by
// powers of its inverse, so q is always the inverse of p.
constexpr std::array<uint8_t, 256> MakeSbox()
{
    std::array<uint8_t, 256> box{};
    uint8_t p = 1;
    uint8_t q = 1;
    do {
        p = static_cast<uint8_t>(p ^ Xtime(p));
        q = static_cast<uint8_t>(q ^ (q << 1));
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if (q & 0x80)
            q ^= 0x09;
        const uint8_t x = static_cast<uint8_t>(q ^ Rotl8(q, 1) ^ Rotl8(q, 2) ^ Rotl8(q, 3) ^ Rotl8(q, 4));
        box[p] = static_cast<uint8_t>(x ^ 0x63);
    } while (p != 1);
    box[0] = 0x63;
    return box;
}

constexpr auto kSbox = MakeSbox();

// The round table: SubBytes and MixColumns of one byte as a big-endian
// column word (2s, s, s, 3s); the other three byte positions are rotations.
constexpr std::array<uint32_t, 256> MakeTe0()
{
    std::array<uint32_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = kSbox[i];
        const uint8_t s2 = Xtime(s);
        const uint8_t s3 = static_cast<uint8_t>(s2 ^ s);
        t[i] = (uint32_t(s2) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | uint32_t(s3);
    }
    return t;
}

constexpr auto kTe0 = MakeTe0();

constexpr uint32_t Rotr32(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

inline uint32_t Te(int column, uint32_t byte)
{
    return column == 0 ? kTe0[byte] : Rotr32(kTe0[byte], 8 * column);
}

inline uint32_t LoadBe32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBe32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline uint32_t SubWord(uint32_t w)
{
    return (uint32_t(kSbox[w >> 24]) << 24) | (uint32_t(kSbox[(w >> 16) & 0xFF]) << 16) |
           (uint32_t(kSbox[(w >> 8) & 0xFF]) << 8) | uint32_t(kSbox[w & 0xFF]);
}

}  // namespace

int aes_set_encrypt_key(const unsigned char* key, int keyLen, aes_encrypt_ctx* ctx)
{
    if (ctx == nullptr)
        return 0;
    std::memset(ctx, 0, sizeof(*ctx));
    int nk = 0;
    switch (keyLen) {
    case 16: case 128: nk = 4; break;
    case 24: case 192: nk = 6; break;
    case 32: case 256: nk = 8; break;
    default: return 0;
    }
    if (key == nullptr)
        return 0;

    const int rounds = nk + 6;
    const int words = 4 * (rounds + 1);
    uint32_t* w = ctx->roundKeys;
    for (int i = 0; i < nk; ++i)
        w[i] = LoadBe32(key + 4 * i);
    uint8_t rcon = 1;
    for (int i = nk; i < words; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = SubWord((t << 8) | (t >> 24)) ^ (uint32_t(rcon) << 24);
            rcon = Xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            t = SubWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    ctx->rounds = rounds;
    return 1;
}

void aes_encrypt_block(const unsigned char in[kAesBlockSize], unsigned char out[kAesBlockSize],
                       const aes_encrypt_ctx* ctx)
{
    if (ctx->rounds == 0) {
        std::memset(out, 0, kAesBlockSize);
        return;
    }
    const uint32_t* rk = ctx->roundKeys;
    uint32_t s[4];
    for (int c = 0; c < 4; ++c)
        s[c] = LoadBe32(in + 4 * c) ^ rk[c];

    // Each output column c takes row r from input column c + r (ShiftRows).
    for (int round = 1; round < ctx->rounds; ++round) {
        rk += 4;
        uint32_t t[4];
        for (int c = 0; c < 4; ++c) {
            t[c] = Te(0, s[c] >> 24) ^ Te(1, (s[(c + 1) & 3] >> 16) & 0xFF) ^
                   Te(2, (s[(c + 2) & 3] >> 8) & 0xFF) ^ Te(3, s[(c + 3) & 3] & 0xFF) ^ rk[c];
        }
        std::memcpy(s, t, sizeof(s));
    }

    rk += 4;
    for (int c = 0; c < 4; ++c) {
        const uint32_t v = (uint32_t(kSbox[s[c] >> 24]) << 24) |
                           (uint32_t(kSbox[(s[(c + 1) & 3] >> 16) & 0xFF]) << 16) |
                           (uint32_t(kSbox[(s[(c + 2) & 3] >> 8) & 0xFF]) << 8) |
                           uint32_t(kSbox[s[(c + 3) & 3] & 0xFF]);
        StoreBe32(out + 4 * c, v ^ rk[c]);
    }
}
