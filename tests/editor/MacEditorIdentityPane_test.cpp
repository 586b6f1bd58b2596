// The identity editor in the main window, over identities stored and read
// back through the data model in a data folder of the test's own, with
// scripted prompts: field ids and caption markup, the tables each node
// shows, the navigator's children, undo tags and section moves, writing
// controls back into fields and fields into controls, protection, and a
// second process rewriting the file under the editor.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "EditorFrame.h"
#include "MacEditorIdentityPane.h"
#include "MacEditorNavigator.h"
#include "MacResources.h"
#include "MacSettingsStore.h"
#include "QVMacSettings.h"
#include "QvPrompts.h"
#include "QvStringTable.h"
#include "support/AssertCapture.h"
#include "support/SettingsHub.h"
#include "support/ZotPrint.h"
#include "ui/Application.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-ui-tablepane.h"
#include "zot-utf.h"

namespace idpane {

using Item = CQvEditorItem;
using Pane = CQvIdentityViewPane;
using kvtest::Printable;

// Expectations compare UTF-8 std::string values, so a failing one prints readable text instead of
// UTF-16 units. The result is a copy and does not depend on the temporary that the conversion
// returns.
std::string Utf8Of(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

// The fixture owns one window at a time in m_editor. The pane that Open returns belongs to that
// window, so its reference ends with the next Open and with TearDown. Infos, controls and elements
// taken from the pane are borrowed too and must be fetched again after the pane rebuilds its
// table.
class IdentityPaneTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        kvtest::SettingsHubTest::SetUp();
        // An ASSERT in the base SetUp returns from that function alone, so its failure has to be
        // looked for here. GoogleTest still runs TearDown after this early return, with m_editor
        // and m_before left as they were constructed.
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        // The call hands back the maker that was installed before, which is kept so that TearDown
        // can put it back. The setting is static and would otherwise carry over into tests of
        // other fixtures.
        m_before = CEditor::SetDocumentPaneMaker(CEditor::DocumentPaneMaker());
    }
    void TearDown() override
    {
        // The window goes first, while the maker it was built with and the settings of the base
        // fixture still exist. Restoring either of them earlier would change the surroundings of a
        // living window.
        m_editor.reset();
        CEditor::SetDocumentPaneMaker(m_before);
        kvtest::SettingsHubTest::TearDown();
    }

    // Creates the identity through the settings and refreshes them before the name is used, so
    // that the window can find it. A failure is recorded without stopping the test, since a
    // function that returns a value cannot use ASSERT. Several tests count on the identity Anne
    // starting with the First Name "Anne".
    CQvObjectName MakeIdentity(const CStringW& name, int32_t mode = QV_OBJ_MODE_DEF)
    {
        const CQvObjectName nm(name, QVTYPE_IDENTITY, mode);
        CStringW err;
        EXPECT_TRUE(g_Settings.CreateNewIdentity(nm, u"anne@example.com", u"United States", u"0", false, true,
                                                 nullptr, err))
            << Printable(err);
        Refresh();
        return nm;
    }
    /** The window on the identity's summary. */
    Pane& Open(const CQvObjectName& name)
    {
        // The new window is constructed before the assignment destroys the old one. A test that
        // calls Open twice, as the policy test does, must therefore drop the first pane reference.
        m_editor = std::make_unique<CEditor>(false);
        EXPECT_TRUE(m_editor->Create(nullptr));
        m_editor->Init(Item::Home(), false, CStringW());
        m_editor->ShowWindow();
        m_editor->ShowItem(Item(name));
        // IdentityEditor returns a more general type, and the cast proves that the window really
        // made the identity pane. The two expectations after it tell a wrong pane from a right one
        // that has not loaded its document.
        auto* pane = dynamic_cast<Pane*>(m_editor->IdentityEditor());
        EXPECT_NE(pane, nullptr);
        EXPECT_TRUE(pane && pane->IsLoaded());
        return *pane;
    }
    /** Shows a group (kind 4) or instance (kind 5) of the open identity. */
    void Show(Pane& pane, const CStringW& group, const CStringW* instance = nullptr)
    {
        // A null instance and an empty one differ. Null passes false for the instance flag and
        // leaves the choice to the pane, which shows a sole instance or the summary of several. A
        // pointer to an empty string would ask for the default instance, whose name is empty.
        pane.SelectGroupInstance(false, group, instance != nullptr, instance ? *instance : CStringW());
        // Selecting says what is to be shown, and the update follows before any caller looks at
        // controls. Callers must fetch field infos after this call, not before it.
        pane.Update(nullptr, 0x100, nullptr);
    }
    /** Stores what the test changed in the working copy, so that the window's reloads keep it. */
    void Commit(Pane& pane)
    {
        // Tests change m_FieldSet directly, past the controls that would mark the document, so the
        // flag is set by hand before the window is asked to store. The ASSERT below leaves just
        // this helper, and the calling test goes on, already marked as failed.
        pane.SetModified(true);
        ASSERT_TRUE(m_editor->StoreDocument());
    }
    // Looks among the fields that have a place in the table shown now, not in the whole document,
    // so a null result is how tests prove that a field is hidden. Custom fields are found by their
    // position as text: the first is "0", the third is "2". The pane keeps ownership of the info.
    Pane::CIdentityFieldInfo* Field(Pane& pane, const CStringW& name)
    {
        for (const auto& info : pane.FieldInfos())
            if (info->m_sFieldName == name)
                return info.get();
        return nullptr;
    }
    /** Reads the stored identity back through the data model. */
    CIdentity ReadBack(const CStringW& name, const CStringW& password = CStringW())
    {
        // Loads into an identity of its own, so the result shows what is in the file and nothing
        // of the pane's working copy. The same password goes into all three password arguments.
        // Load is expected to succeed here, so a test that wants it refused calls Load itself.
        CIdentity identity;
        CStringW err;
        EXPECT_TRUE(identity.InitIdentityStruct(err)) << Printable(err);
        EXPECT_TRUE(identity.Load(ZotConcatFilePath(m_folder, name + u".qvt"), true, password, password, password,
                                  err))
            << Printable(err);
        return identity;
    }
    CStringW ValueOf(CIdentity& identity, const CStringW& field, const CStringW& instance = CStringW())
    {
        CIdentityField* f = nullptr;
        // A missing field gives a text that no expected value equals, so the comparison in the
        // test fails with a telling message instead of a null dereference.
        if (!identity.m_FieldSet.LookupStandard(field, f) || !f)
            return u"<no field>";
        return f->GetValue(identity.m_FieldSet, instance);
    }

    static int InstanceCountOf(Pane& pane, const CStringW& group)
    {
        // The default instance counts as well: a new identity has one Person instance, and adding
        // "Work" makes the result 2.
        return Pane::InstanceCount(pane.Identity().m_FieldSet.GetGroupInstances(group));
    }
    /** The children of an element that holds others, in the order they were added. */
    static std::vector<IZotUIElement*> Children(IZotUIElement* element)
    {
        std::vector<IZotUIElement*> children;
        // An element that holds no others fails the cast and yields an empty list. That is what
        // ends the recursion in Walk, and it also makes a null element harmless here.
        if (auto* container = dynamic_cast<IZotUIContainer*>(element))
            for (int i = 0; i < container->GetCount(); ++i)
                children.push_back(container->GetItem(i));
        return children;
    }
    /** Every element under the root, depth first. */
    static void Walk(IZotUIElement* root, const std::function<void(IZotUIElement*)>& visit)
    {
        if (!root)
            return;
        // A parent is visited before its children, and siblings in the order they were added.
        // Tests that compare a list of labels or buttons rely on this order.
        visit(root);
        for (IZotUIElement* child : Children(root))
            Walk(child, visit);
    }
    /** The table the rows of the content go into: under the title pane and the scrolling pane. */
    static IZotUIElement* InnerTable(Pane& pane)
    {
        const auto shown = Children(pane.Content());
        // Any other number of children means that the layout is not the expected one, and the null
        // result then fails the caller's check. Indexing without this test could read past the
        // list.
        if (shown.size() != 2)
            return nullptr;
        const auto scroll = Children(shown[1]);
        return scroll.empty() ? nullptr : scroll[0];
    }
    static bool HasClass(IZotUIElement* element, const char* name)
    {
        // Class names are compared whole, so "DocumentFieldSubcaption" is not found by a part of
        // it.
        for (const CStringA& c : element->GetStyleSelector())
            if (c == name)
                return true;
        return false;
    }
    /** The row of the table that a child stands in. */
    static int RowOf(IZotUIElement* table, IZotUIElement* child)
    {
        auto* pane = dynamic_cast<CZotUITablePane*>(table);
        if (!pane)
            return -1;
        // The grid is worked out before it is read, because the actual row of an element is a
        // result of the layout and not something given when it was added. The answer is -1 for an
        // element that is no table or a child the table does not know.
        pane->TableLayout().UpdateGrid(pane);
        const CZotUITableLayout::CElementInfo* info = pane->TableLayout().GetElementInfo(child);
        return info ? info->m_nActualRow : -1;
    }
    // Collects the edit and delete buttons of the caption rows by type, in the order of the walk.
    // A caption row that has both therefore gives its edit button before its delete button.
    static std::vector<Pane::CGroupInstanceButton*> InstanceButtons(Pane& pane)
    {
        std::vector<Pane::CGroupInstanceButton*> buttons;
        Walk(pane.Content(), [&](IZotUIElement* e) {
            if (auto* button = dynamic_cast<Pane::CGroupInstanceButton*>(e))
                buttons.push_back(button);
        });
        return buttons;
    }
    /** The copy text of the whole content, one line a row. */
    static std::vector<std::string> CopyLines(Pane& pane)
    {
        std::vector<std::string> lines;
        // The first handler is the one that covers the whole content.
        const std::string text = Utf8Of(pane.DNDHandlers().front()->GetDNDText());
        size_t start = 0;
        // Splits at CR LF and keeps blank lines in the middle: "a\\r\\n\\r\\nb" gives "a", "" and
        // "b". A text that ends in CR LF gives no extra empty line, because start then equals the
        // size and the loop stops.
        while (start < text.size()) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            // For a last line without CR LF, end is the size of the text, so this step goes beyond
            // it and ends the loop.
            start = end + 2;
        }
        return lines;
    }
    // Finds a field in the open document whether or not the table shows it, unlike Field, which
    // knows the shown ones. Tests use it to change a value or a caption before the table is built.
    CIdentityField* Standard(Pane& pane, const CStringW& name)
    {
        CIdentityField* field = nullptr;
        EXPECT_TRUE(pane.Identity().m_FieldSet.LookupStandard(name, field) && field) << Printable(name);
        return field;
    }

    // The maker that SetUp replaced, put back by TearDown.
    CEditor::DocumentPaneMaker m_before;
    // Owns the window and through it the pane under test.
    std::unique_ptr<CEditor> m_editor;
};

