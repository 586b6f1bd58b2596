// Caption choice and field grouping for identity filling: the stages on
// records laid out by hand, and one identity fill of a laid-out page from the
// document to the values the page shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FFIdentity.h"
#include "FormFiller.h"
#include "FormFillerTestRecords.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"
#include "zot-utf.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageBuilder;

std::string Narrow(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** One caption: text and node (0: none). */
struct Cap
{
    const char16_t* text = nullptr;
    int64_t node = 0;
};

QvFieldCaption Caption(const Cap& cap)
{
    QvFieldCaption caption;
    if (cap.text) {
        caption.m_sText = cap.text;
        caption.m_nNodeSI = cap.node;
    }
    return caption;
}

/** A text record at (left, top) with its four captions. */
CInputFieldInfo Field(int64_t left, int64_t top, Cap leftCap = {}, Cap upper = {}, Cap right = {}, Cap lower = {},
                      QvFieldType kind = QvFieldText, const char16_t* name = u"f")
{
    CInputFieldInfo info;
    info.m_eType = kind;
    info.m_sComputedName = name;
    info.m_bNameComputed = 1;
    info.m_FieldPosition.m_nLeft = left;
    info.m_FieldPosition.m_nTop = top;
    info.m_FieldPosition.m_nWidth = 100;
    info.m_FieldPosition.m_nHeight = 20;
    info.m_LeftCaption = Caption(leftCap);
    info.m_UpperCaption = Caption(upper);
    info.m_RightCaption = Caption(right);
    info.m_LowerCaption = Caption(lower);
    return info;
}

CQVList<CInputFieldInfo> Fields(std::initializer_list<CInputFieldInfo> records)
{
    CQVList<CInputFieldInfo> list(10);
    for (const CInputFieldInfo& info : records)
        list.AddTail(info);
    return list;
}

std::vector<std::string> CaptionsOf(CQVList<CInputFieldInfo>& fields)
{
    std::vector<std::string> out;
    for (POSITION pos = fields.GetHeadPosition(); pos;)
        out.push_back(Narrow(fields.GetNext(pos).m_sFieldCaption));
    return out;
}

/** The sizes of the field lists the records are cut into. */
std::vector<size_t> ListSizes(CQVList<CInputFieldInfo> fields, QvCaptionSide side)
{
    std::vector<size_t> sizes;
    CQVList<CInputFieldInfo> list(10);
    while (QvTakeFieldList(fields, side, list))
        sizes.push_back(list.GetCount());
    return sizes;
}

TEST(FieldGrouping, TheDominantSideFromTheCaptionCounts)
{
    struct Case
    {
        size_t left, upper, right, lower;
        QvCaptionSide side;
    };
    const Case cases[] = {
        {3, 4, 4, 4, QvSideUpper}, {4, 4, 0, 0, QvSideLeft},  {1, 2, 3, 0, QvSideRight},
        {1, 2, 2, 0, QvSideUpper},  {1, 1, 1, 2, QvSideLower}, {0, 0, 0, 0, QvSideLeft},
        {2, 3, 1, 4, QvSideLower}, {2, 4, 4, 1, QvSideUpper},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvDominantSide(c.left, c.upper, c.right, c.lower), c.side)
            << c.left << " " << c.upper << " " << c.right << " " << c.lower;
}

TEST(FieldGrouping, ALeftCaptionTakesAGenericWordFromAbove)
{
    CQvCaptionUsedMap used;
    CQVList<CInputFieldInfo> fields =
        Fields({Field(10, 10, {u"date", 1}, {u"month", 2}), Field(10, 50, {u"date", 3}, {u"Billing", 4}),
                Field(10, 90, {u"Name", 5}, {u"Billing", 4})});
    QvChooseCaptions(fields, QvSideLeft, used);
    EXPECT_EQ(CaptionsOf(fields), (std::vector<std::string>{"date month", "date", "Name"}));
    // The upper caption that was not generic is used up all the same.
    EXPECT_TRUE(fields.GetTail().m_UpperCaption.m_sText.IsEmpty());

    // The other sides.
    struct Case
    {
        QvCaptionSide side;
        const char* caption;
    };
    const Case cases[] = {{QvSideUpper, "Above"},
                          {QvSideRight, "After"},
                          {QvSideLower, "Before ( Below )"}};
    for (const Case& c : cases) {
        CQvCaptionUsedMap fresh;
        CQVList<CInputFieldInfo> one =
            Fields({Field(10, 10, {u"Before", 1}, {u"Above", 2}, {u"After", 3}, {u"Below", 4})});
        QvChooseCaptions(one, c.side, fresh);
        EXPECT_EQ(CaptionsOf(one), std::vector<std::string>{c.caption}) << c.side;
    }
}

TEST(FieldGrouping, SplitFieldsOnOneLineFormRuns)
{
    // "Phone [   ] - [    ] (home)": a run of two members.
    CQvCaptionUsedMap used;
    CQVList<CInputFieldInfo> phone = Fields({Field(10, 10, {u"Phone", 1}, {}, {u"-", 2}),
                                             Field(120, 12, {u"-", 2}, {}, {u"(home)", 3})});
    QvChooseCaptions(phone, QvSideLeft, used);
    QvMergeSplitRuns(phone, used);
    EXPECT_EQ(CaptionsOf(phone), (std::vector<std::string>{"Phone ( - )", "(home)"}));
    EXPECT_TRUE(phone.GetHead().m_RightCaption.m_sText.IsEmpty());
    EXPECT_TRUE(phone.GetTail().m_RightCaption.m_sText.IsEmpty());
    // The second keeps a left caption, so the two stay separate lists.
    EXPECT_EQ(ListSizes(phone, QvSideLeft), (std::vector<size_t>{1, 1}));

    // "name @ domain": the "@" is emptied and nothing else changes.
    CQvCaptionUsedMap used2;
    CQVList<CInputFieldInfo> email =
        Fields({Field(10, 10, {u"Email", 1}, {}, {u"@", 2}), Field(120, 10, {u"@", 2}, {}, {u".com", 3})});
    QvChooseCaptions(email, QvSideLeft, used2);
    QvMergeSplitRuns(email, used2);
    EXPECT_EQ(CaptionsOf(email), (std::vector<std::string>{"Email", "@"}));
    EXPECT_TRUE(email.GetHead().m_RightCaption.m_sText.IsEmpty());
    EXPECT_EQ(email.GetTail().m_RightCaption.m_sText, u".com");

    // Long words between the fields abandon the run: the first field is
    // not merged, and the scan goes on with the second. Another line or a
    // text area only ends it: the first is a run of one, left ( right ).
    struct Case
    {
        const char* what;
        CInputFieldInfo second;
        const char* firstCaption;
        const char* secondCaption;
    };
    const Case cases[] = {
        {"long left", Field(120, 10, {u"Surname", 2}, {}, {u"x", 3}), "", "Surname ( x )"},
        {"long right", Field(120, 10, {u"-", 2}, {}, {u"(evenings)", 3}), "", "- (evenings)"},
        {"next line", Field(120, 30, {u"-", 2}, {}, {u"x", 3}), "Phone ( - )", "- ( x )"},
        {"text area", Field(120, 10, {u"-", 2}, {}, {u"x", 3}, {}, QvFieldTextArea), "Phone ( - )", ""},
    };
    for (const Case& c : cases) {
        CQvCaptionUsedMap fresh;
        CQVList<CInputFieldInfo> fields = Fields({Field(10, 10, {u"Phone", 1}, {}, {u"-", 2}), c.second});
        QvMergeSplitRuns(fields, fresh);
        EXPECT_EQ(CaptionsOf(fields), (std::vector<std::string>{c.firstCaption, c.secondCaption})) << c.what;
    }
}

TEST(FieldGrouping, FieldsWithoutCaptionsJoinTheListOfTheirLine)
{
    // Three fields of a card number, only the first labelled.
    CQvCaptionUsedMap used;
    CQVList<CInputFieldInfo> card =
        Fields({Field(10, 10, {u"Card number", 1}), Field(120, 10), Field(230, 11)});
    QvChooseCaptions(card, QvSideLeft, used);
    QvMergeSplitRuns(card, used);
    QvCleanUpSides(card, QvSideLeft, used);
    EXPECT_EQ(ListSizes(card, QvSideLeft), std::vector<size_t>{3});

    // A label after the run names the whole run.
    CQVList<CInputFieldInfo> trailing = Fields({Field(10, 10), Field(120, 10, {}, {}, {u"(mm/yy)", 5})});
    CQVList<CInputFieldInfo> list(10);
    ASSERT_TRUE(QvTakeFieldList(trailing, QvSideLeft, list));
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetHead().m_sFieldCaption, u"(mm/yy)");
    EXPECT_TRUE(list.GetTail().m_RightCaption.m_sText.IsEmpty());

    // Two fields stacked under one left label, 25 pixels apart: one list
    // where labels stand left or above, two where they stand right or below.
    const CQVList<CInputFieldInfo> stacked = Fields({Field(10, 100, {u"Address", 1}), Field(15, 125)});
    EXPECT_EQ(ListSizes(stacked, QvSideLeft), std::vector<size_t>{2});
    EXPECT_EQ(ListSizes(stacked, QvSideUpper), std::vector<size_t>{2});
    EXPECT_EQ(ListSizes(stacked, QvSideRight), (std::vector<size_t>{1, 1}));
    EXPECT_EQ(ListSizes(stacked, QvSideLower), (std::vector<size_t>{1, 1}));
    // Too far to the side, or a caption of its own: apart.
    EXPECT_EQ(ListSizes(Fields({Field(10, 100, {u"Address", 1}), Field(30, 125)}), QvSideLeft),
              (std::vector<size_t>{1, 1}));
    EXPECT_EQ(ListSizes(Fields({Field(10, 100, {u"Address", 1}), Field(10, 125, {u"City", 2})}), QvSideLeft),
              (std::vector<size_t>{1, 1}));
    // Radio records are dropped; check boxes stand alone.
    EXPECT_EQ(ListSizes(Fields({Field(10, 10, {}, {}, {}, {}, QvFieldRadio), Field(10, 40, {u"A", 1}),
                                Field(120, 40, {}, {}, {}, {}, QvFieldCheckbox)}),
                        QvSideLeft),
              (std::vector<size_t>{1, 1}));
}

