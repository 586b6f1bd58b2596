// Filling one field: the events fired around a change and their order, the
// value fitted to the field, the rules that leave a user's own input alone,
// options chosen in lists and groups, counting mode and the form counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FFIdentity.h"
#include "FFSettings.h"
#include "FormFiller.h"
#include "FormFillerTestRecords.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"
#include "zot-utf.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageEvent;
using kvtest::Record;

std::string Narrow(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** The page's event log as short words: "focus", "onkeydown:65+shift", "value=x", "click". */
std::vector<std::string> Log(const InMemoryPage& page)
{
    std::vector<std::string> out;
    for (const PageEvent& e : page.Events()) {
        switch (e.kind) {
        case PageEvent::kFocus:
            out.push_back("focus");
            break;
        case PageEvent::kEvent: {
            std::string word = Narrow(e.name);
            if (e.keyCode)
                word += ":" + std::to_string(e.keyCode) + (e.shift ? "+shift" : "");
            out.push_back(word);
            break;
        }
        case PageEvent::kValue:
            out.push_back("value=" + Narrow(e.value));
            break;
        case PageEvent::kChecked:
            out.push_back("checked=" + std::to_string(e.number));
            break;
        case PageEvent::kSelectedIndex:
            out.push_back("index=" + std::to_string(e.number));
            break;
        case PageEvent::kSelected:
            out.push_back("selected=" + std::to_string(e.number));
            break;
        case PageEvent::kClick:
            out.push_back("click");
            break;
        default:
            out.push_back("other");
        }
    }
    return out;
}

struct Pumped
{
    std::vector<std::string> names;
    int stopAt = -1;
    static int8_t Pump(void* data, const char16_t* name)
    {
        auto* self = static_cast<Pumped*>(data);
        self->names.push_back(Narrow(name));
        return int(self->names.size()) == self->stopAt ? 0 : 1;
    }
};

class FillFieldTest : public ::testing::Test
{
protected:
    void Load(const std::string& body)
    {
        ASSERT_EQ(m_page.AddFrame(u"https://a.example/", "<html><body><form id=\"f\">" + body + "</form></body></html>"),
                  0);
        m_filler.SetProcessMessagesCallback(&Pumped::Pump, &m_pump);
    }
    /** Fills the field with a login value (or an identity value when m_filler.m_pIdentity is set). */
    uint8_t Fill(const char16_t* id, const CStringW& value, bool actuallyFill = true, bool overwrite = false,
                 const CQVList<CStringW>* alternatives = nullptr)
    {
        CInputFieldInfo info = Record(m_page, id);
        return FillRecord(info, value, actuallyFill, overwrite, alternatives);
    }
    uint8_t FillRecord(CInputFieldInfo& info, const CStringW& value, bool actuallyFill = true, bool overwrite = false,
                       const CQVList<CStringW>* alternatives = nullptr)
    {
        uint8_t filled = 9;
        bool restart = false;
        m_filler.DoFillField(info, value, CStringW(), alternatives, false, false,
                             m_filler.m_pIdentity ? CFormFiller::FieldIdentity : CFormFiller::FieldLogin,
                             u"Field", 0, actuallyFill, overwrite, filled, restart);
        EXPECT_FALSE(restart);
        return filled;
    }

    InMemoryPage m_page;
    CFormFiller m_filler;
    Pumped m_pump;
    CPasscard m_login;
    CIdentity m_identity;
};

TEST_F(FillFieldTest, FiresTheEventsOfTypingInTheirOrder)
{
    Load("<input id=\"full\" name=\"a\"/>"
         "<input id=\"some\" name=\"b\" onchange=\"x()\" onkeyup=\"x()\"/>"
         "<input id=\"low\" name=\"c\"/>"
         "<input id=\"box\" name=\"d\" type=\"checkbox\"/>");
    m_filler.m_pPasscard = &m_login;
    m_filler.m_frc = 2;

    EXPECT_EQ(Fill(u"full", u"Abc"), 1);
    EXPECT_EQ(Log(m_page), (std::vector<std::string>{"focus", "onkeydown:65+shift", "onkeypress:65+shift",
                                                     "value=Abc", "onchange", "onkeyup:65+shift", "onblur:65+shift"}));
    EXPECT_EQ(m_pump.names,
              (std::vector<std::string>{"onfocus", "onkeydown", "onkeypress", "onchange", "onkeyup", "onblur"}));
    EXPECT_EQ(m_page.ValueOf(u"full"), u"Abc");

    // Without full events only the handlers the page has are called.
    m_filler.m_bFullEvents = false;
    m_page.ClearEvents();
    Fill(u"some", u"xyz");
    EXPECT_EQ(Log(m_page), (std::vector<std::string>{"value=xyz", "onchange", "onkeyup:120"}));

    // A lower-case first character is typed without Shift; an empty value
    // gives no key events at all.
    m_filler.m_bFullEvents = true;
    m_page.ClearEvents();
    m_filler.m_bFillEmptyValues = true;
    CInputFieldInfo low = Record(m_page, u"low");
    m_page.ElementById(u"low");
    CQvComQIPtr<IHTMLInputElement>(m_page.ElementById(u"low"))->put_value(u"old");
    m_page.ClearEvents();
    FillRecord(low, u"");
    EXPECT_EQ(Log(m_page), (std::vector<std::string>{"focus", "value=", "onchange", "onblur"}));

    // A check box gets a click and nothing else.
    m_page.ClearEvents();
    Fill(u"box", u"1");
    EXPECT_EQ(Log(m_page), (std::vector<std::string>{"click"}));
    EXPECT_TRUE(m_page.CheckedOf(u"box"));
    EXPECT_EQ(m_filler.m_frc, 7);
}

TEST_F(FillFieldTest, APumpThatSaysStopEndsTheFieldAtOnce)
{
    Load("<input id=\"a\" name=\"a\"/>");
    m_filler.m_pPasscard = &m_login;
    m_pump.stopAt = 2; // the pump answers false after "onkeydown"
    Fill(u"a", u"v");
    EXPECT_TRUE(m_filler.m_bFillingStopped);
    EXPECT_EQ(Log(m_page), (std::vector<std::string>{"focus", "onkeydown:118"}));
    EXPECT_EQ(m_page.ValueOf(u"a"), u"");
}

TEST_F(FillFieldTest, FitsIdentityValuesToTheField)
{
    struct Case
    {
        const char* attrs;
        const char16_t* value;
        const char16_t* expected;
        std::vector<const char16_t*> alternatives;
    };
    const Case cases[] = {
        {"maxlength=\"5\"", u"12/2015", u"12/15", {}},
        {"maxlength=\"4\"", u"12/2015", u"1215", {}},
        {"maxlength=\"5\"", u"ABCDEFG", u"ABCDE", {}},
        {"", u"Street 1\r\nFlat 2", u"Street 1 Flat 2", {}},
        {"", u"\u6771\u4eac\u90fd\r\n\u6e2f\u533a", u"\u6771\u4eac\u90fd\u6e2f\u533a", {}},
        {"", u"trailing  \t", u"trailing", {}},
        // The display size limits the choice among the alternatives.
        {"size=\"3\"", u"Germany", u"DEU", {u"Deutschland", u"DEU", u"DE"}},
        {"maxlength=\"2\"", u"Germany", u"DE", {u"Deutschland", u"DEU", u"DE"}},
        // None fits: the shortest, then cut to the maximum length.
        {"maxlength=\"2\"", u"Germany", u"DE", {u"Deutschland", u"DEU"}},
    };
    std::string body;
    for (size_t i = 0; i < std::size(cases); ++i)
        body += "<input id=\"f" + std::to_string(i) + "\" name=\"n" + std::to_string(i) + "\" " + cases[i].attrs + "/>";
    Load(body);
    m_filler.m_pIdentity = &m_identity;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(Narrow(cases[i].value) + " " + cases[i].attrs);
        CQVList<CStringW> alternatives;
        for (const char16_t* a : cases[i].alternatives)
            alternatives.AddTail(a);
        const CStringW id = CStringW(u"f") + CStringW(std::to_string(i).c_str());
        Fill(id, cases[i].value, true, false, cases[i].alternatives.empty() ? nullptr : &alternatives);
        EXPECT_EQ(Narrow(m_page.ValueOf(id)), Narrow(cases[i].expected));
    }
}

