// Editor items: the file item a group or instance lives in, the home and
// folder items, hashing against equality, the protection indicator and the
// password prompt texts.

#include <gtest/gtest.h>

#include "CQvEditorItem.h"
#include "CQvViewPane.h"
#include "QvStringTable.h"
#include "zot-map.h"

namespace {

using Item = CQvEditorItem;

class EditorItemTest : public ::testing::Test
{
protected:
    void SetUp() override { QvInitStringTable(); }
};

Item Named(Item::EnType type, const char16_t* path, int32_t mode = QV_OBJ_MODE_DEF)
{
    Item item;
    item.m_enType = type;
    item.m_ObjName = CQvObjectName(path, type == Item::enType_Folder ? QVTYPE_FOLDER : QVTYPE_IDENTITY, mode);
    return item;
}

TEST_F(EditorItemTest, DocumentBaseItemOfEachKind)
{
    struct Case
    {
        const char* name;
        Item item;
        bool ok;
        const char16_t* basePath; // null: base is the item itself
    };
    const Case cases[] = {
        {"group", Named(Item::enType_IdentityGroup, u"Me/Person"), true, u"Me"},
        {"group in a folder", Named(Item::enType_IdentityGroup, u"F/Me/Person"), true, u"F/Me"},
        {"group without a slash", Named(Item::enType_IdentityGroup, u"Person"), false, nullptr},
        {"group with an empty identity", Named(Item::enType_IdentityGroup, u"/Person"), false, nullptr},
        {"instance", Named(Item::enType_GroupInstance, u"F/Me/Person/Home"), true, u"F/Me"},
        {"instance without a slash", Named(Item::enType_GroupInstance, u"Home"), false, nullptr},
        {"instance with an empty group", Named(Item::enType_GroupInstance, u"Me//Home"), false, nullptr},
        {"home", Item::Home(), true, nullptr},
        {"folder", Item::Folder(u"A/B"), true, nullptr},
        {"file", Item(CQvObjectName(u"A/login", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item base = Item::Folder(u"untouched");
        ASSERT_EQ(QvGetDocumentBaseItem(c.item, base), c.ok);
        if (!c.ok)
            EXPECT_EQ(base, Item::Folder(u"untouched"));
        else if (!c.basePath)
            EXPECT_EQ(base, c.item);
        else {
            EXPECT_EQ(base.GetType(), Item::enType_File);
            EXPECT_EQ(base.GetName(), CStringW(c.basePath));
            EXPECT_EQ(base.GetObjectType(), QVTYPE_IDENTITY);
        }
    }
    // The contact mode goes with the identity file.
    Item base;
    ASSERT_TRUE(QvGetDocumentBaseItem(Item(Item::enType_GroupInstance, QV_OBJ_MODE_CONTACT, u"Bob", u"Person/Home"), base));
    EXPECT_EQ(base.GetObjectMode(), QV_OBJ_MODE_CONTACT);
}

TEST_F(EditorItemTest, KindsCarryTheirTypesAndModes)
{
    EXPECT_EQ(Item::Folder(u"").GetType(), Item::enType_Home);
    EXPECT_EQ(&Item::Home(), &Item::Home());
    const Item folder = Item::Folder(u"A");
    EXPECT_EQ(folder.GetType(), Item::enType_Folder);
    EXPECT_EQ(folder.GetObjectType(), QVTYPE_FOLDER);
    const Item group(Item::enType_IdentityGroup, QV_OBJ_MODE_DEF, u"Me", u"Person");
    EXPECT_EQ(group.GetName(), CStringW(u"Me/Person"));
    EXPECT_EQ(group.GetObjectType(), 0); // only folders and files answer their type
    EXPECT_EQ(group.GetObjectMode(), QV_OBJ_MODE_DEF);
    EXPECT_EQ(group.GetItemName(), CStringW(u"Person"));
    Item item;
    EXPECT_TRUE(item.IsEmpty());
    item.SetType(Item::enType_Folder);
    item.SetName(u"X");
    EXPECT_EQ(item.GetObjectType(), QVTYPE_FOLDER);
    const Item file(CQvObjectName(u"A/x", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF));
    EXPECT_EQ(file.GetType(), Item::enType_File);
    EXPECT_EQ(file.GetObjectType(), QVTYPE_SAFENOTE);
}

TEST_F(EditorItemTest, CaseOnlyDifferencesHashAlikeAreEqualButDistinctKeys)
{
    const Item lower(CQvObjectName(u"work/mail", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    const Item upper(CQvObjectName(u"Work/MAIL", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    using Traits = ZOT::CElementTraits<Item>;
    EXPECT_EQ(Traits::Hash(lower), Traits::Hash(upper));
    EXPECT_TRUE(lower == upper);
    EXPECT_FALSE(Traits::CompareElements(lower, upper));
    ZOT::CZotMap<Item, int> rows;
    rows[lower] = 1;
    rows[upper] = 2;
    EXPECT_EQ(rows.GetCount(), 2u);
    // Equal paths of different type are different keys; different kinds are different items.
    const Item folder = Item::Folder(u"work/mail");
    EXPECT_FALSE(Traits::CompareElements(lower, folder));
    EXPECT_FALSE(lower == folder);
}

TEST_F(EditorItemTest, ProtectedStatusText)
{
    struct Case
    {
        bool prot;
        int cipher, scheme;
        const char16_t* text;
    };
    const Case cases[] = {
        {false, 3, 1, u"UNprotected"},        {false, -1, 0, u"UNprotected"},
        {true, 0, 0, u"Protected(1DES)"},      {true, 1, 1, u"Protected(3DESb)"},
        {true, 2, 1, u"Protected(3DES)"},      {true, 3, 0, u"Protected(AES)"},
        {true, 3, 1, u"Protected(AES) DP"},    {true, 4, 1, u"Protected(BlowFish) DP"},
        {true, 5, 1, u"Protected(RC6) DP"},    {true, 6, 1, u"Protected(unknown) DP"},
        {true, -1, 1, u"Protected(unknown)"},  {true, 3, 2, u"Protected(AES)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prot << " " << c.cipher << " " << c.scheme);
        EXPECT_EQ(GetProtectedStatusText(c.prot, EnCipherType(c.cipher), EnCipherKeyScheme(c.scheme)),
                  CStringW(c.text));
    }
}

TEST_F(EditorItemTest, DecryptPromptNamesTheItemType)
{
    const Item login(CQvObjectName(u"x", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    const Item identity(CQvObjectName(u"x", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF));
    CStringW text;
    CQvDocumentViewPane::GetDecryptError(false, login, 0, text);
    EXPECT_EQ(text, CStringW(u"This Login is password-protected.\nTo open it, enter its password and press Enter"));
    CQvDocumentViewPane::GetDecryptError(true, identity, 3, text);
    EXPECT_EQ(text.Left(42), CStringW(u"Insufficient access rights to edit this Id"));
    CQvDocumentViewPane::GetDecryptError(false, identity, 1, text);
    EXPECT_EQ(text, CStringW(u"The passwords that you tried can not open this password-protected Identity.  "
                             u"To open it, enter its *case-sensitive* password and press Enter"));
    CQvLocalizedUICommandSet set;
    EXPECT_EQ(set.UILocalizeString(1392), CStringW(u"Protected"));
}

} // namespace