TEST(FieldGrouping, PlaceholdersOnMostFieldsBecomeLeftCaptions)
{
    CQVList<CInputFieldInfo> fields = Fields(
        {Field(10, 10, {}, {u"Contact", 9}), Field(10, 40), Field(10, 70, {u"x", 8}, {}, {u"y", 7}), Field(10, 100)});
    EXPECT_FALSE(QvApplyPlaceholders(fields, {u"First", u"", u"", u""}));
    EXPECT_FALSE(QvApplyPlaceholders(fields, {u"First", u"", u"Zip", u""}));
    EXPECT_TRUE(QvApplyPlaceholders(fields, {u"First", u"Last", u"Zip", u""}));
    std::vector<std::pair<std::string, int64_t>> left;
    for (POSITION pos = fields.GetHeadPosition(); pos;) {
        const CInputFieldInfo& info = fields.GetNext(pos);
        left.emplace_back(Narrow(info.m_LeftCaption.m_sText), info.m_LeftCaption.m_nNodeSI);
    }
    EXPECT_EQ(left, (std::vector<std::pair<std::string, int64_t>>{{"First", 1}, {"Last", 2}, {"Zip", 3}, {"", -1}}));
    EXPECT_TRUE(fields.GetHead().m_UpperCaption.m_sText.IsEmpty());
    EXPECT_TRUE(fields.GetAt(fields.FindIndex(2)).m_RightCaption.m_sText.IsEmpty());
}

