#include "PreviewHtmlCreator.h"

#include <algorithm>
#include <cstdint>

#include "FFIdentity.h"
#include "QVSettings.h"
#include "QvUrlParts.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-trace.h"

namespace {

constexpr unsigned IDS_PassCards_Note = 1045;
constexpr unsigned IDS_Passw_Access_Error = 27999;

void PreviewAssert(int line, const char16_t* expression)
{
    ZotAssertFailedLine("PreviewHtmlCreator", line, 0, expression, 0);
}

/**
 * Makes room for more characters at the end of the page, doubling the
 * buffer when it is full. The string class grows a long text by a fixed
 * step, so a page appended to item after item would otherwise be copied
 * again at every step, and printing many items would take time growing
 * with the square of their number.
 */
void ReserveForAppend(CStringW& page, int more)
{
    const int length = page.GetLength();
    if (more > INT32_MAX - length)
        return; // the append itself reports the size
    const int needed = length + more;
    const int allocated = page.GetAllocLength();
    if (needed <= allocated)
        return;
    page.Preallocate(allocated > INT32_MAX / 2 ? needed : std::max(needed, 2 * allocated));
}

CStringW Escaped(CStringW text)
{
    CPreviewHtmlCreator::PrepareToHTML(text);
    return text;
}

CStringW NoPermissions(const char16_t* kind)
{
    return Escaped(CLocalizedString(IDS_Passw_Access_Error, CStringW(kind)));
}

const char16_t kTableStart[] = u"<TABLE width=\"100%\">\r\n";

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

/** The table rows of one instance of an identity group. */
class CInstanceRows
{
public:
    CInstanceRows(CIdentity& identity, int phonePrefixMode) : m_identity(identity), m_nPhonePrefixMode(phonePrefixMode)
    {
    }

    /** Rows of instanceKey shown as instanceName; hasContent tells whether
     *  any counted field had a value. */
    CStringW Build(const CIdentityFieldSet::CStandardGroup& group, const CStringW& groupCaption,
                   const CStringW& instanceKey, const CStringW& instanceName, int32_t& lineCount, bool& hasContent);

private:
    void Emit(CStringW& caption, CStringW& value)
    {
        if (!caption.IsEmpty() && !value.IsEmpty())
            m_rows += CPreviewHtmlCreator::SetInstanceField(m_bFirst, *m_pGroupName, *m_pGroupCaption, *m_pInstance,
                                                            caption, value, *m_pLineCount);
        caption.Empty();
        value.Empty();
    }

