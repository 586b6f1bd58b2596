#pragma once
// The user's own domain equivalences as a two-column table (columns "left"
// and "right"): each row says that two sites' domains count as one site
// when logins are matched. The data source checks what is typed into a
// cell, and writes the rows into the options file of the data folder.
//
// Main thread only.

#include <any>
#include <string>
#include <vector>

#include "ui/TableView.h"
#include "zot-string.h"

/** The table view of the equivalences; interface files name it "QVDomainEquivalenceTable". */
class QVDomainEquivalenceTable : public platform::ui::TableView
{
public:
    using TableView::TableView;
    static void RegisterInterfaceClass();
};

class QVDomainEquivalenceDataSource : public platform::ui::TableDataSource, public platform::ui::TableDelegate
{
public:
    /** Reads the user's lines; only lines of exactly two domains become rows. */
    QVDomainEquivalenceDataSource();

    void addRowAtIndex(long index);
    void removeRowAtIndex(long index);
    /**
     * Checks the rows and writes them as the user's lines into the options
     * file (also when nothing changed). A check or file error is shown in a
     * message box.
     * @return true only when the lines changed and were written
     */
    bool saveChanges();

    /**
     * What a typed cell becomes: its registrable domain, or nothing (false)
     * when the text cannot be a domain.
     */
    static bool DomainOfTypedText(const CStringW& text, CStringW& domain);

    const std::vector<std::string>& domainsLeft() const { return m_left; }
    const std::vector<std::string>& domainsRight() const { return m_right; }

    // TableDataSource
    long NumberOfRows(platform::ui::TableView&) override { return static_cast<long>(m_left.size()); }
    std::any ObjectValue(platform::ui::TableView&, platform::ui::TableColumn* column, long row) override;
    void SetObjectValue(platform::ui::TableView&, const std::any& value, platform::ui::TableColumn* column,
                        long row) override;
    // TableDelegate: editing may begin always, and ends only on a domain.
    bool TextShouldEndEditing(platform::ui::TableView& table, const std::string& text) override;

private:
    std::vector<std::string>* Column(const platform::ui::TableColumn* column);
    std::vector<std::string> m_left;
    std::vector<std::string> m_right;
};
