// The select fields of the identity editor: the editable value list of a
// field that takes values of the user's own (adding, renaming in place with
// Return or Tab, duplicates, locked built-in rows, removing), what marks the
// document modified, the value formatter, and the plain list left when the
// list's interface file is missing. Identities are made and read back
// through the data model in the test's own data folder; the pull-down is
// opened as a user would, with a scripted user acting while it is open.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "EditorFrame.h"
#include "MacEditorIdentityPane.h"
#include "MacEditorSelectPulldown.h"
#include "QvStringTable.h"
#include "support/ScopedEnv.h"
#include "support/SettingsHub.h"
#include "support/ZotPrint.h"
#include "ui/Application.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace selectpulldown {

using Item = CQvEditorItem;
using Pane = CQvIdentityViewPane;
using kvtest::Printable;
namespace ui = platform::ui;

std::string Utf8Of(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** Acts while a menu is open, then closes it without a choice (or with the item it names). */
class WhileOpen : public ui::ScriptedResponder
{
public:
    explicit WhileOpen(std::function<ui::MenuItem*(ui::Menu&)> act) : m_act(std::move(act)) {}
    ui::MenuItem* MenuChoice(ui::Menu& menu) override { return m_act(menu); }

private:
    std::function<ui::MenuItem*(ui::Menu&)> m_act;
};

TEST(SelectPulldownFormatter, TakesLettersDigitsHashDashAndUnderscoreOnly)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    const Case cases[] = {{"", true},       {"Home-2_#", true}, {"Cousin", true},  {"\xC3\x89mile", true},
                          {" ", false},     {"/", false},       {"Home/Work", false}, {"New value", false},
                          {"a.b", false},   {"50%", false}};
    QvInitStringTable();
    const MacEditorSelectFormatter formatter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_EQ(formatter.IsPartialStringValid(c.text, error), c.valid);
        EXPECT_EQ(error, c.valid ? "" : "Invalid character");
        std::any value;
        ASSERT_TRUE(formatter.GetObjectValue(c.text, value, error));
        EXPECT_EQ(formatter.StringForObjectValue(value), c.text);
    }
    EXPECT_EQ(formatter.StringForObjectValue(std::any(42)), "");
}

class SelectPulldownTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        kvtest::SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        m_before = CEditor::SetDocumentPaneMaker(CEditor::DocumentPaneMaker());
        const CQvObjectName nm(u"Anne", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewIdentity(nm, u"anne@example.com", u"United States", u"0", false, true,
                                                 nullptr, err))
            << Printable(err);
        Refresh();
        m_name = nm;
        m_editor = std::make_unique<CEditor>(false);
        ASSERT_TRUE(m_editor->Create(nullptr));
        m_editor->Init(Item::Home(), false, CStringW());
        m_editor->ShowWindow();
        m_editor->ShowItem(Item(nm));
        m_pane = dynamic_cast<Pane*>(m_editor->IdentityEditor());
        ASSERT_NE(m_pane, nullptr);
        ASSERT_TRUE(m_pane->IsLoaded());
    }
    void TearDown() override
    {
        ui::App().SetScript(nullptr);
        m_editor.reset();
        CEditor::SetDocumentPaneMaker(m_before);
        kvtest::SettingsHubTest::TearDown();
    }

    CIdentityField* Standard(const CStringW& name)
    {
        CIdentityField* field = nullptr;
        EXPECT_TRUE(m_pane->Identity().m_FieldSet.LookupStandard(name, field) && field) << Printable(name);
        return field;
    }
    /** Gives Title values of the user's own (Sir, the current value, then Dame) and shows the person. */
    void ShowTitleWithOwnValues()
    {
        CIdentityField* title = Standard(u"Title");
        ASSERT_NE(title, nullptr);
        CFieldFormat::CSelOption marker;
        marker.m_sValue = u"{UserDefined}";
        title->m_Format.m_lsSelOptions.AddTail(marker);
        m_pane->Identity().m_FieldSet.AddUnlistedValue(u"Title_-UserDef-_Sir");
        m_pane->Identity().m_FieldSet.AddUnlistedValue(u"Title_-UserDef-_Dame");
        title->SetFieldValue(CStringW(), u"Sir", false);
        ShowPerson();
    }
    void ShowPerson()
    {
        m_pane->SelectGroupInstance(false, u"Person", false, CStringW());
        m_pane->Update(nullptr, 0x100, nullptr);
        m_pane->SetModified(false);
    }
    CZotUISelect* Select(const CStringW& field)
    {
        for (const auto& info : m_pane->FieldInfos())
            if (info->m_sFieldName == field && !info->m_lsCtrl.empty())
                return info->m_lsCtrl[0]->m_pSelect;
        return nullptr;
    }
    static MacEditorSelectPulldown* PulldownOf(CZotUISelect* select)
    {
        return select && select->PopUp() ? dynamic_cast<MacEditorSelectPulldown*>(select->PopUp()->GetMenu().Delegate())
                                         : nullptr;
    }
    static std::vector<std::string> Items(CZotUISelect* select)
    {
        std::vector<std::string> items;
        for (int i = 0; select && i < select->GetItemCount(); ++i) {
            CStringW text;
            select->GetItemText(i, text);
            items.push_back(Utf8Of(text));
        }
        return items;
    }
    static std::vector<std::string> Unlisted(const CIdentity& identity)
    {
        std::vector<std::string> out;
        for (POSITION pos = identity.m_FieldSet.m_lsUserDefNames.GetHeadPosition(); pos;)
            out.push_back(Utf8Of(identity.m_FieldSet.m_lsUserDefNames.GetNext(pos)));
        return out;
    }
    /** Opens the pull-down as a click would; act runs while it is open. */
    void WithPulldownOpen(CZotUISelect* select, const std::function<void(MacEditorSelectPulldown&)>& act)
    {
        MacEditorSelectPulldown* pulldown = PulldownOf(select);
        ASSERT_NE(pulldown, nullptr);
        bool ran = false;
        ui::App().SetScript(std::make_shared<WhileOpen>([&](ui::Menu&) -> ui::MenuItem* {
            ran = true;
            act(*pulldown);
            return nullptr;
        }));
        select->PopUp()->Open();
        ui::App().SetScript(nullptr);
        EXPECT_TRUE(ran);
    }
    /** Types over the text in the list's editor, as the keys would (each character through the editor). */
    static void TypeInEditor(MacEditorSelectPulldown& p, const std::string& text, bool replace = true)
    {
        ui::FieldEditor* editor = p.Table()->CurrentEditor();
        ASSERT_NE(editor, nullptr);
        if (replace)
            editor->SelectAll();
        for (char c : text)
            editor->InsertText(std::string(1, c));
    }
    static void PressKey(MacEditorSelectPulldown& p, const char* characters, unsigned short keyCode)
    {
        ui::FieldEditor* editor = p.Table()->CurrentEditor();
        ASSERT_NE(editor, nullptr);
        editor->KeyDown(ui::Event::Key(ui::EventType::KeyDown, p.Table()->GetWindow(), characters, keyCode));
    }
    CIdentity ReadBack()
    {
        CIdentity identity;
        CStringW err;
        EXPECT_TRUE(identity.InitIdentityStruct(err)) << Printable(err);
        EXPECT_TRUE(identity.Load(ZotConcatFilePath(m_folder, m_name.m_sName + u".qvt"), true, CStringW(), CStringW(),
                                  CStringW(), err))
            << Printable(err);
        return identity;
    }

    CEditor::DocumentPaneMaker m_before;
    std::unique_ptr<CEditor> m_editor;
    Pane* m_pane = nullptr;
    CQvObjectName m_name;
};