// ---- field ids and captions ----------------------------------------------------------------

TEST(IdentityFieldIds, SplitIntoGroupInstanceFieldAndSection)
{
    // The expected parts of one id. A section of -1 means that the id has no section, and a false
    // ok means that parsing is refused and the other columns are not compared.
    struct Case
    {
        const char16_t* id;
        bool ok;
        const char* group;
        bool hasInstance;
        const char* instance;
        bool hasField;
        const char* field;
        int section;
    };
    // An id has up to four parts, split at the slashes from the left. "Person/Home/Phone/2" gives
    // group Person, instance Home, field Phone and section 2, while "a/b/c/d/e" has five parts and
    // is refused. An empty id is accepted and has an empty group.
    const Case cases[] = {
        {u"Person", true, "Person", false, "", false, "", -1},
        {u"Person/Home", true, "Person", true, "Home", false, "", -1},
        {u"Person/Home/Phone/2", true, "Person", true, "Home", true, "Phone", 2},
        {u"", true, "", false, "", false, "", -1},
        {u"a/b/c/d/e", false, "", false, "", false, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.id)));
        CStringW group, instance, field;
        // The flags start as true, the opposite of what the short ids expect, so a parser that
        // left them untouched would be noticed.
        bool hasInstance = true, hasField = true, hasSection = true;
        int section = -1;
        ASSERT_EQ(Pane::ParseFieldId(c.id, group, hasInstance, instance, hasField, field, hasSection, section), c.ok);
        // After a refusal the output arguments have no agreed content, so none of them is
        // examined.
        if (!c.ok)
            continue;
        EXPECT_EQ(Utf8Of(group), c.group);
        EXPECT_EQ(hasInstance, c.hasInstance);
        EXPECT_EQ(Utf8Of(instance), c.instance);
        EXPECT_EQ(hasField, c.hasField);
        EXPECT_EQ(Utf8Of(field), c.field);
        EXPECT_EQ(hasSection, c.section >= 0);
        if (hasSection) {
            EXPECT_EQ(section, c.section);
        }
    }
    // The reverse of parsing: the section is written as the fourth part when given and left off
    // otherwise.
    EXPECT_EQ(Utf8Of(Pane::GetFieldId(u"Person", u"Home", u"Phone", 1)), "Person/Home/Phone/1");
    // In ids of custom fields the second part is the position of the field and the third the
    // position of the control in its row, here the control at index 1 of the third field.
    EXPECT_EQ(Utf8Of(Pane::GetFieldId(u"Custom", u"2", u"1")), "Custom/2/1");
}

TEST(IdentityFieldCaptions, MarkupGivesFlagsNumberTipAndType)
{
    // What one caption should give. The type is 0 for a plain caption, 1 for one marked with a
    // semicolon and 2 for one marked with a colon.
    struct Case
    {
        const char16_t* caption;
        int type;
        const char* text;
        bool underscore, withTip, hash;
        int number;
        const char* tip;
    };
    // In the first row "_" and "#" set their flags, "@3" gives the number 3, "^PhoneTip" gives the
    // tip, and "Work Phone" remains. In "__;X" just the first underscore is markup: the second
    // stays, the semicolon is taken out, and the text is "_X" of type 1. An "@" without digits
    // disappears and gives the number 0.
    const Case cases[] = {
        {u"_#Work Phone@3^PhoneTip", 0, "Work Phone", true, true, true, 3, "PhoneTip"},
        {u":City", 2, "City", false, false, false, 0, ""},
        {u"_;State", 1, "State", true, false, false, 0, ""},
        {u"__;X", 1, "_X", true, false, false, 0, ""},
        {u"Zip@", 0, "Zip", false, false, false, 0, ""},
        {u"?Summary", 0, "Summary", false, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.caption)));
        CStringW text, tipId, tipText;
        // The reserved flag starts as true and the number as -1, values that no case expects, so
        // both must have been written by the call.
        bool underscore = false, withTip = false, hash = false, reserved = true;
        int number = -1;
        EXPECT_EQ(Pane::ParseFieldCaption(c.caption, &text, &number, &underscore, &withTip, &hash, &reserved, &tipId,
                                          &tipText),
                  c.type);
        EXPECT_EQ(Utf8Of(text), c.text);
        EXPECT_EQ(underscore, c.underscore);
        EXPECT_EQ(withTip, c.withTip);
        EXPECT_EQ(hash, c.hash);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(Utf8Of(tipId), c.tip);
        EXPECT_FALSE(reserved);
    }
}

// ---- choosing a pop-up entry ---------------------------------------------------------------

TEST(IdentitySelectText, BestScoringEntryWinsOrNothingChanges)
{
    // The match ignores case and accepts the beginning of an entry: "calif" finds "California".
    // For "zz" nothing scores, and the selection made by the call before, "Colorado", has to stay.
    CRefCountingPtr<CZotUISelect> select(new CZotUISelect());
    select->AddString(u"Alabama").AddString(u"California").AddString(u"Colorado");
    select->SelectItem(0);
    Pane::SetTextToSelect(select, u"calif");
    EXPECT_EQ(Utf8Of(select->GetText()), "California");
    Pane::SetTextToSelect(select, u"COLORADO");
    EXPECT_EQ(Utf8Of(select->GetText()), "Colorado");
    Pane::SetTextToSelect(select, u"zz");
    EXPECT_EQ(Utf8Of(select->GetText()), "Colorado");
}

// ---- the pane in the window --------------------------------------------------------------

TEST_F(IdentityPaneTest, NavigatorChildrenAreTheGroupsThenCustomAndTheInstancesUnderTheirNames)
{
    const CQvObjectName anne = MakeIdentity(u"Anne");
    // Bob is created and stays closed, so that his children have to come from somewhere other than
    // the open document.
    const CQvObjectName bob = MakeIdentity(u"Bob", QV_OBJ_MODE_CONTACT);
    Pane& pane = Open(anne);

    std::vector<CQvEditorItemData> children;
    ASSERT_TRUE(pane.OnGetChildren(Item(anne), children));
    std::vector<std::string> names;
    for (const auto& child : children) {
        names.push_back(Utf8Of(child.m_sName));
        EXPECT_EQ(child.m_nCategory, 9);
    }
    // The field set's order of groups, then the custom group for an identity.
    std::vector<std::string> groups;
    // GetNext returns the entry at pos and then moves pos on, which becomes null after the last
    // entry and ends the loop.
    for (POSITION pos = pane.Identity().m_FieldSet.m_lsStandardGroups.GetHeadPosition(); pos;)
        groups.push_back(Utf8Of(pane.Identity().m_FieldSet.m_lsStandardGroups.GetNext(pos).m_sName));
    groups.push_back("Custom");
    // The expected list is built from the open field set itself, so the test holds for any set of
    // groups as long as the navigator follows its order.
    EXPECT_EQ(names, groups);
    EXPECT_EQ(names.front(), "Person");

    // A contact has no custom node (read from the data model, not the open document).
    std::vector<CQvEditorItemData> contact;
    ASSERT_TRUE(pane.OnGetChildren(Item(bob), contact));
    ASSERT_FALSE(contact.empty());
    EXPECT_NE(Utf8Of(contact.back().m_sName), "Custom");
    // Both identities have the same standard groups, so the contact comes out shorter by exactly
    // the custom node.
    EXPECT_EQ(contact.size() + 1, children.size());

    // Instances of a group: the default one under its formatted name.
    ASSERT_EQ(pane.Identity().m_FieldSet.AddGroupInstance(u"Person", u"Work"), CIdentityFieldSet::retOK);
    // The added instance has not been stored at this point. Finding it among the children shows
    // that the open identity is answered from its working copy.
    std::vector<CQvEditorItemData> instances;
    ASSERT_TRUE(pane.OnGetChildren(Item(Item::enType_IdentityGroup, QV_OBJ_MODE_DEF, anne.m_sName, u"Person"),
                                   instances));
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_EQ(instances[0].m_nCategory, 10);
    CStringW defaultName;
    pane.Identity().m_FieldSet.GetDefaultInstanceName(u"Person", defaultName);
    EXPECT_EQ(Utf8Of(instances[0].m_DisplayInfo.m_sDisplayName), Utf8Of(QvFormatDefaultInstanceName(defaultName)));
    EXPECT_EQ(Utf8Of(instances[1].m_sName), "Work");
    EXPECT_EQ(Utf8Of(instances[1].m_DisplayInfo.m_sDisplayName), "Work");
    EXPECT_TRUE(instances[1].m_DisplayInfo.m_bEditable);
}

TEST_F(IdentityPaneTest, AGroupOfOneInstanceShowsItAndOfSeveralTheirSummary)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    EXPECT_EQ(pane.CurrentGroupKind(), Pane::enCG_Summary);

    // No instance is given. As Person has a single one, the pane goes straight to its fields.
    Show(pane, u"Person");
    EXPECT_EQ(pane.CurrentGroupKind(), Pane::enCG_Standard);
    // The map has an entry for a group while one of its instances is shown, and none while the
    // summary of the group is shown. The empty name in the entry is the default instance, so a
    // missing entry and an empty one must not be mixed up.
    ASSERT_EQ(pane.SelectedInstances().count(u"Person"), 1u);
    EXPECT_TRUE(pane.SelectedInstances().at(u"Person").IsEmpty());
    EXPECT_NE(Field(pane, u"First Name"), nullptr);

    ASSERT_EQ(pane.Identity().m_FieldSet.AddGroupInstance(u"Person", u"Work"), CIdentityFieldSet::retOK);
    Commit(pane);
    // Going to another group and back makes the pane choose for Person anew, now with two
    // instances.
    Show(pane, u"Business");
    Show(pane, u"Person");
    EXPECT_EQ(pane.SelectedInstances().count(u"Person"), 0u);
    // The summary consists of texts and buttons. It has no controls tied to fields, hence no field
    // infos.
    EXPECT_TRUE(pane.FieldInfos().empty());
    // The summary lists every instance of the group: the copy text names both.
    const std::string text = Utf8Of(pane.DNDHandlers().front()->GetDNDText());
    EXPECT_NE(text.find("Work"), std::string::npos) << text;
}