    CIdentity& m_identity;
    int m_nPhonePrefixMode;
    CStringW m_rows;
    bool m_bFirst = true;
    const CStringW* m_pGroupName = nullptr;
    const CStringW* m_pGroupCaption = nullptr;
    const CStringW* m_pInstance = nullptr;
    int32_t* m_pLineCount = nullptr;
};

CStringW CInstanceRows::Build(const CIdentityFieldSet::CStandardGroup& group, const CStringW& groupCaption,
                              const CStringW& instanceKey, const CStringW& instanceName, int32_t& lineCount,
                              bool& hasContent)
{
    m_rows.Empty();
    m_bFirst = true;
    m_pGroupName = &group.m_sName;
    m_pGroupCaption = &groupCaption;
    m_pInstance = &instanceName;
    m_pLineCount = &lineCount;
    hasContent = false;
    CIdentityFieldSet& fieldSet = m_identity.m_FieldSet;
    CStringW pendingCaption, pendingValue, printCaption, printValue;
    for (POSITION pos = group.m_lsFields.GetHeadPosition(); pos;) {
        const CStringW& fieldName = group.m_lsFields.GetNext(pos);
        CIdentityField* field = nullptr;
        if (!fieldSet.LookupStandard(fieldName, field) || !field) {
            PreviewAssert(__LINE__, u"fieldSet.LookupStandard(sCurrentFieldName, pField)");
            continue;
        }
        const CFieldFormat& format = field->m_Format;
        // A computed field repeats what other fields hold; the list shows it
        // only when it is an information field, which carries text of its own.
        if (format.IsComputable() && !format.IsInfoField(fieldName))
            continue;
        CStringW caption = format.m_sAltName.IsEmpty() ? fieldName : format.m_sAltName;
        bool phone = false;
        if (caption.GetLength() >= 2 && caption[0] == u'#') {
            caption = caption.Mid(1);
            phone = true;
        }
        if (caption.Find(u'?') >= 0)
            continue;
        const int at = caption.Find(u'@');
        if (at >= 0) {
            int end = at + 1;
            while (end < caption.GetLength() && IsDigit(caption[end]))
                ++end;
            caption.Delete(at, end - at);
        }
        const int caret = caption.Find(u'^');
        if (caret >= 0)
            caption = caption.Left(caret);
        else if (caption.Left(1) == u"_")
            caption = caption.Mid(1);
        bool counts = true;
        if (caption.GetLength() >= 2) {
            if (caption[0] == u':')
                continue;
            if (caption[0] == u';') {
                caption = caption.Mid(1);
                counts = false;
            }
        }
        const bool continuation = caret >= 0 && caption.Left(1) == u"_";
        if (continuation) {
            caption = Escaped(caption.Mid(1));
            caption.Replace(u" ", u"&nbsp;");
        } else {
            printCaption = pendingCaption;
            printValue = pendingValue;
            pendingCaption = Escaped(fieldName.Find(u"Note_-SpecialField-_") > 0
                                         ? CStringW(CLocalizedString(IDS_PassCards_Note))
                                         : QvStringIdToLocalized(caption, CStringW(), caption));
            pendingValue.Empty();
        }

        CStringW value = field->GetValue(fieldSet, instanceKey);
        if (!value.IsEmpty() && format.m_VType == CFieldFormat::valueSectional)
            value = format.FormatValue(value);
        if (!value.IsEmpty() && phone)
            value = m_identity.GetPhonePrefixSpecified(m_nPhonePrefixMode) + value;
        if (format.m_VType == CFieldFormat::valueSelect)
            value = QvStringIdToLocalized(value, fieldName, value);
        value = Escaped(value);
        if (continuation && !pendingValue.IsEmpty())
            pendingValue += caption;
        pendingValue += value;
        if (!value.IsEmpty() && counts)
            hasContent = true;
        if (!continuation)
            Emit(printCaption, printValue);
    }
    Emit(pendingCaption, pendingValue);
    return m_rows;
}

} // namespace

// ---- the body ----------------------------------------------------------------------------------

int CPreviewHtmlCreator::Create(CPreviewHtmlInfo& info)
{
    if (info.m_Names.GetCount() == 0)
        g_Settings.LoadObjectList(info.m_nType, QV_OBJ_MODE_FILTER_ALL, info.m_Names);
    CItemsParam first, second;
    first.m_nPageLines = 5;
    bool stop = false;
    for (size_t i = 0; i < info.m_Names.GetCount() && !stop; ++i)
        CreateListItem(info.m_Names[i], first, second, info.m_nPhonePrefixMode, info.m_nAddressMode,
                       info.m_nFieldLimit, info.m_pAskPasswords, stop);
    CStringW& out = *info.m_pOutput;
    out.Empty();
    out.Preallocate(first.m_sHTML.GetLength() + second.m_sHTML.GetLength() + 2);
    out += first.m_sHTML;
    out += u"\r\n";
    out += second.m_sHTML;
    return 0;
}

void CPreviewHtmlCreator::CreateListItem(const CQvObjectName& name, CItemsParam& first, CItemsParam& second,
                                         int32_t phonePrefixMode, int32_t addressMode, int32_t fieldLimit,
                                         signed char* askPasswords, bool& stop)
{
    const CStringW caption = Escaped(ZotGetPathDisplayStr(name.m_sName));
    if (m_nType == QVTYPE_IDENTITY) {
        CreateIdentityItem(name, caption, first, phonePrefixMode, askPasswords, stop);
        return;
    }
    if (name.m_Mode == QV_OBJ_MODE_BLOCKED_OLD || name.m_Mode == QV_OBJ_MODE_BLOCKED)
        return;
    CreatePasscardItem(name, caption, first, second, addressMode, fieldLimit, askPasswords, stop);
}

