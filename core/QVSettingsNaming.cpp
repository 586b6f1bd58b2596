// Unique login names by numbered suffixes, the password update of a stored
// login, and a few small predicates of the settings object.

#include "QVSettings.h"

#include <climits>
#include <ctime>

#include "QVSettingsInternal.h"
#include "QvPasscardIcon.h"
#include "QvPrompts.h"
#include "zot-base.h"
#include "zot-string-util.h"
#include "zot-trace.h"

namespace {

void NamingAssert(int line, const char16_t* expression)
{
    ZotAssertFailedLine("QVSettings", line, 0, expression, 0);
}

/** Splits a suffix format into its separator and number format. */
void SplitSuffixFormat(const CStringW& format, CStringW& separator, CStringW& numberFormat, bool& hadPercent)
{
    const int percent = format.Find(u'%');
    hadPercent = percent >= 0;
    if (hadPercent) {
        separator = format.Left(percent);
        numberFormat = format.Mid(percent);
    } else {
        separator = format;
        numberFormat = u"%d";
    }
    if (separator.IsEmpty())
        separator = u" ";
}

/**
 * Reads one number from text by a number format in the manner of the
 * library's scanner: literal characters must match, white space in the
 * format matches any white space, "%d" reads an optionally signed decimal
 * number (clamped to 32 bits). Only "%d" and "%%" are understood; the
 * format comes from callers, so nothing else is interpreted.
 * @return the count of values read (0 or 1)
 */
int ScanNumber(const CStringW& text, const CStringW& format, int32_t& value)
{
    int t = 0;
    const int tn = text.GetLength();
    for (int f = 0; f < format.GetLength(); ++f) {
        const char16_t fc = format[f];
        if (fc == u'%' && f + 1 < format.GetLength() && format[f + 1] == u'd') {
            while (t < tn && IsWCharSpace(text[t]))
                ++t;
            bool negative = false;
            if (t < tn && (text[t] == u'-' || text[t] == u'+'))
                negative = text[t++] == u'-';
            int64_t n = 0;
            int digits = 0;
            while (t < tn && text[t] >= u'0' && text[t] <= u'9') {
                if (n <= INT32_MAX)
                    n = n * 10 + (text[t] - u'0');
                ++t;
                ++digits;
            }
            if (digits == 0)
                return 0;
            if (negative)
                n = -n;
            value = static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n);
            return 1;
        }
        if (fc == u'%' && f + 1 < format.GetLength() && format[f + 1] == u'%') {
            if (t >= tn || text[t] != u'%')
                return 0;
            ++t;
            ++f;
            continue;
        }
        if (fc == u'%')
            return 0;
        if (IsWCharSpace(fc)) {
            while (t < tn && IsWCharSpace(text[t]))
                ++t;
            continue;
        }
        if (t >= tn || text[t] != fc)
            return 0;
        ++t;
    }
    return 0;
}

/** The numbering format filled with a number: the first "%d" becomes the
 *  number, "%%" a percent sign; nothing else is interpreted. */
