// The encodings of a placeholder's value. Kept apart from the placeholder
// parsing, whose address model uses names that the network client's address
// header also defines.

#include "QvParametric.h"

#include "zot-url.h"
#include "zot-utf.h"

CStringW QvApplyParameterEncoding(const CStringW& value, const CStringW& encoding, bool encodeByDefault)
{
    if (encoding.CompareNoCase(u"utf8") == 0 || (encoding.IsEmpty() && encodeByDefault))
        return QvStandardUrlEncode(QvExpandCharToUnicode(QvUnicodeToUtf8(value)));
    if (encoding.CompareNoCase(u"ansi") == 0)
        return QvStandardUrlEncode(QvExpandCharToUnicode(CT2CA(value)));
    return value;
}