TEST_F(SelectPulldownTest, AFieldWithTheMarkerGetsTheListAndOthersASimplePopUp)
{
    ShowTitleWithOwnValues();
    CZotUISelect* title = Select(u"Title");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->IsTablePopup());
    MacEditorSelectPulldown* pulldown = PulldownOf(title);
    ASSERT_NE(pulldown, nullptr);
    // The empty item, the six options, then the user's own values from the first editable position.
    const std::vector<std::string> items = Items(title);
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(pulldown->FirstEditable(), 7);
    EXPECT_EQ(items[7], "Sir");
    EXPECT_EQ(items[8], "Dame");
    EXPECT_EQ(Utf8Of(pulldown->FieldName()), "Title");
    EXPECT_EQ(pulldown->Identity(), &m_pane->Identity());
    // The list's view is the pull-down's single menu item.
    ASSERT_EQ(title->PopUp()->GetMenu().NumberOfItems(), 1u);
    EXPECT_EQ(title->PopUp()->GetMenu().ItemAt(0)->GetView(), pulldown->GetPulldownView());
    EXPECT_EQ(title->PopUp()->DisplayedTitle(), "Sir");

    CZotUISelect* sex = Select(u"Sex");
    ASSERT_NE(sex, nullptr);
    EXPECT_TRUE(sex->IsSimplePopup());
    EXPECT_NE(dynamic_cast<MacEditorSelectMenu*>(sex->PopUp()->GetMenu().Delegate()), nullptr);
}

TEST_F(SelectPulldownTest, WithoutItsInterfaceFileTheFieldStaysAPlainList)
{
    char empty[] = "/tmp/kv-ui-XXXXXX";
    ASSERT_NE(::mkdtemp(empty), nullptr);
    struct Gone
    {
        const char* path;
        ~Gone() { ::rmdir(path); }
    } gone{empty};
    kvtest::ScopedEnv env("KELVANOR_UI_DIR", empty);
    ShowTitleWithOwnValues();
    CZotUISelect* title = Select(u"Title");
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->IsTablePopup());
    EXPECT_FALSE(title->IsSimplePopup());
    EXPECT_EQ(PulldownOf(title), nullptr);
    // Every item is a row of the pop-up's own menu, the stored value chosen.
    EXPECT_EQ(title->PopUp()->ItemTitles(), Items(title));
    EXPECT_EQ(title->PopUp()->TitleOfSelectedItem(), "Sir");
}

