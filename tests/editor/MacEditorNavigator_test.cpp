// The navigator over a data folder of the test's own, in the main window as
// the application builds it: the category rows, lazy listing, the search
// filter, lookups, the tree-state text and its damaged lines, and the
// import's checks of names that come from other programs. Identities in the
// fixture bring their groups and named instances into the tree.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <unistd.h>

#include "EditorFrame.h"
#include "FFIdentity.h"
#include "MacEditorIdentityPane.h"
#include "MacEditorNavigator.h"
#include "QvEditorMenuDelegate.h"
#include "MacResourceManager.h"
#include "QVSettings.h"
#include "QvPasscardIcon.h"
#include "image/Image.h"
#include "MacSharedMemory.h"
#include "MacResources.h"
#include "MacUserDefaults.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "support/SettingsHub.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Pasteboard.h"
#include "ui/Toolbar.h"
#include "ui/Window.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

// Gives gtest a type that it can compare with literals and print; the tests use it both for
// expected values and for the messages of failed checks.
std::string NavUtf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

// Builds a small data folder and an editor over it. Two ways of reading the tree stand side by
// side: Children() asks through the data provider, as the outline does, so it follows the filter
// and lists rows on demand; ChildNames() looks at the nodes directly and causes no listing. Node
// pointers belong to the current tree and don't outlive it.
class NavigatorTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        kvtest::SettingsHubTest::SetUp();
        // A failed ASSERT in the base SetUp() returns only from there, so the failure has to be
        // looked for before more is built on it.
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        // Folders, logins, a bookmark, a blocked site and a safenote.
        ::mkdir(Path("data/Work").c_str(), 0700);
        ::mkdir(Path("data/Work/Deep").c_str(), 0700);
        ::mkdir(Path("data/Home").c_str(), 0700);
        // The extension decides the kind: .qvp is a login, .qvb a bookmark, .qvx a blocked site
        // and .qvn a safenote. Empty files are enough for tests that work with names and rows;
        // tests that need contents store real items.
        for (const char* file : {"data/bank.qvp", "data/Work/network.qvp", "data/Work/Deep/mail.qvp",
                                 "data/Home/shop.qvp", "data/news.qvb", "data/evil.qvx", "data/diary.qvn"})
            WriteFile(file, "");
        // Identities with named instances beside the default one, and a contact.
        WriteIdentity(kWorker, QV_OBJ_MODE_DEF, {{u"Person", u"Work"}, {u"Person", u"Holiday"}});
        // The name puts Anne into the Home folder. Her instance "Workshop" contains "wor" while
        // her own name doesn't, which the filter test uses to show that identities are matched by
        // their own names.
        WriteIdentity(kAnne, QV_OBJ_MODE_DEF, {{u"Person", u"Workshop"}});
        WriteIdentity(kBob, QV_OBJ_MODE_CONTACT, {});
        // WriteIdentity() uses ASSERT, which ends just that helper. This check stops SetUp() if
        // one of the three identities could not be stored.
        if (HasFatalFailure())
            return;
        Refresh();
        // No Create() here: the tree and its outline work without a window. Tests that need the
        // toolbar, the bar's buttons or renaming in place replace this editor by one with a
        // window.
        m_editor = std::make_unique<CEditor>(false);
        m_editor->Init(CQvEditorItem::Home(), false, CStringW());
    }
    void TearDown() override
    {
        // The editor is destroyed while the data folder and settings of the base fixture still
        // stand.
        m_editor.reset();
        kvtest::SettingsHubTest::TearDown();
    }
    /** An identity of the United States template stored through the data model, with extra instances. */
    void WriteIdentity(const CStringW& name, int32_t mode,
                       std::initializer_list<std::pair<const char16_t*, const char16_t*>> instances)
    {
        // The steps build on each other: the field rules are initialised, the name and country are
        // set, the groups of that country are loaded from the resources, and then instances can be
        // added to those groups before everything is stored. A failed step leaves the helper and
        // marks the test as failed.
        CStringW err;
        ASSERT_TRUE(CIdentity::InitIntellect(err)) << NavUtf8(err);
        CQVSettings::CQVIdentity identity;
        identity.SetName(CQvObjectName(name, QVTYPE_IDENTITY, mode), m_folder);
        identity.SetCountry(u"United States");
        // The country has to be set before this call, which fills the field set that
        // AddGroupInstance() then extends. Without it there would be no "Person" group to add to.
        ASSERT_TRUE(identity.LoadIntellectFromResources(true, err)) << NavUtf8(err);
        for (const auto& [group, instance] : instances)
            ASSERT_EQ(identity.m_FieldSet.AddGroupInstance(group, instance), CIdentityFieldSet::retOK) << NavUtf8(instance);
        // Called again for a name that exists, the helper replaces the stored identity as a whole.
        // The row-refresh test depends on that and therefore passes the old instances along with
        // the new one.
        ASSERT_TRUE(identity.StoreIdentity(false, err)) << NavUtf8(err);
    }
    /** The identity as the data model reads it back. */
    CQVSettings::CQVIdentity ReadIdentity(const CStringW& name, int32_t mode)
    {
        // The identity is returned by value. A failed read is reported with EXPECT, because ASSERT
        // can't be used in a function that returns something, and the caller then gets whatever
        // the object holds.
        CQVSettings::CQVIdentity identity;
        CStringW err;
        EXPECT_EQ(g_Settings.UpdateIdentity(identity, err, nullptr, false, CQvObjectName(name, QVTYPE_IDENTITY, mode),
                                            false, false, CStringW(), false),
                  S_OK)
            << NavUtf8(err);
        return identity;
    }
    /** The names of a node's children as stored (not their texts), whatever the filter. */
    static std::vector<std::string> ChildNames(const CQvDataProviderItem* node)
    {
        // Reads the stored nodes without asking the provider, so hidden children are counted too
        // and an unlisted node stays unlisted.
        std::vector<std::string> names;
        for (int i = 0; i < node->GetChildCount(); ++i)
            names.push_back(NavUtf8(node->GetChild(i)->GetItemName()));
        return names;
    }
    CQvDataProviderItem* Find(const CQvObjectName& name)
    {
        // The two -1 values mean any category. That is enough for items, whose type and mode
        // settle the category, but not for folders: the same folder stands under several
        // categories, so tests that want one name the category.
        return Data().GetItemByObjectName(name, &Nav(), -1, -1);
    }
    /** The outline's row showing a node (-1: none). */
    long RowOf(const CQvDataProviderItem* node)
    {
        // Looks through the rows that the outline shows now, so a node inside a closed parent
        // gives -1 as well. Row numbers change whenever a row opens or closes and must be asked
        // for again afterwards.
        ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
        for (long row = 0; row < outline.NumberOfRows(); ++row)
            if (Nav().TreeView()->GetItemAtRow(int(row)) == node)
                return row;
        return -1;
    }

    static constexpr const char16_t* kWorker = u"Worker";
    static constexpr const char16_t* kAnne = u"Home/Anne";
    static constexpr const char16_t* kBob = u"Bob";

    CQvNavigatorPane& Nav() { return m_editor->Navigator(); }
    CQvDataProvider& Data() { return *Nav().DataProvider(); }
    // The null node stands for the top level and gives the category rows. Asking for the number of
    // children is also what makes an unlisted node list itself, so checks of IsLoaded() have to
    // come before this call.
    std::vector<std::string> Children(CQvDataProviderItem* node)
    {
        std::vector<std::string> names;
        const int n = Data().GetNumberOfChildrenOfItem(node);
        for (int i = 0; i < n; ++i)
            names.push_back(NavUtf8(Data().GetValueForItem(Data().GetChildOfItem(i, node))));
        return names;
    }

    // Several tests assign a new editor. The new one is built before the old one is destroyed, and
    // all nodes taken from the old one are invalid afterwards and must be looked up again.
    std::unique_ptr<CEditor> m_editor;
};

TEST_F(NavigatorTest, TheHomeTreeShowsFiveCategoryRowsAndListsOnlyTheLoginsTwoLevelsDeep)
{
    // The expected texts are the captions of the rows. The order matters to the tests below, which
    // reach a category by its index: 0 is logins, 1 bookmarks, 2 identities, 3 contacts, 4
    // safenotes.
    EXPECT_EQ(Children(nullptr), (std::vector<std::string>{"LOGINS", "BOOKMARKS", "IDENTITIES", "CONTACTS", "SAFENOTES"}));
    CQvDataProviderItem& root = Data().Root();
    CQvDataProviderItem* logins = root.GetChild(0);
    EXPECT_TRUE(logins->IsLoaded());
    EXPECT_TRUE(Data().ItemIsGroup(logins));
    EXPECT_FALSE(Data().ItemIsEditable(logins));
    // Has to run before Children() is called on these rows, since that call would list them.
    for (int i = 1; i < 5; ++i)
        EXPECT_FALSE(root.GetChild(i)->IsLoaded()) << i << ": listed before it was asked about";
    // Folders first, then logins, then the blocked site; the folders' own children are known, not deeper.
    EXPECT_EQ(Children(logins), (std::vector<std::string>{"Home", "Work", "bank", "evil"}));
    // Listing the logins brings in two levels: the rows below the category and the rows below its
    // folders. Work is thus loaded, while Deep, one level further down, is known by name but not
    // yet listed.
    CQvDataProviderItem* work = logins->GetChildByName(u"Work");
    ASSERT_NE(work, nullptr);
    EXPECT_TRUE(work->IsLoaded());
    EXPECT_FALSE(work->GetChildByName(u"Deep")->IsLoaded());
    // The same two folders appear here although neither holds a bookmark: folders are shown under
    // each category that is asked about, whatever is in them.
    EXPECT_EQ(Children(root.GetChild(1)), (std::vector<std::string>{"Home", "Work", "news"}));
    EXPECT_EQ(Data().GetRootChild(4, 0x100), nullptr) << "type 4 is no category";
}

