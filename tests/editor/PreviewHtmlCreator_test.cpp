// The printed list's body: escaping, break hints, the page grid, and the
// rows built from logins, bookmarks and safenotes of a scratch data folder.

#include "core/QVSettingsMatch_fixture.h"

#include "PreviewHtmlCreator.h"

namespace {

using kvtest::Printable;

TEST(PreviewHtmlText, EscapesEveryTextForThePage)
{
    struct Case { const char16_t* in; const char16_t* out; };
    const Case cases[] = {
        {u"a<b>&\"c\"", u"a&lt;b&gt;&amp;&quot;c&quot;"},
        {u"one\r\ntwo\rthree\nfour", u"one<br>two<br>three<br>four"},
        {u"a  b", u"a&nbsp;&nbsp;b"},
        {u"a b", u"a b"},
        {u"a   ", u"a   "},
        {u"  x", u"&nbsp;&nbsp;x"},
        {u"\u6f22\u5b57  \u304b\u306a", u"\u6f22\u5b57&nbsp;&nbsp;\u304b\u306a"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.in)));
        CStringW text(c.in);
        CPreviewHtmlCreator::PrepareToHTML(text);
        EXPECT_EQ(Printable(text), Printable(CStringW(c.out)));
    }
}

TEST(PreviewHtmlText, BreakHintsGoIntoLongRunsOnly)
{
    struct Case { const char16_t* in; const char16_t* out; };
    const Case cases[] = {
        {u"abcdefghijklmnopqrst", u"abc<WBR>defghijk<WBR>lmnopqrst"},
        {u"abcdefg", u"abcdefg"},
        {u"abcdefg abcdefg", u"abcdefg abcdefg"},
        {u"abcdefgh", u"abc<WBR>defgh"},
        {u"ab&amp;cd", u"ab&amp;<WBR>cd"},
        {u"ab&amp;", u"ab&amp;"},
        {u"abcdef<br>ghijkl", u"abcdef<br>ghijkl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.in)));
        EXPECT_EQ(Printable(CPreviewHtmlCreator::InsertWordBreaks(c.in)), Printable(CStringW(c.out)));
    }
}

TEST(PreviewHtmlGrid, RowsBreakPagesWhenTheyWouldOverflowOrAreForced)
{
    CPreviewHtmlCreator creator(nullptr, QVTYPE_PASSCARD, 2, 10);
    CPreviewHtmlCreator::CItemsParam list;
    list.m_nPageLines = 5;
    int32_t lines = 3;
    creator.CreateItem(list, lines, u"A", false);
    EXPECT_EQ(lines, 0);
    lines = 4;
    creator.CreateItem(list, lines, u"B", false);
    EXPECT_EQ(Printable(list.m_sHTML),
              "<TR><TD style=\"border-left: 0 solid darkgray; border-right-width: 0;\" valign=top align=left "
              "width=\"50%\">\r\nA</TD>\r\n<TD style=\"border-left: 1 solid darkgray; border-right-width: 0;\" "
              "valign=top align=left width=\"50%\">\r\nB</TD></TR>\r\n");
    EXPECT_EQ(list.m_nRowHeight, 4);
    EXPECT_EQ(list.m_nPageLines, 5);

    // 4 + 5 lines reach no 10: the next row stays on the page.
    list.m_sHTML.Empty();
    lines = 2;
    creator.CreateItem(list, lines, u"C", false);
    EXPECT_EQ(Printable(list.m_sHTML.Left(4)), "<TR>");
    EXPECT_EQ(list.m_nPageLines, 9);
    lines = 1;
    creator.CreateItem(list, lines, u"D", false);
    // 2 + 9 reach 10: a new page, which the row's item starts.
    list.m_sHTML.Empty();
    lines = 6;
    creator.CreateItem(list, lines, u"E", false);
    EXPECT_EQ(Printable(list.m_sHTML.Left(40)), "<TR style=\"page-break-before: always\"><T");
    EXPECT_EQ(list.m_nPageLines, 6);
    lines = 1;
    creator.CreateItem(list, lines, u"F", false);
    // A forced break opens a page even on an empty one.
    list.m_sHTML.Empty();
    lines = 1;
    creator.CreateItem(list, lines, u"G", true);
    EXPECT_EQ(Printable(list.m_sHTML.Left(40)), "<TR style=\"page-break-before: always\"><T");

    // Without lines per page nothing breaks, forced or not.
    CPreviewHtmlCreator endless(nullptr, QVTYPE_PASSCARD, 1, -1);
    CPreviewHtmlCreator::CItemsParam other;
    for (int i = 0; i < 50; ++i) {
        lines = 9;
        endless.CreateItem(other, lines, u"x", i % 7 == 0);
    }
    EXPECT_EQ(other.m_sHTML.Find(u"page-break"), -1);
}

class PreviewHtmlItemsTest : public kvtest::QVSettingsMatchTest
{
protected:
    void TearDown() override
    {
        g_Settings.Logoff(1, 1);
        QVSettingsMatchTest::TearDown();
    }
    CStringW Body(ZOT::CZotArray<CQvObjectName> names, int32_t fieldLimit = 0, int32_t addressMode = 0)
    {
        CStringW body;
        signed char ask = 1;
        CPreviewHtmlInfo info;
        info.m_Names = names;
        info.m_nFieldLimit = fieldLimit;
        info.m_nAddressMode = addressMode;
        info.m_pAskPasswords = &ask;
        info.m_pOutput = &body;
        EXPECT_EQ(QvCreatePreviewHtml(nullptr, info), 0);
        return body;
    }
    static CStringW Caption(const char16_t* text)
    {
        return CStringW(u"<TR align=left><TD class=\"caption\" colspan=3>") + text + u"</TD></TR>\r\n";
    }
    static CStringW Sub(const CStringW& text)
    {
        return CStringW(u"<TR align=left><TD class=\"subcaption\" colspan=3>") + text + u"</TD></TR>\r\n";
    }
    static CStringW Narrow(const char16_t* caption, const char16_t* value)
    {
        return CStringW(u"<TR><TD class=field align=left valign=top width=\"40%\">") + caption +
               u"</TD><TD></TD><TD class=wordbreakfield align=left valign=top width=\"55%\">" + value +
               u"</TD></TR>\r\n";
    }
    static CStringW Wide(const char16_t* value)
    {
        return CStringW(u"<TR><TD class=wordbreakfield align=left valign=top width=\"100%\">") + value +
               u"</TD></TR>\r\n";
    }
    static CStringW Cell(const CStringW& table)
    {
        return u"<TR><TD style=\"border-left: 0 solid darkgray; border-right-width: 0;\" valign=top align=left "
               u"width=\"100%\">\r\n<TABLE width=\"100%\">\r\n" +
               table + u"</TABLE>\r\n</TD></TR>\r\n";
    }
};

TEST_F(PreviewHtmlItemsTest, AnEmptyDataFolderGivesAnEmptyBody)
{
    EXPECT_EQ(Printable(Body({})), "\r\n");
}

TEST_F(PreviewHtmlItemsTest, LoginsPrintTheirFieldsEscapedAndFieldlessItemsComeFirst)
{
    ZOT::CZotArray<CQvObjectName> names;
    CPasscard bank = Login(u"https://www.bank.example.com/login?x=1");
    bank.AddField(u"Submit$", u"Go", QvFieldText, 0);
    bank.AddField(u"User ID$", u"", QvFieldText, 0);
    bank.AddField(u"memo", u"a  b <c> & \"d\"", QvFieldText, 0);
    bank.AddField(u"unset", u"$DefaultValue$", QvFieldText, 0);
    names.Add(Write(u"Bank", bank));
    CPasscard dialog = Login(u"{Win32Dlg}");
    names.Add(Write(u"Dialog", dialog));
    CPasscard mark = Bookmark(u"https://news.example.org/today");
    names.Add(Write(u"Mark", mark, QV_OBJ_MODE_BOOKMARK));
    CPasscard noted = Bookmark(u"https://docs.example.org/");
    noted.AddField(u"Note$", u"read\r\nlater", QvFieldText, 0);
    names.Add(Write(u"Noted", noted, QV_OBJ_MODE_BOOKMARK));
    Refresh();

    const CStringW body = Body(names);
    // Domains are shown capitalised, as in the navigator. The field-less
    // bookmark is in the first list; the rest follow in
    // listing order, the first of them on a new page.
    const CStringW first = Cell(Caption(u"Mark") + Sub(u"Exa<WBR>mple.org"));
    const CStringW bankTable = Caption(u"Bank") + Sub(u"Exa<WBR>mple.com") + Narrow(u"user", u"alice") +
                               Narrow(u"pass", u"secret") + Narrow(u"User ID$", u"") +
                               Narrow(u"memo", u"a&nbsp;&nbsp;b &lt;c&gt; &amp; &quot;d&quot;");
    const CStringW dialogTable = Caption(u"Dialog") + Narrow(u"user", u"alice") + Narrow(u"pass", u"secret");
    const CStringW notedTable = Caption(u"Noted") + Sub(u"Exa<WBR>mple.org") + Wide(u"read<br>later");
    EXPECT_EQ(Printable(body), Printable(first + u"\r\n" + Cell(bankTable) + Cell(dialogTable) + Cell(notedTable)));

    // Whole addresses on request; no second list at -1.
    ZOT::CZotArray<CQvObjectName> one;
    one.Add(names[0]);
    const CStringW whole = CPreviewHtmlCreator::InsertWordBreaks(u"https://www.bank.example.com/login?x=1");
    EXPECT_NE(Body(one, -1, 1).Find(Sub(whole.GetString())), -1);
    EXPECT_TRUE(Printable(Body(one, -1)).ends_with("\r\n\r\n"));
}

TEST_F(PreviewHtmlItemsTest, ItemsThatCannotBeOpenedPrintTheirCaptionAndWhy)
{
    ZOT::CZotArray<CQvObjectName> names;
    names.Add(CQvObjectName(u"Gone", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    const CStringW body = Body(names);
    EXPECT_NE(body.Find(Caption(u"Gone") + u"<TR align=left><TD class=\"subcaption\" colspan=3>Cannot load"), -1)
        << Printable(body);
}

TEST_F(PreviewHtmlItemsTest, PasswordAnswersStopTheAskingOrTheList)
{
    auto locked = [&](const char16_t* name) {
        CPasscard pc = Login(u"https://example.com/");
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        pc.SetPassword(u"pw");
        return Write(name, pc);
    };
    ZOT::CZotArray<CQvObjectName> names;
    names.Add(Write(u"Open", Login(u"https://example.com/")));
    names.Add(locked(u"First"));
    names.Add(locked(u"Second"));
    names.Add(Write(u"Last", Login(u"https://example.com/")));
    Refresh();
    auto print = [&](signed char& ask, int& result) {
        CStringW body;
        CPreviewHtmlInfo info;
        info.m_Names = names;
        info.m_pAskPasswords = &ask;
        info.m_pOutput = &body;
        result = QvCreatePreviewHtml(nullptr, info);
        return body;
    };
    const CStringW openTable = Cell(Caption(u"Open") + Sub(u"Exa<WBR>mple.com") + Narrow(u"user", u"alice") +
                                    Narrow(u"pass", u"secret"));
    const CStringW lastTable = Cell(Caption(u"Last") + Sub(u"Exa<WBR>mple.com") + Narrow(u"user", u"alice") +
                                    Narrow(u"pass", u"secret"));

    // 2: that item says why, the next locked one is not asked and is named locked.
    m_prompts.QueuePassword(2, CStringW());
    signed char ask = 1;
    int result = -1;
    CStringW body = print(ask, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ask, 0) << "the caller learns that asking stopped";
    EXPECT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(Printable(body),
              Printable(u"\r\n" + openTable +
                        Cell(Caption(u"First") + Sub(CPreviewHtmlCreator::InsertWordBreaks(u"User did not enter password for this Login"))) +
                        Cell(Caption(u"Second") + Sub(CPreviewHtmlCreator::InsertWordBreaks(u"No permissions to view this Passcard"))) + lastTable));

    // 3: the list ends there, and what came before is still the page.
    m_prompts.m_calls.clear();
    m_prompts.QueuePassword(3, CStringW());
    ask = 1;
    body = print(ask, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(Printable(body), Printable(u"\r\n" + openTable));
}

TEST_F(PreviewHtmlItemsTest, IdentitiesPrintTheirGroupsUnderSubCaptions)
{
    CIdentity identity;
    identity.SetCountry(u"United States");
    CStringW err;
    ASSERT_TRUE(identity.InitIdentityStruct(err)) << Printable(err);
    CIdentityField* first = nullptr;
    ASSERT_TRUE(identity.m_FieldSet.LookupStandard(u"First Name", first));
    first->SetFieldValue(CStringW(), u"Ann <&>", false);
    ASSERT_TRUE(identity.StoreIdentity(ZotConcatFilePath(m_folder, u"Ann Lee.qvt"), false, err)) << Printable(err);
    Refresh();

    CStringW body;
    signed char ask = 1;
    CPreviewHtmlInfo info;
    info.m_nType = QVTYPE_IDENTITY;
    info.m_nColumns = 2;
    info.m_pAskPasswords = &ask;
    info.m_pOutput = &body;
    ASSERT_EQ(QvCreatePreviewHtml(nullptr, info), 0);
    // The identity's caption spans the grid's columns and opens the page.
    EXPECT_TRUE(Printable(body).starts_with(
        "<TR align=left><TD class=\"caption\" colspan=2>Ann Lee</TD></TR>\r\n"))
        << Printable(body);
    // The typed value is escaped in the field row of its group, after that group's sub-caption.
    const int value = body.Find(u">Ann &lt;&amp;&gt;</TD></TR>");
    ASSERT_GE(value, 0) << Printable(body);
    EXPECT_NE(body.Left(value).Find(u"<TD class=\"subcaption\" colspan=3>"), -1) << Printable(body);
    EXPECT_EQ(Printable(body).find("page-break"), std::string::npos) << "no lines per page: no breaks";
}

} // namespace
