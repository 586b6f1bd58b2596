// The login and safenote editors over a data folder of the test's own: the
// field presentation as tables, and the panes in the main window with
// logins stored and read back through the data model, scripted prompts and
// scripted sheets.

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "EditorFrame.h"
#include "FFSettingsFile.h"
#include "PasscardFieldPresentation.h"
#include "PasscardViewPane.h"
#include "QVFieldDialogs.h"
#include "QvStringTable.h"
#include "SafenoteViewPane.h"
#include "support/SettingsHub.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Window.h"
#include "zot-utf.h"

namespace {

using Item = CQvEditorItem;
using namespace platform::ui;

std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CPasscard::CField Field(const char16_t* name, int index, int type, const char16_t* value = u"")
{
    CPasscard::CField f;
    f.m_sName = name;
    f.m_nOrderIndex = int16_t(index);
    f.m_field_type = int16_t(type);
    f.m_sValue = value;
    return f;
}

TEST(PasscardFieldPresentation, DisplayAndTechnicalNamesAndFlags)
{
    QvInitStringTable();
    CPasscard login;
    login.m_sMatchURL = login.m_sGotoURL = u"https://example.org/";
    login.m_lFields.AddTail(Field(u"ctl00$main$user", 0, 1, u"ann"));
    login.m_lFields.AddTail(Field(u"_ctlname", 0, 1));
    login.m_lFields.AddTail(Field(u"ctl$", 0, 1));
    login.m_lFields.AddTail(Field(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", 0, 1));
    login.m_lFields.AddTail(Field(u"abcdef.ghijklmnopqrstuvwxyzA", 0, 1));
    login.m_lFields.AddTail(Field(u"pin", 1, 2, u"1234"));
    login.m_lFields.AddTail(Field(u"remember", 0, 3, u"1"));
    login.m_lFields.AddTail(Field(u"Submit$", 0, 1, u"go"));
    CPasscardFieldPresentationMap map;
    GetPasscardFieldsPresentation(CQvObjectName(u"x", QVTYPE_PASSCARD, 0x100), login, map, true);

    struct Case { const char16_t* id; const char* display; const char* technical; bool password, service, choice; };
    const Case cases[] = {
        {u"ctl00$main$user\\0", "user", "ctl00$main$user:txt", false, false, false},
        {u"_ctlname\\0", "_ctlname", "_ctlname:txt", false, false, false},
        {u"ctl$\\0", "ctl$", "ctl$:txt", false, false, false},
        {u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN\\0", "...uvwxyzABCDEFGHIJKLMN", nullptr, false, false, false},
        {u"abcdef.ghijklmnopqrstuvwxyzA\\0", "...hijklmnopqrstuvwxyzA", nullptr, false, false, false},
        {u"pin\\1", "pin", "pin[1]:pwd", true, false, false},
        {u"remember\\0", "remember", "remember:chk", false, false, true},
        {u"Submit$\\0", "Submit$", "Submit$:txt", false, true, false},
        {u"Note$\\0", "Note", nullptr, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.id));
        const auto it = map.find(c.id);
        ASSERT_NE(it, map.end());
        EXPECT_EQ(U8(it->second.m_sDisplayName), c.display);
        if (c.technical)
            EXPECT_EQ(U8(it->second.m_sTechnicalName), c.technical);
        EXPECT_EQ(it->second.m_bPassword, c.password);
        EXPECT_EQ(it->second.m_bService, c.service);
        EXPECT_EQ(it->second.m_bChoice, c.choice);
    }
    EXPECT_EQ(map.size(), std::size(cases));
}

TEST(PasscardFieldPresentation, VisibilityShorteningAndValues)
{
    CPasscardFieldPresentation plain(u"a\\0"), choice(u"b\\0"), always(u"c\\0");
    choice.m_bChoice = true;
    always.m_bAlwaysVisible = true;
    struct Case { const CPasscardFieldPresentation* row; const char16_t* text; bool all, visible, hiddenEmpty; };
    const Case cases[] = {{&plain, u"x", false, true, false},       {&plain, u"", false, false, true},
                          {&plain, u"$DefaultValue$", false, false, true}, {&choice, u"1", false, false, false},
                          {&always, u"", false, true, false},       {&choice, u"", true, true, false}};
    for (const Case& c : cases) {
        bool hidden = true;
        EXPECT_EQ(ShouldFieldBeVisible(*c.row, c.text, c.all, &hidden), c.visible);
        EXPECT_EQ(hidden, c.hiddenEmpty);
    }
    EXPECT_EQ(U8(ShorterRightDisplayName(u"short", 20)), "short");
    EXPECT_EQ(U8(ShorterRightDisplayName(u"abcdefgh", 1)), "...defgh");

    CPasscard login;
    login.AddPasscardAfter(u"one");
    login.AddPasscardAfter(u"two");
    CPasscardFieldValueMap read{{u"PasscardsAfter$", CStringW()}};
    EXPECT_EQ(GetSetFieldsValue(login, read, false), 1);
    EXPECT_EQ(U8(read[u"PasscardsAfter$"]), "one\r\ntwo");
    CPasscard other;
    EXPECT_EQ(GetSetFieldsValue(other, read, true), 1);
    CPasscardFieldValueMap again{{u"PasscardsAfter$", CStringW()}};
    GetSetFieldsValue(other, again, false);
    EXPECT_EQ(U8(again[u"PasscardsAfter$"]), "one\r\ntwo");
    CPasscardFieldValueMap present{{u"PRESENTURL$", u"x"}};
    EXPECT_EQ(GetSetFieldsValue(login, present, true), 1);

    CStringW name;
    int index = -1;
    EXPECT_TRUE(ParseFieldId(MakeFieldId(u"pin", 1), name, index));
    EXPECT_EQ(U8(name), "pin");
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(ParseFieldId(u"Prompt$", name, index));
}

TEST(PasscardFieldPresentation, WordWrapLimitsAndFieldsLayout)
{
    struct Case { int plain, wide; bool heavy; };
    const Case cases[] = {{10000, 0, false}, {10001, 0, true}, {0, 256, false}, {0, 257, true}, {0, 0, false}};
    for (const Case& c : cases) {
        CStringW text;
        for (int i = 0; i < c.plain; ++i)
            text += u'a';
        for (int i = 0; i < c.wide; ++i)
            text += char16_t(0x4E00);
        EXPECT_EQ(QvIsStringTooHeavyForWordWrap(text), c.heavy) << c.plain << " " << c.wide;
    }
    using L = CQvPasscardViewPane::CFieldsLayout;
    struct Split { int available, min, pref, note; bool visible; int table, noteOut; bool separator; };
    const Split splits[] = {
        {500, 100, 200, 300, true, 200, 300, true},  // everything fits exactly
        {600, 100, 200, 300, true, 300, 300, false}, // room to spare
        {350, 100, 200, 300, true, 100, 250, true},  // the note shrinks to what is left
        {350, 100, 200, 300, false, 50, 300, false}, // a hidden table takes no minimum
    };
    for (const Split& s : splits) {
        const L::CSplit got = L::Split(s.available, s.min, s.pref, s.note, s.visible);
        EXPECT_EQ(got.table, s.table);
        EXPECT_EQ(got.note, s.noteOut);
        EXPECT_EQ(got.separatorShown, s.separator);
    }
}

TEST(PasscardFieldPresentation, AddFieldEntriesStandForTheirTypes)
{
    const QvFieldType expected[] = {QvFieldText, QvFieldPassword, QvFieldText,
                                    QvFieldPassword, QvFieldTextArea, QvFieldUnknown};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(QvAddFieldEntryType(i), expected[i]) << i;
}

/** The scripted user of the sheets: one step per window run modally. */
struct FieldSheetUser : ScriptedResponder
{
    using Step = std::function<std::optional<long>(Window&)>;
    std::deque<Step> steps;
    std::optional<long> ModalWindow(Window& w) override
    {
        if (steps.empty())
            return kModalResponseAbort;
        Step step = std::move(steps.front());
        steps.pop_front();
        return step(w);
    }
};

class PasscardEditorTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        kvtest::SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        Application::ResetShared();
        App().SetScript(m_user);
        QVFieldDlgBase::SetInterfaceFolder(QvUtf8ToUnicode(KV_SOURCE_DIR "/data/ui"));
        m_before = CEditor::SetDocumentPaneMaker({});
    }
    void TearDown() override
    {
        m_editor.reset();
        CEditor::SetDocumentPaneMaker(m_before);
        Application::ResetShared();
        kvtest::SettingsHubTest::TearDown();
    }
    Application& App() { return Application::Shared(); }
    CEditor& Open()
    {
        m_editor = std::make_unique<CEditor>(false);
        m_editor->Init(Item::Home(), false, CStringW());
        return *m_editor;
    }
    CQvPasscardViewPane& Logins() { return *static_cast<CQvPasscardViewPane*>(m_editor->LoginEditor()); }
    CQvSafenoteViewPane& Notes() { return *static_cast<CQvSafenoteViewPane*>(m_editor->SafenoteEditor()); }
    void MakeLogin(const char16_t* name, const char16_t* address = u"https://example.org:8443/login")
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(name, QVTYPE_PASSCARD, 0x100), m_folder, address,
                                                 u"ann", u"secret", CStringW(), false, false, CStringW(), err))
            << U8(err);
        Refresh();
    }
    CQVSettings::CQVPasscard ReadBack(const char16_t* name, int32_t type = QVTYPE_PASSCARD)
    {
        Refresh();
        CLockingPtr<CQVSettings::CQVPasscard> ptr("test");
        CStringW err;
        EXPECT_TRUE(g_Settings.GetPasscard(ptr, err, CQvObjectName(name, type, 0x100), false, CStringW(), true))
            << U8(err);
        return ptr.IsNull() ? CQVSettings::CQVPasscard() : CQVSettings::CQVPasscard(*ptr);
    }
    /** Chooses entry of the add-field sheet, names the field (when the name is free) and confirms. */
    void QueueAddField(int entry, const char* name)
    {
        m_user->steps.push_back([entry, name](Window& w) -> std::optional<long> {
            PopUpButton* type = nullptr;
            TextField* field = nullptr;
            Button* ok = nullptr;
            std::function<void(View&)> walk = [&](View& v) {
                if (v.Identifier() == "type")
                    type = dynamic_cast<PopUpButton*>(&v);
                if (v.Identifier() == "name")
                    field = dynamic_cast<TextField*>(&v);
                if (v.Identifier() == "ok")
                    ok = dynamic_cast<Button*>(&v);
                for (const auto& sub : v.Subviews())
                    walk(*sub);
            };
            walk(*w.ContentView());
            type->SelectItemAtIndex(entry);
            type->SendAction();
            if (field->IsEnabled())
                field->SetStringValue(name);
            ok->PerformClick();
            return std::nullopt;
        });
    }

    std::shared_ptr<FieldSheetUser> m_user = std::make_shared<FieldSheetUser>();
    CEditor::DocumentPaneMaker m_before;
    std::unique_ptr<CEditor> m_editor;
};

