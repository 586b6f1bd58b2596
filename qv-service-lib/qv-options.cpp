#include "qv-options.h"

#include <sys/stat.h>

#include <cerrno>

#include "MacUserDefaults.h"
#include "fileflags/FileFlags.h"
#include "zot-fileio.h"
#include "zot-log.h"
#include "zot-path.h"

namespace {

/** No options file comes near this size; a larger one is damaged. */
constexpr int64_t kMaxOptionsFileBytes = 16 << 20;

/** The options file's bytes. A pipe or a device in its place is refused
 *  without waiting on it; tooLarge is set for a file past the cap. */
bool ReadOptionsBytes(const CStringW& path, ZOT::CZotArray<uint8_t>& bytes, bool& tooLarge, CStringW& errText)
{
    ZotTermErr err;
    return XwReadWholeFile(path, false, kMaxOptionsFileBytes, bytes, tooLarge, err, errText);
}

} // namespace

bool QvLoadOptionFromFile(const CStringW& path, CQvDataOptions& options, CStringW& errText)
{
    ZOT::CZotArray<uint8_t> bytes;
    bool tooLarge = false;
    if (!ReadOptionsBytes(path, bytes, tooLarge, errText)) {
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
    bool tooLarge = false;
    CQvErrorInfo info;
    if (!ReadOptionsBytes(path, bytes, tooLarge, errText)) {
        struct stat st;
        if (tooLarge) {
            // Set aside as damaged content is: no real options file is that large.
            info.m_sMessage = errText;
        } else if (::lstat(XwPathUnicodeToUtf8(path).GetString(), &st) == 0 || errno != ENOENT) {
            options.SetIncomplete(true);
            return false;
        } else {
            return true;
        }
    } else if (CQvDataOptions::ParseOptionsFile(bytes.GetData(), bytes.GetCount(), options, info)) {
        return true;
    }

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
