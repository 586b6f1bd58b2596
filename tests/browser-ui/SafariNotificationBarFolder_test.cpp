// The save bar's folder chooser over real folders of the data folder:
// choosing by path, Cancel, removing a folder after a question, what Home
// refuses, and a folder renamed in the chooser and saved into at once.

#include <gtest/gtest.h>

#include "NotificationBarFixture.h"
#include "QVImageAndTextCell.h"

namespace kvtest {
namespace {

using platform::ui::TextMovement;

// Leaves a save bar open for tab t1 over real folders, with m_w set to its window. The helpers
// drive the chooser through its own methods, so Node and Click change the selection as they go,
// and a test that depends on the current choice has to select again after calling them.
class FolderChooserTest : public NotificationBarSaveTest
{
protected:
    void SetUp() override
    {
        NotificationBarSaveTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be asked for before anything is built on it.
        if (HasFatalFailure())
            return;
        // Bank has to be a folder here, so the path is freed before Make puts Old.qvp under it.
        std::filesystem::remove(Path("data/Work/Bank")); // the registry tests' placeholder
        Make({"Work/Bank/Old.qvp", "Personal/Mail.qvp"});
        LogOn();
        m_data.m_nKind = 1;
        SNBAutosave::showWithData(&m_data, &m_toolbars.browser);
        m_bar = SafariNotificationBar::barForBrowserId(u"t1");
        ASSERT_TRUE(m_bar);
        m_w = &SaveWindow(m_bar);
        ASSERT_TRUE(Chooser().outlineView);
    }
    QVChooseFolderView& Chooser() { return m_w->chooseFolderView; }
    std::string Chosen()
    {
        std::shared_ptr<MQVObject> node = Chooser().chosenFolder();
        // Home and a missing choice get texts of their own, so a failed comparison tells "(Home)"
        // from "(none)".
        return node ? Printable(node->rootObject() ? CStringW(u"(Home)") : node->name()) : "(none)";
    }
    std::string Shown() { return m_w->storagePopup->ItemAtIndex(0)->Title(); }
    std::shared_ptr<MQVObject> Node(const CStringW& path)
    {
        // Selects the path as a side effect and returns whatever is chosen afterwards. For a path
        // that does not exist this is the folder chosen before, not null, so a caller cannot use a
        // null result to learn that a folder is missing.
        Chooser().selectItemWithPath(path);
        return Chooser().chosenFolder();
    }
    /** Selects the row of the node as a click would. */
    void Click(const std::shared_ptr<MQVObject>& node)
    {
        const long row = Chooser().outlineView->RowForItem(node);
        // A folder inside a collapsed parent has no row. The assertion then leaves Click only, and
        // the calling test goes on with the old selection.
        ASSERT_GE(row, 0);
        Chooser().outlineView->SelectRowIndexes({row}, false);
        // The row is selected from code, so the chooser is told of the change explicitly.
        Chooser().outlineViewSelectionDidChange();
    }

    std::shared_ptr<SafariNotificationBar> m_bar;
    SafariPasscardSaveWindow* m_w = nullptr;
};

TEST_F(FolderChooserTest, APathSelectsItsFolderAndTheEmptyPathSelectsHome)
{
    struct Case { const char16_t* path; const char* chosen; const char* shown; };
    // The order of the cases matters: Work/Nowhere expects Personal only because the case before
    // it chose Personal and an unknown path changes nothing. The last case shows that leading,
    // doubled and trailing slashes are ignored.
    const Case cases[] = {{u"Work/Bank", "Work/Bank", "Bank"}, {u"", "(Home)", "Home"},
                          {u"Personal", "Personal", "Personal"}, {u"Work/Nowhere", "Personal", "Personal"},
                          {u"/Work//Bank/", "Work/Bank", "Bank"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.path)));
        Chooser().selectItemWithPath(c.path);
        EXPECT_EQ(Chosen(), c.chosen);
        EXPECT_EQ(Shown(), c.shown) << "the pop-up names the chosen folder";
    }
}

TEST_F(FolderChooserTest, CancelRestoresTheFolderChosenBeforeAndSelectKeepsTheNewOne)
{
    Chooser().selectItemWithPath(u"Work/Bank");
    // Cancel goes back to the folder chosen at this call, so it has to come before Node, which
    // already selects Personal while looking it up.
    Chooser().menuWillOpen();
    Click(Node(u"Personal"));
    EXPECT_EQ(Chosen(), "Personal");
    Chooser().cancelButton->PerformClick();
    EXPECT_EQ(Chosen(), "Work/Bank");
    EXPECT_EQ(Shown(), "Bank");
    // The highlighted row has to go back together with the chosen folder, or the next opening
    // would show one folder and save into another.
    EXPECT_EQ(Chooser().outlineView->SelectedRow(), Chooser().outlineView->RowForItem(Chooser().chosenFolder()));

    Chooser().menuWillOpen();
    Click(Node(u"Personal"));
    Chooser().selectButton->PerformClick();
    EXPECT_EQ(Chosen(), "Personal");
}