CStringW FillNumberFormat(const CStringW& format, int64_t number)
{
    CStringW out;
    bool filled = false;
    for (int i = 0; i < format.GetLength(); ++i) {
        const char16_t c = format[i];
        if (c == u'%' && i + 1 < format.GetLength()) {
            const char16_t next = format[i + 1];
            if (next == u'd' && !filled) {
                CStringW digits;
                digits.Format(u"%lld", static_cast<long long>(number));
                out += digits;
                filled = true;
                ++i;
                continue;
            }
            if (next == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

CStringW Lower(const CStringW& text)
{
    CStringW lower(text);
    lower.MakeLower();
    return lower;
}

CStringW OwnName(const CStringW& name)
{
    const int slash = name.ReverseFind(u'/');
    return slash < 0 ? name : name.Mid(slash + 1);
}

/** Today's date in the user's short date style. */
CStringW ShortDateToday()
{
    const time_t now = static_cast<time_t>(QvClock().Now());
    struct tm tmLocal {};
    if (!localtime_r(&now, &tmLocal))
        return CStringW();
    char buffer[64];
    const size_t n = std::strftime(buffer, sizeof(buffer), "%x", &tmLocal);
    CStringW out;
    for (size_t i = 0; i < n; ++i)
        out += static_cast<char16_t>(static_cast<unsigned char>(buffer[i]));
    return out;
}

} // namespace

// ---- suffixes --------------------------------------------------------------------------------------

bool QvParseNameSuffix(const CStringW& name, const CStringW& format, CStringW* prefix, CStringW* suffix,
                       int32_t* number)
{
    CStringW separator, numberFormat;
    bool hadPercent = false;
    SplitSuffixFormat(format, separator, numberFormat, hadPercent);
    const int at = QvFindNoCase(name, separator.GetString(), name.GetLength(), true);
    if (at < 0)
        return false;
    if (prefix)
        *prefix = name.Left(at);
    if (!suffix && !number)
        return true;
    const CStringW tail = name.Mid(at + separator.GetLength());
    if (suffix)
        *suffix = tail;
    int32_t value = 0;
    if (ScanNumber(tail, numberFormat, value) >= 1) {
        if (number)
            *number = value;
        return true;
    }
    if (!hadPercent) {
        if (number)
            *number = -1;
        return true;
    }
    return false;
}

void QvTrimNameSuffixes(const CStringW& name, const CStringW* formatA, CStringW* withoutA, int32_t* numberA,
                        const CStringW* formatB, CStringW* withoutB, int32_t* numberB)
{
    CStringW work = name;
    if (formatB) {
        CStringW prefix;
        int32_t n = numberB ? *numberB : 0;
        if (QvParseNameSuffix(name, *formatB, &prefix, nullptr, &n)) {
            if (withoutB)
                *withoutB = prefix;
            if (numberB)
                *numberB = n;
            work = prefix;
        }
    }
    if (formatA) {
        CStringW prefix;
        int32_t n = numberA ? *numberA : 0;
        if (QvParseNameSuffix(work, *formatA, &prefix, nullptr, &n)) {
            if (withoutA)
                *withoutA = prefix;
            if (numberA)
                *numberA = n;
        }
    }
}

void QvAddUniquePasscardToList(const CStringW& itemName, CQvNameSet& used, const CStringW* formatA,
                               const CStringW* formatB)
{
    const CStringW own = Lower(OwnName(itemName));
    used.SetAt(own, true);
    CStringW withoutA, withoutB;
    int32_t numberA = 1, numberB = 1;
    QvTrimNameSuffixes(own, formatA, &withoutA, &numberA, formatB, &withoutB, &numberB);
    if (!withoutA.IsEmpty())
        used.SetAt(withoutA, true);
    if (!withoutB.IsEmpty())
        used.SetAt(withoutB, true);
}

void QvFillUniquePasscardsList(CQvNameSet& used, const CStringW* formatA, const CStringW* formatB, int32_t type,
                               int32_t mode)
{
    CQvObjectNameArray names;
    g_Settings.LoadList(type, mode, names);
    for (size_t i = 0; i < names.GetCount(); ++i)
        QvAddUniquePasscardToList(names[i].m_sName, used, formatA, formatB);
}

CStringW QvMakeUniqueName(const CStringW& base, const CStringW& format, int32_t first, const CQvNameSet& used)
{
    CStringW candidate = base;
    int64_t number = first;
    for (;;) {
        bool present = false;
        if (!used.Lookup(Lower(candidate), present))
            return candidate;
        if (number > INT32_MAX) {
            NamingAssert(__LINE__, u"FALSE");
            return CStringW();
        }
        candidate = base + FillNumberFormat(format, number);
        ++number;
    }
}

CStringW QvMakeGloballyUniquePasscardName(const CStringW& name, const CStringW* formatA, const CStringW* formatB,
                                          const CStringW* numberingA, int32_t firstA, const CStringW* numberingB,
                                          int32_t firstB, const CQvNameSet& used)
{
    CStringW numFormatA = numberingA ? *numberingA : CStringW(u" - ");
    CStringW numFormatB = numberingB ? *numberingB : CStringW();
    if (numFormatA.Find(u'%') < 0)
        numFormatA += u"%d";
    if (numFormatB.Find(u'%') < 0)
        numFormatB += u"%d";
    int32_t numberA = firstA, numberB = firstB;
    CStringW withoutA, withoutB;
    QvTrimNameSuffixes(name, formatA, &withoutA, &numberA, formatB, &withoutB, &numberB);
    if (numberingB) {
        if (!withoutB.IsEmpty())
            return QvMakeUniqueName(withoutB, numFormatB, numberB, used);
        return QvMakeUniqueName(!withoutA.IsEmpty() ? withoutA : name, numFormatB, firstB, used);
    }
    if (numberingA) {
        if (!withoutA.IsEmpty())
            return QvMakeUniqueName(withoutA, numFormatA, numberA, used);
        return QvMakeUniqueName(!withoutB.IsEmpty() ? withoutB : name, numFormatA, firstA, used);
    }
    NamingAssert(__LINE__, u"FALSE");
    return name;
}

CStringW QvMakeGloballyUniquePasscardName(const CStringW& name, const CStringW* formatA, const CStringW* formatB,
                                          const CStringW* numberingA, int32_t firstA, const CStringW* numberingB,
                                          int32_t firstB)
{
    CQvNameSet used(17);
    QvFillUniquePasscardsList(used, formatA, formatB, QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL);
    return QvMakeGloballyUniquePasscardName(name, formatA, formatB, numberingA, firstA, numberingB, firstB, used);
}

// ---- password update -------------------------------------------------------------------------------

bool QvUpdateLoginPassword(const CQvObjectName& stored, const CPasscard& captured, CPasscard& updated)
{
    CLockingPtr<CQVSettings::CQVPasscard> ptr("UpdateSavingMode");
    CStringW errText;
    if (!g_Settings.GetPasscard(ptr, errText, stored, true, CStringW(), true))
        return false;
    CPasscard copy(*ptr.Get());
    signed char hasUser = 0, hasPassword = 0;
    CStringW user, oldPassword;
    {
        // Read from a scratch copy: finding the password marks fields used.
        CPasscard probe(copy);
        if (!probe.GetTwoField(hasUser, user, hasPassword, oldPassword, 1) || !hasPassword)
            return false;
    }
    if (!QvUpdateLoginPassword(captured, copy, oldPassword))
        return false;
    updated = copy;
    return true;
}

bool QvUpdateLoginPassword(const CPasscard& captured, CPasscard& copy, const CStringW& oldPassword)
{
    CPasscard probe(captured);
    signed char hasUser = 0, hasPassword = 0;
    CStringW user, newPassword;
    if (!probe.GetTwoField(hasUser, user, hasPassword, newPassword, 1) || !hasPassword) {
        NamingAssert(__LINE__, u"FALSE");
        return false;
    }
    if (copy.IsNewAccount())
        return false;
    for (POSITION pos = copy.m_lFields.GetHeadPosition(); pos;) {
        CPasscard::CField& field = copy.m_lFields.GetNext(pos);
        const bool passwordField = field.m_field_type == QvFieldPassword && field.m_sValue != u"$AnyValueHere$" &&
                                   field.m_sValue != u"$DefaultValue$";
        const bool namedPassword = field.m_field_type != QvFieldUnknown && field.m_sName == u"Password$";
        if (!passwordField && !namedPassword)
            continue;
        if (field.m_sValue != oldPassword)
            return false;
        field.m_sValue = newPassword;
    }
    // The note records when the password changed, never the old password:
    // the note is stored outside the protected values of an unprotected
    // login and is shown to anyone who opens it.
    CStringW note;
    copy.GetNoteText(note);
    if (!note.IsEmpty())
        note += u"\n";
    CStringW line = ShortDateToday() + u": password changed";
    note += line;
    copy.SetNoteText(note);
    return true;
}

// ---- small operations ---------------------------------------------------------------------------------

bool QvIsScriptedPasscard(const CPasscard& login)
{
    CStringW value;
    return login.Filling(u"Script$", 0, QvFieldUnknown, value);
}

bool QvConvertImageToPasscardIcon(const ZOT::CZotArray<uint8_t>& image, ZOT::CZotArray<unsigned char>& icon)
{
    if (image.IsEmpty())
        return false;
    // Site icons come from outside: a picture larger than a login's picture
    // may be is refused from its announced size, before it is decoded.
    platform::Bitmap bitmap;
    std::string error;
    if (!platform::DecodeImage(image.GetData(), image.GetCount(), bitmap, error, kPasscardIconMaxSide))
        return false;
    return QvConvertHICONToPasscardIcon(bitmap, icon);
}

bool CQVSettings::IsFolderRecursiveEmpty(const CStringW& folder, int32_t type, int32_t mode)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "IsEmptyFolder");
    lock.Lock();
    return m_ObjectLists.IsFolderRecursiveEmpty(folder, type, mode);
}

bool CQVSettings::IsObjectNameEnabled(const CQvObjectName& name)
{
    return IsObjectTypeEnabled(name.m_Type);
}

bool CQVSettings::DoesProtectedDataExist()
{
    CQvSingleLock lock(&g_csLocalDataAccess, "DoesProtectedDataExist");
    lock.Lock();
    // As in the master-password check, the account item does not count: it
    // may be protected with another password on purpose.
    const bool skipAccount = HaveSyncSettings();
    const CQvObjectName account(GetRemoteStoragePasscardName(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    bool loaded = false;
    bool found = false;
    static const int32_t kTypes[] = {QVTYPE_PASSCARD, QVTYPE_IDENTITY, QVTYPE_SAFENOTE};
    for (int32_t type : kTypes) {
        CQvObjectNameArray names;
        m_ObjectLists.LoadObjectList(type, QV_OBJ_MODE_FILTER_ALL, &names, nullptr);
        for (size_t i = 0; i < names.GetCount() && !found; ++i) {
            if (skipAccount && names[i] == account)
                continue;
            // The summary of the item data cache answers as long as it was
            // taken from the file as it is now; an item changed since (by
            // another program, a synchronisation) or never summarised is
            // loaded, which summarises it for the next time.
            if (ProtectedFromCache(names[i], type == QVTYPE_IDENTITY, found))
                continue;
            int protectedCount = 0, matchCount = 0, failureCount = 0;
            EnMasterPasswordCheckingResult ignored = eMasterPasswordNothingProtected;
            found = TryPassword(names[i], CStringW(), protectedCount, matchCount, failureCount, ignored);
            loaded = true;
        }
        if (found)
            break;
    }
    // What the loads summarised is kept in the cache file, so that the next
    // start of any program reads no item file for this answer.
    if (loaded)
        FlushCache(false);
    return found;
}
