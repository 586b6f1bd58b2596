// The identity editor's commands in the main window, over identities
// stored and read back through the data model: the command states for the
// node on show, the country menu, a country change that reloads the
// identity (and keeps it and its edits when the store fails), the phone
// prefix modes, turning an identity into a contact and back, and the
// window's status texts.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "EditorFrame.h"
#include "MacEditorIdentityPane.h"
#include "QvPrompts.h"
#include "QvStringTable.h"
#include "IdentityEditorFixture.h"
#include "support/SettingsHub.h"
#include "support/ZotPrint.h"
#include "ui/Application.h"
#include "ui/Menu.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace idcommands_test {

using Item = CQvEditorItem;
using Pane = CQvIdentityViewPane;
using kvtest::Printable;

// Gives text as UTF-8, so that failed comparisons print readable strings.
std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

class IdentityCommandsTest : public kvtest::editor::IdentityEditorTest
{
protected:
    // The identity is named Anne, so the files the tests look for are Anne.qvt for an identity and
    // Anne.qvc for a contact.
    Pane& Open(int32_t mode = QV_OBJ_MODE_DEF, const CStringW& country = u"United States")
    {
        return OpenIdentity(u"Anne", mode, country);
    }
    // Asks the window again for its identity pane. Use it after a step that may have reloaded the
    // document, at a moment when the window has such a pane.
    Pane& PaneNow() { return *dynamic_cast<Pane*>(m_editor->IdentityEditor()); }
    // An empty group selects the summary. A null instance selects the group node itself, while a
    // pointer to an empty string would address the default instance, whose name is empty.
    void Show(Pane& pane, const CStringW& group, const CStringW* instance = nullptr)
    {
        pane.SelectGroupInstance(group.IsEmpty(), group, instance != nullptr, instance ? *instance : CStringW());
        pane.Update(nullptr, 0x100, nullptr);
    }
    /** "s" shown, "d" disabled, "c" checked, from the window's state of the command. */
    std::string State(int id)
    {
        // The letters come in the fixed order s, d, c, so a shown and disabled command is "sd". A
        // command that is disabled but not shown gives "d", and one with no flag set gives an
        // empty string.
        const unsigned state = m_editor->UIGetState(id);
        std::string text;
        if (state & kZotUIStateShown)
            text += "s";
        if (state & kZotUIStateDisabled)
            text += "d";
        if (state & kZotUIStateChecked)
            text += "c";
        return text;
    }
    // Loads a fresh identity from the file on disk, independent of what the pane holds in memory.
    // The extension chooses between the identity's file and the contact's.
    CIdentity ReadBack(const CStringW& extension = u".qvt")
    {
        CIdentity identity;
        CStringW err;
        // EXPECT is used here because ASSERT returns without a value and does not compile in a
        // function that returns an object.
        EXPECT_TRUE(identity.InitIdentityStruct(err)) << Printable(err);
        EXPECT_TRUE(identity.Load(ZotConcatFilePath(m_folder, m_name.m_sName + extension), true, CStringW(),
                                  CStringW(), CStringW(), err))
            << Printable(err);
        return identity;
    }
    bool Exists(const CStringW& file)
    {
        // A folder of that name counts as existing too, since stat succeeds for both.
        struct stat st{};
        return stat(U8(ZotConcatFilePath(m_folder, file)).c_str(), &st) == 0;
    }
    /** A country of the window's list that is not the identity's. */
    CStringW OtherCountry()
    {
        for (size_t i = 0; i < m_editor->GetCountries().GetCount(); ++i)
            if (m_editor->GetCountries()[i].m_sName == u"Canada")
                return u"Canada";
        // Without Canada, the first entry serves, or the second when the first is United States,
        // the country Open sets by default.
        return m_editor->GetCountries()[0].m_sName == u"United States" ? m_editor->GetCountries()[1].m_sName
                                                                        : m_editor->GetCountries()[0].m_sName;
    }

};