TEST_F(SelectPulldownTest, AddedValuesCountOnAndOnlyARenameConfirmedWithReturnIsStored)
{
    ShowTitleWithOwnValues();
    CZotUISelect* title = Select(u"Title");
    const std::vector<std::string> before = Unlisted(m_pane->Identity());
    WithPulldownOpen(title, [&](MacEditorSelectPulldown& p) {
        // The list has the keys at once, on the current value's row.
        EXPECT_EQ(p.Table()->GetWindow()->FirstResponder(), p.Table().get());
        EXPECT_EQ(p.Table()->SelectedRow(), 7);
        p.OnButtonAdd();
        p.OnButtonAdd();
        p.OnButtonAdd();
        const std::vector<std::string> items = Items(title);
        ASSERT_EQ(items.size(), 12u);
        EXPECT_EQ(items[9], "New value");
        EXPECT_EQ(items[10], "New value 1");
        EXPECT_EQ(items[11], "New value 2");
        // The last one is selected, being edited with its text selected, and is the field's text.
        EXPECT_EQ(p.Table()->SelectedRow(), 11);
        EXPECT_EQ(p.Table()->EditedRow(), 11);
        EXPECT_EQ(Utf8Of(title->GetText()), "New value 2");
        EXPECT_TRUE(p.RemoveButton()->IsEnabled());
        // Return on the unchanged text stores nothing.
        PressKey(p, "\r", ui::kKeyCodeReturn);
        EXPECT_EQ(p.Table()->EditedRow(), -1);
        EXPECT_EQ(Unlisted(m_pane->Identity()), before);

        // A typed character the formatter refuses is not taken.
        ASSERT_TRUE(p.Table()->EditColumn(0, 11, true));
        TypeInEditor(p, "Cou/sin");
        EXPECT_EQ(p.Table()->CurrentEditor()->Text(), "Cousin");
        PressKey(p, "\r", ui::kKeyCodeReturn);
        // Tab after typing a new name keeps the old one.
        ASSERT_TRUE(p.Table()->EditColumn(0, 10, true));
        TypeInEditor(p, "Aunt");
        PressKey(p, "\t", ui::kKeyCodeTab);
        EXPECT_EQ(p.Table()->EditedRow(), -1);
    });
    EXPECT_TRUE(m_pane->IsModified());
    std::vector<std::string> expected = before;
    expected.push_back("Title_-UserDef-_Cousin");
    EXPECT_EQ(Unlisted(m_pane->Identity()), expected);
    const std::vector<std::string> items = Items(title);
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(items[10], "New value 1");
    EXPECT_EQ(items[11], "Cousin");

    // Stored and read back, the identity holds the value; the unconfirmed ones are gone after a rebuild.
    ASSERT_TRUE(m_editor->StoreDocument());
    EXPECT_EQ(Unlisted(ReadBack()), expected);
    ShowPerson();
    EXPECT_EQ(Items(Select(u"Title")).size(), 10u);
    EXPECT_EQ(Items(Select(u"Title")).back(), "Cousin");
}

TEST_F(SelectPulldownTest, ANameAnotherRowHasKeepsTheEditorOpenUntilItIsChanged)
{
    ShowTitleWithOwnValues();
    CZotUISelect* title = Select(u"Title");
    const std::vector<std::string> before = Unlisted(m_pane->Identity());
    WithPulldownOpen(title, [&](MacEditorSelectPulldown& p) {
        ASSERT_TRUE(p.Table()->EditColumn(0, 8, true)); // Dame
        for (const char* taken : {"Sir", "Mr"}) {
            SCOPED_TRACE(taken);
            TypeInEditor(p, taken);
            PressKey(p, "\r", ui::kKeyCodeReturn);
            EXPECT_EQ(p.Table()->EditedRow(), 8) << "the editor stays";
            EXPECT_EQ(Unlisted(m_pane->Identity()), before);
        }
        // Its own name is no duplicate.
        TypeInEditor(p, "Dame");
        PressKey(p, "\r", ui::kKeyCodeReturn);
        EXPECT_EQ(p.Table()->EditedRow(), -1);
        EXPECT_EQ(Unlisted(m_pane->Identity()), before);
        ASSERT_TRUE(p.Table()->EditColumn(0, 8, true));
        TypeInEditor(p, "Sir-2");
        PressKey(p, "\r", ui::kKeyCodeReturn);
        EXPECT_EQ(p.Table()->EditedRow(), -1);
    });
    EXPECT_EQ(Unlisted(m_pane->Identity()), (std::vector<std::string>{"Title_-UserDef-_Sir", "Title_-UserDef-_Sir-2"}));
    EXPECT_EQ(Items(title).back(), "Sir-2");
}

TEST_F(SelectPulldownTest, BuiltInRowsAreLockedAndTheUsersOwnEditableAndRemovable)
{
    ShowTitleWithOwnValues();
    CZotUISelect* title = Select(u"Title");
    WithPulldownOpen(title, [&](MacEditorSelectPulldown& p) {
        ui::TableView& table = *p.Table();
        struct Case
        {
            long row;
            bool editable;
        };
        for (const Case c : {Case{0, false}, Case{1, false}, Case{6, false}, Case{7, true}, Case{8, true}}) {
            SCOPED_TRACE(c.row);
            table.SelectRowIndexes({c.row}, false);
            EXPECT_EQ(p.ShouldEditTableColumn(table, table.ColumnAt(0), c.row), c.editable);
            EXPECT_EQ(p.RemoveButton()->IsEnabled(), c.editable);
            // The field's text follows the list.
            EXPECT_EQ(Utf8Of(title->GetText()), Items(title)[std::size_t(c.row)]);
        }
        // Remove does nothing on a built-in row.
        table.SelectRowIndexes({3}, false);
        p.OnButtonRemove();
        EXPECT_EQ(Items(title).size(), 9u);
        table.SelectRowIndexes({7}, false);
    });
}

