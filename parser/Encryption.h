#pragma once
// Password-based encryption of an item's secret values (cipher types 3 AES,
// 4 Blowfish and 5 RC6) and the six-bit text encoding that turns encrypted
// bytes into the characters of an item file.
//
// A block is: salt, two-byte password verifier, ten-byte authentication code
// (HMAC-SHA1 of the plaintext area), then the encrypted area holding random
// filler up to a zero byte, the supervisor part (dual-password items only)
// and the values, each ended by a zero byte. The area grows in steps of 1024
// bytes so that the stored size hides the values' exact length. Keys come
// from PBKDF2-HMAC-SHA1 (1000 rounds) of the password and the salt.
//
// Every call builds its own cipher objects, context and random generator, so
// any number of threads may encrypt and decrypt at once.

#include "aes.h"
#include "blowfish.h"
#include "hmac.h"
#include "prng.h"
#include "rc6.h"
#include "zot-string.h"

/** The protection of an item. */
enum EnCipherType : int {
    enCipherType_None = -1,     // block passed through unchanged
    enCipherType_DES = 0,       // single DES
    enCipherType_3DES_Old = 1,  // layered triple DES, read only
    enCipherType_3DES = 2,      // two-key triple DES EDE
    enCipherType_AES = 3,
    enCipherType_Blowfish = 4,
    enCipherType_RC6 = 5,
    enCipherType_Max = 6,
};

/** How the item password is used: one password, or the employee part, the
 *  separator and the supervisor part (any value other than 1 acts as 0). */
enum EnCipherKeyScheme : int {
    enCipherKeyScheme_Single = 0,
    enCipherKeyScheme_Dual = 1,
    enCipherKeyScheme_Max = 2,
};

// ---- six-bit text encoding ----------------------------------------------------
//
// The bytes form one bit stream, least significant bit of each byte first,
// cut into groups of six bits (first bit least significant); each group is
// the character U+0020 + its value. n bytes give ceil(8n / 6) characters.

/** Encodes length bytes into out (replacing its content). */
void QvEncodeString(const unsigned char* bytes, int length, CStringW& out);

/**
 * Decodes text into dest: every four characters give three bytes, a last
 * group of one to three characters the bytes of its bits with zero bits
 * behind them; the rest of dest is filled with zero bytes. Only the low six
 * bits of (character - U+0020) count. Bytes that do not fit are dropped
 * (reported through the assertion routine when they carry whole bytes).
 * @return the number of bytes written before the zero fill
 */
int QvDecodeString(const CStringW& text, unsigned char* dest, int destLen);

// ---- entry points ---------------------------------------------------------------

/**
 * Encrypts the values text under the password into the text of a block.
 * @param separator splits a dual password into employee and supervisor part
 *                  (the envelope passes the backslash)
 * @return false for a dual-scheme password without separator, a cipher type
 *         other than 3 to 5, a key password of more than 128 bytes, or when
 *         no random bytes can be had from the system
 */
bool QvEncryptAndEncode(const CStringW& values, CStringW& out, const CStringW& password,
                        EnCipherType cipherType, EnCipherKeyScheme keyScheme, char16_t separator);

/**
 * Decodes and decrypts a block made by QvEncryptAndEncode. readOnly is set
 * to false first and to true when a dual-scheme item was opened with the
 * employee part alone.
 * @return true only with the right password and an untouched block; false,
 *         out unchanged, for a wrong password, a changed or cut block, a
 *         wrong supervisor part, another cipher type, or values that are not
 *         valid UTF-8
 */
bool QvDecodeAndDecrypt(const CStringW& block, CStringW& out, const CStringW& password,
                        EnCipherType cipherType, EnCipherKeyScheme keyScheme, char16_t separator,
                        bool& readOnly);

/**
 * The system's entropy source for the random generator: fills up to len
 * bytes from the kernel's random source.
 * @return the bytes delivered, 0 when none can be had
 */
int entropy_fun(unsigned char buf[], unsigned int len);

// ---- block ciphers --------------------------------------------------------------

/**
 * A block cipher in the mode the envelope runs it in. Use: Init, SetIV,
 * SetKey, then any number of Encrypt or Decrypt calls; the counter or key
 * stream position carries over from call to call.
 */
class CBlockCipher
{
public:
    virtual ~CBlockCipher() = default;
    /** Resets key schedule and mode state; AES picks its key length from the
     *  password length here. */
    virtual void Init(int passwordLength) = 0;
    /** The key length K in bytes. */
    virtual int GetKeyLength() const = 0;
    virtual int GetBlockSize() const = 0;
    /** The length by which data must be divisible. */
    virtual int GetMinBlockSize() const = 0;
    /** Seeds the mode from the salt. */
    virtual void SetIV(const unsigned char* iv, int length) = 0;
    /** Sets the key schedule up from GetKeyLength() bytes. */
    virtual void SetKey(const unsigned char* key) = 0;
    /** In place. */
    virtual void Encrypt(unsigned char* data, int length) = 0;
    virtual void Decrypt(unsigned char* data, int length) = 0;
    virtual void Dispose() {}
};