void CPreviewHtmlCreator::CreatePasscardItem(const CQvObjectName& name, const CStringW& caption, CItemsParam& first,
                                             CItemsParam& second, int32_t addressMode, int32_t fieldLimit,
                                             signed char* askPasswords, bool& stop)
{
    int32_t lineCount = 0;
    CStringW html(kTableStart);
    html += SetCaption(caption, 3, lineCount);

    const bool ask = !askPasswords || *askPasswords != 0;
    CStringW errText;
    CQvLockingPtrWithSync<CQVSettings::CQVPasscard> item("CreateListItem");
    const HRESULT hr = g_Settings.UpdatePasscard(item, errText, m_pWindow, 0, ask, false, name, CStringW(), false);
    if (hr == 2 && askPasswords)
        *askPasswords = 0;
    if (hr == 3) {
        stop = true;
        return;
    }
    int32_t fieldCount = 0;
    if (hr == S_OK && !item.IsNull() && item.Get()->IsOpen()) {
        const CQVSettings::CQVPasscard& pc = *item.Get();
        const bool safenote = name.m_Type == QVTYPE_SAFENOTE || pc.IsSafenote();
        const bool bookmark = pc.m_sMatchURL == u"{Bookmark}";
        if (!safenote && pc.m_sMatchURL != u"{Win32Dlg}") {
            CStringW address = pc.m_sGotoURL;
            if (addressMode != 1) {
                address = QvDomainFromUrl(address, true, true, true, false);
                const int scheme = address.Find(u"://");
                if (scheme >= 0 && scheme + 3 < address.GetLength())
                    address = address.Mid(scheme + 3);
            }
            html += SetSubcaption(Escaped(address), lineCount);
        }
        for (POSITION pos = pc.m_lFields.GetHeadPosition(); pos;) {
            const CPasscard::CField& field = pc.m_lFields.GetNext(pos);
            if (field.m_sName == u"Submit$" || field.m_sValue == u"$DefaultValue$")
                continue;
            if (field.m_sValue.IsEmpty() && field.m_sName != u"User ID$" && field.m_sName != u"Password$")
                continue;
            const bool wide = safenote || (bookmark && (field.m_sName == u"Note$" || field.m_sName == u"$Note$"));
            html += SetField(Escaped(field.m_sName), Escaped(field.m_sValue), lineCount, wide);
            ++fieldCount;
        }
    } else {
        const bool locked = !item.IsNull() && item.Get()->m_bLoaded;
        html += SetSubcaption(locked ? NoPermissions(name.m_Type == QVTYPE_SAFENOTE ? u"Safenote" : u"Passcard")
                                     : Escaped(errText),
                              lineCount);
        fieldCount = 1;
    }
    // The item is not held while the page grows.
    item.Release();
    html += u"</TABLE>\r\n";
    if (fieldLimit == -1 || fieldLimit >= fieldCount)
        CreateItem(first, lineCount, html, false);
    else
        CreateItem(second, lineCount, html, second.m_sHTML.IsEmpty());
}

