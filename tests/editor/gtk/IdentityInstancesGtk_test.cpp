// The identity editor's instance record on the X clipboard: what Copy puts
// there is what xclip reads under the editor's private type, beside the
// table's text; and records another program puts there with xclip paste
// what they hold, or nothing when they promise more than they carry. Also
// a country chosen in the title's pop-up, which reloads the identity once
// the pop-up's event is over; the title's phone-prefix button, and the
// Instances menu of a group row and of the bar's Edit menu, driven with the
// pointer and the keys.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "IdentityWindowFixture.h"
#include "MacEditorIdentityPane.h"
#include "MacResources.h"
#include "zot-path.h"
#include "zot-ui-image.h"
#include "ui/TableView.h"

namespace {

using namespace kvtest::editor;
using Pane = CQvIdentityViewPane;

class IdentityInstancesGtkTest : public IdentityWindowTest
{
protected:
    IdentityInstancesGtkTest() : IdentityWindowTest(u"Anne") {}
    Pane& PaneNow() { return *dynamic_cast<Pane*>(m_editor->IdentityEditor()); }
    CIdentityField* Standard(Pane& pane, const CStringW& name)
    {
        CIdentityField* field = nullptr;
        EXPECT_TRUE(pane.Identity().m_FieldSet.LookupStandard(name, field) && field);
        return field;
    }
    std::string Value(Pane& pane, const CStringW& name, const CStringW& instance)
    {
        CIdentityField* field = Standard(pane, name);
        return field ? Utf8Of(field->GetValue(pane.Identity().m_FieldSet, instance)) : "<none>";
    }
    static std::string Record(const CStringW& group, const Pane::InstanceValues& values)
    {
        ZOT::CZotArray<uint8_t> bytes;
        EXPECT_TRUE(Pane::WriteInstanceRecord(group, values, bytes));
        return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetCount());
    }

    CIdentity ReadBack()
    {
        CIdentity back;
        CStringW err;
        EXPECT_TRUE(back.InitIdentityStruct(err));
        EXPECT_TRUE(back.Load(g_Settings.GetFullPathWExt(m_name), true, CStringW(), CStringW(), CStringW(), err))
            << Utf8Of(err);
        return back;
    }
    /**
     * Runs keys on the open menu once one is tracked (Escape when none has
     * opened after 20 s, or when it is still open 20 s later, so the test
     * never waits in the menu's loop for ever). @return whether a menu opened
     */
    bool OnceAMenuIsOpen(const std::function<void()>& open, std::vector<std::string> keys,
                         const std::string& shotName)
    {
        bool opened = false, closed = false, sent = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const platform::TimerId watch = app().Loop().AddTimer(
            std::chrono::milliseconds(50),
            [&] {
                const bool open = realiser().TrackedMenuXWindow() != 0;
                if (open && !sent) {
                    opened = sent = true;
                    RunFor(std::chrono::milliseconds(200)); // the menu takes the keyboard once it is up
                    m_menuXid = std::to_string(realiser().TrackedMenuXWindow());
                    m_menuShot = TakeScreenshot(m_menuXid, shotName);
                    m_menuInfo = XWinInfo(m_menuXid);
                    keys.insert(keys.begin(), {"key", "--delay", "80"});
                    Xdotool(keys);
                } else if (std::chrono::steady_clock::now() > deadline) {
                    Xdotool({"key", "Escape"});
                }
                closed = sent && !open;
            },
            std::chrono::milliseconds(50), platform::ui::CommonModes());
        open();
        RunUntil([&] { return closed || std::chrono::steady_clock::now() > deadline; }, std::chrono::seconds(30));
        app().Loop().CancelTimer(watch);
        return opened;
    }
    std::string m_menuXid;
    WinInfo m_menuInfo;
    kvtest::Screenshot m_menuShot;
};