TEST_F(IdentityPaneTest, AnAllEmptySummaryListsEveryInstanceWithoutSeparatorAtTheTop)
{
    const CQvObjectName name(u"Empty", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewIdentity(name, CStringW(), u"United States", u"0", false, true, nullptr, err));
    Refresh();
    Pane& pane = Open(name);
    // Clear every value so that no summary field shows.
    for (POSITION pos = pane.Identity().m_FieldSet.m_lsStandardFields.GetHeadPosition(); pos;)
        pane.Identity().m_FieldSet.m_lsStandardFields.GetNext(pos).ClearValues();
    // The fields can be reached through the list and through the map, and the test clears what it
    // finds on both ways, so that no value is left for the summary to show.
    for (POSITION pos = pane.Identity().m_FieldSet.m_mapStandard.GetStartPosition(); pos;) {
        CStringW key;
        CIdentityField* field = nullptr;
        pane.Identity().m_FieldSet.m_mapStandard.GetNextAssoc(pos, key, field);
        if (field)
            field->ClearValues();
    }
    // The values were cleared without the pane taking part, so the content is made again before
    // its copy text is read.
    pane.Update(nullptr, 8, nullptr);
    const std::string text = Utf8Of(pane.DNDHandlers().front()->GetDNDText());
    // One caption row per group (one instance each), in order.
    int rows = 0;
    for (POSITION pos = pane.Identity().m_FieldSet.m_lsStandardGroups.GetHeadPosition(); pos;) {
        const CStringW group = pane.Identity().m_FieldSet.m_lsStandardGroups.GetNext(pos).m_sName;
        // The CR LF directly after the caption matters: it shows that the caption ends its line. A
        // group of several instances would have the instance name there and would not match.
        EXPECT_NE(text.find(Utf8Of(QvStringIdToLocalized(group, u"Group", group)) + "\r\n"), std::string::npos)
            << Utf8Of(group);
        ++rows;
    }
    // Guards the loop above: with no groups it would check nothing and still pass.
    EXPECT_GT(rows, 3);
}

TEST_F(IdentityPaneTest, SectionsSplitTheStoredValueAndTheCopyTextFollowsTheRows)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    CIdentityField* card = nullptr;
    ASSERT_TRUE(pane.Identity().m_FieldSet.LookupStandard(u"Card Expires", card));
    // The values are put into the working copy before the group is shown, because the controls are
    // filled when the table is built.
    card->SetFieldValue(CStringW(), u"1", false);
    CIdentityField* holder = nullptr;
    ASSERT_TRUE(pane.Identity().m_FieldSet.LookupStandard(u"CardHolder Name", holder));
    holder->SetFieldValue(CStringW(), u"Anne Park", false);
    CIdentityField* number = nullptr;
    ASSERT_TRUE(pane.Identity().m_FieldSet.LookupStandard(u"Card Number", number));
    number->SetFieldValue(CStringW(), u"4111222233334444", false);
    Show(pane, u"Credit Card");
    Pane::CIdentityFieldInfo* info = Field(pane, u"Card Number");
    ASSERT_NE(info, nullptr);
    // Sixteen digits over four controls give 4111, 2222, 3333 and 4444, so the control at index 1
    // holds "2222".
    ASSERT_EQ(info->m_lsCtrl.size(), 4u);
    EXPECT_EQ(Utf8Of(info->m_lsCtrl[1]->GetControlText()), "2222");
    Pane::CIdentityFieldInfo* expires = Field(pane, u"Card Expires");
    ASSERT_NE(expires, nullptr);
    // A value shorter than its first section leaves the remaining sections empty. The "1" goes
    // into the first control and is not moved or padded.
    EXPECT_EQ(Utf8Of(expires->m_lsCtrl[0]->GetControlText()), "1");
    EXPECT_EQ(Utf8Of(expires->m_lsCtrl[1]->GetControlText()), "");
    // Rows joined by CR LF; caption " : " the controls with the literal texts between sections.
    const std::string text = Utf8Of(pane.DNDHandlers().front()->GetDNDText());
    EXPECT_NE(text.find("Card Number : 4111 2222 3333 4444"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    EXPECT_NE(text.find("Anne Park"), std::string::npos);
    // A computed field without an information caption gets no control.
    EXPECT_EQ(Field(pane, u"Card Type Text"), nullptr);
}

TEST_F(IdentityPaneTest, UndoTagsNameGroupInstanceFieldAndSection)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    ASSERT_EQ(pane.Identity().m_FieldSet.AddGroupInstance(u"Person", u"Home"), CIdentityFieldSet::retOK);
    Commit(pane);
    const CStringW home = u"Home";
    Show(pane, u"Person", &home);
    // An entry with the name Home shows that the instance asked for is the one on display. The
    // tags below would otherwise belong to the default instance.
    ASSERT_EQ(pane.SelectedInstances().at(u"Person"), home);
    // The last part is the index of the section, so this is the middle control of the phone
    // number. First Name below has a single control, and its tag has no section part.
    EXPECT_NE(pane.FieldControl(u"Person/Home/Home Phone/1"), nullptr);
    EXPECT_NE(pane.FieldControl(u"Person/Home/First Name"), nullptr);
    Pane::CIdentityFieldInfo* phone = Field(pane, u"Home Phone");
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(Utf8Of(phone->m_lsCtrl[1]->m_sUndoName), "Person/Home/Home Phone/1");

    // Custom fields: the value edit of the third is Custom/2/1; the name edit has no tag.
    pane.Identity().m_FieldSet.AddCustom(u"Home Fax", CStringW(), u"555", false);
    // With this one and its neighbours the custom fields stand at positions 0, 1 and 2, and the
    // tags use these positions, not the names "Pet" or "Shoe".
    pane.Identity().m_FieldSet.AddCustom(u"Pet", CStringW(), u"Rex", false);
    pane.Identity().m_FieldSet.AddCustom(u"Shoe", CStringW(), u"42", false);
    Commit(pane);
    Show(pane, u"Custom");
    EXPECT_NE(pane.FieldControl(u"Custom/2/1"), nullptr);
    Pane::CIdentityFieldInfo* third = Field(pane, u"2");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Utf8Of(third->m_lsCtrl[1]->GetControlText()), "42");
    // In a custom row the control at index 0 is the name, index 1 the value and index 2 the other
    // matches.
    EXPECT_TRUE(third->m_lsCtrl[0]->m_sUndoName.IsEmpty());
    // Five blank rows follow the named fields.
    EXPECT_EQ(pane.FieldInfos().size(), pane.Identity().m_FieldSet.m_aCustomFields.GetCount());
    // The last row belongs to a field that exists in the set but is blank, so its value reads as
    // empty instead of being missing.
    EXPECT_EQ(Utf8Of(pane.Identity().m_FieldSet.GetCustomFieldValue(pane.FieldInfos().size() - 1)), "");
}

TEST_F(IdentityPaneTest, AComputedFieldGetsTheUnnamedTagAndNoHandler)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    CIdentityField* name = nullptr;
    ASSERT_TRUE(pane.Identity().m_FieldSet.LookupStandard(u"Name", name));
    // The test depends on Name being computed. Should the definitions change, it stops here
    // instead of passing or failing for another reason.
    ASSERT_TRUE(name->IsComputed());
    // The info is made by hand because the pane makes no control for such a field. It refers to
    // the field and the pane but is not in the pane's own list.
    Pane::CIdentityFieldInfo info(name, u"Name", &pane);
    CRefCountingPtr<CZotUIEdit> edit(new CZotUIEdit());
    info.AddFieldCtrl(edit, -1);
    EXPECT_TRUE(info.m_lsCtrl[0]->m_sUndoName.IsEmpty());
    // An empty sink shows that no undo handler was attached to the edit.
    EXPECT_EQ(edit->GetUndoRedoSink().GetCount(), 0);
    // The edit has been tied to an info that lives on the stack, so its callbacks are cut before
    // both go out of scope.
    edit->DetachAllCallbacks();
}

TEST_F(IdentityPaneTest, AFieldOfTwelveControlsTakesEventsOnEveryControl)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    Show(pane, u"Person");
    CIdentityField* first = nullptr;
    ASSERT_TRUE(pane.Identity().m_FieldSet.LookupStandard(u"First Name", first));
    // Twelve controls: the list grows past any block size while handlers are attached.
    Pane::CIdentityFieldInfo info(first, u"First Name", &pane);
    // Keeps the edits alive and reachable by index, independently of the info, so that events can
    // be sent to them after all twelve have been added.
    std::vector<CRefCountingPtr<CZotUIEdit>> edits;
    for (int i = 0; i < 12; ++i) {
        edits.emplace_back(new CZotUIEdit());
        info.AddFieldCtrl(edits.back(), -1);
    }
    for (int i = 0; i < 12; ++i) {
        edits[size_t(i)]->FireSimpleEvent(ZotUIEvent_Focus, false);
        // Compares addresses: the focus handler must lead to the very control object that is in
        // the list now. Handlers attached to the first controls have to survive the growth of the
        // list.
        EXPECT_EQ(pane.CurrentCtrl(), info.m_lsCtrl[size_t(i)].get()) << i;
        // The flag is cleared in each round. Otherwise the change on the first control would hide
        // that a later one takes no events.
        pane.SetModified(false);
        edits[size_t(i)]->SetText(u"x");
        edits[size_t(i)]->FireSimpleEvent(ZotUIEvent_Change, false);
        EXPECT_TRUE(pane.IsModified()) << i;
    }
    // The edits are held by the test, while their handlers point to objects of the local info.
    // Detaching comes before either is destroyed.
    for (auto& edit : edits)
        edit->DetachAllCallbacks();
    pane.SetModified(false);
}

TEST_F(IdentityPaneTest, TheThirdDigitMovesToTheNextSectionAndTheLastSectionStays)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    Show(pane, u"Person");
    Pane::CIdentityFieldInfo* phone = Field(pane, u"Home Phone");
    ASSERT_NE(phone, nullptr);
    ASSERT_EQ(phone->m_lsCtrl.size(), 3u);
    // The second section gets a text before the typing starts, so that the jump into it has
    // something to select.
    phone->m_lsCtrl[1]->m_pEdit->SetText(u"555");
    // Typed into the focused section, character by character.
    ASSERT_TRUE(pane.SetFocusToField(u"Home Phone", 0, true));
    CZotUIEdit* area = phone->m_lsCtrl[0]->m_pEdit;
    // Two digits do not fill a section of three, and the focus stays where it is. The third digit,
    // typed below, is what moves it.
    platform::ui::Application::Shared().TypeText("20");
    EXPECT_EQ(pane.CurrentCtrl(), phone->m_lsCtrl[0].get());
    platform::ui::Application::Shared().TypeText("6");
    EXPECT_EQ(Utf8Of(area->GetText()), "206");
    EXPECT_EQ(pane.CurrentCtrl(), phone->m_lsCtrl[1].get());
    // The next section's text is selected: typing replaces it.
    int start = -1, end = -1;
    // All three characters of "555" are selected, from 0 to 3.
    phone->m_lsCtrl[1]->m_pEdit->GetSelection(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
    ASSERT_TRUE(pane.SetFocusToField(u"Home Phone", 2, true));
    CZotUIEdit* last = phone->m_lsCtrl[2]->m_pEdit;
    // Four digits fill the last section, but there is no section after it, so the focus and the
    // complete text stay here.
    platform::ui::Application::Shared().TypeText("0199");
    EXPECT_EQ(Utf8Of(last->GetText()), "0199");
    EXPECT_EQ(pane.CurrentCtrl(), phone->m_lsCtrl[2].get());
    pane.SetModified(false);
}

