#include "qv-options.h"

#include <sys/stat.h>

#include <cerrno>

#include "MacUserDefaults.h"
#include "fileflags/FileFlags.h"
#include "zot-fileio.h"
#include "zot-log.h"
#include "zot-path.h"

bool QvLoadOptionFromFile(const CStringW& path, CQvDataOptions& options, CStringW& errText)
{
    ZOT::CZotArray<uint8_t> bytes;
    if (!XwReadFileIntoByteArray(path, bytes, errText)) {
        // Only a file that is not there may be replaced by what the caller
        // sets now; anything else that stops the read would lose its options.
        struct stat st;
        if (::lstat(XwPathUnicodeToUtf8(path).GetString(), &st) == 0 || errno != ENOENT)
            options.SetIncomplete(true);
        return false;
    }
    CQvErrorInfo info;
    if (!CQvDataOptions::ParseOptionsFile(bytes.GetData(), bytes.GetCount(), options, info)) {
        errText = info.m_sMessage;
        return false;
    }
    return true;
}

bool QvLoadOptionsForUpdate(const CStringW& path, CQvDataOptions& options, CStringW& errText)
{
    ZOT::CZotArray<uint8_t> bytes;
    if (!XwReadFileIntoByteArray(path, bytes, errText)) {
        struct stat st;
        if (::lstat(XwPathUnicodeToUtf8(path).GetString(), &st) == 0 || errno != ENOENT) {
            options.SetIncomplete(true);
            return false;
        }
        return true;
    }
    CQvErrorInfo info;
    if (CQvDataOptions::ParseOptionsFile(bytes.GetData(), bytes.GetCount(), options, info))
        return true;

    // Damaged content would otherwise block every later change of an option
    // until the user repairs the file by hand; it is kept under a new name.
    CStringW aside;
    ZotTermErr kind;
    CStringW asideErr;
    if (!MacKeepDamagedFileAside(path, aside, kind, asideErr)) {
        errText = asideErr + u"; " + info.m_sMessage;
        return false;
    }
    options.SetIncomplete(false);
    errText.Format(u"Damaged options file '%s' kept as '%s'; options are written anew: %s", path.GetString(),
                   aside.GetString(), info.m_sMessage.GetString());
    g_lf.WriteDateLog(errText + u"\n");
    return true;
}

bool QvStoreOptionsToFile(const CStringW& path, const CQvDataOptions& options, CStringW& errText)
{
    if (options.IsIncomplete()) {
        errText.Format(u"The options file '%s' was not read whole; it is not written so that its other "
                       u"options are kept",
                       path.GetString());
        return false;
    }
    CStringA text;
    CQvDataOptions::MakeOptionsFile(options, text);
    ZotTermErr err;
    if (!XwWriteFileFromBlob(path, reinterpret_cast<const uint8_t*>(text.GetString()), uint32_t(text.GetLength()),
                             err, errText))
        return false;
    // Only the flag is asked for: the attribute setter would also reset the
    // permissions, and the file stays 0600. This platform cannot hide a file
    // by a flag, which the caller does not need to hear about.
    platform::SetItemFlags(XwPathUnicodeToUtf8(path).GetString(), platform::ItemFlagHidden);
    return true;
}
