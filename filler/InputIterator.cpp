#include "InputIterator.h"

bool CQvHtmlInputIterator::CollectTag(int list, const char16_t* tag, const char16_t* terse, const char16_t* verbose)
{
    CQvComQIPtr<IHTMLElementCollection> all;
    try {
        if (!QvSucceeded(m_pDocument->get_all(&all)) || !all)
            return false;
    } catch (...) {
        ZotMiniTrace(u"!EX Bld get\n", u"!!!CQvHtmlInputIterator::Build: get_all COREDUMP caught\n");
        return false;
    }
    try {
        CQvComQIPtr<IDispatch> found;
        if (QvSucceeded(all->tags(CComVariant(tag), &found)) && found) {
            m_pCollections[list] = found;
            int64_t length = 0;
            if (m_pCollections[list] && QvSucceeded(m_pCollections[list]->get_length(&length)) && length > 0)
                m_nCounts[list] = length;
        }
    } catch (...) {
        ZotMiniTrace(terse, verbose);
        return false;
    }
    return true;
}

bool CQvHtmlInputIterator::Build(IHTMLDocument2* document)
{
    if (IsBuilt())
        QV_ASSERT_REPORT(u"!IsBuilt()");
    if (!document)
        return false;
    m_pDocument = document;
    for (int list = 0; list < kLists; ++list) {
        m_pCollections[list].Release();
        m_nCounts[list] = 0;
    }
    if (!CollectTag(kInputs, u"input", u"!EX Bld tg in\n",
                    u"!!!CQvHtmlInputIterator::Build: pAll->tags(input) COREDUMP caught\n") ||
        !CollectTag(kTextAreas, u"textarea", u"!EX Bld tg ta\n",
                    u"!!!CQvHtmlInputIterator::Build: tags(textarea) COREDUMP caught\n") ||
        !CollectTag(kSelects, u"select", u"!EX Bld tg sel\n",
                    u"!!!CQvHtmlInputIterator::Build: tags(select) COREDUMP caught\n"))
        return false;
    const int64_t total = m_nCounts[kInputs] + m_nCounts[kTextAreas] + m_nCounts[kSelects];
    if (total == 0)
        return false;
    m_nTotal = total;
    Reset();
    return true;
}

bool CQvHtmlInputIterator::Build(IHTMLFormElement* form)
{
    if (IsBuilt())
        QV_ASSERT_REPORT(u"!IsBuilt()");
    int64_t length = 0;
    if (!form || !QvSucceeded(form->get_length(&length)))
        return false;
    if (length < 0)
        length = 0;
    m_pForm = form;
    m_nTotal = length;
    m_nCounts[kInputs] = length;
    Reset();
    return true;
}

void CQvHtmlInputIterator::Reset()
{
    if (!IsBuilt())
        QV_ASSERT_REPORT(u"IsBuilt()");
    for (int list = 0; list < kLists; ++list) {
        m_nConsumed[list] = 0;
        if (!m_pForm && m_pDocument)
            FetchCurrent(list);
    }
}

void CQvHtmlInputIterator::FetchCurrent(int list)
{
    m_pCurrent[list].Release();
    m_nSourceIndexes[list] = -1;
    if (m_nConsumed[list] >= m_nCounts[list]) {
        m_nSourceIndexes[list] = kExhausted;
        return;
    }
    CQvComQIPtr<IDispatch> item;
    if (!m_pCollections[list] ||
        !QvSucceeded(m_pCollections[list]->item(CComVariant(m_nConsumed[list]), CComVariant(), &item)))
        return;
    m_pCurrent[list] = item;
    int64_t index = -1;
    if (m_pCurrent[list] && QvSucceeded(m_pCurrent[list]->get_sourceIndex(&index)))
        m_nSourceIndexes[list] = index;
}

bool CQvHtmlInputIterator::GetNext(CQvComQIPtr<IHTMLElement>& element)
{
    if (element)
        QV_ASSERT_REPORT(u"!pElement");
    if (!IsBuilt())
        QV_ASSERT_REPORT(u"IsBuilt()");
    if (m_nConsumed[kInputs] + m_nConsumed[kTextAreas] + m_nConsumed[kSelects] >= m_nTotal)
        return false;

    if (m_pForm) {
        CQvComQIPtr<IDispatch> item;
        m_pForm->item(CComVariant(m_nConsumed[kInputs]), CComVariant(), &item);
        ++m_nConsumed[kInputs];
        element = item;
        return true;
    }

    const int64_t* si = m_nSourceIndexes;
    int list;
    if (si[kInputs] == 0)
        list = kInputs;
    else if (si[kSelects] == 0)
        list = kSelects;
    else if (si[kTextAreas] == 0)
        list = kTextAreas;
    else if (si[kInputs] <= si[kTextAreas] && si[kInputs] <= si[kSelects])
        list = kInputs;
    else if (si[kSelects] <= si[kTextAreas])
        list = kSelects; // a select tying with a text area goes first
    else
        list = kTextAreas;
    element = m_pCurrent[list];
    ++m_nConsumed[list];
    FetchCurrent(list);
    return true;
}