TEST_F(IdentityInstancesGtkTest, APointerClickOnThePhonePrefixButtonOpensItsMenuUnderItAndTheModeChosenIsStored)
{
    // The program's pictures, as its start sets them up: the title's buttons take their pictures' size.
    CZotUIResourceManager* resources = CZotUIResourceManager::GetResourceManager();
    const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
    MacSetResourcesFolder(folder);
    resources->SetResourcesBundle(folder);
    resources->SetImageIDTranslator(&MakeMacResource);
    struct Restore
    {
        CZotUIResourceManager* resources;
        ~Restore()
        {
            resources->SetImageIDTranslator(nullptr);
            resources->SetResourcesBundle(CStringW());
            MacSetResourcesFolder(CStringW());
        }
    } restore{resources};
    Pane& pane = OpenIdentity();
    ASSERT_EQ(int(pane.Identity().GetPhonePrefixMode()), 0);
    ASSERT_NE(pane.PhonePrefixButton(), nullptr);
    const Rect button = InWindow(pane.PhonePrefixButton());
    ASSERT_GE(button.Width(), 20);
    const auto click = [&] {
        const Rect now = InWindow(PaneNow().PhonePrefixButton());
        std::vector<std::string> args{"mousemove"};
        for (const std::string& a : XPoint(Win(), {now.MidX(), now.MidY()}))
            args.push_back(a);
        args.insert(args.end(), {"sleep", "0.2", "click", "1"});
        Xdotool(args);
    };
    // None, National Prefix, Country Code: Home picks the first.
    ASSERT_TRUE(OnceAMenuIsOpen(click, {"Home", "Down", "Down", "Return"}, "phone-prefix-menu"))
        << "the click opened no menu";
    // The menu hangs under the button and shows its entries' text.
    const std::vector<std::string> bottomLeft = XPoint(Win(), {button.MinX(), button.MinY()});
    ASSERT_EQ(bottomLeft.size(), 2u);
    EXPECT_NEAR(m_menuInfo.x, std::stoi(bottomLeft[0]), 4);
    EXPECT_NEAR(m_menuInfo.y, std::stoi(bottomLeft[1]) + 5, 6);
    EXPECT_GT(m_menuShot.CountDark(0, 0, m_menuShot.width, m_menuShot.height), 30u) << m_menuShot.path;
    ASSERT_TRUE(RunUntil([&] { return PaneNow().Identity().GetPhonePrefixMode() == 2; }, std::chrono::seconds(5)));
    EXPECT_TRUE(PaneNow().IsModified());
    ASSERT_TRUE(m_editor->StoreDocument());
    EXPECT_EQ(int(ReadBack().GetPhonePrefixMode()), 2);

    // Escape closes it again without a change.
    Settle();
    ASSERT_NE(PaneNow().PhonePrefixButton(), nullptr);
    ASSERT_TRUE(OnceAMenuIsOpen(click, {"Escape"}, "phone-prefix-menu-again")) << "the rebuilt button opened no menu";
    Settle();
    EXPECT_EQ(int(PaneNow().Identity().GetPhonePrefixMode()), 2);
    EXPECT_FALSE(PaneNow().IsModified());
}

TEST_F(IdentityInstancesGtkTest, NewFromTheInstancesMenuOfAGroupRowThenANameTypedInPlaceIsStored)
{
    OpenIdentity();
    CQvNavigatorPane& nav = m_editor->Navigator();
    ASSERT_TRUE(nav.FocusItem(Item(Item::enType_IdentityGroup, QV_OBJ_MODE_DEF, m_name.m_sName, u"Car"), false, -1, -1));
    platform::ui::OutlineView& outline = *nav.TreeView()->OutlineView();
    Win().MakeFirstResponder(&outline);
    Settle();
    // The group row's context menu is the identity editor's Instances menu: New is its first entry.
    ASSERT_TRUE(OnceAMenuIsOpen([&] { Keys({"shift+F10"}); }, {"Home", "Return"}, "instances-menu"))
        << "Shift+F10 opened no menu";
    EXPECT_GT(m_menuShot.CountDark(0, 0, m_menuShot.width, m_menuShot.height), 30u) << m_menuShot.path;
    // New names the instance and starts the rename of its row.
    ASSERT_TRUE(RunUntil([&] { return outline.CurrentEditor() != nullptr; }, std::chrono::seconds(5)))
        << "no rename started";
    EXPECT_EQ(outline.CurrentEditor()->Text(), "New Car");
    const auto* instances = PaneNow().Identity().m_FieldSet.GetGroupInstances(u"Car");
    ASSERT_NE(instances, nullptr);
    EXPECT_TRUE(instances->HasInstance(u"New Car"));
    outline.CurrentEditor()->SelectAll();
    Keys({"BackSpace"});
    Xdotool({"type", "--delay", "60", "Family-2"});
    Keys({"Return"});
    ASSERT_TRUE(RunUntil([&] { return outline.CurrentEditor() == nullptr && !PaneNow().IsModified(); },
                         std::chrono::seconds(10)));
    Settle();
    // Stored by the window's reload under the typed name, the renamed row still on show.
    CIdentity back = ReadBack();
    const auto* stored = back.m_FieldSet.GetGroupInstances(u"Car");
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->HasInstance(u"Family-2"));
    EXPECT_FALSE(stored->HasInstance(u"New Car"));
    CStringW group, instance;
    bool summary = false, shown = false;
    ASSERT_TRUE(PaneNow().GetCurrentGroupInstance(group, instance, summary, shown));
    EXPECT_EQ(Utf8Of(instance), "Family-2");
}

