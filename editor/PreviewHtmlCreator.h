#pragma once
// The body of a printed item list: every item of one kind as a table of its
// own in a grid of cells, with page breaks where the rows would overflow a
// page. Item text is escaped before it enters the page.

#include <cstdint>

#include "QvObjectName.h"
#include "QvPreviewHtml.h"
#include "zot-string.h"

class CPreviewHtmlCreator
{
public:
    /** One list of the page: the grid cursor and the rows built so far. */
    struct CItemsParam
    {
        int32_t m_nColumn = 0;
        /** The largest line count among the current row's items. */
        int32_t m_nRowHeight = 0;
        /** Rows already used on the current page. */
        int32_t m_nPageLines = 0;
        CStringW m_sHTML;
    };

    CPreviewHtmlCreator(void* window, int32_t type, int32_t columns, int32_t linesPerPage)
        : m_pWindow(window), m_nType(type), m_nColumns(columns < 1 ? 1 : columns), m_nLinesPerPage(linesPerPage)
    {
    }

    /** Builds the whole body for info (which must carry an output string). */
    int Create(CPreviewHtmlInfo& info);

    /** Adds one item to the first or second list; sets stop when the user
     *  cancelled a password prompt. */
    void CreateListItem(const CQvObjectName& name, CItemsParam& first, CItemsParam& second, int32_t phonePrefixMode,
                        int32_t addressMode, int32_t fieldLimit, signed char* askPasswords, bool& stop);
    /** Places an item's table in the list's grid; resets lineCount. */
    void CreateItem(CItemsParam& list, int32_t& lineCount, const CStringW& itemHtml, bool forcePageBreak);

    // Row builders: each adds 1 to lineCount. Texts come escaped.
    static CStringW SetCaption(const CStringW& text, int32_t span, int32_t& lineCount);
    static CStringW SetSubcaption(const CStringW& text, int32_t& lineCount);
    static CStringW SetField(const CStringW& caption, const CStringW& value, int32_t& lineCount, bool wide);
    /** A field row of an identity table; the first row of a table comes
     *  after a sub-caption naming the group (and the instance, for groups
     *  that have instances). */
    static CStringW SetInstanceField(bool& first, const CStringW& groupName, const CStringW& groupCaption,
                                     const CStringW& instanceName, const CStringW& caption, const CStringW& value,
                                     int32_t& lineCount);

    /** Escapes text for the page, in place (line ends become "<br>", runs
     *  of blanks inside the text "&nbsp;" each). */
    static void PrepareToHTML(CStringW& text);
    /** Break hints in long runs of non-blank characters of escaped text. */
    static CStringW InsertWordBreaks(const CStringW& text);

private:
    void CreateIdentityItem(const CQvObjectName& name, const CStringW& caption, CItemsParam& first,
                            int32_t phonePrefixMode, signed char* askPasswords, bool& stop);
    void CreatePasscardItem(const CQvObjectName& name, const CStringW& caption, CItemsParam& first,
                            CItemsParam& second, int32_t addressMode, int32_t fieldLimit, signed char* askPasswords,
                            bool& stop);

    void* m_pWindow;
    int32_t m_nType;
    int32_t m_nColumns;
    int32_t m_nLinesPerPage;
};