TEST_F(IdentityPaneTest, ValuesJoinSplitTrimAndCommitOnlyWhenLeavingTheField)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    Show(pane, u"Person");
    Pane::CIdentityFieldInfo* phone = Field(pane, u"Home Phone");
    ASSERT_NE(phone, nullptr);
    // Joining: short sections are padded to their length.
    phone->m_lsCtrl[0]->m_pEdit->SetText(u"12");
    phone->m_lsCtrl[1]->m_pEdit->SetText(u"456");
    phone->m_lsCtrl[2]->m_pEdit->SetText(u"7890");
    // The separator 0 joins the sections directly. "12" is padded with a space to its length of
    // three, which keeps the later digits in their places: "12 " with "456" and "7890" gives "12
    // 4567890".
    EXPECT_EQ(Utf8Of(Pane::GetValueText(phone, 0)), "12 4567890");
    EXPECT_EQ(Utf8Of(Pane::GetValueText(phone, u'\n')), "12 \n456\n7890");

    // One text put into the three sections: parse says whether the text has to be taken apart
    // first, phoneFormula whether the field has the formula of a phone number, and a, b and c are
    // the expected sections.
    struct Case
    {
        const char16_t* text;
        bool parse;
        bool phoneFormula;
        const char* a;
        const char* b;
        const char* c;
    };
    // Without parsing, each line goes into one section. With it, plain digits are cut by the
    // section lengths 3, 3 and 4. The formatted number loses its "+1" and its punctuation if the
    // field has the phone formula; without the formula it is split into "+1", "206" and the rest,
    // "555-0199".
    const Case cases[] = {
        {u"206\n555\n0199", false, false, "206", "555", "0199"},
        {u"2065550199", true, false, "206", "555", "0199"},
        {u"+1 (206) 555-0199", true, true, "206", "555", "0199"},
        {u"+1 (206) 555-0199", true, false, "+1", "206", "555-0199"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.text)));
        // The formula belongs to the field in the working copy and stays there after the call, so
        // each round sets it, and the line after the loop empties it for the second half of the
        // test.
        phone->m_pIdentityField->m_Format.m_sFormula = c.phoneFormula ? u"#" : u"";
        pane.SetTextToField(phone, c.text, c.parse);
        EXPECT_EQ(Utf8Of(phone->m_lsCtrl[0]->GetControlText()), c.a);
        EXPECT_EQ(Utf8Of(phone->m_lsCtrl[1]->GetControlText()), c.b);
        EXPECT_EQ(Utf8Of(phone->m_lsCtrl[2]->GetControlText()), c.c);
    }
    phone->m_pIdentityField->m_Format.m_sFormula.Empty();

    // Moving between sections of one field commits nothing; leaving it commits and trims.
    pane.SetModified(false);
    pane.SetTextToField(phone, u"206\n555\n0199", false);
    pane.OnControlFocus(phone->m_lsCtrl[0].get());
    // The focus goes from one section of the phone number to another. The document must keep its
    // old value meanwhile, as a half-edited number is no value to commit.
    pane.OnControlFocus(phone->m_lsCtrl[1].get());
    EXPECT_FALSE(pane.IsModified());
    EXPECT_NE(Utf8Of(ValueOf(pane.Identity(), u"Home Phone")), "2065550199");
    Pane::CIdentityFieldInfo* last = Field(pane, u"Last Name");
    ASSERT_NE(last, nullptr);
    // The text is set while the focus is still in the phone number. The focus change below commits
    // the phone number that is being left, not this field.
    last->m_lsCtrl[0]->m_pEdit->SetText(u"  Smith ");
    pane.OnControlFocus(last->m_lsCtrl[0].get());
    EXPECT_TRUE(pane.IsModified());
    EXPECT_EQ(Utf8Of(ValueOf(pane.Identity(), u"Home Phone")), "2065550199");
    // Leaving Last Name takes the spaces off "  Smith " both in the document and in the control,
    // so that the two show the same text afterwards.
    pane.OnControlFocus(phone->m_lsCtrl[0].get());
    EXPECT_EQ(Utf8Of(ValueOf(pane.Identity(), u"Last Name")), "Smith");
    EXPECT_EQ(Utf8Of(last->m_lsCtrl[0]->GetControlText()), "Smith");
    pane.SetModified(false);
}

TEST_F(IdentityPaneTest, PseudoEntriesAndTheSummaryNeverMarkTheDocumentModified)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    Show(pane, u"Person");
    Pane::CIdentityFieldInfo* title = Field(pane, u"Title");
    ASSERT_NE(title, nullptr);
    CZotUISelect* select = title->m_lsCtrl[0]->m_pSelect;
    ASSERT_NE(select, nullptr);
    // Unlisted values after the options, then "(Delete)".
    pane.Identity().m_FieldSet.AddUnlistedValue(u"Title_-UserDef-_Sir");
    pane.Update(nullptr, 8, nullptr);
    // The update has built new controls. The info and the pop-up fetched before it belong to the
    // old table and are looked up again.
    title = Field(pane, u"Title");
    select = title->m_lsCtrl[0]->m_pSelect;
    const int count = select->GetItemCount();
    CStringW text;
    select->GetItemText(count - 2, text);
    // The value was added with the field name in front of it, and the pop-up shows just the part
    // that is the value. It comes second from the end because "(Delete)" follows it.
    EXPECT_EQ(Utf8Of(text), "Sir");
    select->GetItemText(count - 1, text);
    EXPECT_EQ(Utf8Of(text), "(Delete)");
    pane.SetModified(false);
    select->SelectItem(count - 1);
    // The answer 0 means that nothing in the document changes. "(Delete)" is a command in the list
    // and not a value, while the ordinary entry chosen further down gives 1.
    EXPECT_EQ(pane.WhatChanged(title->m_lsCtrl[0].get()), 0);
    // Called directly, as the handler of the pop-up would, to show that the pane itself leaves the
    // document unmarked.
    pane.OnDataChanged(title->m_lsCtrl[0].get());
    EXPECT_FALSE(pane.IsModified());
    select->SelectItem(1);
    EXPECT_EQ(pane.WhatChanged(title->m_lsCtrl[0].get()), 1);

    // On the summary, nothing typed marks the document.
    pane.SelectGroupInstance(true, CStringW(), false, CStringW());
    pane.Update(nullptr, 0x100, nullptr);
    ASSERT_EQ(pane.CurrentGroupKind(), Pane::enCG_Summary);
    pane.SetModified(false);
    CIdentityField* first = nullptr;
    ASSERT_TRUE(pane.Identity().m_FieldSet.LookupStandard(u"First Name", first));
    // The summary offers no field controls, so an info is made by hand to send a change event to
    // the pane while it shows the summary.
    Pane::CIdentityFieldInfo info(first, u"First Name", &pane);
    CRefCountingPtr<CZotUIEdit> edit(new CZotUIEdit());
    info.AddFieldCtrl(edit, -1);
    edit->SetText(u"typed");
    edit->FireSimpleEvent(ZotUIEvent_Change, false);
    // The same event marks the document when a group is shown, as the test with twelve controls
    // proves. Here the kind of the shown page is the difference.
    EXPECT_FALSE(pane.IsModified());
    edit->DetachAllCallbacks();
}

TEST_F(IdentityPaneTest, OtherMatchesBecomeMatchStringsAndCustomValuesAreTrimmed)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    pane.Identity().m_FieldSet.AddCustom(u"Home Fax", CStringW(), u"1", false);
    Commit(pane);
    Show(pane, u"Custom");
    Pane::CIdentityFieldInfo* fax = Field(pane, u"0");
    ASSERT_NE(fax, nullptr);
    fax->m_lsCtrl[1]->m_pEdit->SetText(u" x ");
    // The other matches are edited as lines. The line end after "beta" must not become an empty
    // third match.
    fax->m_lsCtrl[2]->m_pEdit->SetText(u"alpha\r\nbeta\r\n");
    // One call for the value control takes in the whole row: the value is trimmed to "x", and the
    // other matches typed into the third control reach the document as well.
    pane.UpdateValue(fax->m_lsCtrl[1].get(), true);
    EXPECT_EQ(Utf8Of(pane.Identity().m_FieldSet.GetCustomFieldValue(0)), "x");
    EXPECT_EQ(Utf8Of(fax->m_lsCtrl[1]->GetControlText()), "x");
    // The name edit shows the name's match-string form and is left alone.
    EXPECT_EQ(Utf8Of(fax->m_lsCtrl[0]->GetControlText()),
              Utf8Of(fax->m_pIdentityField->m_Format.m_Caption.GetStringRepresentation()));
    EXPECT_EQ(Utf8Of(Pane::GetCustomFieldOtherMatches(fax->m_pIdentityField)), "alpha\r\nbeta");
    // The custom table's copy text: name : value : other matches, one line per field.
    const std::string text = Utf8Of(pane.DNDHandlers().front()->GetDNDText());
    const std::string name = Utf8Of(fax->m_lsCtrl[0]->GetControlText());
    // The 22 characters after the name are " : x : " with 7, "alpha" and its line end with 7,
    // "beta" and its line end with 6, and the line end of the row with 2. The other matches keep
    // their own final CR LF in the copy text, which is why two of them stand together.
    EXPECT_EQ(text.substr(0, name.size() + 22), name + " : x : alpha\r\nbeta\r\n\r\n") << text;
    // A blank row has an empty name, value and list of matches, so the two separators meet and
    // just they are left on the line.
    EXPECT_NE(text.find("\r\n :  : \r\n"), std::string::npos) << text;
}

