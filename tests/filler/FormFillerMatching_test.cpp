// Matching field lists to identity fields: the choice of partitioning, a
// value spread over several page fields, the order in which the identity's
// own fields and the rule base are asked, select values and their stored
// form, and lists that hold nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FFIdentity.h"
#include "FFTemplate.h"
#include "FormFiller.h"
#include "FormFillerTestRecords.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::Record;

std::string Narrow(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

int8_t Go(void*, const char16_t*)
{
    return 1;
}


CQVList<CInputFieldInfo> ListOf(InMemoryPage& page, std::initializer_list<const char16_t*> ids)
{
    CQVList<CInputFieldInfo> list(10);
    for (const char16_t* id : ids)
        list.AddTail(Record(page, id));
    return list;
}

CQVList<CFieldFormat::CPart> Partitioning(std::initializer_list<int> lengths)
{
    CQVList<CFieldFormat::CPart> parts;
    for (int length : lengths) {
        CFieldFormat::CPart part;
        part.m_nLength = length;
        parts.AddTail(part);
    }
    return parts;
}


/** What the fill engine handed to the filling of each field. */
struct Offered
{
    int kind;
    int index;
    std::string value;
};
std::vector<Offered> g_offered;

bool RecordOffer(IUnknown*, CFormFiller::CFieldType kind, const CStringW&, int index, CStringW& value,
                 QvSelectionInfo*, QvFormFillSubmitArgs*)
{
    g_offered.push_back({kind, index, Narrow(value)});
    return true;
}

std::vector<std::string> g_matched;

void RecordMatch(const CInputFieldInfo&, const CStringW& field, QvFormFillSubmitArgs*)
{
    g_matched.push_back(Narrow(field));
}

class ManualIdentity : public ::testing::Test
{
protected:
    void Load(const std::string& body)
    {
        ASSERT_EQ(m_page.AddFrame(u"https://a.example/", "<html><body><form>" + body + "</form></body></html>"), 0);
        m_filler.m_pIdentity = &m_identity;
        m_filler.SetProcessMessagesCallback(&Go, this);
        g_offered.clear();
        g_matched.clear();
    }

    InMemoryPage m_page;
    CIdentity m_identity;
    CFormFiller m_filler;
};

TEST(GetBestPartitioning, TakesTheLargestThatFitsAndTheEarlierOfEqualSizes)
{
    CFieldFormat format;
    format.m_VType = CFieldFormat::valueSectional;
    auto& partitionings = format.m_SectionSpec.m_lsPartitionings;
    partitionings.AddTail(Partitioning({10}));
    partitionings.AddTail(Partitioning({3, 3, 4}));
    partitionings.AddTail(Partitioning({3, 3, 2, 2}));
    struct Case
    {
        int fields;
        size_t size; // 0: none
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {7, 4}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const CQVList<CFieldFormat::CPart>* best = format.GetBestPartitioning(c.fields);
        EXPECT_EQ(best ? best->GetCount() : 0u, c.size);
    }

    CFieldFormat equal;
    equal.m_VType = CFieldFormat::valueSectional;
    equal.m_SectionSpec.m_lsPartitionings.AddTail(Partitioning({2, 2}));
    equal.m_SectionSpec.m_lsPartitionings.AddTail(Partitioning({1, 3}));
    const CQVList<CFieldFormat::CPart>* best = equal.GetBestPartitioning(3);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best, &equal.m_SectionSpec.m_lsPartitionings.GetHead());

    kvtest::AssertCapture capture;
    CFieldFormat single;
    EXPECT_EQ(single.GetBestPartitioning(2), nullptr);
    EXPECT_EQ(capture.Count(u"m_VType==valueSectional"), 1);
}

