#pragma once
// The JSON records exchanged with the script the browser extension runs in
// each page: the fill-and-submit arguments, the login and identity records,
// the filler data and the filler report, the captured form, the submit
// control's description and the script's answer, and the two read-only
// records (field-recognition rules, localised field names).
//
// Records are written by hand with no blanks, member keys equal to the
// member names they come from, strings escaped with JSONEscapeStr, and a
// line feed after a separating comma once the current line has reached 128
// characters. Readers accept missing members (reporting "bHaveAll") and
// bound what they take from the page: field counts, text lengths and icon
// bytes; any input fails cleanly.

#include "QvFillTypes.h"
#include "zot-json.h"
#include "zot-map.h"
#include "zot-string.h"

class CPasscard;
class CIdentity;
class CSubmitFormInfo;

/** Builds one record: no blanks, a line feed after a comma once the line has 128 characters. */
class CQvRecordWriter
{
public:
    CQvRecordWriter() { m_s.Preallocate(8192); }

    void Raw(const CStringW& text)
    {
        m_s += text;
        const int lf = text.ReverseFind(u'\n');
        if (lf >= 0)
            m_nLineStart = m_s.GetLength() - text.GetLength() + lf + 1;
    }
    void Comma()
    {
        m_s += u',';
        if (m_s.GetLength() - m_nLineStart >= 128) {
            m_s += u'\n';
            m_nLineStart = m_s.GetLength();
        }
    }
    void Key(const char16_t* key)
    {
        m_s += u'"';
        m_s += key;
        m_s += u"\":";
    }
    void Str(const char16_t* key, const CStringW& value)
    {
        Key(key);
        String(value);
    }
    void String(const CStringW& value)
    {
        m_s += u'"';
        m_s += JSONEscapeStr(value);
        m_s += u'"';
    }
    void Int(const char16_t* key, int32_t n)
    {
        Key(key);
        CStringW t;
        t.Format(u"%d", n);
        m_s += t;
    }
    void Bool(const char16_t* key, bool b)
    {
        Key(key);
        m_s += b ? u"true" : u"false";
    }
    void Bit(const char16_t* key, bool b) { Int(key, b ? 1 : 0); }
    /** An object of text members, in the map's order. */
    void StringMap(const ZOT::CZotMap<CStringW, CStringW>& map)
    {
        Raw(u"{");
        bool first = true;
        for (POSITION pos = map.GetStartPosition(); pos;) {
            CStringW key, value;
            map.GetNextAssoc(pos, key, value);
            if (!first)
                Comma();
            first = false;
            String(key);
            Raw(u":");
            String(value);
        }
        Raw(u"}");
    }
    CStringW& Text() { return m_s; }

private:
    CStringW m_s;
    int m_nLineStart = 0;
};

/** Limits of what the readers take from a page. */
constexpr int kQvJSMaxRecordLength = 16 * 1024 * 1024; // characters of one record
constexpr int kQvJSMaxFields = 4096;                   // fields of one login
constexpr int kQvJSMaxTextLength = 64 * 1024;          // characters of one text member
constexpr int kQvJSMaxIconBytes = 1024 * 1024;         // bytes of a captured icon

/** The login record fragment: "m_pPasscard":{...}; without values every
 *  field's value is written empty. */
CStringW QvMakePasscardJSON(const CPasscard* login, bool withValues = true);
/**
 * Fills login (normally empty) from a parsed "m_pPasscard" object.
 * @return true when both addresses were present (and the record within bounds)
 */
bool QvCreatePasscardFromJSON(const CJSONDocument::CValue* object, CPasscard& login);

/** The identity record fragment: "m_sLanguage":"...","m_pIdentity":{...};
 *  without values the same fields are named, each with an empty value. */
CStringW QvMakeIdentityJSON(const CIdentity* identity, bool withValues = true);

/** The fill-and-submit arguments object. Without values the item's fields
 *  are named with empty values; a generation other than 0 is written last
 *  as "m_nGeneration", the in-place fill the record belongs to. */
CStringW QvMakeFormFillSubmitArgsJSON(const QvFormFillSubmitArgs& args, bool withValues = true,
                                      uint32_t generation = 0);
/**
 * Reads an arguments object from parsed (when given) or by parsing text.
 * args' login and identity pointers are set by the caller beforehand; the
 * login receives the record, the identity pointer is cleared when the
 * record has none.
 * @return whether the required members were all present
 */
bool QvCreateFormFillSubmitArgsFromJSON(const CStringW& text, QvFormFillSubmitArgs& args,
                                        const CJSONDocument::CValue* parsed = nullptr);

/** The filler data that asks the script to count or fill fields. Only a
 *  fill (bActuallyFill) carries the item's values: a run that counts the
 *  fields the item would fill names them and their kinds, nothing more. */
CStringW QvMakeFillerDataJSON(const CIdentity* identity, const CPasscard* login, bool bActuallyFill, int stopAfter,
                              bool bCountFields, bool bSubmit, bool bFillNonemptyFields,
                              bool bUseEnglishSelectValues, bool bFillInvisibleFields);
/**
 * Reads the script's filler report into the filler's result code and
 * counters; with fill arguments also "names_of_filled_fields".
 * @return false when the text does not parse, no counter was present, or
 *         the required names are missing
 */
bool QvParseFillerDataJSON(const CStringW& text, CFormFillerData& filler);

/**
 * Reads a captured form into login (cleared first) and the outputs.
 * @param spare not used
 * @return true when the text parses and something was read
 */
bool QvCreateFillerDataFromJSON(const CStringW& text, CPasscard& login, bool& forcedSave, bool& pressKey,
                                CStringW& navigatedUrl, CStringW& title, CStringW& favIconUrl, CStringW* spare);

/** The description of a login's submit control for the script's "FindSubmitButton". */
CStringW QvMakeSubmitButtonJSON(const CSubmitFormInfo& info);
/** Reads the script's answer into coords; false (coords unchanged) when it does not parse. */
bool QvParseSubmitButtonJSON(const CStringW& text, CQvClickButtonCoords& coords);

/** The field-recognition rules record, built once per process. */
CStringW QvGetFillerRulesJS();
/** The localised field names record, built on every request. */
CStringW QvGetFillerLocalizationJS();
