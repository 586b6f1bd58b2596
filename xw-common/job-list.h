#pragma once
// The connection description of one synchronisation side (XwConnectInfo):
// where the side is, who logs in, and the transfer switches of each kind of
// file system. The engine keeps one per side in a job's options and hands it
// to the side's file system, which keeps a copy.
//
// The password is held only in encrypted form, under a key compiled into the
// program. That keeps it out of plain sight in memory and in debug texts; it
// is obfuscation, not protection, since anyone with the program can undo it.
// No part of the system writes a description to disk.

#include <cstdint>

#include "zot-error.h"
#include "zot-string.h"

class ZotStream;

class XwConnectInfo
{
public:
    XwConnectInfo() = default;
    XwConnectInfo(const XwConnectInfo&) = default;
    XwConnectInfo& operator=(const XwConnectInfo&) = default;
    virtual ~XwConnectInfo() = default;

    /**
     * The debug line: "url=%s userid=%s pass=... ssl=%d utf8=%d bc=%d
     * proxy=%d wi=%d cook=%d" and, by the address's scheme, the switches of
     * that kind of file system. The password never appears. The argument
     * changes nothing.
     */
    virtual CStringW Str(bool verbose = false) const;

    /** The TIC record "[" ... "]". */
    virtual bool PutTic(ZotStream& stream, ZotTermErr& err, CStringW& errText) const;
    /** Reads a TIC record; unknown tags, and the display-form address, are
     *  skipped. What was read before a failure is kept. */
    virtual bool GetTic(ZotStream& stream, ZotTermErr& err, CStringW& errText);
    /**
     * The TIX object "<Connect>" ... "</Connect>"; keys at indentation level
     * indent. With all false only the keys whose value differs from the
     * empty or "off" value are written (a few switches that start on are
     * written when off).
     */
    virtual bool PutTix(ZotStream& stream, bool all, int indent, ZotTermErr& err, CStringW& errText) const;
    /** Reads a TIX object; unknown keys are skipped. A permission word read
     *  as a plain mode gets its "set" bit. */
    virtual bool GetTix(ZotStream& stream, ZotTermErr& err, CStringW& errText);

    /** Encrypts the clear password into m_sPasswordEncrypted. */
    void SetPwd(const CStringW& password);
    /** Decrypts the stored password; false with the decryption's text. */
    bool GetPassword(CStringW& password, CStringW& errText) const;
    /** The clear password, or empty (with an assertion report) when it
     *  cannot be decrypted. */
    CStringW GetPwd() const;

    /** The top bit of a permission word: the low bits hold a mode. */
    static constexpr uint32_t kPermsSet = 0x80000000u;

    CStringW m_sUrl;              // official address
    CStringW m_sUrl2;             // carried and copied only
    CStringW m_sUserID;
    CStringA m_sPasswordEncrypted;
    CStringA m_sDeviceID;         // sent by network file systems
    CStringA m_sOtp;              // one-time code, sent once
    bool m_bCompress = false;
    bool m_bUncompress = false;
    bool m_bFatLike = false;
    bool m_bTimeTranslate = false;
    bool m_bUnmountOnDisconnect = false;
    uint32_t m_nNewFilePerms = kPermsSet | 0644;
    uint32_t m_nNewFolderPerms = kPermsSet | 0755;
    bool m_bSecure = false;
    bool m_bBadCerts = false;
    bool m_bUseProxy = true;
    bool m_bWinInet = false;
    bool m_bUtf8 = true;
    bool m_bHostBasedAddr = true;
    bool m_bReducedRedundancy = false;
    bool m_bServerSideEncryption = false;
    bool m_bUseAws4Auth = false;
    CStringW m_sAccessPolicy;
    bool m_bImportExportNativeFiles = false;
    bool m_bImplicitMode = false;
    bool m_bActiveMode = false;
    bool m_bUseMDTM = false;
    bool m_bUseMLSD = true;
    bool m_bUseLISTla = false;
    CStringW m_sPrivateKey;       // the single-file file system keeps its file's path here
    bool m_bQuickConnect = false;
    bool m_bChanged = false;
    bool m_bLockedFiles = false;
    bool m_bCookies = true;
    int32_t m_nTimeoutSecs = 120;
    bool m_bSpare = false;
};