void CPreviewHtmlCreator::CreateIdentityItem(const CQvObjectName& name, const CStringW& caption, CItemsParam& first,
                                             int32_t phonePrefixMode, signed char* askPasswords, bool& stop)
{
    int32_t lineCount = 0;
    const CStringW captionRow = SetCaption(caption, m_nColumns, lineCount);
    ReserveForAppend(first.m_sHTML, captionRow.GetLength());
    first.m_sHTML += captionRow;

    const bool ask = !askPasswords || *askPasswords != 0;
    CStringW errText;
    CQvLockingPtrWithSync<CQVSettings::CQVIdentity> item("CreateListItem");
    const HRESULT hr =
        g_Settings.UpdateIdentity(item, errText, m_pWindow, ask, 0, name, false, false, CStringW(), false);
    if (hr == 2 && askPasswords)
        *askPasswords = 0;
    if (hr == 3) {
        stop = true;
        return;
    }
    CQVSettings::CQVIdentity* identity = item.IsNull() ? nullptr : item.Get();
    int mode = 2;
    if (identity && identity->m_bLoaded)
        mode = phonePrefixMode == -1 ? int(identity->GetPhonePrefixMode()) : phonePrefixMode;
    if (hr != S_OK || !identity || !identity->IsOpen()) {
        const bool locked = identity && identity->m_bLoaded;
        const CStringW why = SetSubcaption(locked ? NoPermissions(u"Identity") : Escaped(errText), lineCount);
        ReserveForAppend(first.m_sHTML, why.GetLength());
        first.m_sHTML += why;
        first.m_nColumn = 0;
        return;
    }

    CIdentityFieldSet& fieldSet = identity->m_FieldSet;
    CInstanceRows builder(*identity, mode);
    for (POSITION pos = fieldSet.m_lsStandardGroups.GetHeadPosition(); pos;) {
        const CIdentityFieldSet::CStandardGroup& group = fieldSet.m_lsStandardGroups.GetNext(pos);
        const CStringW groupCaption = Escaped(QvStringIdToLocalized(group.m_sName, u"Group", group.m_sName));
        ZOT::CZotArray<CStringW> instances;
        const CIdentityFieldSet::CGroupInstances* groupInstances = fieldSet.GetGroupInstances(group.m_sName);
        if (groupInstances)
            groupInstances->GetInstancesList(instances);
        else
            instances.Add(CStringW());
        for (size_t i = 0; i < instances.GetCount(); ++i) {
            const CStringW& key = instances[i];
            const CStringW shown =
                Escaped(key.IsEmpty() && groupInstances ? groupInstances->m_sDefaultName : key);
            int32_t rowLines = 0;
            bool hasContent = false;
            const CStringW rows = builder.Build(group, groupCaption, key, shown, rowLines, hasContent);
            if (!hasContent || rows.IsEmpty())
                continue;
            lineCount += rowLines;
            CreateItem(first, lineCount, kTableStart + rows + u"</TABLE>", false);
        }
    }

    // Custom fields: one table under the custom group's caption.
    const CStringW& customGroup = fieldSet.m_CustomGroup.m_sName;
    const CStringW customCaption = Escaped(QvStringIdToLocalized(customGroup, u"Group", customGroup));
    CStringW rows;
    bool firstRow = true;
    int32_t rowLines = 0;
    for (size_t i = 0; i < fieldSet.m_aCustomFields.GetCount(); ++i) {
        const CIdentityField& field = fieldSet.m_aCustomFields[i];
        const CStringW match = field.m_Format.m_Caption.GetStringRepresentation();
        const CStringW value = fieldSet.GetCustomFieldValue(i);
        if (match.IsEmpty() || value.IsEmpty())
            continue;
        rows += SetInstanceField(firstRow, customGroup, customCaption, CStringW(), Escaped(u"\"" + match + u"\""),
                                 Escaped(value), rowLines);
    }
    if (!rows.IsEmpty()) {
        lineCount += rowLines;
        CreateItem(first, lineCount, kTableStart + rows + u"</TABLE>", false);
    }
}

void CPreviewHtmlCreator::CreateItem(CItemsParam& list, int32_t& lineCount, const CStringW& itemHtml,
                                     bool forcePageBreak)
{
    CStringW style;
    style.Format(u"style=\"border-left: %d solid darkgray; border-right-width: 0;\" ", list.m_nColumn == 0 ? 0 : 1);
    CStringW& html = list.m_sHTML;
    // The row's frame: the start and end tags, the style and the width.
    ReserveForAppend(html, itemHtml.GetLength() + style.GetLength() + 128);
    if (list.m_nColumn == 0) {
        if (m_nLinesPerPage > 0 &&
            (list.m_nRowHeight + list.m_nPageLines >= m_nLinesPerPage || forcePageBreak)) {
            html += u"<TR style=\"page-break-before: always\">";
            list.m_nPageLines = lineCount;
        } else {
            html += u"<TR>";
            list.m_nPageLines += list.m_nRowHeight;
        }
        list.m_nRowHeight = 0;
    }
    if (lineCount > list.m_nRowHeight)
        list.m_nRowHeight = lineCount;
    lineCount = 0;
    CStringW width;
    width.Format(u"%d", 100 / m_nColumns);
    html += u"<TD ";
    html += style;
    html += u"valign=top align=left width=\"";
    html += width;
    html += u"%\">\r\n";
    html += itemHtml;
    html += u"</TD>";
    if (list.m_nColumn + 1 >= m_nColumns) {
        html += u"</TR>";
        list.m_nColumn = 0;
    } else {
        ++list.m_nColumn;
    }
    html += u"\r\n";
}