TEST_F(PasscardEditorTest, TypedValuesAreStoredAndReadBack)
{
    MakeLogin(u"site");
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    CQvPasscardViewPane& pane = Logins();
    ASSERT_TRUE(pane.IsLoaded());
    ASSERT_NE(pane.FindPasscardFieldInfo(MakeFieldId(u"User ID$", 0)), nullptr);
    EXPECT_EQ(U8(pane.GetPresentationUrl()), "example.org:8443");

    CQvPasscardViewPane::CFieldInfo* user = pane.FindPasscardFieldInfo(MakeFieldId(u"User ID$", 0));
    user->m_pEdit->SetText(u"bob");
    user->OnChange();
    EXPECT_TRUE(pane.IsModified());
    EXPECT_TRUE(editor.StoreIfChanged());
    CQVSettings::CQVPasscard stored = ReadBack(u"site");
    CStringW value;
    EXPECT_TRUE(stored.Filling(u"User ID$", 0, QvFieldUnknown, value) || stored.Filling(u"User ID$", 0, QvFieldText, value));
    EXPECT_EQ(U8(value), "bob");

    // Blanks around an address are no change.
    CQvPasscardViewPane::CFieldInfo* go = pane.FindFieldInfo(u"GOTOURL$");
    ASSERT_NE(go, nullptr);
    pane.SetModified(false);
    go->m_pEdit->SetText(CStringW(u"  ") + stored.m_sGotoURL + u" ");
    go->OnChange();
    EXPECT_FALSE(pane.IsModified());

    // The copied text: one "caption : value" line per visible row.
    const std::string copied = U8(pane.DNDHandler().GetDNDText());
    EXPECT_NE(copied.find("User ID : bob\r\n"), std::string::npos) << copied;
}