TEST_F(ManualIdentity, ASectionalValueIsCutByTheBestPartitioning)
{
    Load("<input id=\"p1\" name=\"p1\"/><input id=\"p2\" name=\"p2\"/><input id=\"p3\" name=\"p3\"/>");
    CIdentityField& phone = kvtest::AddIdentityField(m_identity, u"Phone", u"5551234567");
    phone.m_Format.m_VType = CFieldFormat::valueSectional;
    auto& partitionings = phone.m_Format.m_SectionSpec.m_lsPartitionings;
    partitionings.AddTail(Partitioning({10}));
    partitionings.AddTail(Partitioning({3, 3, 4}));
    partitionings.AddTail(Partitioning({3, 3, 2, 2}));
    m_filler.m_pfnBeforeFillField = &RecordOffer;

    bool restart = false;
    CQVList<CInputFieldInfo> three = ListOf(m_page, {u"p1", u"p2", u"p3"});
    m_filler.DoFillFieldList(three, &phone, u"Phone", true, restart);
    EXPECT_EQ(m_page.ValueOf(u"p1"), u"555");
    EXPECT_EQ(m_page.ValueOf(u"p2"), u"123");
    EXPECT_EQ(m_page.ValueOf(u"p3"), u"4567");
    ASSERT_EQ(g_offered.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_offered[size_t(i)].kind, CFormFiller::FieldIdentityPart);
        EXPECT_EQ(g_offered[size_t(i)].index, i);
    }
    EXPECT_EQ(m_filler.m_nLastFieldIndex, 3);

    // Two page fields take the one-part partitioning: the whole number in the first.
    for (const char16_t* id : {u"p1", u"p2", u"p3"})
        CQvComQIPtr<IHTMLInputElement>(m_page.ElementById(id))->put_value(u"");
    CQVList<CInputFieldInfo> two = ListOf(m_page, {u"p1", u"p2"});
    m_filler.DoFillFieldList(two, &phone, u"Phone", true, restart);
    EXPECT_EQ(m_page.ValueOf(u"p1"), u"5551234567");
    EXPECT_EQ(m_page.ValueOf(u"p2"), u"");

    // A value shorter than its partitioning leaves the last parts empty.
    for (const char16_t* id : {u"p1", u"p2", u"p3"})
        CQvComQIPtr<IHTMLInputElement>(m_page.ElementById(id))->put_value(u"");
    phone.SetFieldValue(u"", u"55512", false);
    CQVList<CInputFieldInfo> again = ListOf(m_page, {u"p1", u"p2", u"p3"});
    m_filler.DoFillFieldList(again, &phone, u"Phone", true, restart);
    EXPECT_EQ(m_page.ValueOf(u"p1"), u"555");
    EXPECT_EQ(m_page.ValueOf(u"p2"), u"12");
    EXPECT_EQ(m_page.ValueOf(u"p3"), u"");
    EXPECT_FALSE(restart);
}

TEST_F(ManualIdentity, AMultiLineValueGivesTheLastFieldTheRestOfTheLines)
{
    Load("<input id=\"a1\" name=\"a1\"/><input id=\"a2\" name=\"a2\"/>");
    CIdentityField& address = kvtest::AddIdentityField(m_identity, u"Address", u"");
    address.m_Format.m_VType = CFieldFormat::valueMultiline;
    address.SetComputedFieldValue(u"", u"1 Main St\r\nFlat 2\r\nBuilding C", false);
    m_filler.m_pfnBeforeFillField = &RecordOffer;

    bool restart = false;
    CQVList<CInputFieldInfo> two = ListOf(m_page, {u"a1", u"a2"});
    m_filler.DoFillFieldList(two, &address, u"Address", true, restart);
    EXPECT_EQ(m_page.ValueOf(u"a1"), u"1 Main St");
    // A one-line input joins the lines it receives.
    EXPECT_EQ(m_page.ValueOf(u"a2"), u"Flat 2 Building C");
    ASSERT_EQ(g_offered.size(), 2u);
    EXPECT_EQ(g_offered[0].kind, CFormFiller::FieldIdentityPart);
    EXPECT_EQ(g_offered[1].index, 1);

    // One field takes the whole value as an ordinary value.
    g_offered.clear();
    CQvComQIPtr<IHTMLInputElement>(m_page.ElementById(u"a1"))->put_value(u"");
    CQVList<CInputFieldInfo> one = ListOf(m_page, {u"a1"});
    m_filler.DoFillFieldList(one, &address, u"Address", true, restart);
    EXPECT_EQ(m_page.ValueOf(u"a1"), u"1 Main St Flat 2 Building C");
    ASSERT_EQ(g_offered.size(), 1u);
    EXPECT_EQ(g_offered[0].kind, CFormFiller::FieldIdentity);
}