TEST(FormFillerPhonePrefix, PrefixesValuesOfFieldsMarkedWithAHash)
{
    CIdentity identity;
    CIdentityFieldSet& set = identity.m_FieldSet;
    for (auto [name, value] : {std::pair{u"National Prefix Present", u"0"}, std::pair{u"Country Code Present", u"+44"}}) {
        CIdentityField field;
        field.m_sName = name;
        field.m_sGroupName = u"Phone";
        CIdentityField& stored = set.m_lsStandardFields.GetAt(set.m_lsStandardFields.AddTail(field));
        set.m_mapStandard.SetAt(name, &stored);
        if (!set.GetGroupInstances(u"Phone"))
            set.m_mapGroupInstances.SetAt(u"Phone", CIdentityFieldSet::CGroupInstances());
        stored.SetFieldValue(u"", value, false);
    }

    struct Case
    {
        const char16_t* formula; // null: the field has none
        const char16_t* text;
        CIdentity::COptionPhonePrefixMode mode;
        const char16_t* value;
        const char16_t* want;
    };
    const Case cases[] = {
        // The formula marks the field; the text counts only without one.
        {u"#%Home Phone%", u"Phone", CIdentity::phonePrefixCountry, u"20 7946 0000", u"+4420 7946 0000"},
        {u"#%Home Phone%", u"Phone", CIdentity::phonePrefixNational, u"20 7946 0000", u"020 7946 0000"},
        {u"%Home Phone%", u"#Phone", CIdentity::phonePrefixCountry, u"555", u"555"},
        {nullptr, u"#Phone", CIdentity::phonePrefixCountry, u"555", u"+44555"},
        {nullptr, u"Phone", CIdentity::phonePrefixCountry, u"555", u"555"},
        {nullptr, u"", CIdentity::phonePrefixCountry, u"555", u"555"},
        // No prefix chosen, or nothing to put it in front of.
        {u"#%Home Phone%", u"", CIdentity::phonePrefixNone, u"555", u"555"},
        {u"#%Home Phone%", u"", CIdentity::phonePrefixCountry, u"", u""},
        // The mark is the first character only; the value's own '#' is no mark.
        {u" #%Home Phone%", u"", CIdentity::phonePrefixCountry, u"555", u"555"},
        {nullptr, u"Phone", CIdentity::phonePrefixCountry, u"#555", u"#555"},
    };
    CFormFiller filler;
    filler.m_pIdentity = &identity;
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.formula ? c.formula : u"(none)") + " / " + Narrow(c.text) + " / " + Narrow(c.value));
        identity.SetPhonePrefixMode(c.mode);
        CIdentityField field;
        if (c.formula)
            field.m_Format.SetFormula(c.formula);
        CStringW value = c.value;
        filler.AddPhonePrefix(&field, c.text, value);
        EXPECT_EQ(Narrow(value), Narrow(c.want));
    }

    // Without a field the text decides; without an identity nothing changes.
    identity.SetPhonePrefixMode(CIdentity::phonePrefixCountry);
    CStringW value = u"555";
    filler.AddPhonePrefix(nullptr, u"#", value);
    EXPECT_EQ(value, u"+44555");
    CFormFiller login;
    value = u"555";
    login.AddPhonePrefix(nullptr, u"#", value);
    EXPECT_EQ(value, u"555");
}