TEST_F(FolderChooserTest, OpeningThePopUpShowsEveryFolderAndCancelInItRestoresTheChosenOne)
{
    // Only Home's own folders shown: Work's child is folded away.
    Chooser().outlineView->CollapseItem(Chooser().contents().front(), true);
    Chooser().selectItemWithPath(u"Personal");
    // The three rows are Home, Personal and Work. The menu has to add the fourth, Bank, by itself.
    ASSERT_EQ(Chooser().outlineView->NumberOfRows(), 3);
    long rowsShown = 0;
    // Runs inside the PerformClick below, while the menu is open. The rows are counted before Node
    // touches the outline, since selecting Work/Bank could unfold Work and hide a menu that failed
    // to do so. Returning null picks no menu item.
    m_user->menu = [&](platform::ui::Menu&) -> platform::ui::MenuItem* {
        rowsShown = Chooser().outlineView->NumberOfRows();
        Click(Node(u"Work/Bank"));
        Chooser().cancelButton->PerformClick();
        return nullptr;
    };
    m_w->storagePopup->PerformClick();
    // The handler refers to locals of this test, so it is taken away before they go out of scope.
    m_user->menu = nullptr;
    EXPECT_EQ(rowsShown, 4) << "Home, Personal, Work and Bank open with the menu";
    EXPECT_FALSE(m_w->storagePopup->IsOpen());
    EXPECT_EQ(Chosen(), "Personal") << "Cancel gave back the folder chosen when the menu opened";
    EXPECT_EQ(Shown(), "Personal");
}

TEST_F(FolderChooserTest, RemovingAFolderAsksFirstAndHomeIsNeitherRemovedNorRenamed)
{
    Chooser().selectItemWithPath(u"");
    const std::shared_ptr<MQVObject> home = Chooser().chosenFolder();
    ASSERT_TRUE(home && home->rootObject());
    EXPECT_FALSE(Chooser().removeFolderButton->IsEnabled());
    EXPECT_TRUE(Chooser().addFolderButton->IsEnabled());
    // What the outline asks before a double click edits a row.
    platform::ui::OutlineView& outline = *Chooser().outlineView;
    EXPECT_FALSE(Chooser().ShouldEditTableColumn(outline, outline.ColumnAt(0), home)) << "Home cannot be renamed";
    EXPECT_TRUE(Chooser().ShouldEditTableColumn(outline, outline.ColumnAt(0), Node(u"Work")));
    // Node in the line above moved the selection to Work. Without choosing Home again, the next
    // call would ask about Work.
    Chooser().selectItemWithPath(u"");
    // Called directly, past the disabled button, to show that the method refuses Home by itself.
    Chooser().removeFolder();
    EXPECT_TRUE(m_user->alerts.empty()) << "no question for Home";

    Chooser().selectItemWithPath(u"Personal");
    EXPECT_TRUE(Chooser().removeFolderButton->IsEnabled());
    m_user->answers = {0}; // No
    Chooser().removeFolderButton->PerformClick();
    ASSERT_EQ(m_user->alerts.size(), 1u);
    EXPECT_NE(m_user->alerts[0].find("Personal"), std::string::npos) << m_user->alerts[0];
    EXPECT_TRUE(OnDisk("Personal/Mail.qvp"));
    EXPECT_EQ(Chosen(), "Personal");

    m_user->answers = {1}; // Yes
    Chooser().removeFolderButton->PerformClick();
    EXPECT_EQ(m_user->alerts.size(), 2u);
    EXPECT_FALSE(OnDisk("Personal"));
    EXPECT_EQ(Chosen(), "(Home)") << "the removed folder's parent is chosen";
    // With Personal gone, Node leaves Home chosen and returns Home, so both sides give the same
    // row. Were the folder still listed, its own row would be compared and differ.
    EXPECT_EQ(Chooser().outlineView->RowForItem(Node(u"Personal")), Chooser().outlineView->RowForItem(home))
        << "the outline no longer shows it";
}

TEST_F(FolderChooserTest, TheMenuOpensAgainAfterTheRemovalQuestionWhateverTheAnswer)
{
    // No has to come first: it leaves Personal in place for the round that removes it.
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer == 0 ? "No" : "Yes");
        int opened = 0;
        m_user->menu = [&](platform::ui::Menu&) -> platform::ui::MenuItem* {
            // The same handler serves both openings. The first asks for the removal, the second
            // only cancels, which ends the round instead of asking again.
            if (++opened == 1) {
                Click(Node(u"Personal"));
                m_user->answers = {answer};
                Chooser().removeFolderButton->PerformClick();
            } else {
                Chooser().cancelButton->PerformClick();
            }
            return nullptr;
        };
        m_w->storagePopup->PerformClick();
        EXPECT_EQ(opened, 1);
        // The second opening comes through the run loop after PerformClick has returned, so the
        // loop is turned for up to 50 times 10 ms, half a second, until it is seen.
        for (int i = 0; i < 50 && opened < 2; ++i)
            Pump(std::chrono::milliseconds(10));
        m_user->menu = nullptr;
        EXPECT_EQ(opened, 2) << "the pop-up was clicked open again after the question";
        EXPECT_FALSE(m_w->storagePopup->IsOpen());
        EXPECT_EQ(OnDisk("Personal/Mail.qvp"), answer == 0);
    }
    // The alerts are not cleared between the rounds, so two means one question per answer.
    EXPECT_EQ(m_user->alerts.size(), 2u);
}