TEST_F(NavigatorTest, NodeKindsAnswerTheTreesQuestions)
{
    struct Case { CQvObjectName name; int32_t content; bool canExpand, expandable, editable, group; };
    // For identities the third value follows the depth of the path: "me" has 0, "me/Person" has 4
    // and "me/Person/Home" has 5. A group can open but not be renamed, an instance can be renamed
    // but not open. The empty name without a type is a category row, the one kind that counts as a
    // group row.
    const Case cases[] = {
        {CQvObjectName(u"f", QVTYPE_FOLDER, 0x100), 2, true, true, true, false},
        {CQvObjectName(u"me", QVTYPE_IDENTITY, 0x100), 0, true, true, true, false},
        {CQvObjectName(u"me/Person", QVTYPE_IDENTITY, 0x100), 4, true, true, false, false},
        {CQvObjectName(u"me/Person/Home", QVTYPE_IDENTITY, 0x100), 5, false, false, true, false},
        {CQvObjectName(u"", QVTYPE_NONE, 0x100), 2, true, true, false, true},
        {CQvObjectName(u"bank", QVTYPE_PASSCARD, 0x100), 0, false, false, true, false},
        {CQvObjectName(u"diary", QVTYPE_SAFENOTE, 0x100), 0, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NavUtf8(c.name.m_sName));
        // The node stands alone, without parent or children, so these answers come from its kind
        // and not from its place in the tree.
        CQvDataProviderItem node(c.name, c.content, 0x100, nullptr, nullptr, CStringW());
        EXPECT_EQ(node.CanExpand(), c.canExpand);
        EXPECT_EQ(node.IsExpandable(), c.expandable);
        EXPECT_EQ(Data().ItemIsEditable(&node), c.editable);
        EXPECT_EQ(Data().ItemIsGroup(&node), c.group);
    }
}

