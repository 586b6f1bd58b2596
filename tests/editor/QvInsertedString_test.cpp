// Cutting pasted text into the parts for consecutive identity fields.

#include "QvInsertedString.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ZotPrint.h"

namespace {

std::string Parts(const ZOT::CZotArray<CParsedStringPart>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.GetCount(); ++i)
        out += (i ? " " : "") + kvtest::Printable(parts[i].m_sText) + "@" + std::to_string(parts[i].m_nStart);
    return out;
}

TEST(QvParseInsertedString, CutsNamesAndPhoneNumbers)
{
    struct Case
    {
        const char16_t* text;
        bool phone;
        bool isPhoneIn;
        const char* parts;
        bool isPhoneOut;
    };
    const Case cases[] = {
        {u"John Q. Public", false, true, "John@0 Q@5 Public@8", false},
        {u"+1 (555) 123-4567", true, true, "+1@0 555@4 123@9 4567@13", true},
        // Three letters in a row: no phone number, cut at the separators.
        {u"call me at 555", true, true, "call@0 me@5 at@8 555@11", false},
        // Two letters in a row are allowed ("ext"-like marks are not).
        {u"555 12 ab 34", true, true, "555@0 12@4 34@10", true},
        {u"555 ext 12", true, true, "555@0 ext@4 12@8", false},
        // The letter run is counted across phone characters only when unbroken.
        {u"a1b2c3", true, true, "1@1 2@3 3@5", true},
        // Without the phone flag, or with isPhone false, it is text.
        {u"+1 (555) 123-4567", false, true, "+1@0 555@4 123@9 4567@13", false},
        {u"555x123", true, false, "555x123@0", false},
        {u"555x123", true, true, "555@0 123@4", true},
        // Every separator cuts; runs of them give no empty parts.
        {u"a:b-c)d e/f,g.h;i(j", false, false, "a@0 b@2 c@4 d@6 e@8 f@10 g@12 h@14 i@16 j@18", false},
        {u"  ,;  ", false, false, "", false},
        {u"", true, true, "", true},
        {u"", false, true, "", false},
        {u"M\u00FCller-L\u00FCdenscheidt", false, false, "M\\u00FCller@0 L\\u00FCdenscheidt@7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.text)));
        ZOT::CZotArray<CParsedStringPart> parts;
        bool isPhone = c.isPhoneIn;
        QvParseInsertedString(c.text, parts, c.phone, isPhone);
        EXPECT_EQ(Parts(parts), c.parts);
        EXPECT_EQ(isPhone, c.isPhoneOut);
    }
}

TEST(QvParseInsertedString, AppendsToThePartsGiven)
{
    ZOT::CZotArray<CParsedStringPart> parts;
    bool isPhone = false;
    QvParseInsertedString(u"Ada", parts, false, isPhone);
    QvParseInsertedString(u"Lovelace King", parts, false, isPhone);
    EXPECT_EQ(Parts(parts), "Ada@0 Lovelace@0 King@9");
}

} // namespace