TEST_F(FolderChooserTest, AFolderRenamedInTheChooserIsSavedIntoUnderItsNewName)
{
    // The chooser lives in the folder pop-up's menu, not in the bar.
    EXPECT_EQ(Chooser().view->GetWindow(), nullptr);
    // Work/Bank was the chosen folder when the user renamed Work, in the open menu.
    Chooser().selectItemWithPath(u"Work/Bank");
    // Gives the view a window for the length of the edit, as the check above found none and the
    // test needs a field editor.
    platform::ui::Window menuWindow(Chooser().view->Frame(), 0);
    menuWindow.SetContentView(std::make_shared<platform::ui::View>(Chooser().view->Frame()));
    menuWindow.ContentView()->AddSubview(Chooser().view);
    // Work/Bank is the folder remembered for Cancel at this point, and the rename below changes
    // the path that leads to it.
    Chooser().menuWillOpen();
    const std::shared_ptr<MQVObject> work = Node(u"Work");
    Click(work);
    ASSERT_TRUE(Chooser().outlineView->EditItem(work, true));
    platform::ui::FieldEditor* editor = Chooser().outlineView->CurrentEditor();
    ASSERT_NE(editor, nullptr);
    editor->SelectAll();
    editor->InsertText("Job");
    // Ending with Return commits the text, and the folder on disk is renamed by the time the call
    // returns.
    ASSERT_TRUE(Chooser().outlineView->EndEditing(TextMovement::Return));
    EXPECT_TRUE(OnDisk("Job/Bank"));
    EXPECT_FALSE(OnDisk("Work"));

    // Then chose Bank under it, by a click and Select.
    Chooser().outlineView->ExpandItem(work);
    // The node found before the rename is used again, and Bank is looked up beneath it by name.
    // Its path must therefore come from the parent's new name, giving Job/Bank.
    const std::shared_ptr<MQVObject> bank = QVChooseFolderView::subItemOf(work, u"Bank");
    ASSERT_TRUE(bank);
    Click(bank);
    Chooser().selectButton->PerformClick();
    // The view belongs to the chooser while menuWindow is a local, so they are separated before
    // the window ends.
    Chooser().view->RemoveFromSuperview();
    EXPECT_EQ(Chosen(), "Job/Bank");
    EXPECT_EQ(Shown(), "Bank");

    m_w->nameCombo->SetStringValue("Savings");
    m_w->saveButton->PerformClick();
    EXPECT_TRUE(OnDisk("Job/Bank/Savings.qvp"));
    EXPECT_FALSE(OnDisk("Work")) << "saving does not make the old folder again";
    auto after = SafariNotificationBar::barForBrowserId(u"t1");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->barType(), kBarSaved);
    EXPECT_EQ(Printable(m_bar ? std::dynamic_pointer_cast<SNBAutosave>(after->getWindow()->viewDelegate())
                                    ->getObjectName()
                                    ->m_sName
                              : CStringW()),
              "Job/Bank/Savings");
}

TEST_F(FolderChooserTest, EachFolderRowShowsTheFolderIconBeforeItsName)
{
    platform::ui::OutlineView& outline = *Chooser().outlineView;
    // An outline without a marked outline column is examined through its first column.
    platform::ui::TableColumn* column =
        outline.OutlineTableColumn() ? outline.OutlineTableColumn() : outline.ColumnAt(0);
    ASSERT_NE(column, nullptr);
    auto* cell = dynamic_cast<QVImageAndTextCell*>(column->DataCell().get());
    ASSERT_NE(cell, nullptr) << "the chooser's outline draws its rows with the folder cell";
    ASSERT_NE(cell->GetImage(), nullptr);
    EXPECT_EQ(cell->GetImage()->GetSize().width, 16);
    EXPECT_EQ(cell->GetImage()->GetSize().height, 16);
    // Copies (one per drawn row) share the one icon, made once.
    const std::shared_ptr<platform::ui::TextFieldCell> copy = cell->Copy();
    EXPECT_EQ(copy->GetImage(), cell->GetImage());
    // Even a cell made from nothing returns the same image. These checks compare the image
    // pointers, not the pixels, so an equal icon made a second time would fail.
    EXPECT_EQ(QVImageAndTextCell().GetImage(), cell->GetImage());
    // The icon stands 3 points in from the row's left, the name 3 points after it.
    const platform::ui::Rect row(10, 0, 200, 20);
    const platform::ui::Rect icon = cell->ImageFrameForCellFrame(row);
    // The row starts at 10, so the icon starts at 10 + 3 = 13. If it is 16 wide it ends at 29, and
    // the name may start at 32 or later.
    EXPECT_EQ(icon.MinX(), 13);
    EXPECT_EQ(icon.Height(), 16);
    EXPECT_GE(cell->TitleRectForBounds(row).MinX(), icon.MaxX() + 3);
}

} // namespace
} // namespace kvtest