TEST_F(PasscardEditorTest, EveryAddFieldEntryIsStoredWithTheTypeItStandsFor)
{
    MakeLogin(u"site");
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    struct Case { int entry; const char* name; const char16_t* storedName; const char* type; };
    const Case cases[] = {{0, "text", u"text", "txt"},          {1, "prot", u"prot", "pwd"},
                          {2, "", u"User ID$", "txt"},          {3, "", u"Password$", "pwd"},
                          {4, "", u"Script$", "are"},           {5, "plain", u"plain", ""}};
    for (const Case& c : cases)
        QueueAddField(c.entry, c.name);
    for (size_t i = 0; i < std::size(cases); ++i)
        Logins().OnFieldManagement(CQvPasscardViewPane::ID_AddField);
    EXPECT_TRUE(editor.StoreIfChanged());
    CQVSettings::CQVPasscard stored = ReadBack(u"site");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const CPasscard::CField* found = nullptr;
        for (POSITION pos = stored.m_lFields.GetHeadPosition(); pos;) {
            const CPasscard::CField& f = stored.m_lFields.GetNext(pos);
            if (f.m_sName == c.storedName && (found == nullptr || f.m_nOrderIndex > found->m_nOrderIndex))
                found = &f;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(U8(QvFieldTypeToStr(found->m_field_type, CStringW())), c.type);
    }
    // A second "User ID$" takes the next order index.
    int userIds = 0;
    for (POSITION pos = stored.m_lFields.GetHeadPosition(); pos;)
        userIds += stored.m_lFields.GetNext(pos).m_sName == u"User ID$";
    EXPECT_EQ(userIds, 2);
}

