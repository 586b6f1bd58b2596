// Page-field records on a small page: initialisation by kind, the lazily
// computed name, select options and radio values with their failures, and
// copies.
#include <gtest/gtest.h>

#include "FormFiller.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"
#include "zot-utf.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageFault;

// The radio values carry outer blanks, capitals or a final dot, so their normal form differs from
// the raw text. The names mix cases, and "Title" on r1 differs from the other two radio buttons
// only in case.
const char* const kPage = R"(<html><body><form id="f">
<input id="user" name="User_Name"/>
<input id="pass" name="PassWord" type="password"/>
<input id="keep" name="Keep" type="checkbox"/>
<input id="r1" name="Title" type="radio" value=" Mr "/>
<input id="r2" name="title" type="radio" value="MRS"/>
<input id="r3" name="title" type="radio" value="Dr."/>
<textarea id="note" name="Note"></textarea>
<select id="size" name="Size"><option id="o1">Small</option><option id="o2">Medium</option>
<option id="o3">Large</option><option id="o4">Huge</option></select>
</form></body></html>)";

// Each test gets a new instance and so its own page, and failures set with Fail do not reach the
// next test. Within one test they last until ClearFailures. The helpers build records from
// elements found by id.
class RecordTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests need not check that the
    // page was loaded.
    void SetUp() override { ASSERT_EQ(m_page.AddFrame(u"https://a.example/", kPage), 0); }
    IHTMLElement* El(const char16_t* id) { return m_page.ElementById(id); }
    template <class I>
    CQvComQIPtr<I> As(const char16_t* id)
    {
        return CQvComQIPtr<I>(El(id));
    }
    // Returns a record with nothing computed yet, so a failure set on the page beforehand is met
    // by the first GetSelectOptions call on it.
    CInputFieldInfo Select()
    {
        CInputFieldInfo field;
        field.InitSelect(As<IHTMLSelectElement>(u"size"), El(u"size"));
        return field;
    }
    // Options are added in the order of the ids, and values and titles are later expected in that
    // order. Each title is the id itself, so a test can tell from it which button an entry belongs
    // to.
    CInputFieldInfo Radios(std::initializer_list<const char16_t*> ids)
    {
        CInputFieldInfo field;
        field.InitRadioGroup();
        for (const char16_t* id : ids) {
            CRadioOption option;
            option.m_pElement = As<IHTMLInputElement>(id);
            option.m_sTitle = id;
            field.AddRadioOption(option);
        }
        return field;
    }
    static std::vector<std::string> Texts(const ZOT::CZotArray<CStringW>& texts)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < texts.GetCount(); ++i)
            out.push_back(QvUnicodeToUtf8(texts[i]).GetString());
        return out;
    }
    InMemoryPage m_page;
};

TEST_F(RecordTest, EachKindKeepsItsOwnElementAndALowerCaseName)
{
    struct Case
    {
        const char16_t* id;
        // Chooses the Init method in the switch and is also the kind the record must report
        // afterwards.
        QvFieldType kind;
        const char16_t* name;
    };
    const Case cases[] = {{u"user", QvFieldText, u"user_name"},       {u"pass", QvFieldPassword, u"password"},
                          {u"keep", QvFieldCheckbox, u"keep"},        {u"r1", QvFieldRadioCheckbox, u"title"},
                          {u"note", QvFieldTextArea, u"note"},        {u"size", QvFieldSelect, u"size"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUnicodeToUtf8(c.id).GetString());
        // One capture for each case, so the count of zero below covers just this field's
        // initialisation and first name computation.
        kvtest::AssertCapture capture;
        CInputFieldInfo field;
        switch (c.kind) {
        case QvFieldText:
        case QvFieldPassword:
            // One Init method serves text and password fields, so the kind has to be passed in.
            field.InitText(As<IHTMLInputElement>(c.id), c.kind, El(c.id));
            EXPECT_TRUE(field.GetInputElem());
            break;
        case QvFieldCheckbox:
            field.InitCheckbox(As<IHTMLInputElement>(c.id), El(c.id));
            EXPECT_TRUE(field.m_pCheckElem);
            break;
        case QvFieldRadioCheckbox:
            // A single radio button treated as a check box shares m_pCheckElem with real check
            // boxes; only m_eType tells them apart.
            field.InitRadioCheck(As<IHTMLInputElement>(c.id), El(c.id));
            EXPECT_TRUE(field.m_pCheckElem);
            break;
        case QvFieldTextArea:
            field.InitTextarea(As<IHTMLTextAreaElement>(c.id), El(c.id));
            EXPECT_TRUE(field.m_pTextAreaElem);
            break;
        default:
            field.InitSelect(As<IHTMLSelectElement>(c.id), El(c.id));
            EXPECT_TRUE(field.GetSelectElem());
            break;
        }
        EXPECT_EQ(field.m_eType, c.kind);
        EXPECT_TRUE(field.m_pFieldElem.IsEqualObject(El(c.id)));
        // Each !! gives 0 or 1, so the sum counts the typed pointers that are set: for "keep" it
        // is 0+1+0+0 = 1. m_pFieldElem is left out because every kind sets it.
        const int typed = !!field.m_pInputElem + !!field.m_pCheckElem + !!field.m_pTextAreaElem + !!field.m_pSelectElem;
        EXPECT_EQ(typed, 1);
        field.ComputeName();
        EXPECT_EQ(field.m_sComputedName, c.name);
        EXPECT_EQ(field.m_bNameComputed, 1);
        EXPECT_EQ(capture.Count(), 0);

        // A name that cannot be read is "-no-name-".
        m_page.Fail(CStringW(u"#") + c.id, "get_name", PageFault::kFail);
        CInputFieldInfo copy = field;
        // The copy brings the flag along as 1, and computing a name while it is set is reported as
        // misuse.
        copy.m_bNameComputed = 0;
        copy.ComputeName();
        EXPECT_EQ(copy.m_sComputedName, u"-no-name-");
        m_page.ClearFailures();
    }
}