TEST_F(IdentityPaneTest, TheSummaryTextTableReplacesThePhoneMarkAfterAPhoneTag)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    // The summary captions the identity definitions know.
    QvSetStringIdToLocalizedCB([](const CStringW& id, const CStringW& category, const CStringW& text, bool* found) {
        const bool known = category == u"Summary" && (id == u"Name" || id == u"__id_phone__");
        // The caller may pass null when it does not want to know whether the text was found.
        if (found)
            *found = known;
        // The phone caption is given with a tab at its end, which does not appear in the plain
        // text expected below. Other ids come back with the text they were asked with.
        return known ? (id == u"Name" ? CStringW(u"Name") : CStringW(u"Phone\t")) : text;
    });
    CStringW plain;
    CRefCountingPtr<CZotUITablePane> table(
        pane.CreateSummaryFieldTable(u"<Name>John Smith\n<__id_phone__>#555-0199", u"+1-", plain));
    // The "#" stands at the beginning of a value that follows the phone tag and is replaced by the
    // prefix: "#555-0199" becomes "+1-555-0199". Tags turn into their captions with a colon.
    EXPECT_EQ(Utf8Of(plain), "Name:John Smith\nPhone:+1-555-0199") << Utf8Of(plain);
    plain.Empty();
    // The table is held by a counting pointer even though just the plain text is examined, so that
    // it is released at the end of the test.
    CRefCountingPtr<CZotUITablePane> other(pane.CreateSummaryFieldTable(u"<nonsense>#555", u"+1-", plain));
    EXPECT_NE(Utf8Of(plain).find("#555"), std::string::npos) << Utf8Of(plain);
    plain.Empty();
    // Name is a known tag but not the phone tag, so the "#" remains part of the value.
    CRefCountingPtr<CZotUITablePane> name(pane.CreateSummaryFieldTable(u"<Name>#555", u"+1-", plain));
    EXPECT_EQ(Utf8Of(plain), "Name:#555");
    // The callback is shared by the whole program and would change the captions in tests that run
    // later.
    QvSetStringIdToLocalizedCB(nullptr);
}

TEST_F(IdentityPaneTest, RestoringTheCustomSnapshotFocusesTheValueControl)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    pane.Identity().m_FieldSet.AddCustom(u"Pet", CStringW(), u"Rex", false);
    // Pet stands at position 0 and Home Fax at position 1, which the cases below rely on.
    pane.Identity().m_FieldSet.AddCustom(u"Home Fax", CStringW(), u"555", false);
    // The controls' tags give the position; an id may name the field instead.
    struct Case
    {
        const char16_t* id;
        const char* field;
        size_t control;
    };
    // "Custom/Home Fax/1" names the field and must end at the same control as "Custom/1/1". The
    // last part chooses the control in the row: 0 the name, 1 the value, 2 the other matches.
    const Case cases[] = {
        {u"Custom/1/1", "1", 1}, {u"Custom/Home Fax/1", "1", 1}, {u"Custom/Pet/2", "0", 2}, {u"Custom/0/0", "0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.id)));
        // The snapshot pairs an identity with the id of the place where the change was made. The
        // id decides which group is shown and which control gets the focus.
        CQvIdentityDocData snapshot(c.id, pane.Identity());
        ASSERT_TRUE(pane.SetData(&snapshot));
        EXPECT_EQ(pane.CurrentGroupKind(), Pane::enCG_Custom);
        ASSERT_NE(pane.CurrentCtrl(), nullptr);
        EXPECT_EQ(Utf8Of(pane.CurrentCtrl()->m_pFieldInfo->m_sFieldName), c.field);
        // Compares the control object itself, since the three controls of a row belong to the same
        // field and the field name alone would not tell them apart.
        EXPECT_EQ(pane.CurrentCtrl(), pane.CurrentCtrl()->m_pFieldInfo->m_lsCtrl[c.control].get());
    }
    pane.SetModified(false);
}

TEST_F(IdentityPaneTest, SaveStoresTheTypedValueAndAnotherProcessMakesTheDocumentOutOfDate)
{
    const CQvObjectName anne = MakeIdentity(u"Anne");
    Pane& pane = Open(anne);
    Show(pane, u"Person");
    EXPECT_TRUE(pane.IsUptodate());
    Pane::CIdentityFieldInfo* first = Field(pane, u"First Name");
    ASSERT_NE(first, nullptr);
    // The control has to be the current one before its text changes, as it would be for a user
    // typing into it.
    pane.OnControlFocus(first->m_lsCtrl[0].get());
    first->m_lsCtrl[0]->m_pEdit->SetText(u"Annabel");
    // Setting the text and reporting the change are separate steps here. The report is what marks
    // the document.
    first->m_lsCtrl[0]->OnEditChange();
    EXPECT_TRUE(pane.IsModified());
    ASSERT_TRUE(m_editor->StoreDocument());
    CIdentity back = ReadBack(u"Anne");
    EXPECT_EQ(Utf8Of(ValueOf(back, u"First Name")), "Annabel");
    // The window's own store has also changed the file. The pane must take that state as the one
    // it knows, or each save would look like a change from outside.
    EXPECT_TRUE(pane.IsUptodate());

    // Undo puts the old value back and focuses the field.
    ASSERT_TRUE(m_editor->GetUndoQueue().CanUndo());
    // The undo step is still there after the store. It changes the working copy, while the file
    // keeps "Annabel".
    ASSERT_TRUE(m_editor->GetUndoQueue().Undo());
    EXPECT_EQ(Utf8Of(ValueOf(pane.Identity(), u"First Name")), "Anne");
    ASSERT_NE(pane.CurrentCtrl(), nullptr);
    EXPECT_EQ(Utf8Of(pane.CurrentCtrl()->m_pFieldInfo->m_sFieldName), "First Name");

    const std::string path = QvUnicodeToUtf8(ZotConcatFilePath(m_folder, u"Anne.qvt")).GetString();
    // The changed copy is finished under another name and then moved over the file, so the path
    // does not hold a half-written file. The added line break makes the file longer by one byte.
    // The paths stand in single quotes because the shell would split them at spaces.
    const std::string command = "cp '" + path + "' '" + path + ".new' && printf '\\n' >> '" + path +
                                ".new' && mv '" + path + ".new' '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The pane finds the difference when asked; no event or refresh has been sent to it.
    EXPECT_FALSE(pane.IsUptodate());
    pane.SetModified(false);
}

TEST_F(IdentityPaneTest, ProtectUnprotectAndCopyHomeUseTheSessionMasterPassword)
{
    const CStringW master = u"correct horse 7";
    // With a password in the session, protecting needs no dialog, and the test needs no scripted
    // answer.
    g_pSharedData->SetMasterPassword(master);
    const CQvObjectName anne = MakeIdentity(u"Anne");
    Pane& pane = Open(anne);
    ASSERT_TRUE(pane.SetProtectionChecked(true));
    EXPECT_TRUE(pane.GetProtection());
    ASSERT_NE(pane.ProtectionButton(), nullptr);
    EXPECT_TRUE(pane.ProtectionButton()->GetCheck());
    // Already protected: nothing changes, the button is still set.
    EXPECT_TRUE(pane.SetProtectionChecked(true));
    ASSERT_TRUE(m_editor->StoreDocument());

    // Read back: protected, opened only by the session's master password, never an empty one.
    CIdentity wrong;
    CStringW err;
    ASSERT_TRUE(wrong.InitIdentityStruct(err));
    // The result of Load is not examined, because the two flags below say more: the file was
    // recognized as encrypted, and decrypting it did not succeed.
    wrong.Load(ZotConcatFilePath(m_folder, u"Anne.qvt"), true, CStringW(), CStringW(), CStringW(), err);
    EXPECT_TRUE(wrong.m_bEncrypted);
    EXPECT_FALSE(wrong.m_bDecryptedOK);
    CIdentity right = ReadBack(u"Anne", master);
    EXPECT_TRUE(right.m_bEncrypted);
    EXPECT_TRUE(right.m_bDecryptedOK);
    // The flags alone would not show that the content survived the encryption, so a value is read
    // as well.
    EXPECT_EQ(Utf8Of(ValueOf(right, u"First Name")), "Anne");

    // Copy Home of the protected, loaded identity: the copy is protected with the same password.
    const CQvObjectName copy(u"Anne copy", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    ASSERT_TRUE(pane.CanCopyHome());
    ASSERT_TRUE(pane.CopyHome(Item(copy), err)) << Printable(err);
    CIdentity copied = ReadBack(u"Anne copy", master);
    EXPECT_TRUE(copied.m_bEncrypted);
    EXPECT_TRUE(copied.m_bDecryptedOK);

    // Protection changes the working copy first. The file is rewritten without encryption by the
    // store that follows, and reading it back then needs no password.
    ASSERT_TRUE(pane.SetProtectionChecked(false));
    EXPECT_FALSE(pane.ProtectionButton()->GetCheck());
    ASSERT_TRUE(m_editor->StoreDocument());
    CIdentity plain = ReadBack(u"Anne");
    EXPECT_FALSE(plain.m_bEncrypted);
}

TEST_F(IdentityPaneTest, ProtectingWithoutAMasterPasswordThatIsCancelledChangesNothing)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    // Nothing protected yet and no session password: the new-password dialog is cancelled.
    EXPECT_FALSE(pane.SetProtectionChecked(true));
    EXPECT_FALSE(pane.GetProtection());
    // A refused command must leave the flag alone too, or the window would treat the untouched
    // identity as one with changes to store.
    EXPECT_FALSE(pane.IsModified());
}