TEST_F(FillFieldTest, LeavesWhatTheUserTypedUnlessAllowedToOverwrite)
{
    Load("<input id=\"blank\" name=\"a\" value=\" \"/>"
         "<input id=\"typed\" name=\"b\" value=\"abc\"/>"
         "<input id=\"same\" name=\"c\" value=\"v\"/>"
         "<textarea id=\"note\" name=\"d\">kept</textarea>");
    m_filler.m_pPasscard = &m_login;
    m_filler.m_bFillNonemptyFields = false;
    struct Case
    {
        const char16_t* id;
        bool overwrite;
        int frc;
        const char16_t* after;
        bool events;
    };
    const Case cases[] = {
        {u"same", true, 5, u"v", false},    // the value is there already
        {u"same", false, 6, u"v", false},   // non-empty is checked first
        {u"typed", false, 6, u"abc", false}, // the user's own text is left
        {u"note", false, 6, u"kept", false},
        {u"blank", false, 7, u"v", true},   // a blank only counts as empty
        {u"typed", true, 7, u"v", true},    // the call may overwrite
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.id));
        m_filler.m_frc = 4;
        m_page.ClearEvents();
        Fill(c.id, u"v", true, c.overwrite);
        EXPECT_EQ(m_filler.m_frc, c.frc);
        EXPECT_EQ(m_page.ValueOf(c.id), c.after);
        EXPECT_EQ(!m_page.Events().empty(), c.events);
    }
    // 5 and 6 only raise the code.
    m_filler.m_frc = 7;
    Fill(u"same", u"v");
    EXPECT_EQ(m_filler.m_frc, 7);
}