TEST_F(IdentityInstancesGtkTest, NewClickedInTheBarsInstancesMenuAddsTheInstanceThatIsStored)
{
    OpenIdentity();
    ASSERT_TRUE(m_editor->Navigator().FocusItem(Item(Item::enType_IdentityGroup, QV_OBJ_MODE_DEF, m_name.m_sName, u"Car"),
                                                false, -1, -1));
    // Down from the screen's top, so that the bar above the toolbar is on the screen.
    const Rect screen = app().Screens().front().visibleFrame;
    Win().SetFrameTopLeftPoint({screen.MinX() + 20, screen.MaxY() - 120});
    Settle();
    Menu* bar = app().MainMenu();
    ASSERT_NE(bar, nullptr);
    MenuItem* edit = bar->ItemWithTitle("Edit");
    ASSERT_NE(edit, nullptr);
    // Clicks a row of the bar or of one of its open menus, once it is on the screen.
    auto click = [&](const std::function<MenuItem*()>& find, const char* what) {
        MenuItem* item = nullptr;
        std::optional<Rect> row;
        EXPECT_TRUE(RunUntil(
            [&] {
                item = find();
                return item && (row = realiser().MenuBarItemFrame(*item)).has_value();
            },
            std::chrono::seconds(10)))
            << what << " is not on the screen";
        if (!row)
            return false;
        Xdotool({"mousemove", std::to_string(int(row->MidX())), std::to_string(int(row->MidY())), "sleep", "0.2",
                 "click", "1"});
        return true;
    };
    ASSERT_TRUE(click([&] { return edit; }, "Edit"));
    ASSERT_TRUE(click([&] { return edit->Submenu()->ItemWithTitle("Instances"); }, "Instances"));
    MenuItem* instancesItem = edit->Submenu()->ItemWithTitle("Instances");
    ASSERT_TRUE(instancesItem && instancesItem->HasSubmenu());
    const std::shared_ptr<Menu> instances = instancesItem->Submenu();
    // New is offered on a group row; Delete and Rename, which need a chosen instance, are not.
    MenuItem* newItem = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (newItem = instances->ItemWithTag(35369)) && realiser().MenuBarItemFrame(*newItem); },
                         std::chrono::seconds(10)));
    EXPECT_TRUE(newItem->IsEnabled());
    ASSERT_NE(instances->ItemWithTag(35370), nullptr);
    EXPECT_FALSE(instances->ItemWithTag(35370)->IsEnabled());
    ASSERT_TRUE(click([&] { return instances->ItemWithTag(35369); }, "New"));
    // New names the instance and starts the rename of its row; Return keeps the name.
    platform::ui::OutlineView& outline = *m_editor->Navigator().TreeView()->OutlineView();
    ASSERT_TRUE(RunUntil([&] { return outline.CurrentEditor() != nullptr; }, std::chrono::seconds(5)))
        << "no rename started";
    EXPECT_EQ(outline.CurrentEditor()->Text(), "New Car");
    Keys({"Return"});
    ASSERT_TRUE(RunUntil([&] { return outline.CurrentEditor() == nullptr; }, std::chrono::seconds(5)));
    ASSERT_TRUE(m_editor->StoreDocument());
    const CIdentity back = ReadBack();
    const auto* stored = back.m_FieldSet.GetGroupInstances(u"Car");
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->HasInstance(u"New Car"));
}

