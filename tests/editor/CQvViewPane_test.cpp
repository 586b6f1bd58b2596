// The pane contract: loading a document and moving inside it, the document's
// selection, the normalized selection, the copy text of the drag-and-copy
// handler, and undo snapshots of a document replayed through the window's
// undo queue and freed once each.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CQvViewPane.h"
#include "EditorFrame.h"
#include "QvStringTable.h"
#include "zot-ui-text.h"

namespace {

using Item = CQvEditorItem;

int g_nSnapshots = 0;

Item InstanceAt(const char16_t* path)
{
    Item item;
    item.m_enType = Item::enType_GroupInstance;
    item.m_ObjName = CQvObjectName(path, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    return item;
}

/** A document of one text, as the item editors keep their item. */
class CTextDocData : public CQvDocumentData
{
public:
    explicit CTextDocData(const CStringW& text) : m_sText(text) { ++g_nSnapshots; }
    ~CTextDocData() override { --g_nSnapshots; }
    CStringW m_sText;
};

class CTextPane : public CQvDocumentViewPane
{
public:
    using CQvDocumentViewPane::CQvDocumentViewPane;

    bool Apply() override { return true; }
    bool Store(CStringW&) override { return true; }
    bool IsLoaded() override { return m_bLoaded; }
    bool SetData(CQvDocumentData* data) override
    {
        m_sText = static_cast<CTextDocData*>(data)->m_sText;
        ++m_nRestores;
        return true;
    }
    bool GetData(CQvDocumentData** data) override
    {
        if (*data)
            (*data)->Destroy();
        *data = new CTextDocData(m_sText);
        return true;
    }
    bool IsUptodate() override { return true; }
    void SetProtection(bool) override {}
    bool GetProtection() override { return false; }
    void SetDualPasswordMode(bool) override {}
    bool GetDualPasswordMode() override { return false; }
    bool CanCopyHome() override { return false; }
    bool CopyHome(const Item&, CStringW&) override { return false; }
    void OnBeforeFillForms() override {}
    void OnDeleteSubItem(const Item&) override {}
    bool OnLoad(const Item& base, CStringW& error, bool& passwordNeeded, bool&) override
    {
        m_Loads.push_back(base.GetName());
        passwordNeeded = m_bNeedPassword;
        m_bLoaded = !m_bFail;
        if (m_bFail)
            error = u"cannot";
        return m_bLoaded;
    }

    void Edit(const char16_t* field, const CStringW& text)
    {
        RegisterUndoSnapshot(CZotUIUndoTag(CStringW(field)));
        m_sText = text;
        SetModified(true);
    }

    std::vector<CStringW> m_Loads;
    bool m_bLoaded = false;
    bool m_bFail = false;
    bool m_bNeedPassword = false;
    CStringW m_sText;
    int m_nRestores = 0;
};

class EditorPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QvInitStringTable();
        g_nSnapshots = 0;
    }
};