TEST_F(NavigatorTest, AnIdentityListsItsGroupsInFieldSetOrderAndAGroupOfSeveralInstancesOpens)
{
    CQvDataProviderItem* identities = Data().GetRootChild(QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    EXPECT_EQ(Children(identities), (std::vector<std::string>{"Home", "Work", "Worker"}));
    CQvDataProviderItem* worker = identities->GetChildByName(kWorker);
    ASSERT_NE(worker, nullptr);
    // Listed with its row: the groups and, below them, their instances.
    ASSERT_TRUE(worker->IsLoaded());

    // The expected names are read from the stored identity and not written into the test, so a
    // change of the country's template doesn't break it.
    CQVSettings::CQVIdentity stored = ReadIdentity(kWorker, QV_OBJ_MODE_DEF);
    // A reference into stored, which has to stay in scope as long as the set is used.
    const CIdentityFieldSet& set = stored.m_FieldSet;
    std::vector<std::string> groups;
    // GetNext() returns the element at pos and moves pos on in the same call; pos becomes null
    // after the last one and ends the loop.
    for (POSITION pos = set.m_lsStandardGroups.GetHeadPosition(); pos;)
        groups.push_back(NavUtf8(set.m_lsStandardGroups.GetNext(pos).m_sName));
    // Without a few groups the comparison of order below would pass while proving little.
    ASSERT_GT(groups.size(), 2u);
    std::vector<std::string> withCustom = groups;
    withCustom.push_back(NavUtf8(set.m_CustomGroup.m_sName));
    EXPECT_EQ(ChildNames(worker), withCustom) << "the field set's order, then the custom group";

    // Counts the groups that hold more than one instance. The true or false of the comparison is
    // added as 1 or 0.
    int several = 0;
    for (int i = 0; i < worker->GetChildCount(); ++i) {
        CQvDataProviderItem* group = worker->GetChild(i);
        SCOPED_TRACE(NavUtf8(group->GetItemName()));
        EXPECT_TRUE(group->IsIdentityGroup());
        EXPECT_TRUE(group->IsLoaded());
        EXPECT_FALSE(Data().ItemIsEditable(group));
        // A disclosure arrow exactly when the group has more than one instance.
        EXPECT_EQ(Data().IsItemExpandable(group), group->GetChildCount() > 1);
        // Person has three children: the default instance and the two added in SetUp(). It is the
        // one group that adds 1 here.
        several += group->GetChildCount() > 1;
        // The pointer may be null, in which case the expected list stays empty and the group node
        // must have no children either.
        const CIdentityFieldSet::CGroupInstances* instances = set.GetGroupInstances(group->GetItemName());
        ZOT::CZotArray<CStringW> names;
        if (instances)
            instances->GetInstancesList(names);
        std::vector<std::string> expected;
        for (size_t n = 0; n < names.GetCount(); ++n)
            expected.push_back(NavUtf8(names[n]));
        EXPECT_EQ(ChildNames(group), expected) << "the instances in the field set's order";
    }
    EXPECT_EQ(several, 1) << "only the person group has instances of its own";

    CQvDataProviderItem* person = worker->GetChildByName(u"Person");
    ASSERT_NE(person, nullptr);
    ASSERT_EQ(person->GetChildCount(), 3);
    // The default instance comes first. SetUp() adds Work before Holiday, but Holiday is listed
    // before Work, so a new instance can't be expected at the end of the list.
    EXPECT_EQ(Children(person)[1], "Holiday");
    EXPECT_EQ(Children(person)[2], "Work");
    EXPECT_FALSE(Children(person)[0].empty()) << "the default instance has a text of its own";
    CQvDataProviderItem* work = person->GetChildByName(u"Work");
    ASSERT_NE(work, nullptr);
    EXPECT_TRUE(work->IsIdentityGroupInstance());
    EXPECT_FALSE(Data().IsItemExpandable(work));
    EXPECT_TRUE(Data().ItemIsEditable(work));
    // The fields are the full name, the type 1, the mode 256 (0x100), the content type 5 of an
    // instance and the content mode 256. The last field is 0 here; the tree-state test shows it as
    // 2 for open rows and 1 for the selected one.
    EXPECT_EQ(NavUtf8(work->toString()), "Worker/Person/Work:1:256:5:256:0");
    // Found by its name again, as a restored tree state finds it.
    EXPECT_EQ(Find(work->m_ObjectName), work);
    // The editor item has to tell that it is one instance and not the whole identity, because both
    // carry the same type and mode in their names.
    CQvEditorItem item = Nav().toEditorItem(work);
    EXPECT_EQ(item.GetType(), CQvEditorItem::enType_GroupInstance);

    // A contact has no custom group; an identity in a folder is listed under it.
    CQvDataProviderItem* contacts = Data().GetRootChild(QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT);
    EXPECT_EQ(Children(contacts), (std::vector<std::string>{"Home", "Work", "Bob"}));
    CQvDataProviderItem* bob = contacts->GetChildByName(kBob);
    ASSERT_NE(bob, nullptr);
    std::vector<std::string> contactGroups;
    // The temporary identity stays alive as long as this reference does: binding a reference to a
    // member of a temporary extends the life of the whole object.
    const CIdentityFieldSet& bobs = ReadIdentity(kBob, QV_OBJ_MODE_CONTACT).m_FieldSet;
    for (POSITION pos = bobs.m_lsStandardGroups.GetHeadPosition(); pos;)
        contactGroups.push_back(NavUtf8(bobs.m_lsStandardGroups.GetNext(pos).m_sName));
    EXPECT_EQ(ChildNames(bob), contactGroups);
    // The stored name is "Home/Anne"; the row shows just the last part, since the folder row above
    // it already says the rest.
    EXPECT_EQ(Children(identities->GetChildByName(u"Home")), std::vector<std::string>{"Anne"});
}

TEST_F(NavigatorTest, AFilterKeepsAMatchingIdentityWithAllItsGroupsAndInstances)
{
    // A filter hides rows without removing nodes. That is why GetChildCount() below still gives
    // the full number, with which the filtered number from the provider can be compared.
    Nav().SetFilter(u"Worker");
    CQvDataProviderItem* identities = Data().GetRootChild(QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    EXPECT_EQ(Children(identities), std::vector<std::string>{"Worker"});
    CQvDataProviderItem* worker = identities->GetChildByName(kWorker);
    ASSERT_NE(worker, nullptr);
    // The text "Worker" isn't in the names of the groups, so they stay because of the identity
    // above them. Folders behave differently: one that matches doesn't bring along the items in it
    // that don't.
    EXPECT_EQ(Data().GetNumberOfChildrenOfItem(worker), worker->GetChildCount()) << "every group stays";
    CQvDataProviderItem* person = worker->GetChildByName(u"Person");
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(Children(person).size(), 3u) << "every instance stays";
    // An instance is found and picked while the filter holds.
    CQvDataProviderItem* holiday = Find(CQvObjectName(u"Worker/Person/Holiday", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF));
    // Compares pointers, not names: the lookup has to return the node that is in the tree and not
    // an equal one made for the occasion.
    ASSERT_EQ(holiday, person->GetChildByName(u"Holiday"));
    ASSERT_TRUE(Nav().FocusItem(holiday, false));
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current.GetType(), CQvEditorItem::enType_GroupInstance);
    EXPECT_EQ(NavUtf8(current.GetName()), "Worker/Person/Holiday");

    // Identities match by their own names: Anne's "Workshop" instance does not keep her.
    Nav().SetFilter(u"wor");
    // Worker and the folder Work match by themselves. Home is gone because it doesn't match and
    // Anne, its one identity, doesn't match either.
    EXPECT_EQ(Children(identities), (std::vector<std::string>{"Work", "Worker"}));
    // Bob doesn't match, while the folder Work stays by its own name although it holds no contact.
    EXPECT_EQ(Children(Data().GetRootChild(QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT)), std::vector<std::string>{"Work"});
}

TEST_F(NavigatorTest, AMultipleSelectionCannotHoldIdentityGroupsOrInstances)
{
    // These lookups also open the rows on the way to each node. The loop below depends on that,
    // since RowOf() can't find a row inside a closed parent.
    CQvDataProviderItem* work = Find(CQvObjectName(u"Worker/Person/Work", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF));
    CQvDataProviderItem* holiday = Find(CQvObjectName(u"Worker/Person/Holiday", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF));
    CQvDataProviderItem* person = Find(CQvObjectName(u"Worker/Person", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF));
    CQvDataProviderItem* worker = Find(CQvObjectName(kWorker, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF));
    CQvDataProviderItem* bank = Find(CQvObjectName(u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    CQvDataProviderItem* diary = Find(CQvObjectName(u"diary", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF));
    ASSERT_TRUE(work && holiday && person && worker && bank && diary);
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    struct Case { const char* what; std::vector<CQvDataProviderItem*> proposed; bool taken; };
    // One group or one instance may be selected alone. As soon as a second row joins in, no group
    // or instance may be among them, not even a group together with its own instance.
    const Case cases[] = {
        {"a login and a safenote", {bank, diary}, true},
        {"an identity and a login", {worker, bank}, true},
        {"a group alone", {person}, true},
        {"an instance alone", {work}, true},
        {"a group and a login", {person, bank}, false},
        {"two instances", {work, holiday}, false},
        {"a group and its instance", {person, work}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<long> rows;
        for (CQvDataProviderItem* node : c.proposed) {
            // A node without a row would put -1 into the set and make the case meaningless, so it
            // is reported by name before anything is selected.
            const long row = RowOf(node);
            ASSERT_GE(row, 0) << NavUtf8(node->m_ObjectName.m_sName) << " has no row";
            rows.insert(row);
        }
        // Each case starts from the safenote row, set directly. ProposeSelection() then takes the
        // way of a user's click, on which the navigator may refuse.
        outline.SelectRowIndexes({RowOf(diary)}, false);
        outline.ProposeSelection(rows);
        // A refused proposal leaves the former selection as a whole; it isn't cut down to the rows
        // that would have been allowed.
        EXPECT_EQ(outline.SelectedRowIndexes(), c.taken ? rows : std::set<long>{RowOf(diary)});
    }
}

/** Numbered images of the test's own: each id names a PNG file of a width of its own. */
std::map<unsigned, CStringW> g_TestPictures;

// Stands in for MakeMacResource() in the test below. The translator is a plain function pointer
// that can carry no data, which is why the pictures sit in a global map. An id that is not in the
// map gives false and leaves name alone.
bool TestPictureName(unsigned id, CStringW& name)
{
    const auto it = g_TestPictures.find(id);
    if (it == g_TestPictures.end())
        return false;
    name = it->second;
    return true;
}

TEST_F(NavigatorTest, RowsShowTheImagesOfTheirKindAndALoginItsStoredIcon)
{
    // Every numbered image the rows use, as a file of a size of its own (the
    // system's folder icon too), so that each row's picture says which it is.
    ::mkdir(Path("pictures").c_str(), 0700);
    // The width is the mark of each picture. In the order of the list 205 gets 2 pixels, 209 gets
    // 3, 213 gets 4, 217 gets 5, 229 gets 6, 855 gets 7, 986 gets 8 and 63001 gets 9.
    int width = 2;
    for (unsigned id : {205u, 209u, 213u, 217u, 229u, 855u, 986u, 63001u}) {
        platform::Bitmap bitmap;
        bitmap.width = width++;
        bitmap.height = 1;
        // One row of pixels at four bytes each, so the buffer must hold width times 4 bytes, for
        // example 16 for picture 213. The colour doesn't matter to the checks.
        bitmap.rgba.assign(size_t(bitmap.width) * 4, 0x80);
        std::vector<std::uint8_t> png;
        std::string error;
        ASSERT_TRUE(platform::EncodePng(bitmap, png, error)) << error;
        const std::string file = Path("pictures/") + std::to_string(id) + ".png";
        // WriteFile() takes a path relative to the test's root, so the root and the slash after it
        // are cut off. The map gets the full path, because the image loader reads the file by
        // that.
        WriteFile(file.substr(m_root.size() + 1), std::string(png.begin(), png.end()));
        g_TestPictures[id] = XwPathUtf8ToUnicode(file.c_str());
    }
    // The system image hook belongs to the whole process; it is kept here and put back at the end.
    const PFZotUILoadSysImage systemImages = CZotUIImage::m_pfLoadSysImage;
    // Without the hook the folder rows fall back on the numbered picture 855, which the test can
    // tell from the others.
    CZotUIImage::m_pfLoadSysImage = nullptr;
    CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(&TestPictureName);
    // A login with a 3x2 picture of its own.
    platform::Bitmap picture;
    picture.width = 3;
    picture.height = 2;
    for (int i = 0; i < 6; ++i)
        picture.rgba.insert(picture.rgba.end(), {0xD0, 0x20, 0x10, 0xFF});
    ZOT::CZotArray<unsigned char> icon;
    // The picture is turned into the form in which a login stores its icon, so the test covers the
    // way into the file and back out again.
    ASSERT_TRUE(QvConvertHICONToPasscardIcon(picture, icon));
    CPasscard pc;
    pc.m_sMatchURL = pc.m_sGotoURL = u"https://pictures.example/";
    pc.SetIcon(icon);
    CStringW err;
    // Stored as a file before Refresh() and before the new editor is made, so the tree lists the
    // login from the start.
    ASSERT_TRUE(pc.StorePasscard(WPath("data/pictured.qvp"), 0, err)) << NavUtf8(err);
    Refresh();
    // The window takes its group pictures when it is made.
    m_editor = std::make_unique<CEditor>(false);
    m_editor->Init(CQvEditorItem::Home(), false, CStringW());

    // Fetches the picture that the resource manager holds for an id; the rows have to show that
    // same picture.
    auto resource = [](unsigned id) { return MacResourceManager::sharedInstance().getImage(id); };
    CQvDataProviderItem& root = Data().Root();
    struct Case { CQvDataProviderItem* node; unsigned image; const char* text; };
    // Items carry the picture of their category row. The blocked site is shown with the login
    // picture 213, and a folder has one of its own.
    const Case cases[] = {
        {root.GetChild(0), 213, "LOGINS"},
        {root.GetChild(1), 217, "BOOKMARKS"},
        {root.GetChild(2), 205, "IDENTITIES"},
        {root.GetChild(3), 209, "CONTACTS"},
        {root.GetChild(4), 229, "SAFENOTES"},
        {Data().GetItemByObjectName(CQvObjectName(u"Work", QVTYPE_FOLDER, QV_OBJ_MODE_DEF), &Nav(), QVTYPE_PASSCARD,
                                    QV_OBJ_MODE_DEF),
         855, "Work"},
        {Find(CQvObjectName(u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)), 213, "bank"},
        {Find(CQvObjectName(u"evil", QVTYPE_PASSCARD, QV_OBJ_MODE_BLOCKED)), 213, "evil"},
        {Find(CQvObjectName(u"news", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK)), 217, "news"},
        {Find(CQvObjectName(kWorker, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF)), 205, "Worker"},
        {Find(CQvObjectName(kBob, QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT)), 209, "Bob"},
        {Find(CQvObjectName(u"diary", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF)), 229, "diary"},
    };
    std::set<const void*> distinct;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_NE(c.node, nullptr);
        EXPECT_EQ(NavUtf8(Data().GetValueForItem(c.node)), c.text);
        CZotUIImage* image = Data().GetImageForItem(c.node);
        ASSERT_TRUE(image && image->GetImage()) << "no image " << c.image;
        ASSERT_NE(resource(c.image), nullptr) << "no picture " << c.image;
        // Compares the picture objects and not their pixels, so the row has to use the resource
        // manager's own copy of the image and not load a second one.
        EXPECT_EQ(image->GetImage(), resource(c.image)->GetImage()) << "not picture " << c.image;
        distinct.insert(image->GetImage().get());
        EXPECT_EQ(Data().GetAltImageForItem(c.node), nullptr) << "only groups and instances have a selected image";
    }

    // The twelve rows share the pictures 213, 217, 205, 209, 229 and 855. Were two ids to give the
    // same picture, the comparisons above could pass for the wrong one, and this count would show
    // it.
    EXPECT_EQ(distinct.size(), 6u) << "six pictures for six kinds";

    // The stored picture, not the login image.
    CQvDataProviderItem* pictured = Find(CQvObjectName(u"pictured", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    ASSERT_NE(pictured, nullptr);
    CZotUIImage* image = Data().GetImageForItem(pictured);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetImage(), nullptr);
    EXPECT_EQ(image->GetImage()->PixelWidth(), 3);
    // The height settles it: the numbered pictures are all one pixel high, and the contact picture
    // is three wide as well.
    EXPECT_EQ(image->GetImage()->PixelHeight(), 2);
    ASSERT_GE(image->GetImage()->Rgba().size(), 4u);
    // Red and green of the first pixel as they were filled in above, so the icon has come through
    // storing and loading with its channels in order.
    EXPECT_EQ(image->GetImage()->Rgba()[0], 0xD0);
    EXPECT_EQ(image->GetImage()->Rgba()[1], 0x20);

    // Groups and instances carry the identity editor's group pictures, another one when selected.
    for (const char16_t* path : {u"Worker/Person", u"Worker/Person/Work"}) {
        SCOPED_TRACE(NavUtf8(path));
        CQvDataProviderItem* node = Find(CQvObjectName(path, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF));
        ASSERT_NE(node, nullptr);
        // The path runs over a group and one of its instances, and both must give the same pair of
        // pictures: an instance borrows those of its group.
        CZotUIImage* plain = Data().GetImageForItem(node);
        CZotUIImage* selected = Data().GetAltImageForItem(node);
        ASSERT_TRUE(plain && plain->GetImage()) << "no picture";
        ASSERT_TRUE(selected && selected->GetImage()) << "no selected picture";
        // Widths 8 and 9 are those given to the ids 986 and 63001 by the counter at the top of the
        // test.
        EXPECT_EQ(plain->GetImage()->PixelWidth(), 8) << "the person group's picture (986)";
        EXPECT_EQ(selected->GetImage()->PixelWidth(), 9) << "its selected picture (63001)";
    }
    // Puts the program's own translator back, as the resource manager is shared by every test of
    // the process.
    CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(&MakeMacResource);
    CZotUIImage::m_pfLoadSysImage = systemImages;
}

TEST_F(NavigatorTest, TheSameFilterTwiceDoesNothingAndACapitalLetterReusesTheIndicesOfItsSmallOne)
{
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    CQvDataProviderItem* logins = Data().GetRootChild(QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    Nav().SetFilter(u"a");
    // The bank login matches by its own name. Home and its login shop have no "a" in them, and
    // neither has the blocked site evil.
    EXPECT_EQ(Children(logins), (std::vector<std::string>{"Work", "bank"})) << "Work holds Deep/mail";
    // A node added behind the tree's back: only a recomputation of the indices would show it.
    logins->AddChildItem(CQvDataProviderItem(CQvObjectName(u"alpha", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), 0,
                                             QV_OBJ_MODE_DEF, nullptr, nullptr, CStringW()),
                         nullptr);
    // The text is turned into small letters before it is compared with the present filter, so this
    // is the same filter and nothing is worked out again. Otherwise the added "alpha" would appear
    // in the list.
    Nav().SetFilter(u"A");
    EXPECT_EQ(NavUtf8(Nav().GetFilter()), "a");
    EXPECT_EQ(Children(logins), (std::vector<std::string>{"Work", "bank"})) << "the indices for \"a\" were recomputed";

    // The filter opens every row; a row the user closes stays closed when the same text comes again.
    Nav().SetFilter(u"wor");
    // Row counts are taken before and after closing Work. The second call with the same text must
    // leave the smaller number in place.
    const long open = outline.NumberOfRows();
    const long work = RowOf(logins->GetChildByName(u"Work"));
    ASSERT_GE(work, 0);
    ASSERT_TRUE(outline.IsItemExpanded(outline.ItemAtRow(work)));
    // The selection is put on the category row, outside the folder that is closed next, so that
    // closing it doesn't disturb the selection checked at the end.
    ASSERT_TRUE(Nav().FocusItem(logins, false));
    ASSERT_TRUE(outline.CollapseItem(outline.ItemAtRow(work)));
    const long closed = outline.NumberOfRows();
    // Shows that closing Work really hid a row, the login network; without that, the check after
    // the repeated filter would say nothing.
    ASSERT_LT(closed, open);
    Nav().SetFilter(u"wor");
    EXPECT_EQ(outline.NumberOfRows(), closed);
    EXPECT_FALSE(outline.IsItemExpanded(outline.ItemAtRow(work)));
    EXPECT_EQ(Nav().SelectedNodes(), std::vector<CQvDataProviderItem*>{logins});
}

TEST_F(NavigatorTest, CopyIsOfferedForItemsAndInstancesCutForItemsAndFoldersAndPasteWhereItemFilesCanGo)
{
    CQvDataProviderItem* bank = Find(CQvObjectName(u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    CQvDataProviderItem* diary = Find(CQvObjectName(u"diary", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF));
    CQvDataProviderItem* work = Find(CQvObjectName(u"Worker/Person/Work", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF));
    CQvDataProviderItem* person = Find(CQvObjectName(u"Worker/Person", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF));
    CQvDataProviderItem* folder = Data().GetItemByObjectName(CQvObjectName(u"Work", QVTYPE_FOLDER, QV_OBJ_MODE_DEF),
                                                             &Nav(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    CQvDataProviderItem* logins = Data().GetRootChild(QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    ASSERT_TRUE(bank && diary && work && person && folder && logins);
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    // Copy takes items and instances, Cut items and folders.
    struct Case { const char* what; std::vector<CQvDataProviderItem*> selected; bool copy, cut; };
    // With several rows each one has to allow the command. A login with a folder can't be copied
    // because of the folder, but both can be cut. With nothing selected no row objects, so both
    // commands are offered.
    const Case cases[] = {
        {"nothing selected", {}, true, true},
        {"two items", {bank, diary}, true, true},
        {"an instance", {work}, true, false},
        {"a group", {person}, false, false},
        {"a folder", {folder}, false, true},
        {"a category row", {logins}, false, false},
        {"an item and a folder", {bank, folder}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<long> rows;
        for (CQvDataProviderItem* node : c.selected)
            rows.insert(RowOf(node));
        // An empty set clears the selection, which the first case needs.
        outline.SelectRowIndexes(rows, false);
        // Catches a row that was not found or a selection that the navigator refused, before the
        // menu answers are judged on the wrong rows.
        ASSERT_EQ(Nav().SelectedNodes().size(), c.selected.size());
        // The entry is told by its tag and not by its title: 35351 is Copy and 35350 is Cut.
        for (long tag : {35351L, 35350L}) {
            platform::ui::MenuItem item("Copy or Cut");
            item.SetTag(tag);
            EXPECT_EQ(Nav().OnValidateMenuItem(&item), tag == 35351L ? c.copy : c.cut) << tag;
        }
        platform::ui::MenuItem other("Rename");
        other.SetTag(33028);
        // A tag that the navigator has no rule for is allowed whatever is selected; this check
        // runs in each of the seven cases.
        EXPECT_TRUE(Nav().OnValidateMenuItem(&other));
        other.SetTag(0);
        EXPECT_FALSE(Nav().OnValidateMenuItem(&other)) << "an entry without a tag";
    }

    // Paste goes into the selected folder, or the folder of the selected item, while the clipboard names item
    // files; text is nothing to paste there, and several rows take nothing.
    platform::ui::Pasteboard& board = platform::ui::Pasteboard::General();
    // Two conditions are varied apart from each other: what is selected and what the clipboard
    // holds. Either one can rule Paste out.
    struct PasteCase { const char* what; std::vector<CQvDataProviderItem*> selected; bool files; bool offered; };
    const PasteCase pastes[] = {
        {"a folder, item files held", {folder}, true, true},
        {"an item, item files held", {bank}, true, true},
        {"a folder, text held", {folder}, false, false},
        {"two items, item files held", {bank, diary}, true, false},
    };
    for (const PasteCase& c : pastes) {
        SCOPED_TRACE(c.what);
        std::set<long> rows;
        for (CQvDataProviderItem* node : c.selected)
            rows.insert(RowOf(node));
        outline.SelectRowIndexes(rows, false);
        if (c.files) {
            // Declaring the types drops what the clipboard held before, so no case sees the
            // contents of the one before it.
            board.DeclareTypes({platform::ui::kFilenamesPboardType});
            // The path names an item file of the fixture, because Paste is offered for item files
            // and not for a list of arbitrary ones.
            ASSERT_TRUE(board.SetFilenames({Path("data/Home/shop.qvp")}));
        } else {
            board.DeclareTypes({platform::ui::kStringPboardType});
            ASSERT_TRUE(board.SetString("some words"));
        }
        platform::ui::MenuItem paste("Paste");
        paste.SetTag(35352);
        EXPECT_EQ(Nav().OnValidateMenuItem(&paste), c.offered);
    }
    // The general clipboard is shared by the whole process, so nothing is left on it for later
    // tests.
    board.ClearContents();
}

TEST_F(NavigatorTest, RefreshingAnIdentitysRowListsItsNewInstanceAndKeepsWhatStoodOpenAndTheSelection)
{
    const CQvEditorItem bank(CQvObjectName(u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    const CQvObjectName worker(kWorker, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    CQvDataProviderItem* holiday = Find(CQvObjectName(u"Worker/Person/Holiday", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF));
    ASSERT_NE(holiday, nullptr);
    // Selecting the instance opens Worker and Person on the way. The next call moves the selection
    // to bank, and the two rows stay open; this is the state that the refresh has to keep.
    ASSERT_TRUE(Nav().FocusItem(holiday, false));
    ASSERT_TRUE(Nav().FocusItem(bank, false, -1, -1));
    // Another instance stored behind the tree's back.
    WriteIdentity(kWorker, QV_OBJ_MODE_DEF, {{u"Person", u"Work"}, {u"Person", u"Holiday"}, {u"Person", u"Office"}});
    // The settings read the folder again first; the tree has not been told yet and still shows the
    // old instances until Update() is called for the item.
    Refresh();
    const CQvEditorItem item(worker);
    // The flag 0x100 asks for the row of the one item that is passed along to be listed again. The
    // parameter isn't const, so the constness of the local item has to be cast away.
    Nav().Update(nullptr, 0x100, const_cast<CQvEditorItem*>(&item));

    // Looked up again by name: the refresh lists the identity's children anew, so pointers taken
    // before it, such as holiday, are not used any more.
    CQvDataProviderItem* person = Find(CQvObjectName(u"Worker/Person", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF));
    ASSERT_NE(person, nullptr);
    const std::vector<std::string> names = ChildNames(person);
    // The default instance plus Work, Holiday and the new Office.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_NE(std::find(names.begin(), names.end(), "Office"), names.end());
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    ASSERT_GE(RowOf(person), 0);
    EXPECT_TRUE(outline.IsItemExpanded(outline.ItemAtRow(RowOf(person)))) << "the open group stays open";
    // Having a row is more than being in the tree: the node must be inside parents that are open,
    // and the outline must know about the added child.
    EXPECT_GE(RowOf(person->GetChildByName(u"Office")), 0) << "the new instance has a row";
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, bank) << "the selection outside the identity stays";

    // The identity's own row, selected while its instances change, stays selected too.
    ASSERT_TRUE(Nav().FocusItem(item, false, -1, -1));
    // Nothing has changed in the file this time. The refresh still lists the children again, and
    // the selected row above them must come through that.
    Nav().Update(nullptr, 0x100, const_cast<CQvEditorItem*>(&item));
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, item);
    EXPECT_EQ(Nav().SelectedNodes().size(), 1u);
}

TEST_F(NavigatorTest, TheIdleRefreshEnablesTheBarsButtonsByTheDeleteCommandAndTheSelection)
{
    m_editor = std::make_unique<CEditor>(false);
    // The buttons below the tree are checked in this test, so the editor is given its window; the
    // check after the next lines makes sure that all three buttons are there.
    ASSERT_TRUE(m_editor->Create(nullptr));
    m_editor->Init(CQvEditorItem::Home(), false, CStringW());
    auto enabled = [](CZotUIImageButton* button) { return button->GetStyleProp(ZotUIStyle_Enabled).GetBool(); };
    ASSERT_TRUE(Nav().AddButton() && Nav().RemoveButton() && Nav().ActionButton());
    struct Case { const char* what; unsigned deleteState; bool selected; bool remove; };
    // The table keeps the two causes apart: Remove follows the state of the Delete command alone,
    // even with nothing selected, and the action button follows the selection alone. The Add
    // button is enabled in every case.
    const Case cases[] = {
        {"Delete shown and enabled, a row selected", kZotUIStateShown, true, true},
        {"Delete shown but disabled", kZotUIStateShown | kZotUIStateDisabled, true, false},
        {"Delete hidden", 0, true, false},
        {"nothing selected", kZotUIStateShown, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.selected)
            ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(CQvObjectName(u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)), false,
                                        -1, -1));
        else
            Nav().TreeView()->DeselectAll();
        // 33027 is the Delete command. Its state is set after the selection is made, so that what
        // the selection does to the command can't replace the value under test.
        m_editor->UISetState(33027, c.deleteState, true);
        // The flag 0x40 asks for the buttons to be brought up to date; a new command state doesn't
        // reach them in this test until this call.
        Nav().Update(nullptr, 0x40, nullptr);
        EXPECT_TRUE(enabled(Nav().AddButton()));
        EXPECT_EQ(enabled(Nav().RemoveButton()), c.remove);
        EXPECT_EQ(enabled(Nav().ActionButton()), c.selected);
    }
    m_editor->GetWindow()->Close();
}

/** Notes the entries of each menu that opens, as they stand once it is open, and dismisses it. */
class NoteMenuEntries : public platform::ui::ScriptedResponder
{
public:
    // Called when a menu is open, at which point the states of its entries have been settled.
    // Returning null picks nothing, so no command runs and no item is created while the states are
    // being read.
    platform::ui::MenuItem* MenuChoice(platform::ui::Menu& menu) override
    {
        // Each opening starts with an empty list. Entries from an earlier case can't hide a menu
        // that did not open this time.
        entries.clear();
        for (const auto& item : menu.Items())
            entries[item->Title()] = item->IsHidden() ? "hidden" : item->IsEnabled() ? "enabled" : "disabled";
        return nullptr;
    }
    // Titles and their states as words. They are the keys by which the test finds an entry, so two
    // entries with the same title would fall together and the count would be short.
    std::map<std::string, std::string> entries;
};

TEST_F(NavigatorTest, TheAddButtonsEntriesFollowTheWindowsStatesOfTheirCommands)
{
    m_editor = std::make_unique<CEditor>(false);
    ASSERT_TRUE(m_editor->Create(nullptr));
    m_editor->Init(CQvEditorItem::Home(), false, CStringW());
    auto noted = std::make_shared<NoteMenuEntries>();
    // The script is set for the whole application and answers the menu as a user would; it is
    // taken away again at the end of the test.
    platform::ui::App().SetScript(noted);
    struct Case
    {
        const char* what;
        int command;
        unsigned state;
        const char* entry;
        const char* shown;
    };
    // One command is changed per case and the expected word follows from its two bits: shown alone
    // is enabled, shown with disabled is disabled, and 0 is hidden.
    const Case cases[] = {
        {"shown and enabled", 32815, kZotUIStateShown, "New Identity", "enabled"},
        {"shown but disabled", 33038, kZotUIStateShown | kZotUIStateDisabled, "New Contact", "disabled"},
        {"hidden", 32791, 0, "New Safenote", "hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three commands are first set back to shown, so a state left by the case before
        // doesn't mix with the one under test.
        for (int id : {32815, 33038, 32791})
            m_editor->UISetState(id, kZotUIStateShown, true);
        m_editor->UISetState(c.command, c.state, true);
        // The call returns after the menu has been dismissed, so the noted entries can be read
        // right away.
        ASSERT_TRUE(Nav().OnAddItem());
        ASSERT_EQ(noted->entries.size(), 3u) << "the menu did not open";
        // For a title that isn't there the map gives an empty string, which equals none of the
        // expected words, so a renamed entry fails here.
        EXPECT_EQ(noted->entries[c.entry], c.shown);
        for (const auto& [entry, shown] : noted->entries)
            if (entry != c.entry)
                EXPECT_EQ(shown, "enabled") << entry;
        // Each entry runs the window's command of its tag.
        ASSERT_NE(Nav().AddMenuDelegate(), nullptr);
        // The delegate as target is what turns the tag of an entry into a command of the window.
        for (const auto& item : Nav().AddMenuDelegate()->ControllingMenu()->Items())
            EXPECT_EQ(item->Target(), Nav().AddMenuDelegate()) << item->Title();
    }
    platform::ui::App().SetScript(nullptr);
    m_editor->GetWindow()->Close();
}

TEST_F(NavigatorTest, TheFilterKeepsMatchesAndTheFoldersAboveThemAndIgnoresCase)
{
    Nav().SetFilter(u"wor");
    CQvDataProviderItem* logins = Data().GetRootChild(QVTYPE_PASSCARD, 0x100);
    EXPECT_EQ(Children(logins), (std::vector<std::string>{"Work"}));
    // "wor" is in "Work" and in "network". Deep and its login mail don't contain it, so they are
    // hidden even though the folder above them matches.
    EXPECT_EQ(Children(logins->GetChildByName(u"Work")), (std::vector<std::string>{"network"}));
    Nav().SetFilter(u"a");
    // The number is taken with the small letter, and the capital one has to give the same; no
    // fixed number is needed for that.
    const int before = Data().GetNumberOfChildrenOfItem(logins);
    Nav().SetFilter(u"A");
    EXPECT_EQ(NavUtf8(Nav().GetFilter()), "a");
    EXPECT_EQ(Data().GetNumberOfChildrenOfItem(logins), before);
    Nav().SetFilter(u"");
    // An empty filter brings back the two folders, the login and the blocked site.
    EXPECT_EQ(Children(logins).size(), 4u);
}

TEST_F(NavigatorTest, ALookupByNameExpandsEveryFolderOnTheWay)
{
    const CQvEditorItem mail(CQvObjectName(u"Work/Deep/mail", QVTYPE_PASSCARD, 0x100));
    // Deep has not been listed at this point, so the lookup has to list and open each folder
    // before it can reach the login.
    ASSERT_TRUE(Nav().FocusItem(mail, false, -1, -1));
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, mail);
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    // Levels count from 0 at the category row: LOGINS is 0, Work 1, Deep 2 and mail 3.
    EXPECT_EQ(outline.LevelForRow(outline.SelectedRow()), 3);
}

TEST_F(NavigatorTest, TheTreeStateTextIsExactAndDamagedOrGoneLinesAreSkipped)
{
    const CQvEditorItem mail(CQvObjectName(u"Work/Deep/mail", QVTYPE_PASSCARD, 0x100));
    ASSERT_TRUE(Nav().FocusItem(mail, false, -1, -1));
    CStringW state;
    Nav().SaveTreeState(state, nullptr);
    // One line for each open or selected row, from top to bottom, so a parent stands before its
    // children and can be opened before they are looked for. The first line has an empty name and
    // is the category. The last number is 2 for an open row and 1 for the selected login; closed
    // rows such as the Home folder are left out.
    EXPECT_EQ(NavUtf8(state), ":0:256:2:256:2\n"
                             "Work:1026:256:2:256:2\n"
                             "Work/Deep:1026:256:2:256:2\n"
                             "Work/Deep/mail:2:256:0:256:1");

    // Rebuilt collapsed, then restored from a text with damaged lines and a folder that is gone.
    Nav().CollapseAll();
    Nav().TreeView()->DeselectAll();
    // The bad lines stand before and between the good ones, so the reading must go on after each
    // of them. "Work:x:y:z" comes just before a good line for the same folder and must not spoil
    // it.
    Nav().RestoreTreeState(u"no separators here\n:0:256:2:256:2\nGone:1026:256:2:256:2\nWork:x:y:z\n"
                           u"Work:1026:256:2:256:2\nWork/Deep:1026:256:2:256:2\nWork/Deep/mail:2:256:0:256:1\n");
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, mail);

    // Nothing expanded or selected: nothing to store, the older value stays.
    CQvNavigatorPane empty(m_editor.get());
    // A second navigator with the same root. Its rows are left as they are built, so it has
    // nothing open or selected to write down.
    empty.SetRootItem(CQvEditorItem::Home(), true);
    CStringW none;
    empty.SaveTreeState(none, nullptr);
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(NavigatorTest, ACopyOfACategoryRowFailsAndACopyOfItemsNamesTheirFiles)
{
    // A named pasteboard keeps the test away from the general one that the clipboard tests use.
    platform::ui::Pasteboard& pb = platform::ui::Pasteboard::WithName("nav-test");
    pb.DeclareTypes({"public.utf8-plain-text"});
    // Something older is put there first, so that the checks can tell a cleared pasteboard from
    // one that was not touched.
    pb.SetString("earlier", "public.utf8-plain-text");
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem::Home(), false, QVTYPE_PASSCARD, 0x100));
    EXPECT_FALSE(Nav().CopySelectionToPasteboard(pb));
    // The file-name type is declared, so what was there before is gone, but no list is written.
    EXPECT_EQ(pb.Types(), std::vector<std::string>{platform::ui::kFilenamesPboardType});
    EXPECT_FALSE(pb.Filenames().has_value());
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(CQvObjectName(u"bank", QVTYPE_PASSCARD, 0x100)), false, -1, -1));
    // The same pasteboard is used after the failed copy: the failure leaves it fit for the next
    // copy.
    ASSERT_TRUE(Nav().CopySelectionToPasteboard(pb));
    // The list holds full paths with their extension, which is what other programs expect from a
    // list of file names.
    EXPECT_EQ(pb.Filenames().value(), std::vector<std::string>{Path("data/bank.qvp")});
}

/** A user who closes every prompt. */
struct Canceller : platform::ui::ScriptedResponder
{
    int prompts = 0;
    // Runs for each modal window that opens and ends it as aborted. Counting them lets a test show
    // how often the user was asked and not just that the answer was no.
    std::optional<long> ModalWindow(platform::ui::Window&) override
    {
        ++prompts;
        return platform::ui::kModalResponseAbort;
    }
};

TEST_F(NavigatorTest, ACancelledMasterPasswordPromptImportsNothing)
{
    auto user = std::make_shared<Canceller>();
    platform::ui::App().SetScript(user);
    // The file lies beside the data folder and not in it. It can be empty, because the import must
    // stop at the password before it needs the contents.
    WriteFile("outside.qvp", "");
    std::vector<CQvObjectName> imported;
    // The null target means the top of the tree. The first flag tells whether the names are
    // relative to the data folder, which is false for a full path; the second asks for a move.
    // Names are given without extension, as the type supplies it.
    EXPECT_FALSE(Nav().ImportFiles(nullptr, {CQvObjectName(WPath("outside"), QVTYPE_PASSCARD, 0x100)}, false, false,
                                   imported));
    EXPECT_TRUE(imported.empty());
    // A user who cancels is asked once; the import must give up and not open the prompt again.
    EXPECT_EQ(user->prompts, 1);
    platform::ui::App().SetScript(nullptr);
}

} // namespace

namespace {

TEST_F(NavigatorTest, TypingInTheToolbarsSearchFieldFiltersAndClearingItKeepsTheItemInItsFolder)
{
    // The window as the application makes it, with its toolbar.
    m_editor = std::make_unique<CEditor>(false);
    ASSERT_TRUE(m_editor->Create(nullptr));
    m_editor->Init(CQvEditorItem::Home(), false, CStringW());
    m_editor->ShowWindow();
    platform::ui::Window& window = *m_editor->GetWindow();
    window.MakeKeyAndOrderFront();
    ASSERT_NE(window.GetToolbar(), nullptr);
    // The field is found as the toolbar holds it and not through the navigator, so the wiring
    // between the two is part of what is tested.
    platform::ui::ToolbarItem* item = window.GetToolbar()->ItemWithIdentifier("QVEditor search");
    ASSERT_NE(item, nullptr);
    // The toolbar knows its views by their base type. The cast gives null for anything but a
    // search field, and the next check reports that.
    auto* field = dynamic_cast<platform::ui::SearchField*>(item->GetView().get());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->AccessibleName(), "Navigator filter");

    // Typed while the window shows its home page; then an item among the matches is picked.
    ASSERT_TRUE(window.MakeFirstResponder(field));
    // The text goes in key by key to whatever has the keyboard, so the tree is filtered while the
    // word is still growing. The capital T shows that the filter is kept in small letters.
    platform::ui::App().TypeText("neT");
    EXPECT_EQ(NavUtf8(Nav().GetFilter()), "net");
    // Filtering opens and reloads rows. If that took the keyboard away, the letters typed
    // afterwards would be lost, and "net" above would not have been complete.
    EXPECT_TRUE(field->IsEditing() && window.FirstResponder() == field)
        << "the field keeps the keyboard while the tree filters";
    ASSERT_NE(field->CurrentEditor(), nullptr);
    // Three letters were typed, so the caret must stand at 3. A field rewritten by the filter
    // could have put it at the start or selected the whole text.
    EXPECT_EQ(field->CurrentEditor()->SelectionStart(), 3u) << "the caret stays after the typed text";
    const CQvEditorItem network(CQvObjectName(u"Work/network", QVTYPE_PASSCARD, 0x100));
    ASSERT_TRUE(Nav().FocusItem(network, false, -1, -1));
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, network);
    CQvDataProviderItem* logins = Data().GetRootChild(QVTYPE_PASSCARD, 0x100);
    // Work is there because of network, the one match for "net" among the logins.
    EXPECT_EQ(Children(logins), (std::vector<std::string>{"Work"}));

    // Cleared by the field's cancel button: every row is back, the item stays selected and shown in its folder.
    field->Cancel();
    EXPECT_TRUE(Nav().GetFilter().IsEmpty());
    // Home, Work, bank and evil are listed again.
    EXPECT_EQ(Children(logins).size(), 4u);
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, network);
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    ASSERT_GE(outline.SelectedRow(), 0);
    // LOGINS is level 0, Work 1 and network 2; the item was not left behind at a level that
    // existed only while filtering.
    EXPECT_EQ(outline.LevelForRow(outline.SelectedRow()), 2);
    // Only the rows on the way to it stand open, and the stored state says so.
    CStringW state;
    Nav().SaveTreeState(state, nullptr);
    // The filter had opened rows of its own. The text names the two parents of the selected login
    // and nothing else, so those openings are not stored as if the user had made them.
    EXPECT_EQ(NavUtf8(state), ":0:256:2:256:2\nWork:1026:256:2:256:2\nWork/network:2:256:0:256:1");

    // The window clearing the filter (a new item, an import) empties the field too.
    // (The item's own toolbar now holds the field; a filter that hides the selected item still applies.)
    field->SetStringValue("bank");
    // Sending the action after the text has been set does what typing would have done and carries
    // the text to the navigator.
    field->SendAction();
    EXPECT_EQ(NavUtf8(Nav().GetFilter()), "bank");
    // The other direction: the window clears the filter, and the visible field must follow, or it
    // would show a word by which nothing is filtered.
    m_editor->ResetFilter();
    EXPECT_EQ(field->StringValue(), "");
    EXPECT_TRUE(Nav().GetFilter().IsEmpty());
    window.Close();
}

} // namespace

namespace {

/** The navigator with real items to import, a master password in the session and a scripted user. */
class NavigatorItemsTest : public NavigatorTest
{
protected:
    void SetUp() override
    {
        // The base SetUp() builds the folder and a first editor without a window; that editor is
        // replaced further down.
        NavigatorTest::SetUp();
        if (HasFatalFailure())
            return;
        // With the password in the session the items can be stored and taken in without a prompt
        // for it, and the scripted prompts then hold just what a test expects.
        g_pSharedData->SetMasterPassword(kMaster);
        ::mkdir(Path("outside").c_str(), 0700);
        // With its window, where renames in place edit.
        m_editor = std::make_unique<CEditor>(false);
        // Renaming in place needs an outline that sits in a window and can hold the keyboard.
        ASSERT_TRUE(m_editor->Create(nullptr));
        m_editor->Init(CQvEditorItem::Home(), false, CStringW());
    }
    void TearDown() override
    {
        // The password and the window are this class's own additions and are undone first; the
        // base then destroys the editor and the folder.
        g_pSharedData->SetMasterPassword(CStringW());
        if (m_editor && m_editor->GetWindow())
            m_editor->GetWindow()->Close();
        NavigatorTest::TearDown();
    }

    // Login() and Contact() name an item by its path inside the data folder, without extension.
    // The same path may be used for both, as the type and mode keep them apart.
    static CQvObjectName Login(const CStringW& path) { return CQvObjectName(path, QVTYPE_PASSCARD, 0x100); }
    static CQvObjectName Contact(const CStringW& path) { return CQvObjectName(path, QVTYPE_IDENTITY, 0x200); }
    // The full path of the item's file, with the extension that goes with its type and mode.
    std::string FileOf(const CQvObjectName& name) { return NavUtf8(g_Settings.GetFullPathWExt(name)); }
    static bool Exists(const std::string& path)
    {
        // stat() follows links, so a link that points to nothing counts as absent. Checks on the
        // link test have to be read with that in mind.
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0;
    }
    /** A login stored through the data model (protected when itemPassword is given). */
    void MakeLogin(const CQvObjectName& name, const CStringW& itemPassword = CStringW())
    {
        CStringW err;
        // Stores a real login with a user name and password, unlike the empty files of the base
        // fixture, since importing reads and rewrites the contents.
        ASSERT_TRUE(g_Settings.CreateNewPasscard(name, m_folder, u"https://shop.example/", u"ann", u"pw-1", CStringW(),
                                                 false, false, itemPassword, err))
            << NavUtf8(err);
        Rebuild();
    }
    /** The tree built again over the data folder as it is now. */
    void Rebuild()
    {
        // The settings must know the present files before the tree asks them. Nodes taken before
        // this call are not to be used after it, so the tests look theirs up later.
        Refresh();
        Nav().SetRootItem(CQvEditorItem::Home(), true);
    }
    void MakeContact(const CQvObjectName& name)
    {
        CStringW err;
        // A contact is an identity with the mode 0x200, so the same function makes both and the
        // name decides which.
        ASSERT_TRUE(g_Settings.CreateNewIdentity(name, CStringW(), u"US", CStringW(), false, true, nullptr, err))
            << NavUtf8(err);
        Rebuild();
    }
    /** Moves an item file out of the data folder; the path outside. */
    std::string MoveOut(const CQvObjectName& name)
    {
        // The folder part of the name is dropped: "Work/card" and "card" would both end up as
        // "outside/card" with their extension. Both places are under the test's root, so a plain
        // rename is enough. The tree is rebuilt at the end, as the item is gone from it.
        const std::string from = FileOf(name);
        const std::string to = Path("outside/") + from.substr(from.rfind('/') + 1);
        EXPECT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
        Rebuild();
        return to;
    }
    /** The node of a name; a folder's in the logins. */
    CQvDataProviderItem* Node(const CQvObjectName& name)
    {
        // A folder stands under more than one category and would be ambiguous with -1, so the
        // logins are named for it.
        const bool folder = name.m_Type == QVTYPE_FOLDER;
        return Data().GetItemByObjectName(name, &Nav(), folder ? QVTYPE_PASSCARD : -1, folder ? 0x100 : -1);
    }
    // Meant for the messages of failed checks. A directory iterator has no fixed order, so the
    // text isn't fit for comparisons.
    std::string Listing(const char* folder)
    {
        std::string out;
        for (const auto& e : std::filesystem::directory_iterator(Path(folder)))
            out += e.path().filename().string() + " ";
        return out;
    }
    std::vector<std::string> Names(const std::vector<CQvObjectName>& names)
    {
        std::vector<std::string> out;
        for (const CQvObjectName& n : names)
            out.push_back(NavUtf8(n.m_sName));
        return out;
    }

    // Also used to open a rewritten login, so the password of the session and the one a file is
    // checked with can't drift apart.
    static constexpr const char16_t* kMaster = u"Alpha-pass-1";
};

TEST_F(NavigatorItemsTest, PastingIntoTheItemsOwnFolderGivesCopyNamesAndAClashGetsANameInEachCategory)
{
    // Both items are called "Work/card" and are stored in files with different extensions, so they
    // don't disturb each other; each category keeps its own set of taken names.
    MakeLogin(Login(u"Work/card"));
    MakeContact(Contact(u"Work/card"));
    platform::ui::Pasteboard& pb = platform::ui::Pasteboard::WithName("nav-items");

    // Copied and pasted on its own row: the target is the item's folder, where the name is taken.
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(Login(u"Work/card")), false, -1, -1));
    ASSERT_TRUE(Nav().CopySelectionToPasteboard(pb));
    // The name is taken by the very item that was copied, so the first paste becomes "card Copy
    // 0". The second finds that one taken too and goes on to "card Copy 1".
    ASSERT_TRUE(Nav().PasteFromPasteboard(pb));
    ASSERT_TRUE(Nav().PasteFromPasteboard(pb));
    EXPECT_TRUE(Exists(FileOf(Login(u"Work/card Copy 0")))) << "first paste";
    EXPECT_TRUE(Exists(FileOf(Login(u"Work/card Copy 1")))) << "second paste: " << Listing("data/Work");
    // Pasting what was copied leaves the source where it is.
    EXPECT_TRUE(Exists(FileOf(Login(u"Work/card"))));
    // An open login of the data folder stays open in its copy.
    bool isProtected = true;
    // The variable starts as true, so false afterwards is an answer read from the file and not a
    // leftover.
    ASSERT_TRUE(g_Settings.GetPasscardProtected(Login(u"Work/card Copy 0"), isProtected));
    EXPECT_FALSE(isProtected);

    // A login and a contact from outside, both named as items that are there: each gets a name of its category.
    MakeLogin(Login(u"card"));
    MakeContact(Contact(u"card"));
    // The two files leave the data folder under the same base name, and the extension keeps them
    // apart outside as well.
    const std::string login = MoveOut(Login(u"card"));
    const std::string contact = MoveOut(Contact(u"card"));
    std::vector<CQvObjectName> imported;
    // The target is the folder Work, where both names are taken. The two flags say that the paths
    // are outside ones and that the files are to be copied.
    ASSERT_TRUE(Nav().ImportFiles(Node(CQvObjectName(u"Work", QVTYPE_FOLDER, 0x100)),
                                  {CQvObjectName(WPath("outside/card"), QVTYPE_PASSCARD, 0x100),
                                   CQvObjectName(WPath("outside/card"), QVTYPE_IDENTITY, 0x200)},
                                  false, false, imported));
    // Among the logins "card", "card Copy 0" and "card Copy 1" are taken, which leaves "Copy 2".
    // Among the contacts just "card" is taken, so the contact becomes "Copy 0".
    EXPECT_EQ(Names(imported), (std::vector<std::string>{"Work/card Copy 2", "Work/card Copy 0"}));
    ASSERT_EQ(imported.size(), 2u);
    // The contact must keep its mode 0x200; the type alone is the same as that of an ordinary
    // identity.
    EXPECT_EQ(imported[1].m_Mode, 0x200);
    EXPECT_TRUE(Exists(login)) << "a copy leaves the outside file";
    // Taken in from outside: protected under the master password.
    ASSERT_TRUE(g_Settings.GetPasscardProtected(imported[0], isProtected));
    EXPECT_TRUE(isProtected);
}

TEST_F(NavigatorItemsTest, NamesThatWouldLeadOutOfTheDataFolderAreRefusedWithoutABox)
{
    // Real item files, so that only the checks can keep them out.
    MakeLogin(Login(u"gift"));
    // The gift file is moved out and copied to the odd names below, so each of them holds a login
    // that could be read and imported.
    const std::string gift = MoveOut(Login(u"gift"));
    ::mkdir(Path("outside/real").c_str(), 0700);
    MakeLogin(Login(u"y"));
    // Moves the login file by hand into a folder that the data folder will reach only through a
    // link.
    ASSERT_EQ(::rename(FileOf(Login(u"y")).c_str(), Path("outside/real/y.qvp").c_str()), 0);
    // Without the extension ".qvp" this file name leaves "..", the name of the parent folder. The
    // next line makes one that leaves no name at all.
    std::filesystem::copy_file(gift, Path("outside/...qvp"));
    std::filesystem::copy_file(gift, Path("outside/.qvp"));
    // Lies next to the data folder, which is the place that "../x" leads to from inside it.
    std::filesystem::copy_file(gift, Path("x.qvp"));
    // A folder of the data folder that is a link to elsewhere.
    ASSERT_EQ(::symlink(Path("outside/real").c_str(), Path("data/Ext").c_str()), 0);
    Rebuild();
    CQvDataProviderItem* work = Node(CQvObjectName(u"Work", QVTYPE_FOLDER, QV_OBJ_MODE_DEF));
    ASSERT_NE(work, nullptr);
    // A folder node made by hand for the link, so the case doesn't depend on whether the tree
    // shows linked folders.
    CQvDataProviderItem ext(CQvObjectName(u"Ext", QVTYPE_FOLDER, QV_OBJ_MODE_DEF), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF,
                            nullptr, nullptr, CStringW());

    platform::ui::Pasteboard& pb = platform::ui::Pasteboard::WithName("nav-guard");
    struct Case { const char* what; std::string path; CQvDataProviderItem* target; bool move; std::string stays, absent; };
    // Each case names a file that must still be there afterwards and one that must not have
    // appeared. The dropped item has a path inside the data folder, but the link takes it
    // elsewhere; as a move it would also have deleted the original.
    const Case cases[] = {
        {"a file named \"..\"", Path("outside/...qvp"), work, false, Path("outside/...qvp"), Path("data/Work/...qvp")},
        {"a file of no name", Path("outside/.qvp"), work, false, Path("outside/.qvp"), Path("data/Work/.qvp")},
        {"an item reached through a link out of the data folder, dropped", Path("data/Ext/y.qvp"), work, true,
         Path("outside/real/y.qvp"), Path("data/Work/y.qvp")},
        {"a target folder that links out of the data folder", gift, &ext, false, gift, Path("outside/real/gift.qvp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pb.DeclareTypes({platform::ui::kFilenamesPboardType});
        pb.SetFilenames({c.path});
        // Nothing was taken in, and the call says so by returning false.
        EXPECT_FALSE(Nav().ImportFilesFromPasteboard(c.target, pb, c.move)) << "something was imported";
        EXPECT_TRUE(Exists(c.stays));
        EXPECT_FALSE(Exists(c.absent));
        // A refused name is passed over in silence, so no message box may have been asked for, in
        // this case or in those before it.
        EXPECT_TRUE(m_prompts.m_calls.empty()) << "a box for a skipped name";
    }

    // A name said to be of the data folder that leads out of it: not taken in, and its file is not deleted.
    std::vector<CQvObjectName> imported;
    // ImportFiles() returns true although the name was passed over: skipping isn't a failure, and
    // the caller learns what came in from the list. The flags claim an item of the data folder and
    // ask for a move, so a wrong step here could also delete the source.
    EXPECT_TRUE(Nav().ImportFiles(work, {Login(u"../x")}, true, true, imported));
    EXPECT_TRUE(imported.empty());
    EXPECT_TRUE(Exists(Path("x.qvp")));
    EXPECT_FALSE(Exists(Path("data/Work/x.qvp")));
    EXPECT_TRUE(m_prompts.m_calls.empty());

    // A link at the destination, even one to nothing, takes the name: the copy goes beside it, never through it.
    ASSERT_EQ(::symlink(Path("victim.qvp").c_str(), Path("data/Work/gift.qvp").c_str()), 0);
    // The link now at data/Work/gift.qvp leads to a file that doesn't exist. A check that follows
    // links would call the name free, and writing to it would create the file at the other end.
    pb.DeclareTypes({platform::ui::kFilenamesPboardType});
    pb.SetFilenames({gift});
    // The call succeeds this time, because the link just counts as a taken name.
    EXPECT_TRUE(Nav().ImportFilesFromPasteboard(work, pb, false))
        << (m_prompts.m_calls.empty() ? std::string("no box") : NavUtf8(m_prompts.m_calls[0].text));
    EXPECT_FALSE(Exists(Path("victim.qvp"))) << "written through the link";
    // The same numbering as for an ordinary clash: the first free name after "gift" is "gift Copy
    // 0".
    EXPECT_TRUE(Exists(FileOf(Login(u"Work/gift Copy 0")))) << Listing("data/Work");
    EXPECT_TRUE(m_prompts.m_calls.empty());
}

TEST_F(NavigatorItemsTest, AnOutsideProtectedLoginIsRewrittenUnderTheMasterPassword)
{
    // The second argument protects this login with a password of its own, different from the one
    // in the session.
    MakeLogin(Login(u"vault"), u"Item-pass-9");
    // The item is made in the data folder and then moved out, which gives an outside file that the
    // data model itself has written.
    const std::string outside = MoveOut(Login(u"vault"));
    m_prompts.QueuePassword(0, u"Item-pass-9"); // the item's own password, asked when it is opened
    std::vector<CQvObjectName> imported;
    ASSERT_TRUE(Nav().ImportFiles(nullptr, {CQvObjectName(WPath("outside/vault"), QVTYPE_PASSCARD, 0x100)}, false,
                                  true, imported));
    ASSERT_EQ(Names(imported), std::vector<std::string>{"vault"});
    // One question in all: the item's password. The master password is known to the session and is
    // not asked for.
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(m_prompts.m_calls[0].kind, CQvScriptedPrompts::Call::kPassword);
    EXPECT_FALSE(Exists(outside)) << "a drop from outside moves the file in";
    // Read back from its file: the secret part decrypts with the master password, no longer with its own.
    auto opens = [&](const CStringW& password) {
        CPasscard pc;
        CStringW err;
        // Loading is not enough. The secret part has to decrypt, and the login must then report
        // the tried password as its own.
        return pc.Load(g_Settings.GetFullPathWExt(Login(u"vault")), 1, 0, password, CStringW(), CStringW(), err) &&
               pc.m_bDecryptedOK && pc.GetPassword() == password;
    };
    EXPECT_TRUE(opens(kMaster));
    // The rewritten file must not open with the old password any more; otherwise the login would
    // still be tied to the one it came with.
    EXPECT_FALSE(opens(u"Item-pass-9"));
}

TEST_F(NavigatorItemsTest, AMoveWithinTheDataFolderRemovesTheSourceAndADropOnItsOwnFolderIsSkipped)
{
    MakeLogin(Login(u"Work/card"));
    const CQvObjectName work(u"Work", QVTYPE_FOLDER, 0x100);
    std::vector<CQvObjectName> imported;
    // The first flag says that the name belongs to the data folder, the second that it is a move.
    // The target folder is the one that the login is in, so there is nothing to do, and the call
    // still returns true.
    ASSERT_TRUE(Nav().ImportFiles(Node(work), {Login(u"Work/card")}, true, true, imported));
    EXPECT_TRUE(imported.empty()) << "dropped on its own folder";
    // A move deletes its source at the end, so a drop on the same folder has to be recognised
    // before that step or the login would be lost.
    EXPECT_TRUE(Exists(FileOf(Login(u"Work/card"))));

    // The list is still empty from the skipped drop, so what it holds after this call comes from
    // this call.
    ASSERT_TRUE(Nav().ImportFiles(Node(CQvObjectName(u"Work/Deep", QVTYPE_FOLDER, 0x100)), {Login(u"Work/card")}, true,
                                  true, imported));
    // Deep holds no login called card, so the name stays as it was and no copy number is added.
    EXPECT_EQ(Names(imported), std::vector<std::string>{"Work/Deep/card"});
    EXPECT_TRUE(Exists(FileOf(Login(u"Work/Deep/card"))));
    EXPECT_FALSE(Exists(FileOf(Login(u"Work/card")))) << "a move removes its source";
}

TEST_F(NavigatorItemsTest, DropsAreTakenOnFoldersCategoriesAndBetweenAFoldersRowsOnly)
{
    platform::ui::Pasteboard& pb = platform::ui::Pasteboard::WithName("nav-drop");
    platform::ui::DraggingInfo info;
    info.pasteboard = &pb;
    // The drag source allows nothing but a move, so the accepted cases must answer with that
    // operation.
    info.sourceOperationMask = platform::ui::kDragOperationMove;
    CQvDataProviderItem* logins = Data().GetRootChild(QVTYPE_PASSCARD, 0x100);
    CQvDataProviderItem* work = Node(CQvObjectName(u"Work", QVTYPE_FOLDER, 0x100));
    CQvDataProviderItem* bank = Node(Login(u"bank"));
    ASSERT_TRUE(logins && work && bank);
    const std::vector<std::string> items = {Path("data/bank.qvp")};
    // One path that is no item file is enough to refuse the whole drop, even though the other one
    // would be accepted.
    const std::vector<std::string> notAnItem = {Path("data/bank.qvp"), Path("outside/readme.txt")};
    // The index tells the two kinds of drop apart: -1 is onto the target row itself, 0 and above
    // is a place between the target's children.
    struct Case { const char* what; CQvDataProviderItem* target; long index; const std::vector<std::string>* paths; unsigned op; };
    // What counts is the target, which must be a folder or a category row. The place between
    // top-level rows has no target at all, and a login can't hold other items.
    const Case cases[] = {
        {"onto a folder", work, -1, &items, platform::ui::kDragOperationMove},
        {"onto a category row", logins, -1, &items, platform::ui::kDragOperationMove},
        {"between a folder's rows", work, 0, &items, platform::ui::kDragOperationMove},
        {"onto a login row", bank, -1, &items, platform::ui::kDragOperationNone},
        {"between top-level rows", nullptr, 1, &items, platform::ui::kDragOperationNone},
        {"with a path that is no item file", work, -1, &notAnItem, platform::ui::kDragOperationNone},
        {"with no file names", work, -1, nullptr, platform::ui::kDragOperationNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.paths) {
            pb.DeclareTypes({platform::ui::kFilenamesPboardType});
            pb.SetFilenames(*c.paths);
        } else {
            // Declares text only, so there is no list of file names to be found.
            pb.DeclareTypes({"public.utf8-plain-text"});
        }
        // Starts with a value that is no expected answer, so a navigator that leaves the operation
        // unset is noticed.
        unsigned op = 99;
        // The call returns true for a refused drop as well; the refusal is carried by the
        // operation.
        EXPECT_TRUE(Nav().OnValidateDrop(c.target, c.index, &info, &op));
        EXPECT_EQ(op, c.op);
    }
}

TEST_F(NavigatorItemsTest, NewItemsTakeUnusedNamesAndWaitInRename)
{
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    // Gives the stored name of the row being edited. It reads the node and not the edit field, so
    // the result is the name under which the item was made. The negative row number means that
    // nothing is being edited.
    auto renaming = [&]() -> std::string {
        const long row = outline.EditedRow();
        void* node = row >= 0 ? Nav().TreeView()->GetItemAtRow(int(row)) : nullptr;
        return node ? NavUtf8(static_cast<CQvDataProviderItem*>(node)->m_ObjectName.m_sName) : "(no rename)";
    };
    // New folders in the current folder (the home item here).
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem::Home(), false, QVTYPE_PASSCARD, 0x100));
    Nav().OnNewFolder();
    EXPECT_EQ(renaming(), "New Folder");
    // Ends the rename without taking a new name. The folder keeps "New Folder", which the second
    // one then finds taken.
    outline.AbortEditing();
    // Goes back to the category row. The new folder would otherwise be the current one, and the
    // second would be made inside it, where the plain name is free.
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem::Home(), false, QVTYPE_PASSCARD, 0x100));
    Nav().OnNewFolder();
    EXPECT_EQ(renaming(), "New Folder (1)");
    outline.AbortEditing();

    struct Case { int32_t type, mode; const char* first; const char* second; };
    // Items count differently from folders: the second safenote is "New Safenote - 0", while the
    // second folder is "New Folder (1)".
    const Case cases[] = {{QVTYPE_IDENTITY, 0x100, "New Identity", "New Identity - 0"},
                          {QVTYPE_IDENTITY, 0x200, "New Contact", "New Contact - 0"},
                          {QVTYPE_SAFENOTE, 0x100, "New Safenote", "New Safenote - 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        for (const char* name : {c.first, c.second}) {
            // Selected again before each item, so that both are made at the top of the data folder
            // and the second name has to give way to the first.
            ASSERT_TRUE(Nav().FocusItem(CQvEditorItem::Home(), false, c.type, c.mode));
            Nav().OnNewItem(c.type, c.mode);
            EXPECT_TRUE(g_Settings.DoesObjectExist(CQvObjectName(QvUtf8ToUnicode(name), c.type, c.mode)))
                << name << ": " << Listing("data");
            EXPECT_EQ(renaming(), name);
            // The rename is ended before the next round, so an edit left over from one item can't
            // be taken for that of the next.
            outline.AbortEditing();
        }
    }
}