TEST_F(ManualIdentity, EmptyListsMatchAndFillNothing)
{
    Load("<input id=\"a\" name=\"a\"/>");
    CIdentityField& field = kvtest::AddIdentityField(m_identity, u"City", u"Paris");
    CFieldNameRules rules(u"City", 0);
    CQVList<CStringW> strings;
    strings.AddTail(u"city");
    rules.m_lsRules.AddTail(CFieldRule(strings, CFieldRule::precisionSubstring));
    m_identity.m_lsFormFillerRules.AddTail(&rules);
    kvtest::AssertCapture capture;

    CQVList<CInputFieldInfo> empty(10);
    CIdentityField* found = nullptr;
    CStringW name;
    EXPECT_FALSE(m_identity.Filling(false, false, CMatchStringData(u"city"), false, empty, found, name));
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(m_identity.Filling(false, true, CMatchStringData(u"city"), false, empty, found, name));
    EXPECT_EQ(capture.Count(u"!lList.IsEmpty()"), 2);

    bool restart = false;
    m_filler.DoFillFieldList(empty, &field, u"City", true, restart);
    EXPECT_EQ(capture.Count(u"lList.GetCount()>0"), 1);
    m_filler.FillFieldList(empty, true, restart);
    EXPECT_EQ(m_page.ValueOf(u"a"), u"");
    EXPECT_EQ(m_filler.m_nFieldsFilled_name, 0);
    EXPECT_FALSE(restart);
}

TEST_F(ManualIdentity, OfEqualRuleBaseScoresTheFirstEntryWins)
{
    Load("<input id=\"a\" name=\"q1\"/>");
    kvtest::AddIdentityField(m_identity, u"Alpha", u"first");
    kvtest::AddIdentityField(m_identity, u"Beta", u"second");
    CQVList<CStringW> strings;
    strings.AddTail(u"member code");
    CFieldNameRules alpha(u"Alpha", 0), beta(u"Beta", 0), ghost(u"Ghost", 0);
    alpha.m_lsRules.AddTail(CFieldRule(strings, CFieldRule::precisionSubstring));
    beta.m_lsRules.AddTail(CFieldRule(strings, CFieldRule::precisionSubstring));
    ghost.m_lsRules.AddTail(CFieldRule(strings, CFieldRule::precisionSubstring));
    struct Case
    {
        std::vector<const CFieldNameRules*> order;
        const char16_t* want; // nullptr: a winner that names no field
    };
    const Case cases[] = {{{&alpha, &beta}, u"Alpha"}, {{&beta, &alpha}, u"Beta"}, {{&ghost, &alpha}, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want ? Narrow(c.want) : "ghost");
        m_identity.m_lsFormFillerRules.RemoveAll();
        for (const CFieldNameRules* entry : c.order)
            m_identity.m_lsFormFillerRules.AddTail(entry);
        CQVList<CInputFieldInfo> list = ListOf(m_page, {u"a"});
        list.GetHead().m_sFieldCaption = u"Member code:";
        CIdentityField* field = nullptr;
        CStringW name;
        EXPECT_TRUE(m_identity.Filling(list.GetHead(), list, field, name));
        if (c.want) {
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->m_sName, c.want);
        } else {
            // The list stays unmatched and its field unfilled.
            EXPECT_EQ(field, nullptr);
            EXPECT_EQ(name, u"Ghost");
            m_filler.m_sLastFieldName = u"City";
            m_filler.m_pfnFieldMatched = &RecordMatch;
            bool restart = false;
            m_filler.FillFieldList(list, true, restart);
            EXPECT_EQ(m_page.ValueOf(u"a"), u"");
            EXPECT_TRUE(m_filler.m_sLastFieldName.IsEmpty());
            EXPECT_EQ(g_matched, std::vector<std::string>{""});
        }
    }
}

CStringW DisplayText(const CStringW& id, const CStringW& category, const CStringW& text, bool* found)
{
    if (found)
        *found = true;
    if (id == u"lang-ignored" && category == u"Sex" && text == u"F")
        return u"Female";
    return text;
}