TEST_F(IdentityPaneTest, ProtectionRefusedByPolicyChangesNothing)
{
    g_pSharedData->SetMasterPassword(u"correct horse 7");
    // One command and the state in which it would do something: protecting needs an unprotected
    // identity, unprotecting a protected one. With the states exchanged, the command would have
    // nothing to do and the policy would not be tested.
    struct Case
    {
        const char* policy;
        bool protectedBefore;
    };
    const Case cases[] = {{"DisableProtectCommand", false}, {"DisableUnprotectCommand", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        // The first round uses Anne and the second Bob, since the data folder is the same for both
        // rounds and the first identity still exists.
        const CStringW name = n++ ? CStringW(u"Bob") : CStringW(u"Anne");
        Pane& pane = Open(MakeIdentity(name));
        if (c.protectedBefore) {
            ASSERT_TRUE(pane.SetProtectionChecked(true));
            // Storing also clears the modified flag, so the check after the refusal sees just what
            // the refused command did.
            ASSERT_TRUE(m_editor->StoreDocument());
        }
        const std::string path = Utf8Of(m_folder) + "/../policies.json";
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before its path is handed over below. It lies beside the data folder, not
        // among the identities.
        std::ofstream(path) << "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                               "{\"Policies\": {\"" << c.policy << "\": 1}}}}}}";
        GetSafeRegData().SetPolicyFile(QvUtf8ToUnicode(path.c_str()), ::getuid());
        Refresh();
        // Asks for the opposite of the present state, which is the command that the policy of this
        // round forbids.
        EXPECT_FALSE(pane.SetProtectionChecked(!c.protectedBefore));
        EXPECT_EQ(pane.GetProtection(), c.protectedBefore);
        EXPECT_FALSE(pane.IsModified());
        // The button must follow the state of the document and not the attempt, or it would show a
        // protection that is not there.
        EXPECT_EQ(pane.ProtectionButton()->GetCheck(), c.protectedBefore);
        // The usual policy file is put back inside the loop because the second round has to
        // protect Bob first, which the policy of the first round would refuse.
        GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile);
        Refresh();
    }
    g_pSharedData->SetMasterPassword(CStringW());
}

TEST_F(IdentityPaneTest, CopyHomeOfAnUnprotectedIdentityStoresAPlainCopyWithTheEditedValues)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    Show(pane, u"Person");
    Pane::CIdentityFieldInfo* first = Field(pane, u"First Name");
    ASSERT_NE(first, nullptr);
    pane.OnControlFocus(first->m_lsCtrl[0].get());
    // No change event follows, so the new text exists in the control alone. It reaches the copy if
    // the copying first takes over the control that has the focus.
    first->m_lsCtrl[0]->m_pEdit->SetText(u"Annabel");
    ASSERT_TRUE(pane.CanCopyHome());
    CStringW err;
    ASSERT_TRUE(pane.CopyHome(Item(CQvObjectName(u"Anne copy", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF)), err)) << Printable(err);
    CIdentity copy = ReadBack(u"Anne copy");
    EXPECT_FALSE(copy.m_bEncrypted);
    EXPECT_EQ(Utf8Of(ValueOf(copy, u"First Name")), "Annabel") << "the text being typed goes with the copy";
    CIdentity original = ReadBack(u"Anne");
    // The document has not been stored, so the edited value may appear in the copy but not in the
    // file of the original.
    EXPECT_EQ(Utf8Of(ValueOf(original, u"First Name")), "Anne") << "the original file is left alone";
    pane.SetModified(false);
}

TEST_F(IdentityPaneTest, AnIdentityThatCannotBeReadIsReportedAndAnEmptyPaneIsNeverUpToDate)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    CStringW err;
    // These tell the caller to ask for a password and try again. A file that cannot be read must
    // not set the first, because no password would help.
    bool needsPassword = false, needsSecond = false;
    EXPECT_FALSE(pane.OnLoad(Item(CQvObjectName(u"Ghost", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF)), err, needsPassword,
                             needsSecond));
    EXPECT_FALSE(needsPassword);
    // A search backwards from position 0 can match just at the beginning, so this checks that the
    // message starts with these words.
    EXPECT_EQ(Utf8Of(err).rfind("Cannot read ", 0), 0u) << Utf8Of(err);
    EXPECT_NE(Utf8Of(err).find("'Ghost'"), std::string::npos) << Utf8Of(err);
    pane.Unload();
    EXPECT_FALSE(pane.IsLoaded());
    EXPECT_FALSE(pane.IsUptodate());
}

TEST_F(IdentityPaneTest, TheEditButtonOfACaptionRowShowsItsInstanceOnce)
{
    // Records the call that a click should cause instead of showing anything, so the button can be
    // tested without a window or a loaded identity.
    class CountingPane : public Pane
    {
    public:
        using Pane::Pane;
        void OnButtonEdit(const CStringW& group, const CStringW& instance) override
        {
            ++m_nEdits;
            m_sGroup = group;
            m_sInstance = instance;
        }
        int m_nEdits = 0;
        CStringW m_sGroup, m_sInstance;
    };
    CountingPane pane(nullptr);
    Pane::CGroupInstanceButton* button = new Pane::CGroupInstanceButton(&pane, Pane::CGroupInstanceButton::enEdit,
                                                                       u"Person", u"Work");
    // The counting pointer takes the button over from here and releases it at the end of the test,
    // while the raw pointer stays for access.
    CRefCountingPtr<IZotUIElement> held(button);
    ASSERT_NE(button->GetButton(), nullptr);
    // Events are fired through the base class of the elements, which the type returned by
    // GetButton does not offer directly, hence the cast.
    static_cast<CZotUIElementBase*>(button->GetButton())->FireSimpleEvent(ZotUIEvent_Click, false);
    // Exactly one call: a click handled both by the inner button and by the element around it
    // would count two.
    EXPECT_EQ(pane.m_nEdits, 1);
    EXPECT_EQ(Utf8Of(pane.m_sGroup), "Person");
    EXPECT_EQ(Utf8Of(pane.m_sInstance), "Work");
}


// ---- what the window learns from the pane --------------------------------------------------

TEST_F(IdentityPaneTest, AProtectedIdentitysRowIsShownProtected)
{
    const CStringW master = u"correct horse 7";
    g_pSharedData->SetMasterPassword(master);
    const CQvObjectName anne = MakeIdentity(u"Anne");
    // Bob stays unprotected and is the comparison: without him, a row shown protected for each
    // identity would pass as well.
    const CQvObjectName bob = MakeIdentity(u"Bob", QV_OBJ_MODE_CONTACT);
    Pane& pane = Open(anne);
    EXPECT_FALSE(m_editor->IsProtectedItem(Item(anne)));
    ASSERT_TRUE(pane.SetProtectionChecked(true));
    ASSERT_TRUE(m_editor->StoreDocument());
    // The state of a row is asked of the window after the settings have been refreshed, so that it
    // follows the stored file.
    Refresh();
    for (const CQvObjectName& name : {anne, bob}) {
        SCOPED_TRACE(Printable(name.m_sName));
        CQvItemDisplayInfo info;
        m_editor->OnUpdateItemDispInfo(Item(name), info);
        EXPECT_EQ(info.m_bProtected, name.m_sName == anne.m_sName);
        EXPECT_TRUE(info.m_bHasChildren);
    }
    EXPECT_TRUE(m_editor->IsProtectedItem(Item(anne)));
}

TEST_F(IdentityPaneTest, RestoringASnapshotRefreshesTheIdentitysRowInTheNavigator)
{
    const CQvObjectName anne = MakeIdentity(u"Anne");
    Pane& pane = Open(anne);
    CQvDataProviderItem* row =
        m_editor->Navigator().DataProvider()->GetItemByObjectName(anne, &m_editor->Navigator(), -1, -1);
    ASSERT_NE(row, nullptr);
    row->LoadChildren(2, &m_editor->Navigator());
    CQvDataProviderItem* person = row->GetChildByName(u"Person");
    ASSERT_NE(person, nullptr);
    // Shows that the instance is missing beforehand. Without this check, finding it at the end
    // would prove nothing.
    EXPECT_EQ(person->GetChildByName(u"Work"), nullptr);

    // A snapshot from before an instance was deleted: the group has it again.
    CIdentity before = pane.Identity();
    // The instance is added to the copy, not to the pane's identity, so it can reach the pane
    // through the snapshot alone.
    ASSERT_EQ(before.m_FieldSet.AddGroupInstance(u"Person", u"Work"), CIdentityFieldSet::retOK);
    CQvIdentityDocData snapshot(u"Person", before);
    ASSERT_TRUE(pane.SetData(&snapshot));
    // The item is looked up again after the restore, because the refresh may have replaced the
    // ones found before. The child pointer is fetched anew for the same reason.
    row = m_editor->Navigator().DataProvider()->GetItemByObjectName(anne, &m_editor->Navigator(), -1, -1);
    ASSERT_NE(row, nullptr);
    row->LoadChildren(2, &m_editor->Navigator());
    person = row->GetChildByName(u"Person");
    ASSERT_NE(person, nullptr);
    person->LoadChildren(1, &m_editor->Navigator());
    EXPECT_NE(person->GetChildByName(u"Work"), nullptr) << "the navigator still lists the group as it was";
    // The window kept the restored working copy; it did not read the file again.
    EXPECT_EQ(InstanceCountOf(pane, u"Person"), 2);
    pane.SetModified(false);
}

TEST_F(IdentityPaneTest, TheTitleIsMadeAgainWithoutRebuildingTheTable)
{
    const CQvObjectName anne = MakeIdentity(u"Anne");
    Pane& pane = Open(anne);
    ASSERT_NE(pane.TitleLabel(), nullptr);
    EXPECT_EQ(Utf8Of(pane.TitleLabel()->GetText()), "Anne");
    // Kept to compare the address later: the same element means that the table was not built
    // again.
    IZotUIElement* content = pane.Content();
    // Changes the name in the working copy alone. The label keeps the old text until an update
    // asks for the title.
    pane.Identity().m_IdentityName.m_sName = u"Annie";
    pane.Update(nullptr, 2, nullptr);
    EXPECT_EQ(pane.Content(), content) << "the title alone changes";
    EXPECT_EQ(Utf8Of(pane.TitleLabel()->GetText()), "Annie");
    // Other hints leave the title as it was made.
    pane.Identity().m_IdentityName.m_sName = u"Anna";
    pane.Update(nullptr, 1, nullptr);
    // The document says "Anna" by now, but this hint does not concern the title, so the label
    // still shows the text of the update before.
    EXPECT_EQ(Utf8Of(pane.TitleLabel()->GetText()), "Annie");
}


// ---- the layout of the tables ----------------------------------------------------------------

TEST_F(IdentityPaneTest, CaptionRowsOfferDeleteOnlyInAGroupOfSeveralAndNameTheDefaultMain)
{
    const CQvObjectName anne = MakeIdentity(u"Anne");
    Pane& pane = Open(anne);
    // One instance each: edit buttons, no delete button anywhere; the caption is the group's.
    ASSERT_EQ(pane.CurrentGroupKind(), Pane::enCG_Summary);
    // A caption row has a delete button when its group can lose an instance and still have one. In
    // a new identity, no group can.
    auto buttons = InstanceButtons(pane);
    ASSERT_FALSE(buttons.empty());
    for (auto* button : buttons)
        EXPECT_EQ(button->m_enAction, Pane::CGroupInstanceButton::enEdit) << Utf8Of(button->m_sGroup);
    auto lines = CopyLines(pane);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Person"), lines.end());

    ASSERT_EQ(pane.Identity().m_FieldSet.AddGroupInstance(u"Person", u"Work"), CIdentityFieldSet::retOK);
    Commit(pane);
    pane.Update(nullptr, 8, nullptr);
    // The identity summary: the default instance of a group of two is "[Main]" after the group's caption.
    lines = CopyLines(pane);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Person - [Main]"), lines.end());
    // The key is the group, a slash and the instance, so the default instance of Person is
    // "Person/" and the other one "Person/Work". The actions are listed in the order of the walk.
    std::map<std::string, std::vector<int>> actions;
    for (auto* button : InstanceButtons(pane))
        actions[Utf8Of(button->m_sGroup) + "/" + Utf8Of(button->m_sInstance)].push_back(button->m_enAction);
    EXPECT_EQ(actions["Person/"], (std::vector<int>{Pane::CGroupInstanceButton::enEdit,
                                                    Pane::CGroupInstanceButton::enDelete}));
    for (const auto& [instance, shown] : actions)
        if (instance.rfind("Person/", 0) != 0) {
            EXPECT_EQ(shown, (std::vector<int>{Pane::CGroupInstanceButton::enEdit})) << instance;
        }

    // The group's own summary lists both instances by their names alone, each deletable.
    Show(pane, u"Person");
    ASSERT_EQ(pane.CurrentGroupKind(), Pane::enCG_Standard);
    // The group is known from the page here, so the lines hold the instance name without the
    // "Person - " that the identity summary puts before it.
    lines = CopyLines(pane);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[Main]"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Work"), lines.end());
    int deletes = 0;
    for (auto* button : InstanceButtons(pane))
        deletes += button->m_enAction == Pane::CGroupInstanceButton::enDelete;
    // One for each instance: the default one can be deleted too as long as another exists.
    EXPECT_EQ(deletes, 2);
}