TEST_F(NavigatorItemsTest, ANewItemsRenameOutlivesTheReloadItsOwnChangeNoticeBrings)
{
    // The notice of the new file comes back to the program a moment later,
    // and the window reloads the tree for it while the name is being typed.
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem::Home(), false, QVTYPE_SAFENOTE, 0x100));
    Nav().OnNewItem(QVTYPE_SAFENOTE, 0x100);
    ASSERT_GE(outline.EditedRow(), 0) << "the new safenote waits in rename";
    ASSERT_NE(outline.CurrentEditor(), nullptr);
    // Typed but not confirmed: the text is in the edit field alone and has reached neither the
    // node nor the file.
    outline.CurrentEditor()->SetText("Garage");
    // The same full reload as the one that the window does for the notice. It replaces the rows
    // while one of them is being edited.
    Nav().SetRootItem(CQvEditorItem::Home(), true);
    ASSERT_GE(outline.EditedRow(), 0) << "the reload ended the rename";
    // The node is looked up by its row again, since the reload has built the rows anew.
    void* node = Nav().TreeView()->GetItemAtRow(int(outline.EditedRow()));
    ASSERT_NE(node, nullptr);
    // The rename is back on the right row, and the item still has its old name, because the typed
    // one has not been confirmed.
    EXPECT_EQ(NavUtf8(static_cast<CQvDataProviderItem*>(node)->m_ObjectName.m_sName), "New Safenote");
    ASSERT_NE(outline.CurrentEditor(), nullptr);
    EXPECT_EQ(outline.CurrentEditor()->Text(), "Garage") << "what was typed stays";
    // Drops the typed text, so the rename isn't carried out while the window is being closed.
    outline.AbortEditing();
}