// One record goes through all the misuses in turn, so the order matters: each step starts from the
// state the previous one left.
TEST_F(RecordTest, MisuseIsReportedAndCarriedOut)
{
    kvtest::AssertCapture capture;
    CInputFieldInfo field;
    field.ComputeName(); // kind 0
    EXPECT_EQ(field.m_sComputedName, u"-no-name-");
    // Reports are counted by the text of the asserted expression, so rewording an assertion in the
    // filler changes these counts.
    EXPECT_EQ(capture.Count(u"FALSE"), 1);
    field.InitText(As<IHTMLInputElement>(u"user"), QvFieldText, El(u"user"));
    field.InitSelect(As<IHTMLSelectElement>(u"size"), El(u"size")); // a second initialisation
    EXPECT_EQ(capture.Count(u"m_eType==QvField_None"), 1);
    EXPECT_EQ(field.m_eType, QvFieldSelect);
    field.ComputeName(); // a second computation
    EXPECT_EQ(capture.Count(u"!m_bNameComputed"), 1);
    // The second computation replaces the earlier "-no-name-", so the flag brings a report but
    // does not stop the work.
    EXPECT_EQ(field.m_sComputedName, u"size");
    field.GetInputElem();
    EXPECT_EQ(capture.Count(u"m_eType==QvFieldText || m_eType==QvFieldPassword"), 1);
    field.GetRadioValues();
    EXPECT_EQ(capture.Count(u"m_eType==QvFieldRadio"), 1);
    // Asking the wrong kind still marks the values as computed, with an empty list.
    EXPECT_EQ(field.m_bRadioValuesComputed, 1);
    EXPECT_EQ(field.m_aRadioValues.GetCount(), 0u);
}

TEST_F(RecordTest, ARadioGroupIsNamedByItsFirstButtonAndAnEmptyGroupHasNoName)
{
    CInputFieldInfo group = Radios({u"r2", u"r1"});
    group.ComputeName();
    EXPECT_EQ(group.m_sComputedName, u"title");

    // A group without buttons has no element to ask: reported, then no name.
    kvtest::AssertCapture capture;
    CInputFieldInfo empty;
    empty.InitRadioGroup();
    empty.ComputeName();
    EXPECT_EQ(capture.Count(u"!m_lRadioOptions.IsEmpty()"), 1);
    EXPECT_EQ(empty.m_sComputedName, u"-no-name-");
    // The flag is set even when no name was found.
    EXPECT_EQ(empty.m_bNameComputed, 1);
}

TEST_F(RecordTest, SelectOptionsAreReadOnceAndKeepTheirPlaceWhenFetchesFail)
{
    CInputFieldInfo field = Select();
    EXPECT_EQ(Texts(field.GetSelectOptions()), (std::vector<std::string>{"Small", "Medium", "Large", "Huge"}));

    // The count cannot be read: no options, and no second try.
    m_page.Fail(u"#size", "get_length", PageFault::kFail);
    CInputFieldInfo noCount = Select();
    EXPECT_TRUE(Texts(noCount.GetSelectOptions()).empty());
    m_page.ClearFailures();
    // The page answers again by now, so the empty list comes from the first attempt.
    EXPECT_TRUE(Texts(noCount.GetSelectOptions()).empty());
    EXPECT_EQ(noCount.m_bSelectOptionsComputed, 1);

    // The third option is no option: the first two stay, the rest are empty.
    m_page.Fail(u"#o3", "QueryInterface", PageFault::kFail, IID_IHTMLOptionElement);
    CInputFieldInfo third = Select();
    // Reading stops at o3, so "Huge" is missing although o4 itself would answer. The list still
    // has four entries, which keeps each index equal to the option's place in the select.
    EXPECT_EQ(Texts(third.GetSelectOptions()), (std::vector<std::string>{"Small", "Medium", "", ""}));
    m_page.ClearFailures();

    // A failed fetch is reported; a failed text leaves its entry empty.
    m_page.Fail(u"#size", "item", PageFault::kFail);
    kvtest::AssertCapture capture;
    CInputFieldInfo fetch = Select();
    EXPECT_EQ(Texts(fetch.GetSelectOptions()), (std::vector<std::string>{"", "", "", ""}));
    // One report for four empty entries: the failure is not reported once per option.
    EXPECT_EQ(capture.Count(u"((HRESULT)(m_pSelectElem->item(CComVariant(nIndex), CComVariant(), &pDisp)) >= 0)"),
              1);
    m_page.ClearFailures();
    m_page.Fail(u"#o2", "get_text", PageFault::kFail);
    CInputFieldInfo text = Select();
    // Unlike a failed interface query, a failed text does not end the reading, and the options
    // after o2 are still filled in.
    EXPECT_EQ(Texts(text.GetSelectOptions()), (std::vector<std::string>{"Small", "", "Large", "Huge"}));

    // Not a select: reported, computed as nothing.
    capture.Clear();
    CInputFieldInfo other;
    other.InitText(As<IHTMLInputElement>(u"user"), QvFieldText, El(u"user"));
    EXPECT_TRUE(Texts(other.GetSelectOptions()).empty());
    // A single call on the wrong kind makes two reports, this one and the FALSE below.
    EXPECT_EQ(capture.Count(u"m_eType==QvFieldSelect"), 1);
    EXPECT_EQ(capture.Count(u"FALSE"), 1);
}