TEST_F(IdentityCommandsTest, CommandStatesFollowTheNodeOnShow)
{
    Pane& pane = Open();
    // With the default instance that the group already has, A and B make three instances.
    ASSERT_EQ(pane.Identity().m_FieldSet.AddGroupInstance(u"Car", u"A"), CIdentityFieldSet::retOK);
    ASSERT_EQ(pane.Identity().m_FieldSet.AddGroupInstance(u"Car", u"B"), CIdentityFieldSet::retOK);
    const CStringW a = u"A", none;
    struct Case
    {
        const char* what;
        CStringW group;
        // Handed to Show as it is: null for the group node, otherwise the address of a local that
        // outlives the loop.
        const CStringW* instance;
        // New, Delete, Rename, Clear, Clone, Copy, Paste, Instances menu, phone-prefix menu (the
        // instance commands are shown by the pane's activation; Paste only where it may apply)
        std::vector<std::string> states;
    };
    // The states stand in the order of the commands named above. In the Person row Delete and
    // Rename are "sd", because the default instance can be neither deleted nor renamed here, while
    // Clear, Clone and Copy are "s". Paste is "d" where it is hidden and "sd" where it is shown
    // but has nothing to paste.
    const Case cases[] = {
        {"three instances, none chosen", u"Car", nullptr, {"s", "sd", "sd", "sd", "sd", "sd", "d", "s", "sd"}},
        {"one of three chosen", u"Car", &a, {"s", "s", "s", "s", "s", "s", "sd", "s", "sd"}},
        {"the only default instance", u"Person", nullptr, {"s", "sd", "sd", "s", "s", "s", "sd", "s", "s"}},
        {"Business", u"Business", nullptr, {"s", "sd", "sd", "s", "s", "s", "sd", "s", "sd"}},
        {"the summary", u"", nullptr, {"sd", "sd", "sd", "sd", "sd", "sd", "d", "d", "s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(pane, c.group, c.instance);
        // Selecting a node is not enough for these checks: this call brings the command states up
        // to date before State reads them.
        pane.OnUpdateUI(true);
        std::vector<std::string> states;
        // The ids must keep the column order of the table, since the two vectors are compared
        // position by position.
        for (int id : {35369, 35370, 35371, 35376, 35377, 35385, 35386, 108, 118})
            states.push_back(State(id));
        EXPECT_EQ(states, c.states);
    }
    // Not protected: Protect shown, Unprotect hidden; the Advanced menu opens for an identity.
    EXPECT_EQ(State(32810), "s");
    EXPECT_EQ(State(32811), "");
    EXPECT_EQ(State(32826), "s");
    EXPECT_EQ(State(119), "s");
    // This pair tells an identity from a contact: here 36525 carries the check, and for a contact
    // 36526 does.
    EXPECT_EQ(State(36525), "sc");
    EXPECT_EQ(State(36526), "s");
    // Inactive: the protection commands and the phone-prefix title go.
    pane.OnUpdateUI(false);
    // Looks for the shown flag alone, so a hidden command may still be disabled or checked.
    for (int id : {32810, 32811, 32826, 32829, 35531})
        EXPECT_EQ(State(id).find('s'), std::string::npos) << id;
}

TEST_F(IdentityCommandsTest, PersonChecksThePhonePrefixModeAndAProtectedIdentityShowsUnprotect)
{
    Pane& pane = Open();
    // The ids 36536 to 36538 are the modes 0 to 2, so this chooses mode 1, and 36537 must be the
    // checked one below.
    pane.OnPhonePrefixMode(36537);
    Show(pane, u"Person");
    pane.OnUpdateUI(true);
    EXPECT_EQ(State(36536), "s");
    EXPECT_EQ(State(36537), "sc");
    EXPECT_EQ(State(36538), "s");
    Show(pane, u"Business");
    pane.OnUpdateUI(true);
    // The mode has not changed, yet its check is gone on Business, and 36535 is hidden there.
    EXPECT_EQ(State(36537), "s");
    EXPECT_EQ(State(36535), "");
    Show(pane, u"Person");
    // No OnUpdateUI call comes between Show and this check, so showing Person must bring 36535
    // back by itself.
    EXPECT_EQ(State(36535), "s");

    // The two flags are set in memory and no file is encrypted: the command states are worked out
    // from the flags.
    pane.Identity().m_bEncrypted = 1;
    pane.Identity().m_bDecryptedOK = true;
    pane.OnUpdateUI(true);
    EXPECT_EQ(State(32810), "");
    EXPECT_EQ(State(32811), "s");
    EXPECT_EQ(State(32826), "sc");
}

TEST_F(IdentityCommandsTest, AContactCannotOpenTheAdvancedMenuAndSaysContact)
{
    Pane& pane = Open(QV_OBJ_MODE_CONTACT);
    pane.OnUpdateUI(true);
    // The same command is "s" for an identity opened in the default mode.
    EXPECT_EQ(State(119), "sd");
    EXPECT_EQ(State(36526), "sc");
    EXPECT_EQ(U8(pane.StatusText(36523)), "Contact");
}

TEST_F(IdentityCommandsTest, TheCountryMenuListsAtMost300WithTheIdentitysCountryChecked)
{
    Pane& pane = Open();
    ZOT::CZotArray<CLocalizedCountryInfo> countries;
    // 320 entries exceed the limit of 300, so the last 20 must stay out of the menu.
    for (int i = 0; i < 320; ++i) {
        CLocalizedCountryInfo info;
        info.m_sName.Format(u"Land %d", i);
        info.m_sLocalizedName.Format(u"Pays %d", i);
        countries.Add(info);
    }
    // The localized name stays "Pays 7", so a check on this entry shows that countries are matched
    // by m_sName and not by the title on show.
    countries[7].m_sName = u"United States";
    struct Case
    {
        CStringW country;
        // The index of the checked entry, or -1 when no entry may be checked.
        int checked;
    };
    // An identity without a country counts as United States, entry 7. Land 42 is found at its own
    // index. Land 310 lies past the 300 entries listed, so nothing is checked.
    const Case cases[] = {{CStringW(), 7}, {u"Land 42", 42}, {u"Land 310", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.country));
        pane.Identity().SetCountry(c.country);
        CZotUIMenu menu;
        menu.CreatePopupMenu();
        pane.AddCountryMenuItems(menu, countries);
        // An ASSERT, because the lines below dereference item 299.
        ASSERT_EQ(menu.GetMenuItemCount(), 300);
        // An item's tag is 59000 plus its index, which gives 59299 for the last one.
        EXPECT_EQ(menu.GetItem(0, true)->Tag(), 59000);
        EXPECT_EQ(menu.GetItem(299, true)->Tag(), 59299);
        EXPECT_EQ(menu.GetItem(299, true)->Title(), "Pays 299");
        std::vector<int> checked;
        for (int i = 0; i < 300; ++i)
            if (menu.GetItem(i, true)->State() != 0)
                checked.push_back(i);
        // Comparing whole lists also catches a second checked item.
        EXPECT_EQ(checked, c.checked < 0 ? std::vector<int>{} : std::vector<int>{c.checked});
        if (c.checked >= 0) {
            // The window's command state must agree with the menu item, for example 59007 for
            // entry 7.
            EXPECT_EQ(State(59000 + c.checked), "sc");
        }
    }
    // The window's own list, through the menu's fill callback.
    pane.Identity().SetCountry(CStringW());
    CZotUICommandEvent event;
    event.m_menu.CreatePopupMenu();
    event.m_eEvent = CZotUICommandEvent::eventFillMenu;
    // The callback answers false even though it has filled the menu.
    EXPECT_FALSE(pane.AddCountryMenuItemsCB(event));
    const int count = event.m_menu.GetMenuItemCount();
    EXPECT_EQ(size_t(count), std::min<size_t>(m_editor->GetCountries().GetCount(), 300));
    int us = -1;
    // Menu position and index in the window's country list are the same, so the checked position
    // can be looked up in GetCountries below.
    for (int i = 0; i < count; ++i)
        if (event.m_menu.GetItem(i, true)->State() != 0)
            us = i;
    // Stops before a -1 could be turned into a huge index.
    ASSERT_GE(us, 0);
    EXPECT_EQ(U8(m_editor->GetCountries()[size_t(us)].m_sName), "United States");
}

TEST_F(IdentityCommandsTest, ACountryChangeStoresReloadsAndKeepsTheGroupAndInstance)
{
    Pane& pane = Open();
    ASSERT_EQ(pane.Identity().m_FieldSet.AddGroupInstance(u"Person", u"Work"), CIdentityFieldSet::retOK);
    // Adding the instance to the field set does not mark the pane as modified, so the test does.
    // The store then puts Work in the file, where the reload after the country change can find it.
    pane.SetModified(true);
    ASSERT_TRUE(m_editor->StoreDocument());
    const CStringW work = u"Work";
    Show(pane, u"Person", &work);
    const CStringW other = OtherCountry();
    EXPECT_EQ(U8(pane.StatusText(36524)), "United States");
    ASSERT_TRUE(pane.ChangeCountryTo(other));
    // The change reloads the identity, so the pane is fetched again rather than reusing the old
    // reference.
    Pane& after = PaneNow();
    ASSERT_TRUE(after.IsLoaded());
    EXPECT_FALSE(after.IsModified());
    EXPECT_EQ(U8(after.Identity().GetCountry()), U8(other));
    CStringW group, instance;
    // Starts with the opposite of the expected value for shown, so the check below passes only if
    // the call sets it.
    bool summary = true, shown = false;
    ASSERT_TRUE(after.GetCurrentGroupInstance(group, instance, summary, shown));
    EXPECT_EQ(U8(group), "Person");
    EXPECT_TRUE(shown);
    EXPECT_EQ(U8(instance), "Work");
    // Read from disk, which proves that the new country was stored and not just displayed.
    EXPECT_EQ(U8(ReadBack().GetCountry()), U8(other));
    EXPECT_EQ(U8(after.StatusText(36524)), U8(other));
}

TEST_F(IdentityCommandsTest, ACountryChangeWhoseStoreFailsKeepsTheDocumentAndItsEdits)
{
    Pane& pane = Open();
    CIdentityField* first = nullptr;
    ASSERT_TRUE(pane.Identity().m_FieldSet.LookupStandard(u"First Name", first));
    // The empty instance name addresses the default instance.
    first->SetFieldValue(CStringW(), u"Edited", false);
    pane.SetModified(true);
    // The identity's file becomes a folder with something in it: no store can replace it.
    const std::string path = U8(ZotConcatFilePath(m_folder, u"Anne.qvt"));
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    // An empty folder could be taken away by a plain rmdir; with an entry inside, that fails.
    ASSERT_EQ(mkdir((path + "/keep").c_str(), 0700), 0);
    const CStringW other = OtherCountry();
    // The answer must be queued before the change, which runs straight through to its end.
    m_prompts.QueueBox(QV_IDOK);
    // True is returned although the store fails: the country did change in memory.
    ASSERT_TRUE(pane.ChangeCountryTo(other));
    Pane& after = PaneNow();
    // The same object proves that no new pane replaced the one holding the edits.
    EXPECT_EQ(&after, &pane);
    EXPECT_TRUE(after.IsLoaded());
    EXPECT_TRUE(after.IsModified());
    EXPECT_EQ(U8(after.Identity().GetCountry()), U8(other));
    // Looked up again, because the pointer from before the change need not be valid any more.
    ASSERT_TRUE(after.Identity().m_FieldSet.LookupStandard(u"First Name", first));
    EXPECT_EQ(U8(first->GetValue(after.Identity().m_FieldSet, CStringW())), "Edited");
    // The inner folder goes first, since rmdir removes empty folders only.
    rmdir((path + "/keep").c_str());
    rmdir(path.c_str());
}

TEST_F(IdentityCommandsTest, PhonePrefixModesAreStoredAndOtherIdsChangeNothing)
{
    Pane& pane = Open();
    // Each mode differs from the one before it, so the second and third rounds are real changes.
    for (int mode : {2, 1, 0}) {
        SCOPED_TRACE(mode);
        PaneNow().OnPhonePrefixMode(36536 + mode);
        EXPECT_TRUE(PaneNow().IsModified());
        // Storing also clears the modified mark, so the next round sees a mark of its own, and the
        // last check starts from an unmodified pane.
        ASSERT_TRUE(m_editor->StoreDocument());
        EXPECT_EQ(int(ReadBack().GetPhonePrefixMode()), mode);
    }
    // This id lies outside 36536 to 36538 and so names no mode.
    pane.OnPhonePrefixMode(35531);
    EXPECT_FALSE(pane.IsModified());
}

/** Acts on a menu once it is open, and chooses the item it gives back (none closes the menu). */
class ChooseFromMenu : public platform::ui::ScriptedResponder
{
public:
    explicit ChooseFromMenu(std::function<platform::ui::MenuItem*(platform::ui::Menu&)> act) : m_act(std::move(act))
    {
    }
    platform::ui::MenuItem* MenuChoice(platform::ui::Menu& menu) override { return m_act(menu); }

private:
    std::function<platform::ui::MenuItem*(platform::ui::Menu&)> m_act;
};

TEST_F(IdentityCommandsTest, ThePhonePrefixButtonOpensTheModesWithTheCurrentCheckedAndStoresTheChoice)
{
    Pane& pane = Open();
    // Mode 1 is set and stored first, so the pane is unmodified when the menu is later closed
    // without a choice.
    pane.OnPhonePrefixMode(36537);
    ASSERT_TRUE(m_editor->StoreDocument());
    Show(pane, u"");
    pane.OnUpdateUI(true);
    struct Seen
    {
        std::vector<std::string> shown;
        // The titles of all checked items run together, so two checks would give a joined text
        // that matches no expected title.
        std::string checked;
    };
    // Clicks the button, lets the menu open and answers it with the item titled choice, or with
    // none for null. It returns what the menu showed.
    auto clickAndChoose = [&](const char* choice) {
        Seen seen;
        int opened = 0;
        platform::ui::App().SetScript(std::make_shared<ChooseFromMenu>([&](platform::ui::Menu& menu) {
            ++opened;
            platform::ui::MenuItem* chosen = nullptr;
            for (const auto& item : menu.Items()) {
                if (item->IsHidden() || item->IsSeparatorItem())
                    continue;
                std::string title = item->Title();
                // Drops the ampersands from the title, so that it compares with the plain text.
                std::erase(title, '&');
                seen.shown.push_back(title);
                if (item->State() == platform::ui::kOnState)
                    seen.checked += title;
                if (choice && title == choice)
                    chosen = item.get();
            }
            return chosen;
        }));
        EXPECT_TRUE(PaneNow().OnClickPhonePrefix());
        EXPECT_EQ(opened, 0) << "the menu waits until the click is over";
        platform::RunLoop& loop = platform::RunLoop::Current();
        // The click only schedules the menu. Running the loop for 20 ms lets it open while the
        // script is still in place.
        loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + std::chrono::milliseconds(20));
        // The script refers to locals of this call, so it must be removed before they go out of
        // scope.
        platform::ui::App().SetScript(nullptr);
        EXPECT_EQ(opened, 1);
        return seen;
    };

    // Closing the menu without a choice changes nothing.
    Seen seen = clickAndChoose(nullptr);
    EXPECT_EQ(seen.shown, (std::vector<std::string>{"None", "National Prefix", "Country Code"}));
    EXPECT_EQ(seen.checked, "National Prefix");
    EXPECT_FALSE(PaneNow().IsModified());

    seen = clickAndChoose("Country Code");
    // Country Code is the third item and mode 2.
    EXPECT_EQ(int(PaneNow().Identity().GetPhonePrefixMode()), 2);
    EXPECT_TRUE(PaneNow().IsModified());
    ASSERT_TRUE(m_editor->StoreDocument());
    EXPECT_EQ(int(ReadBack().GetPhonePrefixMode()), 2);
    // The rebuilt title has a button of its own, and it opens the menu with the new mode checked.
    PaneNow().OnUpdateUI(true);
    EXPECT_EQ(clickAndChoose(nullptr).checked, "Country Code");
}