TEST_F(SelectPulldownTest, RemovingAValueDropsItsEntryAndTheCurrentTextFollowsTheList)
{
    ShowTitleWithOwnValues();
    CZotUISelect* title = Select(u"Title");
    m_pane->Identity().m_FieldSet.AddUnlistedValue(u"Title_-UserDef-_Lord");
    ShowPerson();
    title = Select(u"Title");
    ASSERT_EQ(Items(title).size(), 10u);
    WithPulldownOpen(title, [&](MacEditorSelectPulldown& p) {
        // The current value, Sir: the row that takes its place becomes the text.
        ASSERT_EQ(p.Table()->SelectedRow(), 7);
        p.OnButtonRemove();
        EXPECT_EQ(Utf8Of(title->GetText()), "Dame");
        EXPECT_EQ(p.Table()->SelectedRow(), 7);
        // Another row: the current text stays and its row is selected again.
        p.Table()->SelectRowIndexes({8}, false); // Lord, now current
        p.Table()->SelectRowIndexes({7}, false);
        title->Select(u"Lord");
        p.OnButtonRemove(); // Dame
        EXPECT_EQ(Utf8Of(title->GetText()), "Lord");
        EXPECT_EQ(p.Table()->SelectedRow(), 7);
    });
    EXPECT_EQ(Unlisted(m_pane->Identity()), std::vector<std::string>{"Title_-UserDef-_Lord"});
    EXPECT_EQ(Items(title), (std::vector<std::string>{"", "Mr", "Mrs", "Ms", "Miss", "Dr", "Prof", "Lord"}));
    EXPECT_TRUE(m_pane->IsModified());
}

TEST_F(SelectPulldownTest, OnlyAChoiceThatChangesTheTextMarksTheDocumentModified)
{
    ShowTitleWithOwnValues();
    CZotUISelect* title = Select(u"Title");
    // Opened and closed on the current value.
    WithPulldownOpen(title, [](MacEditorSelectPulldown& p) { EXPECT_EQ(p.Table()->SelectedRow(), 7); });
    EXPECT_FALSE(m_pane->IsModified());
    EXPECT_EQ(Utf8Of(title->GetText()), "Sir");
    // Another row chosen.
    WithPulldownOpen(title, [](MacEditorSelectPulldown& p) { p.Table()->SelectRowIndexes({8}, false); });
    EXPECT_TRUE(m_pane->IsModified());
    EXPECT_EQ(Utf8Of(title->GetText()), "Dame");

    // A simple pop-up: the same item chosen again, then another.
    ShowPerson();
    CZotUISelect* sex = Select(u"Sex");
    ASSERT_NE(sex, nullptr);
    const std::string current = sex->PopUp()->TitleOfSelectedItem();
    for (const std::string& choice : {current, std::string("Female")}) {
        SCOPED_TRACE(choice);
        ui::App().SetScript(std::make_shared<WhileOpen>([&](ui::Menu& menu) { return menu.ItemWithTitle(choice); }));
        EXPECT_TRUE(sex->PopUp()->Open());
        ui::App().SetScript(nullptr);
        EXPECT_EQ(Utf8Of(sex->GetText()), choice);
        EXPECT_EQ(m_pane->IsModified(), choice != current);
    }
}

} // namespace selectpulldown
