// The window side's item nodes over a scratch data folder: the trees the
// menus and the folder chooser show, the folder operations on disk, the
// identity order and list, and the run requests the embedding object gets.
#include "MQVObject.h"

#include <gtest/gtest.h>

#include <fstream>

#include "LoginMenuFixture.h"

namespace {

using kvtest::Login;
using kvtest::LoginMenuTest;

std::shared_ptr<MQVObject> Find(const MQVObject::List& nodes, const char16_t* name)
{
    for (const auto& node : nodes) {
        if (node->name() == name)
            return node;
        if (node->childsList())
            if (auto found = Find(*node->childsList(), name))
                return found;
    }
    return nullptr;
}

std::set<std::string> Keys(const QvEmbedRequest& request)
{
    std::set<std::string> keys;
    for (const auto& entry : request)
        keys.insert(entry.first);
    return keys;
}

TEST_F(LoginMenuTest, TreesListFoldersFirstAndLeaveOutWhatTheModeDoesNotShow)
{
    Make({"Bank.qvp", "News.qvb", "Search.qvq", "Blocked.qvx", "Work/Mail.qvp", "Work/Sub/Deep.qvp",
          "OnlyBlocked/x.qvx", "OnlyQuery/q.qvq", "OnlyBookmarks/b.qvb", "Empty/", "Me.qvt"});
    struct Case
    {
        int32_t mode;
        const char* tree;
    };
    const Case cases[] = {
        {QV_OBJ_MODE_DEF, "Work[Work/Sub[Work/Sub/Deep],Work/Mail],Bank"},
        {QV_OBJ_MODE_BOOKMARK, "OnlyBookmarks[OnlyBookmarks/b],News"},
        {QV_OBJ_MODE_FILTER_NO_QUERY, "OnlyBookmarks[OnlyBookmarks/b],Work[Work/Sub[Work/Sub/Deep],Work/Mail],Bank,News"},
        {QV_OBJ_MODE_FILTER_ALL,
         "OnlyBookmarks[OnlyBookmarks/b],Work[Work/Sub[Work/Sub/Deep],Work/Mail],Bank,News,Search"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(Tree(MQVObject::objectListWithObject(nullptr, false, false, c.mode)), c.tree);
    }

    const MQVObject::List withRoot = MQVObject::foldersListWithRoot(true);
    ASSERT_EQ(withRoot.size(), 1u);
    EXPECT_TRUE(withRoot[0]->rootObject());
    EXPECT_EQ(QvUnicodeToUtf8(withRoot[0]->title()), "Home");
    EXPECT_EQ(withRoot[0]->fullPath(), m_folder);
    EXPECT_EQ(Tree(*withRoot[0]->childsList()),
              "Empty[],OnlyBlocked[],OnlyBookmarks[],OnlyQuery[],Work[Work/Sub[]]");
    EXPECT_EQ(Find(withRoot, u"Work/Sub")->title(), u"Sub");
    EXPECT_EQ(Find(withRoot, u"Work/Sub")->fullPath(), m_folder + u"/Work/Sub");
}

TEST_F(LoginMenuTest, AddedFolderTakesTheFirstFreeNameAndComesFirst)
{
    Make({"Parent/New Folder/", "Parent/New Folder (1)/", "Parent/a.qvp"});
    const MQVObject::List tree = MQVObject::foldersListWithRoot(true);
    auto parent = Find(tree, u"Parent");
    ASSERT_TRUE(parent);
    auto added = parent->addFolder(u"New Folder");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name(), u"Parent/New Folder (2)");
    EXPECT_EQ(added->objectName().m_Type, QVTYPE_FOLDER);
    EXPECT_EQ(parent->childsList()->front(), added);
    EXPECT_TRUE(OnDisk("Parent/New Folder (2)"));

    auto top = tree[0]->addFolder(u"Top");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name(), u"Top");
    EXPECT_TRUE(OnDisk("Top"));
}

TEST_F(LoginMenuTest, RenameMovesTheFolderAndRenamesItsWholeSubtree)
{
    Make({"Work/Old/Inner/a.qvp", "Work/Old/b.qvp"});
    const MQVObject::List tree = MQVObject::objectListWithObject(nullptr, false, true, QV_OBJ_MODE_FILTER_ALL);
    auto old = Find(tree, u"Work/Old");
    ASSERT_TRUE(old);
    old->iconImage();
    EXPECT_TRUE(old->validateRename(u"Old"));
    EXPECT_TRUE(old->validateRename(u"New"));
    ASSERT_TRUE(old->rename(u"New"));
    EXPECT_EQ(old->name(), u"Work/New");
    EXPECT_EQ(Tree(*old->childsList()), "Work/New/Inner[Work/New/Inner/a],Work/New/b");
    EXPECT_TRUE(OnDisk("Work/New/Inner/a.qvp"));
    EXPECT_FALSE(OnDisk("Work/Old"));
    EXPECT_EQ(Find(tree, u"Work/New/Inner/a")->fullPath(), m_folder + u"/Work/New/Inner/a.qvp");
}

