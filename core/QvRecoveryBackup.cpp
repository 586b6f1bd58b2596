#include "QvRecoveryBackup.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "QvLock.h"
#include "hmac.h"
#include "rsa.h"
#include "zot-fileinfo.h"
#include "zot-hash.h"
#include "zot-path.h"
#include "zot-stream.h"
#include "zot-string-num.h"
#include "zot-time.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

constexpr char16_t kPrefix[] = u"Master Password Backup: ";
// A clock that keeps giving a taken name is not waited for forever.
constexpr int kMaxNameAttempts = 1000;

void PutLE16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void PutLE32(uint8_t* at, uint32_t value)
{
    PutLE16(at, value);
    PutLE16(at + 2, value >> 16);
}

// Reads exactly size bytes; a file that ends early is an error, never a key.
bool ReadExact(CZotFile& file, void* buffer, size_t size, CStringW& errText)
{
    size_t got = 0;
    if (!file.Read(buffer, size, got, errText))
        return false;
    if (got != size) {
        errText = CStringW(kPrefix) + u"the public key file pub.qvk is cut short.";
        return false;
    }
    return true;
}

bool ReadLength(CZotFile& file, uint32_t& length, CStringW& errText)
{
    uint8_t bytes[2];
    if (!ReadExact(file, bytes, 2, errText))
        return false;
    length = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8);
    return true;
}

bool ReadBytes(CZotFile& file, uint32_t length, std::vector<uint8_t>& bytes, CStringW& errText)
{
    try {
        bytes.assign(length, 0);
    } catch (const std::bad_alloc&) {
        errText = u"Out of memory";
        return false;
    }
    return length == 0 || ReadExact(file, bytes.data(), length, errText);
}

// Holds the numbers of a public key and frees them.
struct PublicKey
{
    RSAKey key{};
    PublicKey() = default;
    ~PublicKey() { rsa_free(&key); }
    PublicKey(const PublicKey&) = delete;
    PublicKey& operator=(const PublicKey&) = delete;
};

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

CStringW SystemText(int error)
{
    ZotTermErr kind;
    return GetSysErr(unsigned(error), kind);
}

} // namespace

CQvRecoveryClock QvRecoveryDefaultClock()
{
    return CQvRecoveryClock{[] { return CTime::GetCurrentTime().GetTime(); }, [] { return GetTickCount(); }};
}

CStringW QvRecoveryBackupPath(const CStringW& folder, const CStringW& userName, int64_t time, uint32_t tick)
{
    CStringW user = userName;
    user.Replace(u"\\", u"-");
    user.Replace(u"/", u"-");
    struct tm local {};
    if (!CTime(time).GetLocalTm(&local))
        local = tm{};
    CStringW stamp;
    stamp.Format(u"%04d%02d%02d %02d%02d%02d %08x.enp", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec, tick);
    return ZotConcatFilePath(folder, user + u"_" + stamp);
}