TEST_F(FillFieldTest, SetsCheckBoxesByTheirValue)
{
    Load("<input id=\"on\" name=\"a\" type=\"checkbox\" checked=\"checked\"/>"
         "<input id=\"off\" name=\"b\" type=\"checkbox\"/>");
    m_filler.m_pPasscard = &m_login;
    struct Case
    {
        const char16_t* id;
        const char16_t* value;
        bool fillNonempty;
        bool checkedAfter;
        int frc;
    };
    const Case cases[] = {
        {u"on", u"0", true, false, 7},   // "0" unchecks when overwriting is allowed
        {u"on", u"0", false, true, 6},   // a checked box is the user's choice
        {u"off", u"", true, false, 4},   // empty means unchecked: nothing to do
        {u"off", u"yes", true, false, 4}, // two or more characters are ignored
        {u"off", u"1", true, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.id) + "=" + Narrow(c.value));
        m_page.ClearFailures();
        InMemoryPage fresh;
        m_filler.m_frc = 4;
        m_filler.m_bFillNonemptyFields = c.fillNonempty;
        CInputFieldInfo info = Record(m_page, c.id);
        const bool before = m_page.CheckedOf(c.id);
        FillRecord(info, c.value);
        EXPECT_EQ(m_page.CheckedOf(c.id), c.checkedAfter);
        EXPECT_EQ(m_filler.m_frc, c.frc);
        // Put the box back for the next case.
        if (m_page.CheckedOf(c.id) != before)
            CQvComQIPtr<IHTMLInputElement>(m_page.ElementById(c.id))->put_checked(before);
    }
}

TEST_F(FillFieldTest, ChoosesOptionsOfSelectLists)
{
    Load("<select id=\"dflt\" name=\"a\"><option>Red</option><option selected=\"selected\">Green</option>"
         "<option>Blue</option></select>"
         "<select id=\"moved\" name=\"b\"><option>Red</option><option>Green</option><option>Blue</option></select>"
         "<select id=\"many\" name=\"c\" multiple=\"multiple\"><option>Red</option><option>Green</option>"
         "<option>Blue</option></select>");
    m_filler.m_pPasscard = &m_login;
    m_filler.m_bFillNonemptyFields = false;

    // At its default option a list counts as untouched and is filled.
    m_filler.m_frc = 4;
    Fill(u"dflt", u"Blue");
    EXPECT_EQ(m_page.ValueOf(u"dflt"), u"Blue");
    EXPECT_EQ(m_filler.m_frc, 7);

    // A list the user moved off its default is left.
    CQvComQIPtr<IHTMLSelectElement>(m_page.ElementById(u"moved"))->put_selectedIndex(1);
    m_filler.m_frc = 4;
    m_page.ClearEvents();
    Fill(u"moved", u"Blue");
    EXPECT_EQ(m_page.ValueOf(u"moved"), u"Green");
    EXPECT_EQ(m_filler.m_frc, 6);
    EXPECT_TRUE(m_page.Events().empty());

    // A multiple list takes one option per line, without key events.
    m_page.ClearEvents();
    Fill(u"many", u"Red\r\n\nBlue\n");
    std::vector<std::string> expected = {"focus", "selected=1", "selected=0", "selected=1", "onchange", "onblur"};
    EXPECT_EQ(Log(m_page), expected);
}

TEST_F(FillFieldTest, ChoosesRadioButtonsByValueForLoginsAndByTitleForIdentities)
{
    Load("<input id=\"r1\" name=\"t\" type=\"radio\" value=\"mr\"/>"
         "<input id=\"r2\" name=\"t\" type=\"radio\" value=\"ms\"/>");
    auto group = [&] {
        CInputFieldInfo info;
        info.InitRadioGroup();
        const char16_t* titles[] = {u"Mister", u"Madam"};
        const char16_t* ids[] = {u"r1", u"r2"};
        for (int i = 0; i < 2; ++i) {
            CRadioOption option;
            option.m_pElement = CQvComQIPtr<IHTMLInputElement>(m_page.ElementById(ids[i]));
            option.m_sTitle = titles[i];
            info.AddRadioOption(option);
        }
        return info;
    };
    m_filler.m_pPasscard = &m_login;
    CInputFieldInfo byValue = group();
    FillRecord(byValue, u"ms");
    EXPECT_TRUE(m_page.CheckedOf(u"r2"));
    EXPECT_EQ(Log(m_page), (std::vector<std::string>{"click"}));

    m_filler.m_pPasscard = nullptr;
    m_filler.m_pIdentity = &m_identity;
    CInputFieldInfo byTitle = group();
    int index = -9;
    EXPECT_EQ(m_filler.ChooseRadioOption(u"Mister", CStringW(), nullptr, byTitle, index), u"Mister");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(m_filler.ChooseRadioOption(u"nobody", CStringW(), nullptr, byTitle, index), u"");
    EXPECT_EQ(index, -1);
}

