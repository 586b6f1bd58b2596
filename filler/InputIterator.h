#pragma once
// Walks the fillable elements of a document, or of one form, one at a time
// and in source order: the inputs, text areas and selects of a whole
// document merged by their source index, or a form's elements in the form's
// own order.

#include <cstdint>

#include "QvComInterfaces.h"

class CQvHtmlInputIterator
{
public:
    CQvHtmlInputIterator() = default;
    virtual ~CQvHtmlInputIterator() = default;
    CQvHtmlInputIterator(const CQvHtmlInputIterator&) = delete;
    CQvHtmlInputIterator& operator=(const CQvHtmlInputIterator&) = delete;

    /**
     * Collects the document's inputs, text areas and selects.
     * @return true when at least one exists; false (the iterator stays not
     *         built) when there is none or the document gives no collection
     */
    bool Build(IHTMLDocument2* document);
    /** Iterates the elements of one form; false only when the form's element
     *  count cannot be read. A form without elements builds. */
    bool Build(IHTMLFormElement* form);

    bool IsBuilt() const { return m_nTotal >= 0; }
    /** Starts the iteration again. */
    void Reset();
    /**
     * The next element into element, which must be empty on entry.
     * @return false when all have been returned. A true result may come with
     *         an empty element when the page could not give it; callers skip
     *         such entries.
     */
    bool GetNext(CQvComQIPtr<IHTMLElement>& element);

private:
    enum { kInputs, kTextAreas, kSelects, kLists };
    // The source index of an exhausted list: above any real element.
    static constexpr int64_t kExhausted = 1000000;

    void FetchCurrent(int list);
    bool CollectTag(int list, const char16_t* tag, const char16_t* terse, const char16_t* verbose);

    CQvComQIPtr<IHTMLDocument2> m_pDocument;
    CQvComQIPtr<IHTMLFormElement> m_pForm;
    CQvComQIPtr<IHTMLElementCollection> m_pCollections[kLists];
    CQvComQIPtr<IHTMLElement> m_pCurrent[kLists];
    /** The number of elements to return; -1 until built. */
    int64_t m_nTotal = -1;
    /** For a form, its element count is kept in the input count. */
    int64_t m_nCounts[kLists] = {};
    int64_t m_nConsumed[kLists] = {};
    /** -1: not read or unreadable. */
    int64_t m_nSourceIndexes[kLists] = {kExhausted, kExhausted, kExhausted};
};
