// The domain-equivalence table of the options window.

#include "QVDomainEquivalenceTable.h"

#include "QVSettings.h"
#include "QvDomainMatch.h"
#include "QvOptions.h"
#include "QvPrompts.h"
#include "QvUrlParts.h"
#include "qv-options.h"
#include "ui/Interface.h"
#include "ui/Window.h"
#include "zot-path.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

std::string DomUtf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CStringW DomWide(const std::string& text)
{
    return QvUtf8ToUnicode(text.c_str());
}

} // namespace

void QVDomainEquivalenceTable::RegisterInterfaceClass()
{
    if (IsInterfaceViewClassRegistered("QVDomainEquivalenceTable"))
        return;
    // Columns are the items, "identifier:Title", as for a plain table.
    RegisterInterfaceViewClass("QVDomainEquivalenceTable", [](const InterfaceView& d) -> std::shared_ptr<View> {
        auto t = std::make_shared<QVDomainEquivalenceTable>(d.frame);
        for (const std::string& item : d.items) {
            const std::size_t colon = item.find(':');
            auto column = std::make_shared<TableColumn>(item.substr(0, colon));
            column->SetTitle(colon == std::string::npos ? item : item.substr(colon + 1));
            t->AddTableColumn(column);
        }
        return t;
    });
}

QVDomainEquivalenceDataSource::QVDomainEquivalenceDataSource()
{
    m_left.reserve(10);
    m_right.reserve(10);
    CStringW text;
    g_Settings.UserDomainEquivToText(text);
    // CR and LF both split, so the empty pieces between them appear (and go).
    int start = 0;
    for (;;) {
        int end = start;
        while (end < text.GetLength() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const CStringW piece = text.Mid(start, end - start);
        const int eq = piece.Find(u'=');
        if (eq >= 0 && piece.Find(u'=', eq + 1) < 0) {
            m_left.push_back(DomUtf8(piece.Left(eq)));
            m_right.push_back(DomUtf8(piece.Mid(eq + 1)));
        }
        if (end >= text.GetLength())
            break;
        start = end + 1;
    }
}

void QVDomainEquivalenceDataSource::addRowAtIndex(long index)
{
    if (index < 0 || index > static_cast<long>(m_left.size()))
        return;
    m_left.insert(m_left.begin() + index, std::string());
    m_right.insert(m_right.begin() + index, std::string());
}

void QVDomainEquivalenceDataSource::removeRowAtIndex(long index)
{
    if (index < 0 || index >= static_cast<long>(m_left.size()))
        return;
    m_left.erase(m_left.begin() + index);
    m_right.erase(m_right.begin() + index);
}

std::vector<std::string>* QVDomainEquivalenceDataSource::Column(const TableColumn* column)
{
    if (column == nullptr)
        return nullptr;
    if (column->Identifier() == "left")
        return &m_left;
    if (column->Identifier() == "right")
        return &m_right;
    return nullptr;
}

std::any QVDomainEquivalenceDataSource::ObjectValue(TableView&, TableColumn* column, long row)
{
    std::vector<std::string>* domains = Column(column);
    if (domains == nullptr || row < 0 || row >= static_cast<long>(domains->size()))
        return {};
    return (*domains)[static_cast<std::size_t>(row)];
}

void QVDomainEquivalenceDataSource::SetObjectValue(TableView&, const std::any& value, TableColumn* column, long row)
{
    std::vector<std::string>* domains = Column(column);
    const auto* text = std::any_cast<std::string>(&value);
    if (domains == nullptr || text == nullptr || row < 0 || row >= static_cast<long>(domains->size()))
        return;
    // The cell keeps what editing accepted: the registrable domain.
    CStringW domain;
    (*domains)[static_cast<std::size_t>(row)] = DomainOfTypedText(DomWide(*text), domain) ? DomUtf8(domain) : *text;
}

bool QVDomainEquivalenceDataSource::DomainOfTypedText(const CStringW& text, CStringW& domain)
{
    if (!CDomainMatch::IsDomainCorrect(text))
        return false;
    domain = QvDomainFromUrl(u"http://" + text, true, false, false, false);
    return domain != u"(unparseable)" && !domain.IsEmpty();
}

bool QVDomainEquivalenceDataSource::TextShouldEndEditing(TableView& table, const std::string& text)
{
    CStringW domain;
    if (!DomainOfTypedText(DomWide(text), domain))
        return false;
    if (FieldEditor* editor = table.CurrentEditor())
        editor->SetText(DomUtf8(domain));
    return true;
}

bool QVDomainEquivalenceDataSource::saveChanges()
{
    ZOT::CZotArray<CStringW> lines;
    for (std::size_t i = 0; i < m_left.size(); ++i)
        lines.Add(DomWide(m_left[i]) + u"=" + DomWide(m_right[i]));

    bool changed = false;
    CStringW errText;
    CDomainMatch matcher;
    if (!g_Settings.CheckUserDomains(lines, changed, false, matcher, errText)) {
        QvErrorBox(3, nullptr, errText.GetString());
        return false;
    }
    const CStringW path = ZotConcatFilePath(g_Settings.GetRootUserDataDir(), kQvOptionsFileName);
    // Read as every option write reads it: a data folder without an
    // options file yet gets one, and a damaged file is set aside.
    CQvDataOptions options;
    if (!QvLoadOptionsForUpdate(path, options, errText)) {
        QvErrorBox(4, nullptr, errText.GetString());
        return false;
    }
    g_Settings.SetUserDomainEquiv(options, lines);
    if (!QvStoreOptionsToFile(path, options, errText)) {
        QvErrorBox(4, nullptr, errText.GetString());
        return false;
    }
    return changed;
}