TEST_F(IdentityInstancesGtkTest, XclipReadsTheCopiedRecordBesideTheTablesText)
{
    Pane& pane = OpenIdentity();
    Standard(pane, u"First Name")->SetFieldValue(CStringW(), u"Anne", false);
    Standard(pane, u"Last Name")->SetFieldValue(CStringW(), u"Park-\u00d6", false);
    pane.SelectGroupInstance(false, u"Person", false, CStringW());
    pane.Update(nullptr, 0x100, nullptr);
    Settle();
    pane.OnInstCopy();

    // The record the writer makes of the same values, in the group's field order.
    Pane::InstanceValues expected;
    const CIdentityFieldSet& set = pane.Identity().m_FieldSet;
    for (POSITION pos = set.m_lsStandardGroups.GetHeadPosition(); pos;) {
        const auto& group = set.m_lsStandardGroups.GetNext(pos);
        if (group.m_sName != u"Person")
            continue;
        for (POSITION f = group.m_lsFields.GetHeadPosition(); f;) {
            const CStringW& name = group.m_lsFields.GetNext(f);
            CIdentityField* field = Standard(pane, name);
            if (field && !field->IsComputed())
                expected.emplace_back(name, CIdentityField::GetValueScriptRepresentation(
                                                field->GetValue(set, CStringW())));
        }
    }
    const std::string record = XclipOut("__Kelvanor_Data__");
    EXPECT_EQ(record, Record(u"Person", expected));
    EXPECT_NE(record.find("IdentityGroupInstance"), std::string::npos);
    const std::string text = XclipOut("UTF8_STRING");
    EXPECT_NE(text.find("Anne"), std::string::npos) << text;
    EXPECT_NE(text.find("Park-\xC3\x96"), std::string::npos) << text;
}

TEST_F(IdentityInstancesGtkTest, ARecordPutByXclipPastesWhatItHoldsAndAHugeCountPastesNothing)
{
    Pane& pane = OpenIdentity();
    Standard(pane, u"Car Make")->SetFieldValue(CStringW(), u"Fiat", false);
    pane.SelectGroupInstance(false, u"Car", false, CStringW());
    pane.Update(nullptr, 0x100, nullptr);
    Settle();

    // Tag and group, then about two billion pairs promised and a first name of 2 GB.
    std::string huge = Record(u"Car", {});
    huge.resize(huge.size() - 4);
    huge += std::string("\xFF\xFF\xFF\x7F", 4);
    huge += std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7);
    huge += "Car Make";
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* make;
    };
    const Case cases[] = {
        {"a huge count", huge, "Fiat"},
        {"a record of another program", Record(u"Car", {{u"Car Make", u"Ford"}, {u"Car Model", u"Ka"}}), "Ford"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XclipIn(c.bytes, "__Kelvanor_Data__");
        RunUntil([&] { return pane.IsPasteInstance(); });
        pane.OnInstPaste();
        Settle();
        EXPECT_EQ(Value(pane, u"Car Make", CStringW()), c.make);
    }
    EXPECT_EQ(Value(pane, u"Car Model", CStringW()), "Ka");
}

TEST_F(IdentityInstancesGtkTest, ACountryChosenInTheTitleIsStoredAndTheIdentityReadAgainOnTheSameGroup)
{
    Pane& pane = OpenIdentity();
    pane.SelectGroupInstance(false, u"Person", false, CStringW());
    pane.Update(nullptr, 0x100, nullptr);
    Settle();
    const auto& countries = m_editor->GetCountries();
    int other = -1;
    for (size_t i = 0; i < countries.GetCount() && other < 0; ++i)
        if (countries[i].m_sName != u"United States")
            other = int(i);
    ASSERT_GE(other, 0);
    const CStringW country = countries[size_t(other)].m_sName;
    ASSERT_NE(pane.CountrySelect(), nullptr);
    pane.CountrySelect()->SelectItem(other);
    pane.OnChangeCountry();
    RunUntil([&] { return pane.IsLoaded() && pane.Identity().GetCountry() == country && !pane.IsModified(); });
    EXPECT_EQ(Utf8Of(pane.Identity().GetCountry()), Utf8Of(country));
    EXPECT_EQ(pane.CurrentGroupKind(), Pane::enCG_Standard);
    EXPECT_EQ(Utf8Of(pane.CurrentStandardGroup()), "Person");
    // The title shows the new country, and the file holds it.
    ASSERT_NE(pane.CountrySelect(), nullptr);
    EXPECT_EQ(pane.CountrySelect()->GetSelectedItem(), other);
    CIdentity back;
    CStringW err;
    ASSERT_TRUE(back.InitIdentityStruct(err));
    ASSERT_TRUE(back.Load(g_Settings.GetFullPathWExt(m_name), true, CStringW(), CStringW(), CStringW(), err))
        << Utf8Of(err);
    EXPECT_EQ(Utf8Of(back.GetCountry()), Utf8Of(country));
}

} // namespace