/** AES in counter mode: the counter block's bytes 0 to 7 are a little-endian
 *  64-bit counter raised before each key-stream block, bytes 8 to 15 stay. */
class CBlockCipher_AES : public CBlockCipher
{
public:
    CBlockCipher_AES();
    ~CBlockCipher_AES() override;
    void Init(int passwordLength) override;
    int GetKeyLength() const override { return m_keyLength; }
    int GetBlockSize() const override { return kAesBlockSize; }
    int GetMinBlockSize() const override { return 1; }
    void SetIV(const unsigned char* iv, int length) override;
    void SetKey(const unsigned char* key) override;
    void Encrypt(unsigned char* data, int length) override;
    void Decrypt(unsigned char* data, int length) override { Encrypt(data, length); }

private:
    aes_encrypt_ctx m_ctx;
    unsigned char m_counter[kAesBlockSize];
    unsigned char m_stream[kAesBlockSize];
    int m_streamPos; // used key-stream bytes; kAesBlockSize when a new block is due
    int m_keyLength;
};

/** Blowfish in counter mode with a big-endian 64-bit counter, whole 8-byte
 *  blocks. */
class CBlockCipher_Blowfish : public CBlockCipher
{
public:
    CBlockCipher_Blowfish();
    ~CBlockCipher_Blowfish() override;
    void Init(int passwordLength) override;
    int GetKeyLength() const override { return 32; }
    int GetBlockSize() const override { return 8; }
    int GetMinBlockSize() const override { return 8; }
    void SetIV(const unsigned char* iv, int length) override;
    void SetKey(const unsigned char* key) override;
    void Encrypt(unsigned char* data, int length) override;
    void Decrypt(unsigned char* data, int length) override { Encrypt(data, length); }

private:
    blowfish_ctx m_ctx;
};

/** RC6 with a 32-byte key, every 16-byte block on its own. */
class CBlockCipher_RC6 : public CBlockCipher
{
public:
    CBlockCipher_RC6();
    ~CBlockCipher_RC6() override;
    void Init(int passwordLength) override;
    int GetKeyLength() const override { return 32; }
    int GetBlockSize() const override { return kRc6BlockSize; }
    int GetMinBlockSize() const override { return kRc6BlockSize; }
    void SetIV(const unsigned char*, int) override {}
    void SetKey(const unsigned char* key) override;
    void Encrypt(unsigned char* data, int length) override;
    void Decrypt(unsigned char* data, int length) override;

private:
    uint32_t m_roundKeys[kRc6RoundKeyWords];
};

/** One cipher object of each class, for one call. */
class CCipherFactory
{
public:
    /** The member for the cipher type; null for types other than 3 to 5. */
    CBlockCipher* Get(EnCipherType cipherType);

    CBlockCipher_AES m_aes;
    CBlockCipher_Blowfish m_blowfish;
    CBlockCipher_RC6 m_rc6;
};

/** The state of one encryption or decryption: the cipher (not owned) and the
 *  HMAC over the plaintext. */
class CEncryptionContext
{
public:
    CEncryptionContext();
    virtual ~CEncryptionContext();
    CEncryptionContext(const CEncryptionContext&) = delete;
    CEncryptionContext& operator=(const CEncryptionContext&) = delete;

    /**
     * Derives cipher key, HMAC key and verifier (2K + verifierLength bytes of
     * PBKDF2-HMAC-SHA1, 1000 rounds) and sets the cipher up.
     * @return false for a password of more than 128 bytes
     */
    virtual bool Init(CBlockCipher* cipher, const unsigned char* password, int passwordLength,
                      const unsigned char* salt, int saltLength, unsigned char* verifier,
                      int verifierLength);
    /** Authenticates, then encrypts in place. */
    virtual void Encrypt(unsigned char* data, int length);
    /** Decrypts in place, then authenticates the plaintext. */
    virtual void Decrypt(unsigned char* data, int length);
    /** The first length bytes (at most 20) of the authentication code. */
    virtual void Done(unsigned char* out, int length);

private:
    int m_passwordLength;
    CBlockCipher* m_cipher;
    hmac_ctx m_hmac;
};

// ---- for the library's own tests --------------------------------------------------

/** Replaces the entropy source of QvEncryptAndEncode; null restores
 *  entropy_fun. */
void QvSetEncryptionEntropyForTest(prng_entropy_fn fun);