TEST_F(PasscardEditorTest, FieldCommandsWithoutARowShowTheirMessages)
{
    MakeLogin(u"site");
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    CQvPasscardViewPane& pane = Logins();
    struct Case { int command; const char* text; };
    const Case cases[] = {
        {CQvPasscardViewPane::ID_DeleteField, "Field to delete not selected."},
        {CQvPasscardViewPane::ID_RenameField, "Field to Rename is not selected."},
        {CQvPasscardViewPane::ID_IgnoreField, "Field to Ignore/Unignore is not selected."},
    };
    for (const Case& c : cases) {
        const size_t before = m_prompts.m_calls.size();
        pane.OnFieldManagement(c.command);
        ASSERT_EQ(m_prompts.m_calls.size(), before + 1);
        EXPECT_EQ(U8(m_prompts.m_calls.back().box.text).rfind(c.text, 0), 0u) << U8(m_prompts.m_calls.back().box.text);
    }
    // "User ID$" cannot be ignored; the note cannot be renamed.
    pane.SetFocusToField(MakeFieldId(u"User ID$", 0), 0, -1);
    pane.OnFieldManagement(CQvPasscardViewPane::ID_IgnoreField);
    EXPECT_EQ(U8(m_prompts.m_calls.back().box.text), "You cannot Ignore/Unignore UserID$, Password$ and Note fields");
}

TEST_F(PasscardEditorTest, ExcludingTheMiddleStepUnlinksItsNeighbours)
{
    MakeLogin(u"a");
    MakeLogin(u"b");
    MakeLogin(u"c");
    bool cancelled = false;
    const CQvObjectName a(u"a", QVTYPE_PASSCARD, 0x100), b(u"b", QVTYPE_PASSCARD, 0x100),
        c(u"c", QVTYPE_PASSCARD, 0x100);
    CQvObjectNameArray before, after, none;
    before.Add(a);
    after.Add(c);
    ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(a, none, none, nullptr, cancelled));
    ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(c, none, none, nullptr, cancelled));
    ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(b, before, after, nullptr, cancelled));
    Refresh();
    ASSERT_FALSE(ReadBack(u"a").m_lsPasscardsAfter.IsEmpty());

    CEditor& editor = Open();
    editor.ShowItem(Item(b));
    Logins().OnExcludeFromMultistepLogin();
    EXPECT_TRUE(ReadBack(u"a").m_lsPasscardsAfter.IsEmpty());
    EXPECT_TRUE(ReadBack(u"c").m_lsPasscardsBefore.IsEmpty());
    EXPECT_TRUE(ReadBack(u"b").m_lsPasscardsBefore.IsEmpty());
}

TEST_F(PasscardEditorTest, ASafenoteWithoutFieldsOpensEmptyAndTheCopyButtonCopiesItsText)
{
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(u"note", QVTYPE_SAFENOTE, 0x100), m_folder, u"", CStringW(),
                                             err))
        << U8(err);
    Refresh();
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"note", QVTYPE_SAFENOTE, 0x100)));
    CQvSafenoteViewPane& pane = Notes();
    ASSERT_TRUE(pane.IsLoaded());
    EXPECT_FALSE(pane.IsModified());
    ASSERT_NE(pane.TextEdit(), nullptr);
    pane.TextEdit()->SetText(u"line one\r\nline two");
    pane.OnChange();
    EXPECT_TRUE(pane.IsModified());
    EXPECT_EQ(U8(pane.DNDHandler().GetDNDText()), "line one\r\nline two");
    EXPECT_TRUE(editor.StoreIfChanged());
    CQVSettings::CQVPasscard stored = ReadBack(u"note", QVTYPE_SAFENOTE);
    ASSERT_FALSE(stored.m_lFields.IsEmpty());
    EXPECT_EQ(U8(stored.m_lFields.GetHead().m_sValue), "line one\r\nline two");
    EXPECT_EQ(U8(stored.m_sMatchURL), "{Offline}");
}

TEST_F(PasscardEditorTest, ProtectingABlockingLoginIsRefused)
{
    MakeLogin(u"site");
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    CQvPasscardViewPane& pane = Logins();
    pane.Passcard().m_lFields.RemoveAll();
    pane.Passcard().SetBlocking(1);
    EXPECT_FALSE(pane.DoSetProtection(true));
    EXPECT_EQ(U8(m_prompts.m_calls.back().box.text), "Blocking Passcards cannot be password-protected");
    EXPECT_FALSE(pane.GetProtection());
}

} // namespace