TEST(FieldGrouping, CloseUpperAndLowerCountsAreDecidedByTheFieldNames)
{
    const CQVList<CInputFieldInfo> named =
        Fields({Field(10, 10, {}, {u"Contact", 1}, {}, {u"Email", 2}, QvFieldText, u"email"),
                Field(10, 60, {}, {u"Details", 3}, {}, {u"Phone", 4}, QvFieldText, u"phone"),
                Field(10, 110, {}, {u"More", 5}, {}, {u"City", 6}, QvFieldText, u"city")});
    struct Case
    {
        size_t upper, lower;
        size_t records;
        QvCaptionSide side;
    };
    const Case cases[] = {
        {11, 10, 3, QvSideLower}, // close: the lower captions resemble the names
        {20, 10, 3, QvSideUpper}, // far apart: no test, upper stays
        {11, 10, 2, QvSideUpper}, // only two records overlap
    };
    for (const Case& c : cases) {
        CQVList<CInputFieldInfo> fields = named;
        while (fields.GetCount() > c.records)
            fields.RemoveTailNoReturn();
        EXPECT_EQ(QvChooseUpperOrLower(fields, QvSideUpper, c.upper, c.lower), c.side)
            << c.upper << "/" << c.lower << " with " << c.records;
    }
    CQVList<CInputFieldInfo> fields = named;
    EXPECT_EQ(QvChooseUpperOrLower(fields, QvSideLeft, 11, 10), QvSideLeft);
}