bool QvWriteRecoveryBackup(const CStringW& folder, const CStringW& password, const CStringW& userName,
                           const CQvRecoveryClock& clock, CStringW& errText, CStringW* writtenPath)
{
    if (!ZotIsFolder(folder)) {
        errText = CStringW(kPrefix) + u"output folder does not exist";
        return false;
    }

    CZotFile keyFile;
    CStringW fileErr;
    if (!keyFile.OpenForRead(ZotConcatFilePath(folder, kQvRecoveryKeyFileName), fileErr)) {
        errText = CStringW(kPrefix) + u"there is no public key file in the output folder.\n" + fileErr;
        return false;
    }
    char signature[12] = {};
    if (!ReadExact(keyFile, signature, 11, errText))
        return false;
    if (std::strcmp(signature, kQvRecoveryKeySignature) != 0) {
        errText = CStringW(kPrefix) + u"unknown format of the pub.key file.\n";
        return false;
    }
    uint32_t modulusLength = 0;
    uint32_t exponentLength = 0;
    std::vector<uint8_t> modulus;
    std::vector<uint8_t> exponent;
    if (!ReadLength(keyFile, modulusLength, errText) || !ReadBytes(keyFile, modulusLength, modulus, errText) ||
        !ReadLength(keyFile, exponentLength, errText) || !ReadBytes(keyFile, exponentLength, exponent, errText))
        return false;
    keyFile.Close();

    PublicKey pub;
    pub.key.bits = kQvRecoveryKeyBits;
    pub.key.bytes = kQvRecoveryKeyBytes;
    pub.key.modulus = bignum_from_bytes(modulus.data(), int(modulus.size()));
    pub.key.exponent = bignum_from_bytes(exponent.data(), int(exponent.size()));
    if (!pub.key.modulus || !pub.key.exponent) {
        errText = u"Out of memory";
        return false;
    }
    // The record holds exactly 256 cipher bytes: a backup made with a key of
    // another size could never be decrypted, so it is refused, not written.
    const int exponentBits = bignum_bitcount(pub.key.exponent);
    if (bignum_bitcount(pub.key.modulus) != kQvRecoveryKeyBits || exponentBits < 2 || !(exponent.back() & 1)) {
        errText = CStringW(kPrefix) + u"the public key in pub.qvk is not a 2048-bit RSA key.";
        return false;
    }

    const CStringA password8 = QvUnicodeToUtf8(password);
    const CStringA user8 = QvUnicodeToUtf8(userName);
    const int p = password8.GetLength();
    const int u = user8.GetLength();
    if (p + u > kQvRecoveryMaxTextBytes) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"nPasswordLen + nUserLen + 24 <= 245", p + u);
        errText = CStringW(kPrefix) + u"password is too long";
        return false;
    }

    const int blockLength = p + u + 24;
    uint8_t block[256] = {};
    PutLE16(block + 10, uint32_t(p));
    PutLE16(block + 12, uint32_t(u));
    const _FILETIME fileTime = UnixTimeToFileTime(clock.now());
    PutLE32(block + 16, fileTime.dwLowDateTime);
    PutLE32(block + 20, fileTime.dwHighDateTime);
    std::memcpy(block + 24, password8.GetString(), size_t(p));
    std::memcpy(block + 24 + p, user8.GetString(), size_t(u));
    hmac_ctx mac;
    hmac_sha1_begin(&mac);
    hmac_sha1_key(modulus.data(), modulus.size(), &mac);
    hmac_sha1_data(block + 10, static_cast<unsigned long>(blockLength - 10), &mac);
    hmac_sha1_end(block, 10, &mac);
    explicit_bzero(&mac, sizeof(mac));

    Bignum cipher = rsa_public_encrypt_pkcs1(block, blockLength, &pub.key);
    explicit_bzero(block, sizeof(block));
    if (!cipher) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"rsa_public_encrypt_pkcs1", 0);
        errText = CStringW(kPrefix) + u"RSA encryption failed";
        return false;
    }
    uint8_t record[kQvRecoveryRecordSize] = {};
    std::memcpy(record, kQvRecoveryRecordSignature, 8);
    PutLE16(record + 8, 50);
    PutLE16(record + 12, kQvRecoveryKeyBits);
    PutLE16(record + 14, kQvRecoveryKeyBytes);
    bignum_to_bytes(cipher, record + 16, kQvRecoveryKeyBytes);
    freebn(cipher);
    PutLE16(record + 10, crc16_update_block(record + 12, kQvRecoveryRecordSize - 12, 0x55AA));

    // The name comes from the time and the tick; two backups that meet on
    // one name take the clock again. Creating exclusively also keeps a file
    // that appeared meanwhile, or a link planted in the folder, untouched.
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const CStringW path = QvRecoveryBackupPath(folder, userName, clock.now(), clock.tick());
        const CStringA path8 = XwPathUnicodeToUtf8(path);
        int fd = ::open(path8.GetString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            errText = CStringW(kPrefix) + u"can not create encrypted file.\n" + SystemText(errno);
            return false;
        }
        bool written = WriteAll(fd, record, sizeof(record)) && ::fsync(fd) == 0;
        int error = errno;
        if (::close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written) {
            // A cut-short backup could not be decrypted; it is not kept.
            ::unlink(path8.GetString());
            errText = CStringW(kPrefix) + u"can not write encrypted file.\n" + SystemText(error);
            return false;
        }
        if (writtenPath)
            *writtenPath = path;
        return true;
    }
    errText = CStringW(kPrefix) + u"can not create encrypted file.\n" + SystemText(EEXIST);
    return false;
}