TEST_F(FillFieldTest, CountingModeStopsAfterTheWantedMatchesAndCountsForms)
{
    ASSERT_EQ(m_page.AddFrame(u"https://a.example/",
                              "<html><body><form id=\"f1\"><input id=\"a\" name=\"a\"/>"
                              "<input id=\"p\" name=\"p\" type=\"password\"/></form>"
                              "<form id=\"f2\"><input id=\"b\" name=\"b\"/></form>"
                              "<input id=\"c\" name=\"c\"/><input id=\"d\" name=\"d\"/></body></html>"),
              0);
    m_filler.m_pPasscard = &m_login;
    m_filler.m_nStopAfterMatchingFields = 4;
    for (const char16_t* id : {u"a", u"p", u"b", u"c"})
        Fill(id, u"v", false);
    EXPECT_FALSE(m_filler.m_bFillingStopped);
    EXPECT_EQ(m_filler.m_nFieldsFilled_name, 4);
    Fill(u"d", u"v", false);
    EXPECT_TRUE(m_filler.m_bFillingStopped);
    EXPECT_EQ(m_filler.m_nFieldsFilled_name, 4);
    EXPECT_TRUE(m_page.Events().empty()); // counting writes nothing
    EXPECT_EQ(m_page.ValueOf(u"a"), u"");

    // One entry per form; fields outside any form share one entry.
    std::vector<std::pair<int, int>> forms;
    for (POSITION pos = m_filler.m_FilledForms.GetHeadPosition(); pos;) {
        const CFilledFormInfo& f = m_filler.m_FilledForms.GetNext(pos);
        forms.emplace_back(f.m_nFieldsFilled, f.m_nPasswordFieldsFilled);
    }
    EXPECT_EQ(forms, (std::vector<std::pair<int, int>>{{2, 1}, {1, 0}, {1, 0}}));
}

TEST_F(FillFieldTest, ARecordWithoutItsElementIsReportedAndLeftUncounted)
{
    Load("<input id=\"a\" name=\"a\"/>");
    m_filler.m_pPasscard = &m_login;
    struct Case
    {
        QvFieldType kind;
        const char16_t* report;
    };
    const Case cases[] = {{QvFieldText, u"pInputElem"},         {QvFieldPassword, u"pInputElem"},
                          {QvFieldCheckbox, u"pCheckBoxElem"},   {QvFieldRadioCheckbox, u"pRadioCheckElem"},
                          {QvFieldTextArea, u"pTextAreaElem"},   {QvFieldSelect, u"pSelectElem"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        kvtest::AssertCapture asserts;
        CInputFieldInfo info;
        info.m_eType = c.kind;
        info.m_pFieldElem = m_page.ElementById(u"a");
        m_filler.m_frc = 4;
        EXPECT_EQ(FillRecord(info, u"1"), 0);
        EXPECT_EQ(asserts.Count(c.report), 1);
        EXPECT_EQ(m_filler.m_frc, 4);
        EXPECT_EQ(m_filler.m_nFieldsFilled_name, 0);
        EXPECT_EQ(m_filler.m_nFieldsFilled_passwords, 0);
        EXPECT_EQ(m_filler.m_FilledForms.GetCount(), 0u);
    }
}

TEST_F(FillFieldTest, RegionListsWithScriptsFollowOnlyANearbyAddress)
{
    Load("<select id=\"state\" name=\"s\" onchange=\"x()\"><option>Ohio</option><option>Utah</option></select>");
    m_filler.m_pIdentity = &m_identity;
    struct Case
    {
        const char16_t* last;
        int64_t dx, dy;
        bool filled;
    };
    const Case cases[] = {{u"City", 599, 99, true},  {u"City", 600, 0, false}, {u"City", 0, -100, false},
                          {u"Zip Or PostCode", -599, -99, true}, {u"Email", 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.last) + " " + std::to_string(c.dx) + "," + std::to_string(c.dy));
        CQvComQIPtr<IHTMLSelectElement>(m_page.ElementById(u"state"))->put_selectedIndex(0);
        CInputFieldInfo info = Record(m_page, u"state");
        info.m_FieldPosition.m_nLeft = 1000 + c.dx;
        info.m_FieldPosition.m_nTop = 500 + c.dy;
        m_filler.m_LastFieldInfo.m_FieldPosition.m_nLeft = 1000;
        m_filler.m_LastFieldInfo.m_FieldPosition.m_nTop = 500;
        m_filler.m_sLastFieldName = c.last;
        uint8_t filled = 0;
        bool restart = false;
        m_filler.DoFillField(info, u"Utah", CStringW(), nullptr, false, false, CFormFiller::FieldIdentity,
                             u"State Or Province", 0, true, true, filled, restart);
        EXPECT_EQ(filled != 0, c.filled);
    }
}

} // namespace