TEST(FieldGrouping, RadioTitlesStandingBeforeTheirButtonsAreShifted)
{
    struct Case
    {
        const char16_t* caption;
        std::vector<const char16_t*> titles;
        const char* newCaption;
        std::vector<std::string> newTitles;
    };
    const Case cases[] = {
        {u"Sex Mr", {u"Male", u"Female", u""}, "Sex", {"Mr", "Male", "Female"}},
        {u"Sex", {u"Male", u"Female"}, "Sex", {"Male", "Female"}},
        {u"", {u"Male", u""}, "", {"Male", ""}},
        {u"Sex Mr", {u"", u""}, "Sex Mr", {"", ""}},
        {u"Sex Mr", {u"Male"}, "Sex Mr", {"Male"}},
    };
    for (const Case& c : cases) {
        CRadioGroup group;
        group.m_sCaption = c.caption;
        for (const char16_t* title : c.titles) {
            CRadioOption option;
            option.m_sTitle = title;
            group.m_lOptions.AddTail(option);
        }
        QvShiftRadioTitles(group);
        EXPECT_EQ(Narrow(group.m_sCaption), c.newCaption);
        std::vector<std::string> titles;
        for (POSITION pos = group.m_lOptions.GetHeadPosition(); pos;)
            titles.push_back(Narrow(group.m_lOptions.GetNext(pos).m_sTitle));
        EXPECT_EQ(titles, c.newTitles);
    }
}

// ---- a whole identity fill --------------------------------------------------------------------

int8_t Go(void*, const char16_t*)
{
    return 1;
}


void AddRule(std::vector<std::unique_ptr<CFieldNameRules>>& rules, const char16_t* field, const char16_t* text)
{
    auto entry = std::make_unique<CFieldNameRules>(field, 0);
    CQVList<CStringW> strings;
    strings.AddTail(text);
    entry->m_lsRules.AddTail(CFieldRule(strings, CFieldRule::precisionSubstring));
    rules.push_back(std::move(entry));
}