TEST_F(LoginMenuTest, RefusedTitlesLeaveTheDiskAsItWas)
{
    Make({"Work/Old/a.qvp", "Work/Taken/", "Other/"});
    const MQVObject::List tree = MQVObject::foldersListWithRoot(true);
    auto old = Find(tree, u"Work/Old");
    auto work = Find(tree, u"Work");
    ASSERT_TRUE(old && work);
    const char16_t* refused[] = {u"Taken", u"a/b", u"../x", u"../../escaped", u"..", u".", u".hidden", u"",
                                 u"x:y", u"q?", u"/abs"};
    for (const char16_t* title : refused) {
        SCOPED_TRACE(QvUnicodeToUtf8(title).GetString());
        EXPECT_FALSE(old->validateRename(title));
        EXPECT_FALSE(old->rename(title));
        EXPECT_EQ(old->name(), u"Work/Old");
        if (CStringW(title) != u"Taken") {
            EXPECT_FALSE(work->addFolder(title));
        }
    }
    EXPECT_TRUE(OnDisk("Work/Old/a.qvp"));
    EXPECT_FALSE(OnDisk("Work/x") || OnDisk("x") || OnDisk("Work/a") || OnDisk("../escaped"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("data/Work")), {}), 2);
    EXPECT_FALSE(tree[0]->validateRename(u"Anything")) << "the data folder itself is never renamed";
}

TEST_F(LoginMenuTest, DeletingAFolderRemovesALinkInsideButNotItsTarget)
{
    Make({"Trash/old.qvp", "Keep/"});
    std::filesystem::create_directories(Path("outside"));
    std::ofstream(Path("outside/sentinel.txt")) << "keep";
    std::filesystem::create_directory_symlink(Path("outside"), Path("data/Trash/link"));
    const MQVObject::List tree = MQVObject::foldersListWithRoot(true);
    auto trash = Find(tree, u"Trash");
    ASSERT_TRUE(trash);
    EXPECT_FALSE(tree[0]->deleteFolder(nullptr));
    ASSERT_TRUE(tree[0]->deleteFolder(trash));
    EXPECT_FALSE(OnDisk("Trash"));
    EXPECT_TRUE(std::filesystem::exists(Path("outside/sentinel.txt")));
    EXPECT_EQ(Tree(*tree[0]->childsList()), "Keep[]");
}

TEST_F(LoginMenuTest, IdentitiesSortByDepthThenNameAndKeepTheCurrentOne)
{
    const auto node = [](const char16_t* name, int32_t type = QVTYPE_IDENTITY) {
        return MQVObject(CQvObjectName(name, type, QV_OBJ_MODE_DEF));
    };
    EXPECT_LT(node(u"Bob").compare(node(u"Work/Anna")), 0);
    EXPECT_GT(node(u"Work/Anna").compare(node(u"Bob")), 0);
    EXPECT_LT(node(u"alice").compare(node(u"Bob")), 0) << "case is ignored";
    EXPECT_GT(node(u"Work", QVTYPE_FOLDER).compare(node(u"Zed")), 0) << "a folder after an item of its depth";
    EXPECT_LT(node(u"A/x/y").compare(node(u"B/a")), 0);

    Make({"Work/Anna.qvt", "Bob.qvt", "Carl.qvt", "Friend.qvc"});
    Use({CQvObjectName(u"Carl", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF)});
    KelvanorIdentities& identities = KelvanorIdentities::sharedInstance();
    identities.resetForTest();
    const std::vector<CStringW> expected{u"Bob", u"Carl", u"Work/Anna"};
    EXPECT_EQ(identities.identitiesTitles(), expected) << "contacts are left out";
    EXPECT_EQ(identities.currentIdentity()->name(), u"Carl") << "the most recently used one";
    EXPECT_FALSE(identities.identityWithIndex(-1));
    EXPECT_FALSE(identities.identityWithIndex(3));
    EXPECT_EQ(identities.identityWithIndex(2)->name(), u"Work/Anna");

    Make({"Ann.qvt"});
    identities.updateIdentities();
    EXPECT_EQ(identities.currentIdentity()->name(), u"Carl");
    identities.setCurrentIdentity(u"Bob");
    EXPECT_EQ(m_toolbars.selected, u"Bob");
    identities.setCurrentIdentity(u"Gone");
    EXPECT_FALSE(identities.currentIdentity());
    EXPECT_EQ(m_toolbars.selected, u"(none)");
}