TEST_F(NavigatorItemsTest, DeletingFocusesTheNextSiblingOrElseTheParent)
{
    struct Case { CQvObjectName deleted; const char* focused; };
    // The logins are listed as Home, Work, bank, evil, so evil follows bank. Mail is the only item
    // in Deep, which leaves the folder itself. The first deletion doesn't touch the folder used by
    // the second case.
    const Case cases[] = {
        {Login(u"bank"), "evil"},                 // followed by a sibling
        {Login(u"Work/Deep/mail"), "Work/Deep"}, // the last child of its folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NavUtf8(c.deleted.m_sName));
        ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(c.deleted), false, -1, -1));
        // The answer must be waiting before OnDelete() is called, because the question is asked
        // and answered within that call.
        m_prompts.QueueBox(QV_IDOK);
        Nav().OnDelete();
        EXPECT_FALSE(g_Settings.DoesObjectExist(c.deleted));
        const std::vector<CQvDataProviderItem*> nodes = Nav().SelectedNodes();
        // The selection must be one row, neither empty nor several, so that the window has an item
        // to show.
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(NavUtf8(nodes[0]->m_ObjectName.m_sName), c.focused);
    }
}

TEST_F(NavigatorItemsTest, ARenameInPlaceIsValidatedBeforeItEnds)
{
    // Neither Refresh() nor Rebuild() follows, and the tree was built before this file was there.
    // The refusal of "wiki" below thus doesn't come from comparing the rows.
    WriteFile("data/wiki.qvp", "");
    CQvDataProviderItem* bank = Node(Login(u"bank"));
    CQvDataProviderItem* work = Node(CQvObjectName(u"Work", QVTYPE_FOLDER, 0x100));
    ASSERT_TRUE(bank && work);
    // An instance node made by hand; its content type 5 is what brings the rules for instance
    // names into play.
    CQvDataProviderItem instance(CQvObjectName(u"me/Person/Home", QVTYPE_IDENTITY, 0x100), 5, 0x100, nullptr, nullptr,
                                 CStringW());
    struct Case { CQvDataProviderItem* node; const char16_t* typed; bool accepted; };
    // Items and folders refuse blank names, a leading dot, characters such as a colon, a quote or
    // a backslash, and names taken in their own category. Instances are stricter: "Work 2" and
    // "Work_2-b" pass, while a dot in the middle is refused.
    const Case cases[] = {
        {bank, u"", true},             // no text: the old name stays
        {bank, u"   ", false},         // blank
        {bank, u".hidden", false},     // a leading dot
        {bank, u"a:b", false},
        {bank, u"say \"hi\"", false},
        {bank, u"back\\slash", false},
        {bank, u"wiki", false},        // an existing login's name
        {bank, u"news", true},         // a bookmark's name is another category's
        {bank, u"bank", true},         // the same name
        {bank, u"savings", true},
        {work, u"Home", false},        // an existing folder
        {work, u"Office", true},
        {&instance, u"Work 2", true},
        {&instance, u"Work_2-b", true},
        {&instance, u"Work.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NavUtf8(c.typed));
        // The check takes a pointer to the text, so each case passes a copy of its own.
        CStringW typed = c.typed;
        // This step only judges the text. No rename is carried out, so bank keeps its name through
        // all the cases and their order doesn't matter.
        EXPECT_EQ(Nav().OnTextShouldEndEditing(c.node, &typed), c.accepted);
    }
}

TEST_F(NavigatorItemsTest, ACollapsedCategoryComesBackAsItWasLeft)
{
    const CQvEditorItem mail(Login(u"Work/Deep/mail"));
    ASSERT_TRUE(Nav().FocusItem(mail, false, -1, -1));
    // Closing the tree also writes down what stood open and selected, which ExpandRootChild()
    // reads back further on.
    Nav().CollapseAll();
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    EXPECT_EQ(outline.NumberOfRows(), 5) << "only the category rows";
    // The selected login has lost its row, and the selection must not slide to another one.
    EXPECT_EQ(outline.SelectedRow(), -1);
    // Opens one category and applies its saved state; the other four stay closed.
    CQvDataProviderItem* logins = Nav().ExpandRootChild(QVTYPE_PASSCARD, 0x100);
    ASSERT_NE(logins, nullptr);
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, mail) << "the login selected before is selected again";
    // The level shows that Work and Deep have been opened again on the way, not just the category
    // row.
    EXPECT_EQ(outline.LevelForRow(outline.SelectedRow()), 3);
    // A category with no saved state opens with its own row selected.
    Nav().CollapseAll();
    Nav().TreeView()->DeselectAll();
    // Removed after CollapseAll() and not before it, because closing the tree is the step that
    // stores states and could bring the key back.
    QvEditorUserDefaults().Remove(u"QVEditor_TreeState_Safenotes");
    ASSERT_NE(Nav().ExpandRootChild(QVTYPE_SAFENOTE, 0x100), nullptr);
    const std::vector<CQvDataProviderItem*> nodes = Nav().SelectedNodes();
    ASSERT_EQ(nodes.size(), 1u);
    // The row itself is selected and not the safenote below it, so opening a category for the
    // first time doesn't open an item.
    EXPECT_TRUE(nodes[0]->IsNavigatorGroup());
    EXPECT_EQ(nodes[0]->m_nContentType, QVTYPE_SAFENOTE);
}

} // namespace

namespace {

TEST(NavigatorPictures, TheRowsTheBarsButtonsAndThePasswordPadlockHaveTheirPictures)
{
    // This test has no fixture, so it sets the resources folder itself and has to empty it again
    // at the end.
    MacSetResourcesFolder(XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources"));
    // The rows of the five categories and their items, the bar's buttons, the padlock.
    for (unsigned id : {205u, 209u, 213u, 217u, 229u, 61004u, 61005u, 61006u, 63019u}) {
        SCOPED_TRACE(id);
        CStringW name, path;
        // Two steps can fail: the number may have no name, or the name may have no file. The first
        // ends the test, as there is nothing to look up without a name.
        ASSERT_TRUE(MakeMacResource(id, name));
        EXPECT_TRUE(MacGetResourceImagePath(name, path)) << NavUtf8(name);
    }
    MacSetResourcesFolder(CStringW());
}

} // namespace
