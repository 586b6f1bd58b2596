#include "qv-options-common.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/ZotPrint.h"

namespace {

using Contents = std::map<std::string, std::map<std::string, std::string>>;

// Every section and value of options, names as stored.
Contents Dump(const CQvDataOptions& options)
{
    Contents out;
    ZOT::CZotArray<CStringA> sections;
    options.GetSections(sections);
    for (size_t i = 0; i < sections.GetCount(); ++i) {
        ZOT::CZotArray<CStringA> names;
        options.GetSectionValuesNames(sections[i], names);
        auto& section = out[sections[i].GetString()];
        for (size_t j = 0; j < names.GetCount(); ++j) {
            CStringA value;
            EXPECT_TRUE(options.GetValue(sections[i], names[j], value));
            section[names[j].GetString()] = value.GetString();
        }
    }
    return out;
}

bool Parse(const std::string& text, CQvDataOptions& options, CQvErrorInfo& error)
{
    return CQvDataOptions::ParseOptionsFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), options,
                                            error);
}

TEST(QvDataOptions, ParsesSectionsValuesAndBlanks)
{
    struct Case {
        const char* text;
        Contents want;
    };
    const Case cases[] = {
        {"A=1\n[S]\nb = two words \n", {{"", {{"A", "1"}}}, {"S", {{"b", "two words"}}}}},
        {"[S]\r\nKey=1\r\n[s]\r\nKEY=2\r\n", {{"S", {{"Key", "2"}}}}},
        {"x=y=z", {{"", {{"x", "y=z"}}}}},
        {"* comment\n\n   \n[ ]\na=1\n*[X]\n", {{"", {{"a", "1"}}}}},
        {"[[S]]\na=1\r\r\n", {{"S", {{"a", "1"}}}}},
        // A lone carriage return does not end a line.
        {"a=1\rb=2\n", {{"", {{"a", "1\rb=2"}}}}},
        {"\t[T]\t\n  k\t=\t v \n", {{"T", {{"k", "v"}}}}},
        {"", {}},
        {"[Empty]\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CQvDataOptions options;
        CQvErrorInfo error;
        EXPECT_TRUE(Parse(c.text, options, error));
        EXPECT_EQ(Dump(options), c.want);
        EXPECT_FALSE(options.IsIncomplete());
    }
}

TEST(QvDataOptions, ReportsTheFirstBadLineAndKeepsTheValuesBefore)
{
    struct Case {
        const char* text;
        const char16_t* message;
    };
    const Case cases[] = {
        {"a=1\n* note\n\n =5\nz=9\n", u"Wrong format (line 4): value name is empty"},
        {"a=1\r\n[\r\nz=9\r\n", u"Wrong format (line 2): section name is too short"},
        {"a=1\n[S\nz=9\n", u"Wrong format (line 2): section name without closing bracket"},
        {"a=1\n\nabc\nz=9", u"Wrong format (line 3): there is no '=' symbol"},
        {"a=1\n\xEF\xBB\xBF[S]\n", u"Wrong format (line 2): there is no '=' symbol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CQvDataOptions options;
        CQvErrorInfo error;
        EXPECT_FALSE(Parse(c.text, options, error));
        EXPECT_EQ(error.m_sMessage, CStringW(c.message));
        EXPECT_EQ(error.m_errType, ZotErrGeneral);
        EXPECT_EQ(Dump(options), (Contents{{"", {{"a", "1"}}}}));
        EXPECT_TRUE(options.IsIncomplete());
    }
}

TEST(QvDataOptions, ByteOrderMarkBeforeAHeaderFailsOnLineOne)
{
    CQvDataOptions options;
    CQvErrorInfo error;
    EXPECT_FALSE(Parse("\xEF\xBB\xBF[OPTIONS]\r\na=1\r\n", options, error));
    EXPECT_EQ(error.m_sMessage, CStringW(u"Wrong format (line 1): there is no '=' symbol"));
}

TEST(QvDataOptions, WritesCrLfSectionsUnnamedFirst)
{
    CQvDataOptions empty;
    CStringA text;
    CQvDataOptions::MakeOptionsFile(empty, text);
    EXPECT_TRUE(text.IsEmpty());

    CQvDataOptions unnamed;
    unnamed.SetValue("", "a", "1");
    CQvDataOptions::MakeOptionsFile(unnamed, text);
    EXPECT_EQ(text, CStringA("[ ]\r\na=1\r\n"));

    CQvDataOptions options;
    options.SetValue("[OPTIONS]", "k", "v");
    options.SetValue("", "a", "1");
    options.SetValue("NOTKEPT", "x", "1", CQvDataOptions::enTypeDefault, false);
    options.SetValue("UNTYPED", "x", "1", CQvDataOptions::enNoType, true);
    CQvDataOptions::MakeOptionsFile(options, text);
    EXPECT_EQ(text, CStringA("[ ]\r\na=1\r\n\r\n[OPTIONS]\r\nk=v\r\n"));
}

TEST(QvDataOptions, RoundTripKeepsEveryValue)
{
    CQvDataOptions options;
    const char* const sections[] = {"", "OPTIONS", "CONFIG", "BAR STATES", "COLUMN VIEW", "SEARCH ENGINES",
                                    "CHECKED RUN MESSAGES"};
    for (const char* section : sections)
        for (int i = 0; i < 40; ++i) {
            CStringA name, value;
            name.Format("Name %d", i);
            value.Format("value=%d \xC3\xA0 x\rq \xC3\xA0", i);
            ASSERT_TRUE(options.SetValue(section, name, value));
        }
    options.SetValue("OPTIONS", "Padded", "  in blanks  ");
    options.SetValue("OPTIONS", "Number", -7);

    CStringA text;
    CQvDataOptions::MakeOptionsFile(options, text);
    CQvDataOptions back;
    CQvErrorInfo error;
    ASSERT_TRUE(CQvDataOptions::ParseOptionsFile(text, back, error)) << kvtest::Printable(error.m_sMessage);

    Contents want = Dump(options);
    want["OPTIONS"]["Padded"] = "in blanks";
    EXPECT_EQ(Dump(back), want);
    uint32_t number = 0;
    EXPECT_TRUE(back.GetValue("options", "number", number));
    EXPECT_EQ(number, uint32_t(-7));
    CStringW wide;
    EXPECT_TRUE(back.GetValue("OPTIONS", "Name 3", wide));
    EXPECT_EQ(wide, CStringW(u"value=3 \u00e0 x\rq \u00e0"));
}

TEST(QvDataOptions, RefusesTextsThatWouldNotReadBack)
{
    struct Case {
        const char* section;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"S", "a", "1\n[OTHER]\nk=v"}, {"S", "a\nb", "1"}, {"S\n", "a", "1"}, {"S", "a=b", "1"},
        {"S", "", "1"},                {"S", "  ", "1"},   {"S", "[a", "1"},  {"S", "*a", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQvDataOptions options;
        EXPECT_FALSE(options.SetValue(c.section, c.name, c.value));
        CStringA text;
        CQvDataOptions::MakeOptionsFile(options, text);
        EXPECT_TRUE(text.IsEmpty());
    }
}

TEST(QvDataOptions, LowerTypeDoesNotReplaceATypedValue)
{
    CQvDataOptions options;
    options.SetValue("S", "a", "typed", CQvDataOptions::enTypeDefault, true);
    options.SetValue("S", "A", "untyped", CQvDataOptions::enNoType, false);
    CStringA value;
    CQvDataOptions::EnOptionType type = CQvDataOptions::enNoType;
    bool keep = false;
    ASSERT_TRUE(options.GetValue("[S]", "a", value, &type, &keep));
    EXPECT_EQ(value, CStringA("typed"));
    EXPECT_EQ(type, CQvDataOptions::enTypeDefault);
    EXPECT_TRUE(keep);

    options.SetValue("S", "b", "first", CQvDataOptions::enNoType, false);
    options.SetValue("S", "b", "second", CQvDataOptions::enTypeDefault, true);
    ASSERT_TRUE(options.GetValue("S", "b", value));
    EXPECT_EQ(value, CStringA("second"));
    EXPECT_FALSE(options.GetValue("S", "missing", value));
    EXPECT_FALSE(options.GetValue("NoSuch", "a", value));
}

TEST(QvDataOptions, NumbersReadTheCLibraryWay)
{
    struct Case {
        const char* text;
        uint32_t want;
    };
    const Case cases[] = {{"42", 42}, {"  +7x", 7}, {"abc", 0}, {"-1", 0xFFFFFFFFu}, {"4294967295", 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CQvDataOptions options;
        options.SetValue("S", "n", c.text);
        uint32_t value = 1234;
        EXPECT_TRUE(options.GetValue("S", "n", value));
        EXPECT_EQ(value, c.want);
    }
}

} // namespace
