#pragma once
// Password-based encryption of a short text into printable base64 and back.
//
// The encrypted form is base64 (standard alphabet, padded, one line) of the
// AES-256-CBC encryption, with PKCS#7 padding, of the text's UTF-8 bytes
// followed by their CRC-32 as 8 lower-case hexadecimal digits. Key and IV
// come from EVP_BytesToKey (SHA-1, a fixed 8-byte salt, the password's UTF-8
// bytes, 10 iterations), so the same text and password always give the same
// output; the checksum tells a wrong password or damaged text.
//
// No shared state: any thread may call these.

#include "zot-string.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

/** Owner of one cipher context set up for a password. Key and IV are wiped
 *  as soon as the context holds them. */
class CCryptContext
{
public:
    CCryptContext();
    ~CCryptContext();
    CCryptContext(const CCryptContext&) = delete;
    CCryptContext& operator=(const CCryptContext&) = delete;

    /** Sets the context up for encryption (InitEnc) or decryption (InitDec)
     *  with AES-256-CBC under the password's key and IV. */
    bool InitEnc(const CStringW& password);
    bool InitDec(const CStringW& password);

    /** The context for the update and final calls; null when none could be
     *  had. */
    operator EVP_CIPHER_CTX*() const noexcept { return m_ctx; }

private:
    static bool _InitKey(const CStringW& password, unsigned char key[32], unsigned char iv[16]);

    EVP_CIPHER_CTX* m_ctx;
};

/**
 * Encrypts plain; the empty text gives the empty text.
 * @return false with "XwEncryptString: ..." in errText; out is then unchanged.
 */
bool XwEncryptString(const CStringW& plain, const CStringW& password, CStringA& out, CStringW& errText);

/**
 * Decrypts what XwEncryptString made; the empty text gives the empty text.
 * A wrong password or damaged input fails (at the padding, or with
 * "XwDecryptString: Bad CRC"); input that decodes to 8 bytes or fewer gives
 * "XwDecryptString: input too short".
 * @return false with "XwDecryptString: ..." in errText; out is then unchanged.
 */
bool XwDecryptString(const CStringA& in, const CStringW& password, CStringW& out, CStringW& errText);
