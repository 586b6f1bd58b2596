#pragma once
// A small owner of one expat parser with namespace processing, for readers
// of XML replies. The derived class (CRTP) receives element starts and ends
// and the character data of the innermost open element, collected into one
// text.
//
// Element names reach the handlers without their namespace when the strip
// flag is set (everything up to the "!" separator is dropped). The parser
// is reset after every Parse, so one object parses any number of documents;
// expat forgets its handlers on reset, so they are installed again each
// time.
//
// Readers of outside input bound their depth: a document nested deeper than
// kMaxDepth elements is refused like a malformed one.
//
// One object belongs to one thread at a time.

#include <expat.h>

#include <vector>

#include "zot-error.h"
#include "zot-string.h"

template <typename Derived>
class CExpatParserT
{
public:
    static constexpr size_t kMaxDepth = 256;
    static constexpr char kNsSeparator = '!';

    CExpatParserT() : m_parser(XML_ParserCreateNS(nullptr, kNsSeparator)) { InstallHandlers(); }
    ~CExpatParserT()
    {
        if (m_parser)
            XML_ParserFree(m_parser);
    }
    CExpatParserT(const CExpatParserT&) = delete;
    CExpatParserT& operator=(const CExpatParserT&) = delete;

    /**
     * Parses one whole document, then resets the parser for the next one.
     * @return false with kind 9 and "XML Parser error %d at line %d col %d"
     *         for a malformed (or too deep) document, or "CExpatParserT: Not
     *         initialized" (kind unchanged) when the parser could not be made
     */
    bool ParseDocument(const char* data, int length, ZotTermErr& err, CStringW& errText)
    {
        if (!m_parser) {
            errText = u"CExpatParserT: Not initialized";
            return false;
        }
        m_elements.clear();
        m_text.Empty();
        m_bTooDeep = false;
        const XML_Status status = XML_Parse(m_parser, data, length, XML_TRUE);
        bool ok = status == XML_STATUS_OK && !m_bTooDeep;
        if (!ok) {
            err = ZotErrProtocol;
            errText.Format(u"XML Parser error %d at line %d col %d", int(XML_GetErrorCode(m_parser)),
                           int(XML_GetCurrentLineNumber(m_parser)), int(XML_GetCurrentColumnNumber(m_parser)));
        }
        XML_ParserReset(m_parser, nullptr);
        InstallHandlers();
        m_elements.clear();
        m_text.Empty();
        return ok;
    }

    bool m_bStripNamespaces = true;

protected:
    /** The open elements, outermost first (names as handed to the handlers). */
    const std::vector<CStringA>& OpenElements() const { return m_elements; }

    // The derived class supplies:
    //   void OnStartElement(const CStringA& name);
    //   void OnEndElement(const CStringA& name);
    //   void OnText(const CStringA& innermost, const CStringA& text);  // innermost empty: none open

private:
    void InstallHandlers()
    {
        if (!m_parser)
            return;
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &StartThunk, &EndThunk);
        XML_SetCharacterDataHandler(m_parser, &TextThunk);
    }

    CStringA LocalName(const XML_Char* name) const
    {
        CStringA s(name);
        if (m_bStripNamespaces) {
            const int sep = s.ReverseFind(kNsSeparator);
            if (sep >= 0)
                s = s.Mid(sep + 1);
        }
        return s;
    }

    void FlushText()
    {
        if (m_text.IsEmpty())
            return;
        const CStringA text = m_text;
        m_text.Empty();
        static_cast<Derived*>(this)->OnText(m_elements.empty() ? CStringA() : m_elements.back(), text);
    }

    static void XMLCALL StartThunk(void* data, const XML_Char* name, const XML_Char**)
    {
        auto* self = static_cast<CExpatParserT*>(data);
        if (self->m_elements.size() >= kMaxDepth) {
            self->m_bTooDeep = true;
            XML_StopParser(self->m_parser, XML_FALSE);
            return;
        }
        self->FlushText();
        self->m_elements.push_back(self->LocalName(name));
        static_cast<Derived*>(self)->OnStartElement(self->m_elements.back());
    }

    static void XMLCALL EndThunk(void* data, const XML_Char*)
    {
        auto* self = static_cast<CExpatParserT*>(data);
        self->FlushText();
        if (self->m_elements.empty())
            return;
        const CStringA name = self->m_elements.back();
        self->m_elements.pop_back();
        static_cast<Derived*>(self)->OnEndElement(name);
    }

    static void XMLCALL TextThunk(void* data, const XML_Char* text, int length)
    {
        auto* self = static_cast<CExpatParserT*>(data);
        self->m_text += CStringA(text, length);
    }

    XML_Parser m_parser;
    std::vector<CStringA> m_elements;
    CStringA m_text;
    bool m_bTooDeep = false;
};
