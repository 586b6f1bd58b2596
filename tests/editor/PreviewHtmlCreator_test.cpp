// The printed list's body: escaping, break hints, the page grid, and the
// rows built from logins, bookmarks, safenotes and identities of a scratch
// data folder.

#include "core/QVSettingsMatch_fixture.h"

#include "PreviewHtmlCreator.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "FFIdentity.h"
#include "QvStringTable.h"
#include "zot-localize.h"

namespace {

using kvtest::Printable;

// PrepareToHTML edits its argument in place and returns nothing that is used here, so the loop
// hands it a copy and compares that copy. Both sides go through Printable, which keeps the
// non-Latin case readable in a failure message.
TEST(PreviewHtmlText, EscapesEveryTextForThePage)
{
    struct Case { const char16_t* in; const char16_t* out; };
    // The space cases pin one rule: a run of two or more spaces turns into non-breaking ones only
    // when text follows it. So "a  b" and "  x" change, while the single space in "a b" and the
    // trailing run in "a   " stay as they are. CRLF counts as one line end and gives one <br>,
    // just as a lone CR or LF does.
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

// InsertWordBreaks works on text that is already escaped, so its input may hold entities and tags,
// and neither may be cut. Unlike PrepareToHTML it returns the result and leaves its argument
// alone.
TEST(PreviewHtmlText, BreakHintsGoIntoLongRunsOnly)
{
    struct Case { const char16_t* in; const char16_t* out; };
    // Twenty letters are split 3, 8 and 9, eight letters 3 and 5, and seven are left whole. In
    // "ab&amp;cd" the hint goes after the semicolon, because a hint inside the entity would
    // destroy it. The tag in "abcdef<br>ghijkl" parts the text into two runs of six, each too
    // short for a hint.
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
    // Two columns and ten lines per page. CreateItem fills the cells of a row from left to right
    // over successive calls, so two calls make one row, and the page decision falls on the call
    // that starts a row.
    CPreviewHtmlCreator creator(nullptr, QVTYPE_PASSCARD, 2, 10);
    CPreviewHtmlCreator::CItemsParam list;
    // The page starts with five lines already used, which brings the limit within reach of two
    // short rows.
    list.m_nPageLines = 5;
    int32_t lines = 3;
    creator.CreateItem(list, lines, u"A", false);
    // The line count is passed by reference and consumed: it comes back as zero. This is why it is
    // set anew ahead of each call.
    EXPECT_EQ(lines, 0);
    lines = 4;
    creator.CreateItem(list, lines, u"B", false);
    // The first cell opens the row and the last one closes it. Only the cell that is not first in
    // its row has a left border of 1, which draws the line between the columns.
    EXPECT_EQ(Printable(list.m_sHTML),
              "<TR><TD style=\"border-left: 0 solid darkgray; border-right-width: 0;\" valign=top align=left "
              "width=\"50%\">\r\nA</TD>\r\n<TD style=\"border-left: 1 solid darkgray; border-right-width: 0;\" "
              "valign=top align=left width=\"50%\">\r\nB</TD></TR>\r\n");
    // The row is as high as its tallest cell, the larger of 3 and 4. That height is not yet added
    // to the page, whose count is still 5; this happens when the next row starts.
    EXPECT_EQ(list.m_nRowHeight, 4);
    EXPECT_EQ(list.m_nPageLines, 5);

    // 4 + 5 lines reach no 10: the next row stays on the page.
    list.m_sHTML.Empty();
    lines = 2;
    creator.CreateItem(list, lines, u"C", false);
    EXPECT_EQ(Printable(list.m_sHTML.Left(4)), "<TR>");
    // 5 + 4 = 9 is below 10, so there is no break. The two lines of C are not part of this sum;
    // with them it would be 11 and the row would have moved to a new page.
    EXPECT_EQ(list.m_nPageLines, 9);
    lines = 1;
    // D fills the second column and so ends the row. Without it E would land beside C, where no
    // page decision is taken.
    creator.CreateItem(list, lines, u"D", false);
    // 2 + 9 reach 10: a new page, which the row's item starts.
    list.m_sHTML.Empty();
    lines = 6;
    creator.CreateItem(list, lines, u"E", false);
    // The row tag with its style is 38 characters long; the two after it show that the cell
    // follows directly.
    EXPECT_EQ(Printable(list.m_sHTML.Left(40)), "<TR style=\"page-break-before: always\"><T");
    // After a break the count restarts from the lines of the item that opens the page, here 6, and
    // not from zero.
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
    // Fifty rows of nine lines make 450 lines, and the rows 0, 7, 14 and so on up to 49 ask for a
    // break, eight in all. None of this may leave a break in the output.
    for (int i = 0; i < 50; ++i) {
        lines = 9;
        endless.CreateItem(other, lines, u"x", i % 7 == 0);
    }
    EXPECT_EQ(other.m_sHTML.Find(u"page-break"), -1);
}

// Prints items through QvCreatePreviewHtml and compares the body with markup put together by the
// static helpers. The helpers insert their texts as they are, so a test has to pass them already
// escaped and with the break hints in place.
class PreviewHtmlItemsTest : public kvtest::QVSettingsMatchTest
{
protected:
    void SetUp() override
    {
        QVSettingsMatchTest::SetUp();
        // The page takes its fixed texts, such as the reasons for items that do not open, from the
        // string table, so it has to be filled before anything is printed.
        QvInitStringTable();
    }
    void TearDown() override
    {
        // The session ends before the base class takes its own setup down, the reverse of the
        // order in SetUp.
        g_Settings.Logoff(1, 1);
        QVSettingsMatchTest::TearDown();
    }
    // With an empty name array the items come from the data folder; otherwise the given names are
    // printed in their order. The info structure holds pointers to two locals of this function, so
    // it must not outlive the call. The result is checked with EXPECT because googletest's ASSERT
    // macros work only in functions that return void.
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
    // The span of 3 matches the three cells of a field row built by Narrow: caption, spacer and
    // value.
    static CStringW Caption(const char16_t* text)
    {
        return CStringW(u"<TR align=left><TD class=\"caption\" colspan=3>") + text + u"</TD></TR>\r\n";
    }
    static CStringW Sub(const CStringW& text)
    {
        return CStringW(u"<TR align=left><TD class=\"subcaption\" colspan=3>") + text + u"</TD></TR>\r\n";
    }
    // A field row with a caption: 40% for the caption, an empty cell as a gap, 55% for the value.
    // Tests further down search for that 55% to tell value cells from other cells.
    static CStringW Narrow(const char16_t* caption, const char16_t* value)
    {
        return CStringW(u"<TR><TD class=field align=left valign=top width=\"40%\">") + caption +
               u"</TD><TD></TD><TD class=wordbreakfield align=left valign=top width=\"55%\">" + value +
               u"</TD></TR>\r\n";
    }
    // A value without a caption, over the full width. The note of a bookmark is printed this way.
    static CStringW Wide(const char16_t* value)
    {
        return CStringW(u"<TR><TD class=wordbreakfield align=left valign=top width=\"100%\">") + value +
               u"</TD></TR>\r\n";
    }
    // Wraps one item's table in a row of a one-column grid. The row tag has no style of its own,
    // so a comparison with this text also fails if a page break was put in.
    static CStringW Cell(const CStringW& table)
    {
        return u"<TR><TD style=\"border-left: 0 solid darkgray; border-right-width: 0;\" valign=top align=left "
               u"width=\"100%\">\r\n<TABLE width=\"100%\">\r\n" +
               table + u"</TABLE>\r\n</TD></TR>\r\n";
    }
};

TEST_F(PreviewHtmlItemsTest, AnEmptyDataFolderGivesAnEmptyBody)
{
    // The body is made of two lists with an empty line between them. With nothing to print, only
    // that line is left.
    EXPECT_EQ(Printable(Body({})), "\r\n");
}

TEST_F(PreviewHtmlItemsTest, LoginsPrintTheirFieldsEscapedAndFieldlessItemsComeFirst)
{
    ZOT::CZotArray<CQvObjectName> names;
    CPasscard bank = Login(u"https://www.bank.example.com/login?x=1");
    // Of the four fields added here, two do not reach the page: the Submit$ field and the one
    // whose value is $DefaultValue$. An empty value alone is no reason to leave a field out, as
    // the row for User ID$ shows.
    bank.AddField(u"Submit$", u"Go", QvFieldText, 0);
    bank.AddField(u"User ID$", u"", QvFieldText, 0);
    bank.AddField(u"memo", u"a  b <c> & \"d\"", QvFieldText, 0);
    bank.AddField(u"unset", u"$DefaultValue$", QvFieldText, 0);
    names.Add(Write(u"Bank", bank));
    // This address has no domain, so the dialog's table goes straight from its caption to the
    // fields, without a sub-caption.
    CPasscard dialog = Login(u"{Win32Dlg}");
    names.Add(Write(u"Dialog", dialog));
    CPasscard mark = Bookmark(u"https://news.example.org/today");
    names.Add(Write(u"Mark", mark, QV_OBJ_MODE_BOOKMARK));
    CPasscard noted = Bookmark(u"https://docs.example.org/");
    // One field is enough to move a bookmark out of the first list. The CRLF in its note becomes a
    // single <br>.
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
    // The expected text comes from InsertWordBreaks itself, as the places of the hints are covered
    // by a test of their own. Address mode 1 prints the whole address where mode 0 prints the
    // domain.
    const CStringW whole = CPreviewHtmlCreator::InsertWordBreaks(u"https://www.bank.example.com/login?x=1");
    EXPECT_NE(Body(one, -1, 1).Find(Sub(whole.GetString())), -1);
    // At a field limit of -1 the login, though it has fields, belongs to the first list. The body
    // then ends with the line end of its last row followed by the dividing line, and nothing after
    // that.
    EXPECT_TRUE(Printable(Body(one, -1)).ends_with("\r\n\r\n"));
}

TEST_F(PreviewHtmlItemsTest, ItemsThatCannotBeOpenedPrintTheirCaptionAndWhy)
{
    ZOT::CZotArray<CQvObjectName> names;
    // The name is put into the list without writing an item for it, so loading fails when its turn
    // comes.
    names.Add(CQvObjectName(u"Gone", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    const CStringW body = Body(names);
    // Caption and reason are searched for as one string, so the reason has to be the row right
    // below the caption. The search text stops after "Cannot load" and leaves the rest of the
    // message open.
    EXPECT_NE(body.Find(Caption(u"Gone") + u"<TR align=left><TD class=\"subcaption\" colspan=3>Cannot load"), -1)
        << Printable(body);
}

TEST_F(PreviewHtmlItemsTest, PasswordAnswersStopTheAskingOrTheList)
{
    // Writes a login that is encrypted with a password of its own. Printing it needs that
    // password, which the test never supplies, so each of these items leads to a prompt or to a
    // refusal.
    auto locked = [&](const char16_t* name) {
        CPasscard pc = Login(u"https://example.com/");
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        pc.SetPassword(u"pw");
        return Write(name, pc);
    };
    // Two locked logins stand between two open ones. The second shows whether asking goes on, and
    // the open one at the end shows whether the list does.
    ZOT::CZotArray<CQvObjectName> names;
    names.Add(Write(u"Open", Login(u"https://example.com/")));
    names.Add(locked(u"First"));
    names.Add(locked(u"Second"));
    names.Add(Write(u"Last", Login(u"https://example.com/")));
    Refresh();
    // Differs from Body in that the asking flag belongs to the caller, so a change made during
    // printing can be seen afterwards, and in that the result code is handed out instead of being
    // checked.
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
    // The leading line end is the empty first list: the locked logins stand in the second list
    // too, though their fields could not be read. The open login after them is printed in full.
    EXPECT_EQ(Printable(body),
              Printable(u"\r\n" + openTable +
                        Cell(Caption(u"First") + Sub(CPreviewHtmlCreator::InsertWordBreaks(u"User did not enter password for this Login"))) +
                        Cell(Caption(u"Second") + Sub(CPreviewHtmlCreator::InsertWordBreaks(u"No permissions to view this Passcard"))) + lastTable));

    // 3: the list ends there, and what came before is still the page.
    m_prompts.m_calls.clear();
    m_prompts.QueuePassword(3, CStringW());
    // The flag has to be set again, since the run before cleared it. Left at 0, no prompt would
    // come up and the queued answer 3 would not be used.
    ask = 1;
    body = print(ask, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_prompts.m_calls.size(), 1u);
    // Neither the login that was asked for nor anything after it is on the page, not even the open
    // one at the end. The call still reports 0.
    EXPECT_EQ(Printable(body), Printable(u"\r\n" + openTable));

    // Not asking, a locked item says so in the user's language.
    {
        // The inner block closes the stream, so the text has reached the file before the language
        // is loaded from it.
        std::ofstream language(Path("de-german.qvi"), std::ios::binary);
        language << "QVS_CODEPAGE \"1252\"\nPassw_Access_Error \"Keine Rechte: %1\"\n";
    }
    CStringW err;
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStringsFromFile(WPath("de-german.qvi"), false, u"", err))
        << Printable(err);
    m_prompts.m_calls.clear();
    ask = 0;
    body = print(ask, result);
    // The default language comes back as soon as the page is made, ahead of the checks, so later
    // tests do not print in the loaded one.
    CLocalizedString::SetDefaultLanguage();
    EXPECT_TRUE(m_prompts.m_calls.empty());
    // The %1 in the loaded text is replaced by the kind of item, here "Passcard".
    EXPECT_NE(body.Find(Sub(CPreviewHtmlCreator::InsertWordBreaks(u"Keine Rechte: Passcard"))), -1) << Printable(body);
}

TEST_F(PreviewHtmlItemsTest, IdentitiesPrintTheirGroupsUnderSubCaptions)
{
    CIdentity identity;
    // The country is chosen before InitIdentityStruct sets the identity up; only then can its
    // standard fields be looked up by name.
    identity.SetCountry(u"United States");
    CStringW err;
    ASSERT_TRUE(identity.InitIdentityStruct(err)) << Printable(err);
    CIdentityField* first = nullptr;
    ASSERT_TRUE(identity.m_FieldSet.LookupStandard(u"First Name", first));
    // An empty instance name addresses the unnamed instance of the field's group.
    first->SetFieldValue(CStringW(), u"Ann <&>", false);
    ASSERT_TRUE(identity.StoreIdentity(ZotConcatFilePath(m_folder, u"Ann Lee.qvt"), false, err)) << Printable(err);
    Refresh();

    CStringW body;
    signed char ask = 1;
    // No names are given, so the identities of the folder are printed. The caption "Ann Lee" comes
    // from the name of the file stored above.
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

TEST(PreviewHtmlInstanceRows, OnlyGroupsWithInstancesNameTheInstanceInTheirSubCaption)
{
    struct Case { const char16_t* group; const char16_t* instance; const char16_t* subCaption; };
    // Summary, Custom and Default have no instances, so a given instance name is ignored for them.
    // "Default Password" shows that the whole group name is compared: it starts with "Default" and
    // still names its instance.
    const Case cases[] = {
        {u"Person", u"Work", u"Person - Work"},
        {u"Person", u"", u"Person"},
        {u"Summary", u"Work", u"Summary"},
        {u"Custom", u"Work", u"Custom"},
        {u"Default", u"Work", u"Default"},
        {u"Default Password", u"Work", u"Default Password - Work"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.group)));
        bool first = true;
        int32_t lines = 0;
        // The flag is true for the first row of a table. That call puts the sub-caption in front
        // of its row and clears the flag, so the second call adds its row alone.
        CStringW rows = CPreviewHtmlCreator::SetInstanceField(first, c.group, c.group, c.instance, u"A", u"1", lines);
        rows += CPreviewHtmlCreator::SetInstanceField(first, c.group, c.group, c.instance, u"B", u"2", lines);
        EXPECT_FALSE(first);
        EXPECT_EQ(lines, 3) << "one sub-caption and two field rows";
        int32_t expectedLines = 0;
        const CStringW expected = CPreviewHtmlCreator::SetSubcaption(c.subCaption, expectedLines) +
                                  CPreviewHtmlCreator::SetField(u"A", u"1", expectedLines, false) +
                                  CPreviewHtmlCreator::SetField(u"B", u"2", expectedLines, false);
        EXPECT_EQ(Printable(rows), Printable(expected));
    }
}

/** An identity of the data folder and the sub-captions and rows of its printed tables. */
class PreviewHtmlIdentityTest : public PreviewHtmlItemsTest
{
protected:
    void SetUp() override
    {
        PreviewHtmlItemsTest::SetUp();
        m_identity.SetCountry(u"United States");
        CStringW err;
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs with an
        // identity that was not set up.
        ASSERT_TRUE(m_identity.InitIdentityStruct(err)) << Printable(err);
    }
    void TearDown() override
    {
        // The template is shared by every identity of the process.
        for (auto& [field, alt] : m_changedTemplate)
            field->m_Format.m_sAltName = alt;
        // Captions are put back before any field is removed, because m_changedTemplate points at
        // fields in this very list and a removed one would leave its pointer dangling.
        CQVList<CIdentityField>& fields = CIdentity::s_TemplateIdentity.m_FieldSet.m_lsStandardFields;
        for (POSITION pos = fields.GetHeadPosition(); pos;) {
            // GetNext moves pos on to the following field, so the position of the current one is
            // kept aside. Removing it then leaves the loop's own position valid.
            const POSITION at = pos;
            // Added fields are recognised by this marker alone. A name given to AddTemplateField
            // without it would stay in the template for the tests that follow.
            if (fields.GetNext(pos).m_sName.Find(u"_-SpecialField-_") >= 0)
                fields.RemoveAt(at);
        }
        PreviewHtmlItemsTest::TearDown();
    }
    /** Gives the template's fields of that name a caption (until the test ends). */
    void SetTemplateCaption(const char16_t* name, const char16_t* caption)
    {
        // SetUp has initialised m_identity before a test can get here, so a test that changes the
        // template calls InitIdentityStruct again afterwards.
        CQVList<CIdentityField>& fields = CIdentity::s_TemplateIdentity.m_FieldSet.m_lsStandardFields;
        for (POSITION pos = fields.GetHeadPosition(); pos;) {
            CIdentityField& field = fields.GetNext(pos);
            if (field.m_sName != name)
                continue;
            m_changedTemplate.emplace_back(&field, field.m_Format.m_sAltName);
            field.m_Format.m_sAltName = caption;
        }
    }
    /** Adds to the template a plain field of that name, after the last field of the group (until the test ends). */
    void AddTemplateField(const char16_t* group, const char16_t* name)
    {
        CQVList<CIdentityField>& fields = CIdentity::s_TemplateIdentity.m_FieldSet.m_lsStandardFields;
        const CIdentityField* model = nullptr;
        int32_t lastIndex = 0;
        for (POSITION pos = fields.GetHeadPosition(); pos;) {
            const CIdentityField& field = fields.GetNext(pos);
            // The highest index is taken over the fields of all groups, so that one more is free
            // everywhere: if the highest is 40, the new field gets 41.
            lastIndex = std::max(lastIndex, field.m_nFieldIndex);
            if (field.m_sGroupName == group && !field.IsComputed() && field.m_Format.m_VType == CFieldFormat::valueText)
                model = &field;
        }
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(model, nullptr) << "no plain field in the group";
        // The copy brings the group and the format along. Name, caption and index are then
        // replaced, as they would otherwise repeat those of the model.
        CIdentityField added = *model;
        added.m_sName = name;
        added.m_Format.m_sAltName.Empty();
        added.m_nFieldIndex = lastIndex + 1;
        fields.AddTail(added);
    }
    // The instance has to exist already, so tests call AddGroupInstance first. The empty name
    // stands for the unnamed instance.
    void Set(const char16_t* field, const CStringW& instance, const char16_t* value)
    {
        CIdentityField* f = nullptr;
        ASSERT_TRUE(m_identity.m_FieldSet.LookupStandard(field, f)) << Printable(CStringW(field));
        f->SetFieldValue(instance, value, false);
    }
    void Store()
    {
        CStringW err;
        // The path is fixed, so a second call in a test writes the same identity again and the
        // folder still holds just one.
        ASSERT_TRUE(m_identity.StoreIdentity(ZotConcatFilePath(m_folder, u"Ann Lee.qvt"), false, err))
            << Printable(err);
        Refresh();
    }
    CStringW Print(int32_t phonePrefixMode = 2)
    {
        CStringW body;
        signed char ask = 1;
        CPreviewHtmlInfo info;
        info.m_nType = QVTYPE_IDENTITY;
        info.m_nPhonePrefixMode = phonePrefixMode;
        info.m_pAskPasswords = &ask;
        info.m_pOutput = &body;
        EXPECT_EQ(QvCreatePreviewHtml(nullptr, info), 0);
        return body;
    }
    /** The texts of the body's sub-caption cells, in order. */
    static std::vector<std::string> SubCaptions(const CStringW& body)
    {
        const CStringW open = u"<TD class=\"subcaption\" colspan=3>";
        std::vector<std::string> texts;
        // Each round starts one character past the last hit, so the search moves on and ends when
        // no further cell is found.
        for (int at = body.Find(open); at >= 0; at = body.Find(open, at + 1)) {
            const int start = at + open.GetLength();
            texts.push_back(Printable(body.Mid(start, body.Find(u"</TD>", start) - start)));
        }
        return texts;
    }

    CIdentity m_identity;
    // Each changed field of the template with the caption it had before; TearDown writes these
    // back.
    std::vector<std::pair<CIdentityField*, CStringW>> m_changedTemplate;
};

TEST_F(PreviewHtmlIdentityTest, EachInstanceWithContentIsATableNamedAfterItsGroupAndInstance)
{
    Set(u"First Name", CStringW(), u"Ann");
    ASSERT_EQ(m_identity.m_FieldSet.AddGroupInstance(u"Person", u"Work"), CIdentityFieldSet::retOK);
    ASSERT_EQ(m_identity.m_FieldSet.AddGroupInstance(u"Person", u"Holiday Home"), CIdentityFieldSet::retOK);
    // This instance is added but gets no value, so it must be missing from the expected list.
    ASSERT_EQ(m_identity.m_FieldSet.AddGroupInstance(u"Person", u"Empty"), CIdentityFieldSet::retOK);
    Set(u"First Name", u"Work", u"Bo");
    Set(u"First Name", u"Holiday Home", u"Cy");
    ASSERT_EQ(m_identity.m_FieldSet.AddGroupInstance(u"Car", u"Van"), CIdentityFieldSet::retOK);
    Set(u"Car Make", u"Van", u"Ford");
    // The row of a custom field is captioned with its quoted match text "nick" and not with its
    // name "Nick".
    m_identity.m_FieldSet.AddCustom(u"Nick", u"nick", u"Annie", false);
    Store();

    const CStringW body = Print();
    // The unnamed instance goes by the default name; the others follow in
    // sorted order; an instance without values prints nothing; the custom
    // fields' table names no instance.
    const std::vector<std::string> expected = {"Person - Main", "Person - Holiday Home", "Person - Work",
                                               "Car - Van", "Custom"};
    EXPECT_EQ(SubCaptions(body), expected) << Printable(body);
    EXPECT_NE(body.Find(Narrow(u"First Name", u"Bo")), -1);
    EXPECT_NE(body.Find(Narrow(u"&quot;<WBR>nick&quot;", u"Annie")), -1) << "custom fields show their match text";
    // A table for each of them, each in a row of the grid's single column.
    int cells = 0;
    // Only rows of the grid begin with a cell that has a style; the rows inside the tables begin
    // with one that has a class. Five hits are three tables for Person, one for Car and one for
    // the custom field.
    for (int at = body.Find(u"<TR><TD style="); at >= 0; at = body.Find(u"<TR><TD style=", at + 1))
        ++cells;
    EXPECT_EQ(cells, 5);

    // A renamed unnamed instance goes by its new name, in its sorted place.
    CIdentityFieldSet::CGroupInstances* person = m_identity.m_FieldSet.GetGroupInstances(u"Person");
    ASSERT_NE(person, nullptr);
    // While unnamed, the instance came first whatever its default name was. With a real name it is
    // sorted like the others, so "Zoo" ends up last of the three.
    ASSERT_EQ(person->RenameInstance(CStringW(), u"Zoo"), CIdentityFieldSet::retOK);
    Store();
    EXPECT_EQ(SubCaptions(Print()),
              (std::vector<std::string>{"Person - Holiday Home", "Person - Work", "Person - Zoo", "Car - Van", "Custom"}));
}

TEST_F(PreviewHtmlIdentityTest, PhoneNumbersCarryThePrefixOfTheGivenOrTheIdentitysOwnMode)
{
    // The shipped field set marks no field as a phone number; mark one.
    SetTemplateCaption(u"Home Phone", u"#Home Phone");
    CStringW err;
    ASSERT_TRUE(m_identity.InitIdentityStruct(err)) << Printable(err);
    Set(u"Country Code", CStringW(), u"44");
    Set(u"National Prefix", CStringW(), u"0");
    Set(u"Home Phone", CStringW(), u"5551234567");
    ASSERT_EQ(m_identity.m_FieldSet.AddGroupInstance(u"Person", u"Work"), CIdentityFieldSet::retOK);
    Set(u"First Name", u"Work", u"Bo");
    // The mode stored with the identity counts only when printing is called with -1. The modes 0
    // to 2 override it.
    m_identity.SetPhonePrefixMode(CIdentity::phonePrefixNational);
    Store();

    struct Case { int32_t mode; const char16_t* phone; };
    // The ten digits are printed as (555) 123-4567 in each mode. Mode 2 puts the country code in
    // front as +44, mode 1 the national prefix 0, and mode 0 nothing.
    const Case cases[] = {
        {2, u"+44(555) 123-4567"},
        {1, u"0(555) 123-4567"},
        {0, u"(555) 123-4567"},
        {-1, u"0(555) 123-4567"}, // the identity's own option
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const CStringW body = Print(c.mode);
        EXPECT_NE(body.Find(Narrow(u"Home Phone", c.phone)), -1) << Printable(body);
        // The field that copies the number by a formula is no information field: it is not printed.
        EXPECT_EQ(body.Find(Narrow(u"Phone", u"(555) 123-4567")), -1) << Printable(body);
        // An instance without a number gets no prefix row of its own.
        const int work = body.Find(u"Person - Work");
        ASSERT_GE(work, 0);
        // Everything from this sub-caption to the end of the body is searched. That works because
        // the unnamed instance, which does have the number, is printed before it.
        EXPECT_EQ(body.Mid(work).Find(u"Home Phone"), -1);
    }
}

TEST_F(PreviewHtmlIdentityTest, ComputedFieldsPrintOnlyAsInformationFields)
{
    // "Full Name" is computed and no information field; "Name" is computed too, made an
    // information field by its caption (its ";" also keeps it from counting as content).
    SetTemplateCaption(u"Name", u";Shown Name");
    CStringW err;
    ASSERT_TRUE(m_identity.InitIdentityStruct(err)) << Printable(err);
    Set(u"First Name", CStringW(), u"Ann");
    Set(u"Last Name", CStringW(), u"Lee");
    Store();

    const CStringW body = Print();
    EXPECT_NE(body.Find(Narrow(u"First Name", u"Ann")), -1) << Printable(body);
    EXPECT_NE(body.Find(Narrow(u"Shown Name", u"Ann Lee")), -1) << Printable(body);
    EXPECT_EQ(body.Find(u"Full Name"), -1) << Printable(body);
    int values = 0;
    // The width in the search text limits the count to value cells. The identity's own caption is
    // also "Ann Lee" and would otherwise be counted.
    for (int at = body.Find(u"55%\">Ann Lee</TD>"); at >= 0; at = body.Find(u"55%\">Ann Lee</TD>", at + 1))
        ++values;
    EXPECT_EQ(values, 1) << "the name the formulas make shows once: " << Printable(body);
}

TEST_F(PreviewHtmlIdentityTest, ANoteFieldIsCaptionedWithTheLanguagesNoteText)
{
    QvInitStringTable();
    // The ending of this name makes the field a note and also lets TearDown find and remove it.
    AddTemplateField(u"Person", u"Person Note_-SpecialField-_");
    CStringW err;
    ASSERT_TRUE(m_identity.InitIdentityStruct(err)) << Printable(err);
    Set(u"Person Note_-SpecialField-_", CStringW(), u"call after six");
    Store();
    EXPECT_NE(Print().Find(Narrow(u"Note", u"call after six")), -1) << Printable(Print());

    // The caption is the language's text, not a fixed English word.
    {
        std::ofstream language(Path("de-german.qvi"), std::ios::binary);
        language << "QVS_CODEPAGE \"1252\"\nPassCards_Note \"Notiz\"\n";
    }
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStringsFromFile(WPath("de-german.qvi"), false, u"", err))
        << Printable(err);
    // Nothing is stored again in between: the same file gives another caption once the language
    // has changed.
    const CStringW translated = Print();
    CLocalizedString::SetDefaultLanguage();
    EXPECT_NE(translated.Find(Narrow(u"Notiz", u"call after six")), -1) << Printable(translated);
}

} // namespace