TEST_F(LoginMenuTest, RunRequestsCarryTheItemsKeysAndTheChoosingKeys)
{
    Make({"Bank.qvp", "News.qvb", "Me.qvt", "Friend.qvc", "Memo.qvn"});
    MQVObject bank(Login(u"Bank"));
    MQVObject news(CQvObjectName(u"News", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK));
    MQVObject me(CQvObjectName(u"Me", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF));

    // Without an embedding object: nothing reaches a browser, but filling
    // a form or an identity still counts as a use.
    bank.runPasscardInWindow(m_window.get(), 0);
    bank.runFormInWindow(m_window.get(), true, false);
    me.runIdentitiesInWindow(m_window.get(), false, nullptr);
    CQvObjectNameList recent;
    g_Settings.GetMRUList(recent, QVTYPE_PASSCARD, 10);
    EXPECT_EQ(recent.GetCount(), 1u);
    g_Settings.GetMRUList(recent, QVTYPE_IDENTITY, 10);
    EXPECT_EQ(recent.GetCount(), 1u);

    UseEmbed();
    struct Case
    {
        MQVObject* node;
        platform::ui::ModifierFlags flags;
        bool submit;
    };
    const Case cases[] = {{&bank, 0, true},
                          {&bank, platform::ui::kCommandKeyMask, false},
                          {&news, 0, false},
                          {&news, platform::ui::kCommandKeyMask, false}};
    for (const Case& c : cases) {
        m_embed.calls.clear();
        c.node->runPasscardInWindow(m_window.get(), c.flags);
        ASSERT_EQ(m_embed.calls.size(), 1u);
        const auto& call = m_embed.calls[0];
        EXPECT_EQ(call.method, "runPasscard");
        EXPECT_FALSE(call.scheduled);
        EXPECT_EQ(Keys(call.request), (std::set<std::string>{"QVObjectName_FullName", "QVObjectName_Type",
                                                             "QVObjectName_Mode", "QVObjectName_GoFill",
                                                             "QVObjectName_Submit", "QVRunObject_OpenNewWindow",
                                                             "browserWindow"}));
        EXPECT_EQ(QvEmbedString(call.request, kQvEmbedObjectFullName), c.node->name());
        EXPECT_EQ(QvEmbedInt(call.request, kQvEmbedObjectMode), c.node->objectName().m_Mode);
        EXPECT_TRUE(QvEmbedBool(call.request, kQvEmbedGoFill));
        EXPECT_EQ(QvEmbedBool(call.request, kQvEmbedSubmit), c.submit);
        EXPECT_FALSE(QvEmbedBool(call.request, kQvEmbedOpenNewWindow));
        EXPECT_EQ(QvEmbedWindow(call.request, kQvEmbedBrowserWindow), &m_toolbars.browser);
    }

    m_embed.calls.clear();
    bank.runFormInWindow(nullptr, true, true);
    MQVObject::FillingInstances instances{{u"Address", u"Home"}};
    me.runIdentitiesInWindow(m_window.get(), true, &instances);
    ASSERT_EQ(m_embed.calls.size(), 2u);
    EXPECT_EQ(m_embed.calls[0].method, "runForm");
    EXPECT_EQ(Keys(m_embed.calls[0].request),
              (std::set<std::string>{"QVObjectName_FullName", "QVObjectName_Type", "QVObjectName_Mode",
                                     "QVObjectName_Submit", "QVFillNonEmptyFields", "browserWindow"}));
    EXPECT_TRUE(std::holds_alternative<QvNull>(m_embed.calls[0].request.at(kQvEmbedBrowserWindow)));
    EXPECT_EQ(m_embed.calls[1].method, "runIdentity");
    EXPECT_EQ(Keys(m_embed.calls[1].request),
              (std::set<std::string>{"QVObjectName_FullName", "QVObjectName_Type", "QVObjectName_Mode",
                                     "QVFillingInstances", "QVFillNonEmptyFields", "browserWindow"}));
    EXPECT_EQ(QvDictString(QvEmbedDictionary(m_embed.calls[1].request, kQvEmbedFillingInstances), "Address"),
              u"Home");

    // Contacts and safenotes open in the main application, never in the browser.
    m_embed.calls.clear();
    MQVObject(CQvObjectName(u"Friend", QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT)).runPasscardInWindow(m_window.get(), 0);
    MQVObject(CQvObjectName(u"Memo", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF)).runPasscardInWindow(m_window.get(), 0);
    EXPECT_TRUE(m_embed.calls.empty());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(std::filesystem::path(opened[0][0]).filename(), "kelvanor");
    EXPECT_EQ(opened[0].size(), 2u);
    EXPECT_EQ(opened[0][1], QvUnicodeToUtf8(m_folder + u"/Friend.qvc").GetString());
    EXPECT_EQ(opened[1][1], QvUnicodeToUtf8(m_folder + u"/Memo.qvn").GetString());
}

TEST_F(LoginMenuTest, TheApplicationsRunNothingAndRecordNoUse)
{
    Make({"Me.qvt"});
    QVBrowserConnection::uninstallConnectorWindowSide();
    MQVObject(CQvObjectName(u"Me", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF)).runIdentitiesInWindow(nullptr, false, nullptr);
    CQvObjectNameList recent;
    g_Settings.GetMRUList(recent, QVTYPE_IDENTITY, 10);
    EXPECT_EQ(recent.GetCount(), 0u);
    QVBrowserConnection::installConnectorWindowSide();
}

} // namespace