// ---- rows --------------------------------------------------------------------------------------

CStringW CPreviewHtmlCreator::SetCaption(const CStringW& text, int32_t span, int32_t& lineCount)
{
    ++lineCount;
    CStringW spanText;
    spanText.Format(u"%d", span);
    return u"<TR align=left><TD class=\"caption\" colspan=" + spanText + u">" + InsertWordBreaks(text) +
           u"</TD></TR>\r\n";
}

CStringW CPreviewHtmlCreator::SetSubcaption(const CStringW& text, int32_t& lineCount)
{
    ++lineCount;
    return u"<TR align=left><TD class=\"subcaption\" colspan=3>" + InsertWordBreaks(text) + u"</TD></TR>\r\n";
}

CStringW CPreviewHtmlCreator::SetField(const CStringW& caption, const CStringW& value, int32_t& lineCount, bool wide)
{
    ++lineCount;
    if (wide)
        return u"<TR><TD class=wordbreakfield align=left valign=top width=\"100%\">" + value + u"</TD></TR>\r\n";
    return u"<TR><TD class=field align=left valign=top width=\"40%\">" + InsertWordBreaks(caption) +
           u"</TD><TD></TD><TD class=wordbreakfield align=left valign=top width=\"55%\">" + value +
           u"</TD></TR>\r\n";
}

CStringW CPreviewHtmlCreator::SetInstanceField(bool& first, const CStringW& groupName, const CStringW& groupCaption,
                                               const CStringW& instanceName, const CStringW& caption,
                                               const CStringW& value, int32_t& lineCount)
{
    CStringW rows;
    if (first) {
        CStringW sub = groupCaption;
        if (!instanceName.IsEmpty() && QVIsInstanceGroup(groupName))
            sub += u" - " + instanceName;
        rows += SetSubcaption(sub, lineCount);
        first = false;
    }
    return rows + SetField(caption, value, lineCount, false);
}

// ---- text --------------------------------------------------------------------------------------

void CPreviewHtmlCreator::PrepareToHTML(CStringW& text)
{
    const int length = text.GetLength();
    CStringW out;
    out.Preallocate(length + length / 8 + 16);
    for (int i = 0; i < length; ++i) {
        const char16_t c = text[i];
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\n': out += u"<br>"; break;
        case u'\r':
            out += u"<br>";
            if (i + 1 < length && text[i + 1] == u'\n')
                ++i;
            break;
        case u' ': {
            int end = i;
            while (end < length && text[end] == u' ')
                ++end;
            const int run = end - i;
            for (int k = 0; k < run; ++k)
                out += run >= 2 && end < length ? u"&nbsp;" : u" ";
            i = end - 1;
            break;
        }
        default: out += c; break;
        }
    }
    text = out;
}

CStringW CPreviewHtmlCreator::InsertWordBreaks(const CStringW& text)
{
    const int length = text.GetLength();
    CStringW out;
    out.Preallocate(length + length / 4 + 8);
    // Where in out the characters of the current run start, for the hint
    // that goes before the fourth of eight.
    int positions[8] = {};
    int count = 0;
    for (int i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (c == u' ') {
            out += c;
            count = 0;
            continue;
        }
        if (c == u'&' || c == u'<') {
            const int close = text.Find(c == u'&' ? u';' : u'>', i + 1);
            if (close > 0) {
                out += text.Mid(i, close - i + 1);
                if (c == u'&' && close != length - 1)
                    out += u"<WBR>";
                i = close;
                count = 0;
                continue;
            }
        }
        positions[count++] = out.GetLength();
        out += c;
        if (count == 8) {
            out.Insert(positions[3], u"<WBR>");
            count = 0;
        }
    }
    return out;
}

int QvMakePreviewHtml(void* window, CPreviewHtmlInfo& info)
{
    CPreviewHtmlCreator creator(window, info.m_nType, info.m_nColumns, info.m_nLinesPerPage);
    return creator.Create(info);
}