TEST_F(EditorPaneTest, LoadReadsTheIdentityOnceAndMovesInsideIt)
{
    CTextPane pane(nullptr);
    CStringW error;
    bool pw = false, pw2 = false;
    const Item group(Item::enType_IdentityGroup, QV_OBJ_MODE_DEF, u"F/Me", u"Person");
    const Item instance(Item::enType_GroupInstance, QV_OBJ_MODE_DEF, u"F/Me", u"Person/Home");
    ASSERT_TRUE(pane.Load(group, error, pw, pw2));
    EXPECT_EQ(pane.GetDocumentItem().GetName(), CStringW(u"F/Me"));
    ASSERT_TRUE(pane.Load(instance, error, pw, pw2));
    EXPECT_EQ(pane.m_Loads.size(), 1u); // the same identity: no second read
    EXPECT_EQ(pane.GetCurrentSubItem(), instance);
    bool same = false;
    pane.OnBeforeLoad(group, same);
    EXPECT_TRUE(same);
    pane.OnBeforeLoad(Item(CQvObjectName(u"F/Other", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF)), same);
    EXPECT_FALSE(same);

    Item current;
    CQvItemDisplayInfo info;
    ASSERT_TRUE(pane.GetSelectedItem(0, current, &info));
    EXPECT_EQ(current, instance);
    EXPECT_EQ(info.GetDisplayName(), CStringW(u"F/Me/Person/Home"));
    EXPECT_EQ(info.m_nIndex, -1);
    EXPECT_FALSE(pane.GetSelectedItem(1, current, nullptr));
    pane.Unload();
    ASSERT_TRUE(pane.GetCurrentItem(current, nullptr));
    EXPECT_EQ(current.GetName(), CStringW(u"F/Me")); // the document item survives Unload

    // A bad path fails before anything is read; a failed read keeps the base as the document item.
    EXPECT_FALSE(pane.Load(InstanceAt(u"Home"), error, pw, pw2));
    EXPECT_EQ(error, CStringW(u"Invalid item path"));
    pane.m_bFail = true;
    pane.m_bNeedPassword = true;
    const Item other(CQvObjectName(u"x", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    EXPECT_FALSE(pane.Load(other, error, pw, pw2));
    EXPECT_TRUE(pw);
    EXPECT_EQ(pane.GetDocumentItem(), other);
}

TEST_F(EditorPaneTest, NormalizedSelectionFoldsFolderContentsAway)
{
    struct CList : CQvItemSelection
    {
        std::vector<Item> items;
        bool GetCurrentItem(Item& item, CQvItemDisplayInfo*) override
        {
            item = items.empty() ? Item() : items[0];
            return true;
        }
        int GetSelectedItemsCount() override { return int(items.size()); }
        bool GetSelectedItem(int i, Item& item, CQvItemDisplayInfo* info) override
        {
            item = items[i];
            if (info)
                info->m_nIndex = i;
            return true;
        }
    };
    const Item fileC(CQvObjectName(u"C", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    const Item fileABx(CQvObjectName(u"A/B/x", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    const Item fileAB(CQvObjectName(u"AB/y", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    struct Case
    {
        const char* name;
        std::vector<Item> selected;
        std::vector<Item> kept;
    };
    const Case cases[] = {
        {"folder, item inside, item outside", {Item::Folder(u"A"), fileABx, fileC}, {Item::Folder(u"A"), fileC}},
        {"item before its folder", {fileABx, Item::Folder(u"A/B")}, {Item::Folder(u"A/B")}},
        {"a name prefix is no folder", {Item::Folder(u"A"), fileAB}, {Item::Folder(u"A"), fileAB}},
        {"home alone", {Item::Home()}, {}},
        {"home does not swallow top-level items", {Item::Home(), fileC}, {fileC}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CList list;
        list.items = c.selected;
        CQvNormalizedSelection normalized(&list);
        ASSERT_EQ(normalized.GetSelectedItemsCount(), int(c.kept.size()));
        for (size_t i = 0; i < c.kept.size(); ++i) {
            Item item;
            CQvItemDisplayInfo info;
            ASSERT_TRUE(normalized.GetSelectedItem(int(i), item, &info));
            EXPECT_EQ(item, c.kept[i]);
        }
        Item item;
        EXPECT_FALSE(normalized.GetSelectedItem(int(c.kept.size()), item, nullptr));
        EXPECT_FALSE(normalized.GetSelectedItem(-1, item, nullptr));
        EXPECT_EQ(normalized.GetCurrentItem(item, nullptr), !c.selected.empty());
    }
    CQvNormalizedSelection none;
    Item item;
    EXPECT_FALSE(none.GetCurrentItem(item, nullptr));
}

TEST_F(EditorPaneTest, CopyTextJoinsPiecesAndReadsControlsWhenAsked)
{
    CQvDocumentViewPane::CDNDHandler handler;
    EXPECT_TRUE(handler.IsEmpty());
    CRefCountingPtr<CZotUIStatic> value(new CZotUIStatic(CStringW(u"old")));
    handler.AddString(u"User");
    handler.AddString(u" : ");
    handler.AddControl(value);
    handler.AddString(u"\r\n");
    value->SetText(u"alice");
    EXPECT_EQ(handler.GetDNDText(), CStringW(u"User : alice\r\n"));
    handler.Empty();
    EXPECT_TRUE(handler.IsEmpty());
    EXPECT_EQ(handler.GetDNDText(), CStringW());
}

TEST_F(EditorPaneTest, UndoSnapshotsReplayThroughTheWindowAndAreFreedOnce)
{
    {
        CEditor editor(false);
        CTextPane pane(&editor);
        pane.m_sText = u"";
        pane.Edit(u"Name", u"a");
        pane.Edit(u"Name", u"ab");
        pane.Edit(u"Note", u"ab!");
        EXPECT_EQ(g_nSnapshots, 2);
        EXPECT_EQ(editor.UIGetState(35349) & (kZotUIStateShown | kZotUIStateDisabled), kZotUIStateShown);
        IZotUIUndoQueue& queue = editor.GetUndoQueue();
        ASSERT_TRUE(queue.Undo());
        EXPECT_EQ(pane.m_sText, CStringW(u"ab"));
        ASSERT_TRUE(queue.Undo());
        EXPECT_EQ(pane.m_sText, CStringW(u""));
        ASSERT_TRUE(queue.Redo());
        EXPECT_EQ(pane.m_sText, CStringW(u"ab"));
        EXPECT_EQ(pane.m_nRestores, 3);
    } // the pane goes first: its snapshots leave the window's queue with it
    EXPECT_EQ(g_nSnapshots, 0);
}

} // namespace