TEST_F(ManualIdentity, ASelectValueTravelsAsDisplayTextWithItsStoredText)
{
    Load("");
    CIdentityField& sex = kvtest::AddIdentityField(m_identity, u"Sex", u"");
    sex.m_Format.m_VType = CFieldFormat::valueSelect;
    for (const char16_t* value : {u"M", u"F"}) {
        CFieldFormat::CSelOption option;
        option.m_sValue = value;
        option.m_lsTexts.AddTail(CStringW(value) + u"-text");
        sex.m_Format.m_lsSelOptions.AddTail(option);
    }
    QvSetStringIdToLocalizedCB(&DisplayText);
    struct Case
    {
        const char16_t* stored;
        bool english;
        const char16_t* value;
        const char16_t* value2;
    };
    const Case cases[] = {{u"F", false, u"Female", u"F"},
                          {u"M", false, u"M", u""},
                          {u"F", true, u"F", u"caller's"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.stored) + (c.english ? " english" : ""));
        sex.SetFieldValue(u"", c.stored, false);
        m_filler.m_bUseEnglishSelectValues = c.english;
        CStringW value, value2 = u"caller's";
        const CQVList<CStringW>* alternatives = nullptr;
        int8_t computed = 1;
        m_filler.GetValueWithAlts(value, value2, alternatives, computed, &sex, u"Sex", nullptr);
        EXPECT_EQ(Narrow(value), Narrow(c.value));
        EXPECT_EQ(Narrow(value2), Narrow(c.value2));
        EXPECT_EQ(computed, 0);
        ASSERT_NE(alternatives, nullptr);
        EXPECT_EQ(alternatives->GetHead(), CStringW(c.stored) + u"-text");
    }
    QvSetStringIdToLocalizedCB(nullptr);
}

// ---- the built-in rule base --------------------------------------------------------------

class TemplateIdentity : public ManualIdentity
{
protected:
    static void SetUpTestSuite()
    {
        CStringW error;
        ASSERT_TRUE(QvLoadStaticOptions(error)) << kvtest::Printable(error);
        ASSERT_TRUE(CIdentity::InitIntellect(error)) << kvtest::Printable(error);
    }
    void SetUp() override
    {
        m_identity.SetCountry(u"United States");
        CStringW error;
        ASSERT_TRUE(m_identity.InitFormFillerRules(error)) << kvtest::Printable(error);
        Set(u"First Name", u"Ada");
        Set(u"Zip Or PostCode", u"90210");
    }
    void Set(const char16_t* field, const char16_t* value)
    {
        CIdentityField* f = nullptr;
        ASSERT_TRUE(m_identity.m_FieldSet.LookupStandard(field, f) && f) << Narrow(field);
        f->SetFieldValue(u"", value, false);
    }
    /** The field matched to the page's field id with that caption. */
    std::string Match(const char16_t* id, const char16_t* caption)
    {
        CQVList<CInputFieldInfo> list = ListOf(m_page, {id});
        list.GetHead().m_sFieldCaption = caption;
        g_matched.clear();
        m_filler.m_pfnFieldMatched = &RecordMatch;
        bool restart = false;
        m_filler.FillFieldList(list, true, restart);
        return g_matched.empty() ? "?" : g_matched.front();
    }
};

TEST_F(TemplateIdentity, NamesAndCaptionsAreTriedInTheirOrder)
{
    Load("<input id=\"a\" name=\"q17\"/><input id=\"b\" name=\"billing.address/zip\"/>"
         "<input id=\"c\" name=\"q18\"/>");
    struct Case
    {
        const char16_t* id;
        const char16_t* caption;
        const char* field;
        const char* value;
    };
    const Case cases[] = {
        // Only the translated caption names the field.
        {u"a", u"Voornaam", "First Name", "Ada"},
        // The last attempt takes what follows the last "/" and ".".
        {u"b", u"", "Zip Or PostCode", "90210"},
        {u"c", u"Favourite colour", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.id));
        EXPECT_EQ(Match(c.id, c.caption), c.field);
        EXPECT_EQ(Narrow(m_page.ValueOf(c.id)), c.value);
    }
}

TEST_F(TemplateIdentity, ACustomFieldMatchingTheNameWinsBeforeTheRuleBase)
{
    Load("<input id=\"a\" name=\"fname\"/>");
    EXPECT_EQ(Match(u"a", u""), "First Name");
    CQvComQIPtr<IHTMLInputElement>(m_page.ElementById(u"a"))->put_value(u"");

    m_identity.m_FieldSet.m_CustomGroup.m_sName = u"Custom";
    m_identity.m_FieldSet.AddCustom(u"@fname", u"", u"Nick", false);
    EXPECT_EQ(Match(u"a", u"First name"), "@fname");
    EXPECT_EQ(m_page.ValueOf(u"a"), u"Nick");
}

} // namespace