TEST_F(IdentityPaneTest, SeparatorsStandBetweenCaptionRowsAndNeverAtTheTop)
{
    const CQvObjectName name(u"Empty", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewIdentity(name, CStringW(), u"United States", u"0", false, true, nullptr, err));
    Refresh();
    Pane& pane = Open(name);
    // Gives one group two instances, so that separators are tested inside a group as well as
    // between groups.
    ASSERT_EQ(pane.Identity().m_FieldSet.AddGroupInstance(u"Person", u"Work"), CIdentityFieldSet::retOK);
    for (POSITION pos = pane.Identity().m_FieldSet.m_mapStandard.GetStartPosition(); pos;) {
        CStringW key;
        CIdentityField* field = nullptr;
        pane.Identity().m_FieldSet.m_mapStandard.GetNextAssoc(pos, key, field);
        if (field)
            field->ClearValues();
    }
    // Two pages with the same rule for separators. The expected number of captions is fixed for
    // Person and counted from the field set for the summary.
    struct Case
    {
        const char* what;
        bool summary;
        int captions; // -1: one for every instance of every group
    };
    const Case cases[] = {{"the identity summary, all empty", true, -1}, {"the instances of Person", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.summary) {
            pane.SelectGroupInstance(true, CStringW(), false, CStringW());
            pane.Update(nullptr, 0x100, nullptr);
        } else {
            Show(pane, u"Person");
        }
        // With no values left, the table consists of caption rows and separators alone, so
        // whatever is not a picture counts as a caption. A missing table gives an empty list and
        // fails the next line.
        const auto rows = Children(InnerTable(pane));
        ASSERT_FALSE(rows.empty());
        int pictures = 0, captions = 0;
        // Starting as if a picture had come before makes a separator in the first row fail by the
        // same check that finds two in a row.
        bool lastWasPicture = true; // nothing above the first row
        for (IZotUIElement* row : rows) {
            const bool picture = dynamic_cast<CZotUIPicture*>(row) != nullptr;
            EXPECT_FALSE(picture && lastWasPicture) << "a separator at the top or two in a row";
            pictures += picture;
            captions += !picture;
            lastWasPicture = picture;
        }
        EXPECT_FALSE(lastWasPicture) << "a separator at the bottom";
        // For two captions there is one separator, which together with the checks for top, bottom
        // and neighbours fixes its place between them.
        EXPECT_EQ(pictures, captions - 1);
        int expected = c.captions;
        if (expected < 0) {
            expected = 0;
            // Adds up the instances of the groups. Person gives 2 and the others one each, so the
            // sum is one more than the number of groups.
            for (POSITION pos = pane.Identity().m_FieldSet.m_lsStandardGroups.GetHeadPosition(); pos;)
                expected += InstanceCountOf(pane, pane.Identity().m_FieldSet.m_lsStandardGroups.GetNext(pos).m_sName);
        }
        EXPECT_EQ(captions, expected);
    }
}

TEST_F(IdentityPaneTest, AnUnderscoreContinuesTheRowAndWithATipGoesIntoThePreviousCell)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    // The alternative name is where the caption markup is read from, so both changes are made
    // before the group is shown.
    Standard(pane, u"Middle Name")->m_Format.m_sAltName = u"_Middle";
    Standard(pane, u"Last Name")->m_Format.m_sAltName = u"_Last^LastTip";
    Standard(pane, u"Middle Name")->SetFieldValue(CStringW(), u"Lee", false);
    Show(pane, u"Person");
    IZotUIElement* inner = InnerTable(pane);
    ASSERT_NE(inner, nullptr);
    // The cell is the element that directly holds the first control of the field. A field that is
    // not shown or has no control gives null, which the ASSERT below catches.
    auto cellOf = [&](const char16_t* field) -> IZotUIElement* {
        Pane::CIdentityFieldInfo* info = Field(pane, field);
        return info && !info->m_lsCtrl.empty() ? info->m_lsCtrl[0]->GetControl()->GetParentElement() : nullptr;
    };
    IZotUIElement* first = cellOf(u"First Name");
    IZotUIElement* middle = cellOf(u"Middle Name");
    IZotUIElement* last = cellOf(u"Last Name");
    IZotUIElement* sex = cellOf(u"Sex");
    ASSERT_TRUE(first && middle && last && sex);
    // "_": cells of its own in the same row; "_" with a tip: into the previous field's cell.
    EXPECT_NE(middle, first);
    EXPECT_EQ(RowOf(inner, middle), RowOf(inner, first));
    // The same element, not just the same row: the tip makes Last Name share the cell of Middle
    // Name.
    EXPECT_EQ(last, middle);
    EXPECT_GT(RowOf(inner, sex), RowOf(inner, first)) << "a plain caption starts a new row";
    // The tip text stands below the control, in the cell's second row.
    IZotUIElement* tip = nullptr;
    for (IZotUIElement* e : Children(last))
        if (auto* label = dynamic_cast<CZotUIStatic*>(e); label && label->GetText() == u"LastTip")
            tip = e;
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(HasClass(tip, "DocumentFieldSubcaption"));
    // The cell is a small table of its own, with the control in row 0 and the tip in row 1. These
    // rows are counted inside the cell and not in the table around it.
    EXPECT_EQ(RowOf(last, tip), 1);
    EXPECT_EQ(RowOf(last, Field(pane, u"Last Name")->m_lsCtrl[0]->GetControl()), 0);
    // Copy text: a caption of its own starts a line; one inside a cell goes on before its control.
    const auto lines = CopyLines(pane);
    // The second line is the caption "Middle", the separator, the value "Lee" and then the caption
    // "Last" without a separator. Last Name is empty, so nothing comes after it.
    for (const char* line : {"First Name : Anne", "Middle : LeeLast"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << line << " in " << Utf8Of(pane.DNDHandlers().front()->GetDNDText());
}

TEST_F(IdentityPaneTest, AComputedFieldWithAnInformationCaptionIsShownAsALabel)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    Standard(pane, u"Middle Name")->SetFieldValue(CStringW(), u"Lee", false);
    // The colon marks an information caption. This is what makes the pane show a computed field at
    // all.
    Standard(pane, u"Middle Initial")->m_Format.m_sAltName = u":Initial";
    ASSERT_TRUE(Standard(pane, u"Middle Initial")->IsComputed());
    Show(pane, u"Person");
    Pane::CIdentityFieldInfo* info = Field(pane, u"Middle Initial");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->m_lsCtrl.empty()) << "nothing there to edit";
    std::vector<std::string> infoLabels;
    Walk(pane.Content(), [&](IZotUIElement* e) {
        if (auto* label = dynamic_cast<CZotUIStatic*>(e); label && HasClass(e, "DocumentFieldInfoCaption"))
            infoLabels.push_back(Utf8Of(label->GetText()));
    });
    // The caption comes first, then the value computed from the middle name: "Lee" gives "L". Both
    // labels have the same style class.
    EXPECT_EQ(infoLabels, (std::vector<std::string>{"Initial", "L"}));
    // Other computed fields of the group stay hidden.
    EXPECT_EQ(Field(pane, u"Full Name"), nullptr);
}

TEST_F(IdentityPaneTest, ASectionalValueFillsItsSectionsFromTheStart)
{
    Pane& pane = Open(MakeIdentity(u"Anne"));
    struct Case
    {
        const char16_t* value;
        const char* a;
        const char* b;
        const char* c;
    };
    // The sections hold 3, 3 and 4 characters. Eight digits leave two for the last section, two
    // digits stay in the first, and of thirteen digits the last three have no place and are not
    // shown.
    const Case cases[] = {
        {u"12345678", "123", "456", "78"},
        {u"12", "12", "", ""},
        {u"1234567890123", "123", "456", "7890"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.value)));
        Standard(pane, u"Home Phone")->SetFieldValue(CStringW(), c.value, false);
        // Leaving the group and coming back builds the controls again, which is when a stored
        // value is divided among them.
        Show(pane, u"Business");
        Show(pane, u"Person");
        Pane::CIdentityFieldInfo* phone = Field(pane, u"Home Phone");
        ASSERT_NE(phone, nullptr);
        ASSERT_EQ(phone->m_lsCtrl.size(), 3u);
        EXPECT_EQ(Utf8Of(phone->m_lsCtrl[0]->GetControlText()), c.a);
        EXPECT_EQ(Utf8Of(phone->m_lsCtrl[1]->GetControlText()), c.b);
        EXPECT_EQ(Utf8Of(phone->m_lsCtrl[2]->GetControlText()), c.c);
    }
}

