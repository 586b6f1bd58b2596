#pragma once
// The master-password recovery backup: every new master password, encrypted
// with the organisation's public RSA key, deposited as one small file in the
// recovery folder that an administrator names. Whoever holds the private key
// can read the password of a user who forgot it; this system only writes.
//
// The public key file "pub.qvk" in the recovery folder (integers
// little-endian): "qvpr/pub/1" and a zero byte, the modulus length M (16
// bits), M modulus bytes (big-endian), the exponent length E (16 bits), E
// exponent bytes (big-endian). The key must be a 2,048-bit key: the record
// has room for exactly 256 cipher bytes.
//
// A backup file ("<user>_YYYYMMDD hhmmss <tick>.enp", 272 bytes): "qvpr/mp/",
// the number 50 (16 bits), a CRC-16/ARC started from 0x55AA over bytes 12
// to 271, the key size 2048 and 256 (16 bits each), then the RSA PKCS #1
// v1.5 encryption of the plain block: a 10-byte HMAC-SHA1 (keyed with the M
// modulus bytes as they stand in the key file) over the rest of the block,
// the UTF-8 lengths of password and user name (16 bits each), 2 zero bytes,
// the time as a FILETIME (64 bits), the password and the user name.

#include <cstdint>
#include <functional>

#include "zot-string.h"

/** The name of the public key file in the recovery folder. */
inline constexpr char16_t kQvRecoveryKeyFileName[] = u"pub.qvk";
/** The signature at the start of the key file, followed by a zero byte. */
inline constexpr char kQvRecoveryKeySignature[] = "qvpr/pub/1";
/** The signature at the start of a backup file (no terminator). */
inline constexpr char kQvRecoveryRecordSignature[] = "qvpr/mp/";

constexpr int kQvRecoveryRecordSize = 272;
constexpr int kQvRecoveryKeyBits = 2048;
constexpr int kQvRecoveryKeyBytes = 256;
/** The longest password and user name together, in UTF-8 bytes: the plain
 *  block (their lengths + 24) must fit the 245 bytes PKCS #1 v1.5 leaves. */
constexpr int kQvRecoveryMaxTextBytes = 221;

/** Where a backup takes the current time (seconds since 1970) and the
 *  millisecond tick from; tests replace them. */
struct CQvRecoveryClock
{
    std::function<int64_t()> now;
    std::function<uint32_t()> tick;
};

/** The system's clock: the time of day and GetTickCount. */
CQvRecoveryClock QvRecoveryDefaultClock();

/**
 * The backup file's path: folder, the user name with "\" and "/" made "-",
 * "_" and "%04d%02d%02d %02d%02d%02d %08x.enp" of the local time and the tick.
 */
CStringW QvRecoveryBackupPath(const CStringW& folder, const CStringW& userName, int64_t time, uint32_t tick);

/**
 * Writes one backup of password for userName into folder, encrypted with the
 * folder's public key. The file is created exclusively under a name that is
 * not taken yet; a name already present makes it take the clock again.
 * @param writtenPath  receives the new file's path (may be null)
 * @return false with a "Master Password Backup: ..." text (or "Out of
 *         memory"); no file is left behind then
 */
bool QvWriteRecoveryBackup(const CStringW& folder, const CStringW& password, const CStringW& userName,
                           const CQvRecoveryClock& clock, CStringW& errText, CStringW* writtenPath = nullptr);