TEST_F(RecordTest, RadioValuesAreNormalisedAndStayAlignedWithTheButtons)
{
    // The identity rules' normal form: lower-case words, a separator at
    // either end kept as one blank.
    CInputFieldInfo group = Radios({u"r1", u"r2", u"r3"});
    // " Mr " loses its outer blanks and "MRS" its capitals, while the dot of "Dr." turns into a
    // trailing blank.
    EXPECT_EQ(Texts(group.GetRadioValues()), (std::vector<std::string>{"mr", "mrs", "dr "}));

    m_page.Fail(u"#r2", "get_value", PageFault::kFail);
    // A new record is needed, since the first group has already cached its values.
    CInputFieldInfo failing = Radios({u"r1", u"r2", u"r3"});
    const std::vector<std::string> values = Texts(failing.GetRadioValues());
    // Fatal, because the lines below index three entries.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], "mr");
    // The hyphens become blanks. The entry is kept rather than dropped, so index 2 still belongs
    // to r3.
    EXPECT_EQ(values[1], " no name ") << "\"-no-name-\" in the rules' normal form";
    EXPECT_EQ(values[2], "dr ");
}

TEST_F(RecordTest, CopiesShareElementsAndKeepWhatWasComputed)
{
    // Taken before the first record exists, so an object left held after reading the name or the
    // options would also raise the later count.
    const int live = InMemoryPage::LiveObjects();
    CInputFieldInfo field = Select();
    field.ComputeName();
    field.GetSelectOptions();
    field.m_LeftCaption.m_sText = u"size";
    field.m_LeftCaption.m_nNodeSI = 4;
    field.m_FieldPosition.m_nLeft = 12;

    CInputFieldInfo copy(field);
    // A move must leave its source complete: field and copy are checked below together with the
    // targets, so a move that empties the source would fail this test.
    CInputFieldInfo moved(std::move(field));
    CInputFieldInfo assigned;
    assigned = std::move(copy);
    EXPECT_EQ(InMemoryPage::LiveObjects(), live) << "no new document objects: the copies share them";
    for (CInputFieldInfo* f : {&field, &copy, &moved, &assigned}) {
        EXPECT_EQ(f->m_eType, QvFieldSelect);
        EXPECT_TRUE(f->m_pSelectElem.IsEqualObject(El(u"size")));
        EXPECT_EQ(f->m_sComputedName, u"size");
        EXPECT_EQ(f->m_bNameComputed, 1);
        // Reads the array itself, since GetSelectOptions could fill a missing list from the page
        // and hide a copy that lost it.
        EXPECT_EQ(Texts(f->m_aSelectOptions).size(), 4u);
        EXPECT_EQ(f->m_LeftCaption.m_sText, u"size");
        EXPECT_EQ(f->m_LeftCaption.m_nNodeSI, 4);
        EXPECT_EQ(f->m_FieldPosition.m_nLeft, 12);
    }
    // Cached: the page's later failure does not reach the copies.
    m_page.Fail(u"#size", "get_length", PageFault::kFail);
    EXPECT_EQ(Texts(moved.GetSelectOptions()).size(), 4u);

    CInputFieldInfo group = Radios({u"r1", u"r3"});
    group.GetRadioValues();
    // The copy is const, so its values are read from the array directly, and GetRadioTitles has to
    // be callable on a const record.
    const CInputFieldInfo groupCopy = group;
    EXPECT_EQ(Texts(groupCopy.m_aRadioValues), (std::vector<std::string>{"mr", "dr "}));
    ZOT::CZotArray<CStringW> titles;
    groupCopy.GetRadioTitles(titles);
    EXPECT_EQ(Texts(titles), (std::vector<std::string>{"r1", "r3"}));
}

} // namespace