TEST_F(IdentityPaneTest, SelectItemsLeaveMarkersOutAndOfferChangeCountryForOneToFourCountries)
{
    const CQvObjectName anne = MakeIdentity(u"Anne");
    Pane& pane = Open(anne);
    const CStringW changeCountry = CLocalizedString(906);
    CIdentityField* country = Standard(pane, u"Country");
    // The pop-up is made for fields of the select type, so the type is set first to get one
    // whatever the definitions say.
    country->m_Format.m_VType = CFieldFormat::valueSelect;
    struct Case
    {
        std::vector<const char16_t*> options;
        bool offered;
    };
    // The entry is offered for one to four options that have a text. The empty option in the
    // fourth case does not count, so its five options still make four; with five countries or none
    // the entry is missing.
    const Case cases[] = {
        {{}, false},
        {{u"Canada"}, true},
        {{u"Canada", u"Mexico", u"Peru", u"Chile"}, true},
        {{u"Canada", u"Mexico", u"", u"Peru", u"Chile"}, true}, // four with a text
        {{u"Canada", u"Mexico", u"Peru", u"Chile", u"Cuba"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.size());
        country->m_Format.m_lsSelOptions.RemoveAll();
        for (const char16_t* option : c.options) {
            CFieldFormat::CSelOption entry;
            entry.m_sValue = option;
            country->m_Format.m_lsSelOptions.AddTail(entry);
        }
        Show(pane, u"Person");
        Show(pane, u"Location");
        Pane::CIdentityFieldInfo* info = Field(pane, u"Country");
        ASSERT_NE(info, nullptr);
        CZotUISelect* select = info->m_lsCtrl[0]->m_pSelect;
        ASSERT_NE(select, nullptr);
        // One entry is there besides the options. The fourth case thus has 5 + 1 + 1 = 7 entries
        // and the fifth 5 + 1 = 6.
        ASSERT_EQ(select->GetItemCount(), int(c.options.size()) + 1 + (c.offered ? 1 : 0));
        CStringW last;
        select->GetItemText(select->GetItemCount() - 1, last);
        EXPECT_EQ(last == changeCountry, c.offered) << Utf8Of(last);
    }

    // Choosing it, and leaving the field, changes nothing in the document.
    country->m_Format.m_lsSelOptions.RemoveAll();
    CFieldFormat::CSelOption canada;
    canada.m_sValue = u"Canada";
    country->m_Format.m_lsSelOptions.AddTail(canada);
    country->SetFieldValue(CStringW(), u"Canada", false);
    Show(pane, u"Person");
    Show(pane, u"Location");
    pane.SetModified(false);
    Pane::CFieldCtrl* control = Field(pane, u"Country")->m_lsCtrl[0].get();
    // Takes the last entry, which the loop above showed to be the one for changing the country
    // when a single country is listed.
    control->m_pSelect->SelectItem(control->m_pSelect->GetItemCount() - 1);
    // The answer 4 sets this command apart from 0, where nothing happens, and from 1, where a
    // value changes.
    EXPECT_EQ(pane.WhatChanged(control), 4);
    control->m_pSelect->FireSimpleEvent(ZotUIEvent_Change, false);
    EXPECT_FALSE(pane.IsModified());
    {
        // The block keeps the capture to this one call, so that asserts elsewhere in the test are
        // handled as usual.
        kvtest::AssertCapture asserts;
        pane.UpdateValue(control, true);
    }
    EXPECT_FALSE(pane.IsModified());
    // The text of the entry must not end up as the country when the control is written back.
    EXPECT_EQ(Utf8Of(country->GetValue(pane.Identity().m_FieldSet, CStringW())), "Canada");
    EXPECT_FALSE(m_editor->GetUndoQueue().CanUndo());

    // A field that takes values of the user's own lists them after its options, without the marker.
    CIdentityField* title = Standard(pane, u"Title");
    // The marker says that the field takes the user's own values. It is an option in the
    // definitions but no entry of the pop-up. With it the values come after the options and
    // "(Delete)" is left out; without it, as in the test of the pseudo entries, "(Delete)" closes
    // the list.
    CFieldFormat::CSelOption marker;
    marker.m_sValue = u"{UserDefined}";
    title->m_Format.m_lsSelOptions.AddTail(marker);
    pane.Identity().m_FieldSet.AddUnlistedValue(u"Title_-UserDef-_Sir");
    title->SetFieldValue(CStringW(), u"Sir", false);
    Show(pane, u"Person");
    CZotUISelect* titles = Field(pane, u"Title")->m_lsCtrl[0]->m_pSelect;
    ASSERT_NE(titles, nullptr);
    std::vector<std::string> items;
    // Reads the entries in order, as the position of "Sir" at the end matters as much as its
    // presence.
    for (int i = 0; i < titles->GetItemCount(); ++i) {
        CStringW text;
        titles->GetItemText(i, text);
        items.push_back(Utf8Of(text));
    }
    EXPECT_EQ(std::count(items.begin(), items.end(), "{UserDefined}"), 0);
    EXPECT_EQ(std::count(items.begin(), items.end(), "(Delete)"), 0) << "values of the user's own are edited, not deleted";
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), "Sir");
    EXPECT_EQ(Utf8Of(Field(pane, u"Title")->m_lsCtrl[0]->GetControlText()), "Sir") << "the stored value is chosen";
    pane.SetModified(false);
}

// ---- the navigator choosing inside an identity -----------------------------------------------

TEST_F(IdentityPaneTest, GroupAndInstanceNodesChosenInTheNavigatorAreShown)
{
    const CQvObjectName anne = MakeIdentity(u"Anne");
    Pane& pane = Open(anne);
    ASSERT_EQ(pane.Identity().m_FieldSet.AddGroupInstance(u"Person", u"Work"), CIdentityFieldSet::retOK);
    Commit(pane);
    // As the instance commands do once they have added one.
    m_editor->OnSubTreeChange(Item(anne));
    m_editor->ShowItem(Item(Item::enType_IdentityGroup, QV_OBJ_MODE_DEF, anne.m_sName, u"Business"));
    EXPECT_EQ(m_editor->GetRightPane(), &pane);
    EXPECT_EQ(pane.CurrentGroupKind(), Pane::enCG_Standard);
    EXPECT_EQ(Utf8Of(pane.CurrentStandardGroup()), "Business");
    EXPECT_NE(Field(pane, u"Company"), nullptr);
    // The name of an instance node holds the group and the instance with a slash between them.
    m_editor->ShowItem(Item(Item::enType_GroupInstance, QV_OBJ_MODE_DEF, anne.m_sName, u"Person/Work"));
    ASSERT_EQ(pane.SelectedInstances().count(u"Person"), 1u);
    EXPECT_EQ(Utf8Of(pane.SelectedInstances().at(u"Person")), "Work");
    // While an instance is shown, the title is the name of that instance and not that of the
    // identity.
    EXPECT_EQ(Utf8Of(pane.TitleLabel()->GetText()), "Work");

    // Clicking the rows: the navigator tells the window, which shows the node in the pane.
    CQvNavigatorPane& navigator = m_editor->Navigator();
    CQvDataProviderItem* row = navigator.DataProvider()->GetItemByObjectName(anne, &navigator, -1, -1);
    ASSERT_NE(row, nullptr);
    // The groups and their instances have to be loaded before they can be found under the row by
    // name.
    row->LoadChildren(2, &navigator);
    CQvDataProviderItem* person = row->GetChildByName(u"Person");
    ASSERT_NE(person, nullptr);
    // Focusing a node goes the way of a click: the navigator informs the window, and the window
    // selects the group in the pane. The test does not call the pane itself.
    ASSERT_TRUE(navigator.FocusItem(person, false));
    EXPECT_EQ(Utf8Of(pane.CurrentStandardGroup()), "Person");
    EXPECT_EQ(pane.SelectedInstances().count(u"Person"), 0u) << "a group of two shows their summary";
    EXPECT_TRUE(pane.FieldInfos().empty());
    person->LoadChildren(1, &navigator);
    ASSERT_EQ(person->GetChildCount(), 2);
    // The default instance is the first child. It is reached by position, since its stored name is
    // empty and the row shows a formatted one.
    ASSERT_TRUE(navigator.FocusItem(person->GetChild(0), false));
    ASSERT_EQ(pane.SelectedInstances().count(u"Person"), 1u);
    EXPECT_TRUE(pane.SelectedInstances().at(u"Person").IsEmpty()) << "the default instance";
    EXPECT_NE(Field(pane, u"First Name"), nullptr);
    CQvEditorItem current;
    // The way back from the pane to a node: an instance on display is reported as an instance
    // node, even when it is the default one with the empty name.
    ASSERT_TRUE(pane.GetCurrentItem(current, nullptr));
    EXPECT_EQ(current.GetType(), Item::enType_GroupInstance);
}


// ---- pictures ---------------------------------------------------------------------------------

TEST(IdentityPictures, EveryPictureTheEditorShowsIsThereAtItsSize)
{
    // Points the lookup at the pictures in the source tree, so the test does not depend on an
    // installed application. The folder is a setting of the whole program and is changed back
    // after the loop.
    MacSetResourcesFolder(XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources"));
    struct Case
    {
        unsigned id;
        int width, height;
    };
    const Case cases[] = {
        {928, 24, 24},   {62004, 24, 24}, {62005, 24, 24}, {1223, 16, 16},  {1225, 16, 16}, {1211, 16, 16},
        {1256, 640, 3},  {63013, 16, 16}, {63014, 16, 16}, {986, 16, 16},   {839, 16, 16},  {983, 16, 16},
        {974, 16, 16},   {989, 16, 16},   {980, 16, 16},   {996, 16, 16},   {968, 16, 16},  {977, 16, 16},
        {993, 16, 16},   {63001, 16, 16}, {63002, 16, 16}, {63003, 16, 16}, {63004, 16, 16}, {63005, 16, 16},
        {63006, 16, 16}, {63007, 16, 16}, {63008, 16, 16}, {63009, 16, 16}, {63010, 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CStringW name, path;
        // The picture is found in two steps, from the number to a resource name and from the name
        // to a path, and each of them can fail for a missing picture.
        ASSERT_TRUE(MakeMacResource(c.id, name));
        ASSERT_TRUE(MacGetResourceImagePath(name, path)) << Utf8Of(name);
        // The size stands in the PNG header: width and height, big-endian, from byte 16.
        std::ifstream file(Utf8Of(path), std::ios::binary);
        // The header needs 24 bytes: 8 of signature, 4 of chunk length, 4 of chunk type, and 4
        // each for width and height. A shorter file makes the read fail.
        unsigned char header[24] = {};
        ASSERT_TRUE(file.read(reinterpret_cast<char*>(header), sizeof header)) << Utf8Of(path);
        // The first byte of the signature is not a letter, so the comparison begins at byte 1.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 1, 3), "PNG");
        // Puts four bytes together with the highest first, independently of the byte order of the
        // machine. A width of 640 is stored as 0, 0, 2, 128 and gives 2 * 256 + 128.
        auto at = [&](int i) { return int(header[i]) << 24 | int(header[i + 1]) << 16 | int(header[i + 2]) << 8 | header[i + 3]; };
        EXPECT_EQ(at(16), c.width) << Utf8Of(name);
        EXPECT_EQ(at(20), c.height) << Utf8Of(name);
    }
    MacSetResourcesFolder(CStringW());
}

} // namespace idpane
