#include "QvFileNameList.h"

#include <cerrno>

#include "QVSettings.h"
#include "zot-fileio.h"
#include "zot-fileops.h"
#include "zot-path.h"

namespace {

constexpr int kMaxListNumber = 65535;
// A list names the items of one selection: far below this.
constexpr int64_t kMaxListBytes = 16 << 20;

CStringW ListFileName(int number)
{
    CStringW name;
    name.Format(u"qvfnl%d.tmp", number);
    return name;
}

bool TempFolder(CStringW& folder)
{
    ZotTermErr err;
    CStringW errText;
    return XwGetTempFolderPath(CStringW(), folder, err, errText);
}

void AppendUtf16Le(CStringA& bytes, const CStringW& text)
{
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t unit = text[i];
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
}

} // namespace

uint16_t QvCreateFileNameListFile(const ZOT::CZotList<CStringW>& paths)
{
    CStringW folder;
    if (!TempFolder(folder))
        return 0;
    CStringA bytes;
    for (auto pos = paths.GetHeadPosition(); pos;) {
        const CStringW& path = paths.GetNext(pos);
        if (path.Find(u'\n') >= 0)
            return 0;
        AppendUtf16Le(bytes, path);
        AppendUtf16Le(bytes, CStringW(u"\n"));
    }

    int number = 1;
    for (;;) {
        const CStringW path = QvGetUniqueFileName(folder, u"qvfnl.tmp", false, u"", &number, nullptr);
        if (number < 1 || number > kMaxListNumber)
            return 0;
        CZotHandle handle(XwCreateExclusiveFileNamed(XwPathUnicodeToUtf8(path), 0600));
        if (!handle.IsValid()) {
            // Taken between the look and the creation: the next number.
            if (errno == EEXIST && number < kMaxListNumber) {
                ++number;
                continue;
            }
            return 0;
        }
        handle.SetPath(path);
        ZotTermErr err;
        CStringW errText;
        if ((!bytes.IsEmpty() &&
             !XwWriteLocalFile(handle, reinterpret_cast<const uint8_t*>(bytes.GetString()), uint32_t(bytes.GetLength()),
                               err, errText)) ||
            !handle.Close(err, errText)) {
            XwDeleteFileNoRc(path);
            return 0;
        }
        return uint16_t(number);
    }
}

bool QvGetFileNameListFromFile(int number, ZOT::CZotList<CStringW>& list, bool remove)
{
    CStringW folder;
    if (!TempFolder(folder))
        return false;
    const CStringW path = folder + u"/" + ListFileName(number);
    ZotTermErr err;
    CStringW errText;
    CZotHandle handle;
    if (!XwOpenWholeFileForRead(path, true, kMaxListBytes, handle, err, errText))
        return false;

    CStringW line;
    bool pending = false;
    uint8_t buffer[8192];
    int carry = -1; // the first byte of a unit split between two reads
    bool readOk = true;
    for (;;) {
        uint32_t got = 0;
        if (!XwReadLocalFile(handle, buffer, sizeof buffer, got, err, errText)) {
            readOk = false;
            break;
        }
        if (got == 0)
            break;
        for (uint32_t i = 0; i < got; ++i) {
            if (carry < 0) {
                carry = buffer[i];
                continue;
            }
            const char16_t unit = char16_t(carry | (buffer[i] << 8));
            carry = -1;
            if (unit == u'\n') {
                list.AddTail(line);
                line.Empty();
                pending = false;
            } else {
                line += unit;
                pending = true;
            }
        }
    }
    if (pending)
        list.AddTail(line);
    handle.Close();
    if (remove)
        XwDeleteFileNoRc(path);
    return readOk;
}

bool QvGetObjectListFromFile(int number, ZOT::CZotList<CQvObjectName>& names)
{
    if (number < 1)
        return false;
    ZOT::CZotList<CStringW> lines;
    if (!QvGetFileNameListFromFile(number, lines, true))
        return false;
    g_Settings.EnsureUptodate();
    names.RemoveAll();
    const CStringW dataFolder = g_Settings.GetRootUserDataDir();
    for (auto pos = lines.GetHeadPosition(); pos;) {
        const CStringW& line = lines.GetNext(pos);
        if (line.IsEmpty())
            continue;
        if (line.Left(6) == u"mailto") {
            names.AddTail(CQvObjectName(line, QVTYPE_NONE, QV_OBJ_MODE_DEF));
            continue;
        }
        CQvObjectName name;
        if (QvParseFilePath(line, dataFolder, name, nullptr))
            names.AddTail(name);
    }
    return true;
}