TEST(IdentityFill, ALaidOutPageIsFilledFromItsCaptions)
{
    // Labels to the left; a phone number split over three fields under one
    // label; a second address line stacked under the first.
    PageBuilder b;
    b.Open(u"form", {{u"id", u"d"}}).Box(0, 0, 600, 300);
    b.Open(u"span").Box(0, 10, 80, 18, u"d").Text(u"Surname").Box(0, 0, 80, 18).Close();
    b.Add(u"input", {{u"id", u"n"}, {u"name", u"q1"}}).Box(100, 8, 150, 22, u"d");
    b.Open(u"span").Box(0, 50, 80, 18, u"d").Text(u"Phone").Box(0, 0, 80, 18).Close();
    b.Add(u"input", {{u"id", u"p1"}, {u"name", u"q2"}}).Box(100, 48, 40, 22, u"d");
    b.Add(u"input", {{u"id", u"p2"}, {u"name", u"q3"}}).Box(150, 48, 40, 22, u"d");
    b.Add(u"input", {{u"id", u"p3"}, {u"name", u"q4"}}).Box(200, 48, 50, 22, u"d");
    b.Open(u"span").Box(0, 90, 80, 18, u"d").Text(u"Address").Box(0, 0, 80, 18).Close();
    b.Add(u"input", {{u"id", u"a1"}, {u"name", u"q5"}}).Box(100, 88, 150, 22, u"d");
    b.Add(u"input", {{u"id", u"a2"}, {u"name", u"q6"}}).Box(100, 115, 150, 22, u"d");
    InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://a.example/", b.Root()), 0);

    CIdentity identity;
    kvtest::AddIdentityField(identity, u"Last Name", u"Lovelace");
    CIdentityField& phone = kvtest::AddIdentityField(identity, u"Phone", u"5551234567");
    phone.m_Format.m_VType = CFieldFormat::valueSectional;
    CQVList<CFieldFormat::CPart> parts;
    for (int length : {3, 3, 4}) {
        CFieldFormat::CPart part;
        part.m_nLength = length;
        parts.AddTail(part);
    }
    phone.m_Format.m_SectionSpec.m_lsPartitionings.AddTail(parts);
    CIdentityField& address = kvtest::AddIdentityField(identity, u"Address", u"");
    address.m_Format.m_VType = CFieldFormat::valueMultiline;
    address.SetComputedFieldValue(u"", u"12 St James's Square\r\nLondon", false);
    std::vector<std::unique_ptr<CFieldNameRules>> rules;
    AddRule(rules, u"Last Name", u"surname");
    AddRule(rules, u"Phone", u"phone");
    AddRule(rules, u"Address", u"address");
    for (const auto& entry : rules)
        identity.m_lsFormFillerRules.AddTail(entry.get());

    CFormFiller filler;
    filler.m_pIdentity = &identity;
    filler.SetProcessMessagesCallback(&Go, &filler);
    CQvComQIPtr<IHTMLDocument2> document(page.Document());
    filler.FillDocument(document, 1, 0, 0);

    EXPECT_EQ(Narrow(page.ValueOf(u"n")), "Lovelace");
    EXPECT_EQ(Narrow(page.ValueOf(u"p1")), "555");
    EXPECT_EQ(Narrow(page.ValueOf(u"p2")), "123");
    EXPECT_EQ(Narrow(page.ValueOf(u"p3")), "4567");
    EXPECT_EQ(Narrow(page.ValueOf(u"a1")), "12 St James's Square");
    EXPECT_EQ(Narrow(page.ValueOf(u"a2")), "London");
    EXPECT_EQ(filler.m_frc, 7);
    EXPECT_EQ(filler.m_lCollectedFields.GetCount(), 6u);
    EXPECT_EQ(Narrow(filler.m_lCollectedFields.GetHead().m_LeftCaption.m_sText), "surname");

    // Neither a login nor an identity: the page is walked and nothing filled.
    InMemoryPage other;
    ASSERT_EQ(other.AddFrame(u"https://a.example/", b.Root()), 0);
    CFormFiller empty;
    empty.SetProcessMessagesCallback(&Go, &empty);
    CQvComQIPtr<IHTMLDocument2> otherDocument(other.Document());
    empty.FillDocument(otherDocument, 1, 0, 0);
    EXPECT_EQ(empty.m_frc, 4);
    EXPECT_EQ(Narrow(other.ValueOf(u"n")), "");
}

} // namespace