TEST_F(IdentityCommandsTest, APhonePrefixClickWhoseButtonIsGoneBeforeTheMenuOpensOpensNothing)
{
    Pane& pane = Open();
    Show(pane, u"");
    int opened = 0;
    platform::ui::App().SetScript(std::make_shared<ChooseFromMenu>([&](platform::ui::Menu&) {
        ++opened;
        return nullptr;
    }));
    EXPECT_TRUE(pane.OnClickPhonePrefix());
    // The pane is unloaded between the click and the run of the loop, while the menu is still
    // waiting to open.
    pane.Unload();
    platform::RunLoop& loop = platform::RunLoop::Current();
    loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + std::chrono::milliseconds(20));
    platform::ui::App().SetScript(nullptr);
    EXPECT_EQ(opened, 0);
}

TEST_F(IdentityCommandsTest, ContactAndMyIdentityRenameTheFileBetweenQvtAndQvc)
{
    Pane& pane = Open();
    EXPECT_EQ(U8(pane.StatusText(36523)), "My Identity");
    pane.OnContact();
    EXPECT_TRUE(Exists(u"Anne.qvc"));
    EXPECT_FALSE(Exists(u"Anne.qvt"));
    EXPECT_FALSE(ReadBack(u".qvc").GetForFormFilling());
    // Turning into a contact reloads the document under its new file name, so the pane is fetched
    // again.
    Pane& contact = PaneNow();
    ASSERT_TRUE(contact.IsLoaded());
    EXPECT_EQ(U8(contact.StatusText(36523)), "Contact");
    contact.OnContact(); // already a contact: nothing
    EXPECT_TRUE(Exists(u"Anne.qvc"));

    // The way back must undo both parts: the file name and the form-filling flag in it.
    contact.OnForFormFilling();
    EXPECT_TRUE(Exists(u"Anne.qvt"));
    EXPECT_FALSE(Exists(u"Anne.qvc"));
    EXPECT_TRUE(ReadBack().GetForFormFilling());
    EXPECT_EQ(U8(PaneNow().StatusText(36523)), "My Identity");
}

TEST_F(IdentityCommandsTest, TheInstancesMenuOfTheContextMenuCarriesTheInstanceCommands)
{
    Pane& pane = Open();
    Show(pane, u"Car");
    pane.OnUpdateUI(true);
    CZotUIMenu menu;
    menu.CreatePopupMenu();
    pane.GetInstanceManagementMenu(menu);
    std::vector<long> tags;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i)
        tags.push_back(menu.GetItem(i, true)->Tag());
    // The ids are those of the command state test, in the order of the menu: Clone comes right
    // after New.
    EXPECT_EQ(tags, (std::vector<long>{35369, 35377, 35370, 35371, 35376, 0, 35385, 35386}));
    // The window's commands reach the pane: New makes an instance.
    EXPECT_TRUE(pane.OnCommand(35369));
    // The default instance and the new one.
    EXPECT_EQ(Pane::InstanceCount(pane.Identity().m_FieldSet.GetGroupInstances(u"Car")), 2);
}

} // namespace idcommands_test
