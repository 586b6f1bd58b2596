// The identity editor's group instances over identities stored and read
// back through the data model, with scripted prompts: the names New and
// Clone propose, the instance selected after a delete, the refused renames,
// Clear, and Copy and Paste between instances through the pasteboard; and
// the pasteboard record byte by byte, including records that promise more
// than they hold.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "EditorFrame.h"
#include "FFBinaryStream.h"
#include "MacClipboard.h"
#include "MacEditorIdentityPane.h"
#include "QvPrompts.h"
#include "QvStringTable.h"
#include "IdentityEditorFixture.h"
#include "support/SettingsHub.h"
#include "support/ZotPrint.h"
#include "zot-path.h"
#include "zot-stream.h"
#include "zot-utf.h"
#include "ui/TableView.h"

namespace idinstances {

using Item = CQvEditorItem;
using Pane = CQvIdentityViewPane;
using Bytes = std::vector<uint8_t>;
using kvtest::Printable;

// Gives text as UTF-8, so names and values can be compared with plain literals and printed on
// failure.
std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

// Builds the pasteboard record for a group and its field and value pairs, and copies it into a
// vector that tests can cut, patch and compare.
Bytes Record(const CStringW& group, const Pane::InstanceValues& values)
{
    ZOT::CZotArray<uint8_t> bytes;
    EXPECT_TRUE(Pane::WriteInstanceRecord(group, values, bytes));
    return Bytes(bytes.GetData(), bytes.GetData() + bytes.GetCount());
}

/** The garbled string the built stream reader finds at offset; the offset moves past it. */
std::string ReadGarbled(const Bytes& bytes, size_t& offset)
{
    CZotMemoryStream stream;
    // The stream sees the bytes from offset to the end, so its position after the read is the
    // number of bytes used. For Person that is 7: one length byte and six characters.
    stream.OpenMemToRead(bytes.data() + offset, bytes.size() - offset);
    CQvInputBinaryStream in(stream);
    CStringW text, error;
    EXPECT_TRUE(in.ReadStringUTF8Garbled(text, error)) << Printable(error);
    offset += size_t(stream.GetPosition());
    return U8(text);
}

// Reads four bytes with the lowest first. The top byte is widened to unsigned before the shift,
// since a value of 0x80 or more shifted by 24 does not fit in a signed int.
uint32_t Le32(const Bytes& bytes, size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | uint32_t(bytes[offset + 3]) << 24;
}

TEST(IdentityInstanceRecord, TagGroupCountAndGarbledPairsInOrder)
{
    // The values hold an accented letter and a line break, to show that both survive the
    // conversion and the garbling.
    const Bytes bytes = Record(u"Person", {{u"First Name", u"Ann\u00e9"}, {u"Notes", u"two\nlines"}});
    // The tag: one length byte and its characters as they are.
    const std::string tag = "IdentityGroupInstance";
    ASSERT_GT(bytes.size(), tag.size() + 1);
    // The tag has 21 characters, so with its length byte it takes 22 bytes. Other tests build
    // their offsets on that 22.
    EXPECT_EQ(bytes[0], tag.size());
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 1 + long(tag.size())), tag);
    size_t at = 1 + tag.size();
    // The group is scrambled: its characters do not appear as they are.
    EXPECT_EQ(bytes[at], 6);
    EXPECT_NE(std::string(bytes.begin() + long(at) + 1, bytes.begin() + long(at) + 7), "Person");
    EXPECT_EQ(ReadGarbled(bytes, at), "Person");
    // The count stands at offset 29: 22 bytes of tag and 7 of group. It counts pairs and not
    // strings, so four strings give 2.
    EXPECT_EQ(Le32(bytes, at), 2u);
    at += 4;
    EXPECT_EQ(ReadGarbled(bytes, at), "First Name");
    // The accented letter is one UTF-16 unit but two bytes in UTF-8.
    EXPECT_EQ(ReadGarbled(bytes, at), "Ann\xC3\xA9");
    EXPECT_EQ(ReadGarbled(bytes, at), "Notes");
    EXPECT_EQ(ReadGarbled(bytes, at), "two\nlines");
    // Nothing may follow the last value.
    EXPECT_EQ(at, bytes.size());

    Pane::InstanceValues back;
    // The pane's own reader must accept what its writer made; the strings above were read by the
    // stream class alone.
    ASSERT_TRUE(Pane::ReadInstanceRecord(bytes.data(), bytes.size(), u"Person", true, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(U8(back[1].second), "two\nlines");
}

TEST(IdentityInstanceRecord, LengthPrefixesGrowAt255AndAt65534)
{
    struct Case
    {
        size_t length;
        // The bytes expected in front of a value of that length.
        Bytes prefix;
    };
    // Up to 254 the length is a single byte. From 255 on, a byte of 255 is followed by the length
    // in two bytes, low byte first: 65533 is 0xFFFD, so FD FF. From 65534 on, those two bytes are
    // FF FF and four more bytes hold the length: 70000 is 0x00011170, so 70 11 01 00.
    const Case cases[] = {
        {0, {0}},
        {254, {254}},
        {255, {255, 255, 0}},
        {65533, {255, 0xFD, 0xFF}},
        {65534, {255, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0}},
        {65535, {255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {70000, {255, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const CStringW value(std::u16string(c.length, u'x').c_str());
        const Bytes bytes = Record(u"Car", {{u"Car Make", value}});
        // tag 22, group 1 + 3, count 4, name 1 + 8: then the value's prefix.
        const size_t at = 22 + 4 + 4 + 9;
        // Must hold before the next line builds a range that reaches past the prefix.
        ASSERT_GE(bytes.size(), at + c.prefix.size() + c.length);
        EXPECT_EQ(Bytes(bytes.begin() + long(at), bytes.begin() + long(at + c.prefix.size())), c.prefix);
        // Garbling keeps one byte for each x. A length of 254 gives 39 + 1 + 254 = 294 bytes, and
        // 255 gives 39 + 3 + 255 = 297.
        EXPECT_EQ(bytes.size(), at + c.prefix.size() + c.length);
        Pane::InstanceValues back;
        ASSERT_TRUE(Pane::ReadInstanceRecord(bytes.data(), bytes.size(), u"Car", true, back));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(size_t(back[0].second.GetLength()), c.length);
    }
}

TEST(IdentityInstanceRecord, AReaderOfOutsideBytesTakesOnlyWhatIsThere)
{
    // A valid record from which the damaged ones below are made, each with one thing wrong.
    const Bytes good = Record(u"Person", {{u"First Name", u"Anne"}, {u"Last Name", u"Park"}});
    // The tag takes 22 bytes and the garbled Person 7, so the count begins at 29.
    const size_t countAt = 22 + 7;
    // Gives a copy of the good record with another count, written low byte first, and leaves the
    // pairs as they are.
    auto withCount = [&](uint32_t count) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i)
            b[countAt + i] = uint8_t(count >> (8 * i));
        return b;
    };
    Bytes wrongTag = good;
    wrongTag[1] = 'i';
    // Keeps the 33 bytes up to the end of the count, then adds a field name whose length is in the
    // long form: 255, FF FF and the four bytes of 0x7FFFFFFF, with no characters behind them.
    Bytes hugeName = Bytes(good.begin(), good.begin() + long(countAt + 4));
    hugeName.insert(hugeName.end(), {255, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
    struct Case
    {
        const char* what;
        Bytes bytes;
        const char16_t* group;
        bool readValues;
        bool result;
        // The pairs handed back. They are checked for failed reads too, because complete pairs
        // read before the failure stay in the list.
        size_t pairs;
    };
    // With readValues false, the tag and the group, compared with case, decide the result. A count
    // that is too high fails but still gives the two pairs there are, while a count of 1 succeeds
    // and leaves the second pair unread. Cutting two bytes off the end spoils the second pair
    // only, so one is left.
    const Case cases[] = {
        {"the whole record", good, u"Person", true, true, 2},
        {"tag and group only", good, u"Person", false, true, 0},
        {"another group", good, u"Business", false, false, 0},
        {"a group differing in case", good, u"person", false, false, 0},
        {"another tag", wrongTag, u"Person", false, false, 0},
        {"a count beyond the pairs", withCount(0x7FFFFFFF), u"Person", true, false, 2},
        {"a negative count", withCount(0xFFFFFFFF), u"Person", true, false, 0},
        {"fewer pairs than there are", withCount(1), u"Person", true, true, 1},
        {"cut inside the last value", Bytes(good.begin(), good.end() - 2), u"Person", true, false, 1},
        {"cut inside the count", Bytes(good.begin(), good.begin() + long(countAt + 2)), u"Person", true, false, 0},
        {"cut inside the tag", Bytes(good.begin(), good.begin() + 5), u"Person", false, false, 0},
        {"a name claiming 2 GB", hugeName, u"Person", true, false, 0},
        {"nothing", Bytes{}, u"Person", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pane::InstanceValues values;
        // The empty record comes with size 0 and possibly a null pointer, and the reader must
        // refuse that as well.
        EXPECT_EQ(Pane::ReadInstanceRecord(c.bytes.data(), c.bytes.size(), c.group, c.readValues, values), c.result);
        EXPECT_EQ(values.size(), c.pairs);
    }
}

// ---- the pane in the window ---------------------------------------------------------------

class IdentityInstancesTest : public kvtest::editor::IdentityEditorTest
{
protected:
    // Tests that open several identities in a loop give each a name of its own.
    Pane& Open(const CStringW& name = u"Anne")
    {
        return OpenIdentity(name, QV_OBJ_MODE_DEF, u"United States");
    }
    /** The window's identity pane as it is now (a reload may have shown another item in between). */
    Pane& PaneNow() { return *dynamic_cast<Pane*>(m_editor->IdentityEditor()); }
    // Selects the group node without naming an instance. With one instance in the group, commands
    // act on that one; with several, they have none to act on.
    void ShowGroup(Pane& pane, const CStringW& group)
    {
        pane.SelectGroupInstance(false, group, false, CStringW());
        pane.Update(nullptr, 0x100, nullptr);
    }
    // An empty instance name addresses the default instance, which is not the same as selecting
    // the group node.
    void ShowInstance(Pane& pane, const CStringW& group, const CStringW& instance)
    {
        pane.SelectGroupInstance(false, group, true, instance);
        pane.Update(nullptr, 0x100, nullptr);
    }
    // The names in the order of the field set, with the default instance as an empty string. A
    // group without an instance list gives an empty vector.
    static std::vector<std::string> Instances(Pane& pane, const CStringW& group)
    {
        std::vector<std::string> names;
        const auto* instances = pane.Identity().m_FieldSet.GetGroupInstances(group);
        if (!instances)
            return names;
        ZOT::CZotArray<CStringW> list;
        instances->GetInstancesList(list);
        for (size_t i = 0; i < list.GetCount(); ++i)
            names.push_back(U8(list[i]));
        return names;
    }
    // Adds the instances straight to the field set. This leaves the pane unmodified, which lets
    // tests check that a refused or cancelled command changes nothing.
    static void Add(Pane& pane, const CStringW& group, std::initializer_list<const char16_t*> names)
    {
        for (const char16_t* name : names)
            ASSERT_EQ(pane.Identity().m_FieldSet.AddGroupInstance(group, name), CIdentityFieldSet::retOK);
    }
    /** The instance on show, or "-" when none (the summary or a group node). */
    static std::string Shown(Pane& pane)
    {
        CStringW group, instance;
        bool summary = false, shown = false;
        // An instance on show with an empty name gives an empty string, so the default instance
        // can be told from no instance at all.
        if (!pane.GetCurrentGroupInstance(group, instance, summary, shown) || summary || !shown)
            return "-";
        return U8(instance);
    }
    // Looks up a standard field by name. A failed lookup is reported but gives null, so callers
    // that use the result directly must name a field that exists.
    static CIdentityField* Standard(Pane& pane, const CStringW& name)
    {
        CIdentityField* field = nullptr;
        EXPECT_TRUE(pane.Identity().m_FieldSet.LookupStandard(name, field) && field) << Printable(name);
        return field;
    }
    static std::string Value(Pane& pane, const CStringW& field, const CStringW& instance)
    {
        CIdentityField* f = Standard(pane, field);
        // A missing field gives a marker text, so it cannot pass for an empty value.
        return f ? U8(f->GetValue(pane.Identity().m_FieldSet, instance)) : "<none>";
    }
    // The texts of the message boxes so far, in call order, without prompts of other kinds. Tests
    // clear m_calls before a step to see that step's boxes alone.
    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> texts;
        for (const auto& call : m_prompts.m_calls)
            if (call.kind == CQvScriptedPrompts::Call::kBox)
                texts.push_back(U8(call.box.text));
        return texts;
    }
    // Loads a fresh identity from the .qvt file, so it shows what was stored and not what the pane
    // holds.
    CIdentity ReadBack()
    {
        CIdentity identity;
        CStringW err;
        EXPECT_TRUE(identity.InitIdentityStruct(err)) << Printable(err);
        EXPECT_TRUE(identity.Load(ZotConcatFilePath(m_folder, m_name.m_sName + u".qvt"), true, CStringW(),
                                  CStringW(), CStringW(), err))
            << Printable(err);
        return identity;
    }

};

TEST_F(IdentityInstancesTest, NewTakesTheFirstFreeNameAndBecomesTheInstanceOnShowAndForFilling)
{
    Pane& pane = Open();
    ShowGroup(pane, u"Car");
    pane.OnInstNew();
    // The empty name is the default instance, which stays in front.
    EXPECT_EQ(Instances(pane, u"Car"), (std::vector<std::string>{"", "New Car"}));
    EXPECT_EQ(Shown(pane), "New Car");
    EXPECT_TRUE(pane.IsModified());
    pane.OnInstNew();
    pane.OnInstNew();
    // The first proposal is taken now, so a number is added, starting at 1.
    EXPECT_EQ(Instances(pane, u"Car"), (std::vector<std::string>{"", "New Car", "New Car 1", "New Car 2"}));
    EXPECT_EQ(Shown(pane), "New Car 2");
    CStringW current;
    // The instance used for filling is kept apart from the one on show, and New must move both.
    pane.Identity().m_FieldSet.GetCurrentInstanceName(u"Car", current);
    EXPECT_EQ(U8(current), "New Car 2");
    EXPECT_TRUE(BoxTexts().empty());

    // Stored, the instances and the one for filling come back from the file.
    ASSERT_TRUE(m_editor->StoreDocument());
    CIdentity back = ReadBack();
    ASSERT_NE(back.m_FieldSet.GetGroupInstances(u"Car"), nullptr);
    EXPECT_TRUE(back.m_FieldSet.GetGroupInstances(u"Car")->HasInstance(u"New Car 1"));
    // The data model gives the instance for filling from its usage history.
    m_editor.reset();
    CLockingPtr<CQVSettings::CQVIdentity> ptr("test");
    CStringW err;
    // The identity comes through the settings this time and not from a direct load of the file,
    // because a plain load does not bring the usage history into this check.
    ASSERT_TRUE(g_Settings.GetIdentity(ptr, err, m_name, CStringW(), true, true, true) && !ptr.IsNull())
        << Printable(err);
    CStringW stored;
    ptr->m_FieldSet.GetCurrentInstanceName(u"Car", stored);
    EXPECT_EQ(U8(stored), "New Car 2");
}

TEST_F(IdentityInstancesTest, CloneCopiesTheValuesUnderTheBaseNameAndCopy)
{
    Pane& pane = Open();
    Standard(pane, u"Card Number")->SetFieldValue(CStringW(), u"4111222233334444", false);
    ShowGroup(pane, u"Credit Card");
    pane.OnInstClone();
    // The default instance has no name of its own to build on, so the clone's name starts from its
    // display name, Main.
    EXPECT_EQ(Instances(pane, u"Credit Card"), (std::vector<std::string>{"", "Main Copy"}));
    EXPECT_EQ(Shown(pane), "Main Copy");
    EXPECT_EQ(Value(pane, u"Card Number", u"Main Copy"), "4111222233334444");

    // Visa Copy exists before Visa is cloned, so the name the clone would take first is not free
    // and it becomes Visa Copy 1.
    Add(pane, u"Credit Card", {u"Visa", u"Visa Copy"});
    Standard(pane, u"Card Number")->SetFieldValue(u"Visa", u"4000000000000002", false);
    ShowInstance(pane, u"Credit Card", u"Visa");
    pane.OnInstClone();
    EXPECT_EQ(Shown(pane), "Visa Copy 1");
    EXPECT_EQ(Value(pane, u"Card Number", u"Visa Copy 1"), "4000000000000002");

    // A group node of several instances addresses none of them.
    ShowGroup(pane, u"Credit Card");
    m_prompts.m_calls.clear();
    pane.OnInstClone();
    // One call and no more: the message is shown and no name is asked for. It also makes the index
    // 0 below valid.
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(U8(m_prompts.m_calls[0].box.text), "There is no specified instance in the group");
    EXPECT_EQ(U8(m_prompts.m_calls[0].box.title), "Clone Instance");
    // The default, Main Copy, Visa, Visa Copy and Visa Copy 1: the refused clone added none.
    EXPECT_EQ(Instances(pane, u"Credit Card").size(), 5u);
}

TEST_F(IdentityInstancesTest, DeleteAsksThenSelectsTheNextThePreviousOrTheDefaultInstance)
{
    struct Case
    {
        std::initializer_list<const char16_t*> instances;
        const char16_t* deleted;
        const char* selected;
    };
    // With A, B and C, deleting B selects C, the next one. Deleting C, the last, selects B before
    // it. Deleting A when it is alone leaves the default instance, and the group node is on show.
    const Case cases[] = {
        {{u"A", u"B", u"C"}, u"B", "C"},
        {{u"A", u"B", u"C"}, u"C", "B"},
        {{u"A"}, u"A", "-"}, // one left: the group shows it alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.deleted));
        CStringW name;
        // Name and count make the identities distinct: AnneB3, AnneC3 and AnneA1.
        name.Format(u"Anne%s%d", c.deleted, int(c.instances.size()));
        Pane& pane = Open(name);
        Add(pane, u"Car", c.instances);
        ShowInstance(pane, u"Car", c.deleted);
        m_prompts.m_calls.clear();
        // Queued before the command, which asks its question and acts on the answer within the
        // same call.
        m_prompts.QueueBox(QV_IDOK);
        pane.OnInstDeleteCurrent();
        ASSERT_EQ(BoxTexts().size(), 1u);
        EXPECT_EQ(BoxTexts()[0], "Do you want to delete '" + U8(c.deleted) + "' of 'Car'?");
        // The default instance adds one and the deletion takes one away, so three added instances
        // leave 4 - 1 = 3.
        EXPECT_EQ(Instances(pane, u"Car").size(), c.instances.size());
        EXPECT_EQ(Shown(pane), c.selected);
        EXPECT_TRUE(pane.IsModified());
        // Closes the window before the next round opens another identity.
        m_editor.reset();
    }
}

TEST_F(IdentityInstancesTest, AnsweringNoOrDeletingWithoutAnInstanceChangesNothing)
{
    Pane& pane = Open();
    Add(pane, u"Car", {u"A", u"B"});
    ShowInstance(pane, u"Car", u"A");
    // The cancelled question must leave the list, the selection and the modified mark as they
    // were.
    m_prompts.QueueBox(QV_IDCANCEL);
    pane.OnInstDeleteCurrent();
    EXPECT_EQ(Instances(pane, u"Car"), (std::vector<std::string>{"", "A", "B"}));
    EXPECT_EQ(Shown(pane), "A");
    EXPECT_FALSE(pane.IsModified());

    // Three instances and none chosen: the command has nothing to delete, so it shows a message
    // under its own title instead of the question.
    ShowGroup(pane, u"Car");
    m_prompts.m_calls.clear();
    pane.OnInstDeleteCurrent();
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(U8(m_prompts.m_calls[0].box.title), "Delete Instance");
    EXPECT_EQ(Instances(pane, u"Car").size(), 3u);
}

TEST_F(IdentityInstancesTest, TheDeleteButtonOfACaptionRowDeletesAndWithOneLeftShowsIt)
{
    Pane& pane = Open();
    Add(pane, u"Car", {u"A", u"B"});
    ShowGroup(pane, u"Car");
    m_prompts.QueueBox(QV_IDOK);
    // The row's button names its instance, so it works while the group node is on show, where the
    // Delete command has no instance to act on.
    pane.OnButtonDelete(u"Car", u"B");
    EXPECT_EQ(Instances(pane, u"Car"), (std::vector<std::string>{"", "A"}));
    EXPECT_EQ(pane.SelectedInstances().count(u"Car"), 0u); // still the group's list of instances
    m_prompts.QueueBox(QV_IDOK);
    pane.OnButtonDelete(u"Car", u"A");
    // The default instance is the last one left and cannot be chosen from a list of several any
    // more, so the pane selects it itself.
    EXPECT_EQ(Instances(pane, u"Car"), (std::vector<std::string>{""}));
    ASSERT_EQ(pane.SelectedInstances().count(u"Car"), 1u);
    // The entry is present with an empty name, which is the default instance, and not absent as
    // before.
    EXPECT_EQ(U8(pane.SelectedInstances().at(u"Car")), "");
    // The fields of the remaining instance are on show, not just its caption.
    EXPECT_FALSE(pane.FieldInfos().empty());
}

TEST_F(IdentityInstancesTest, RenameRefusesBadAndDefaultNamesAndRenamesTheDefaultOnlyInName)
{
    Pane& pane = Open();
    Add(pane, u"Car", {u"Old"});
    ShowInstance(pane, u"Car", u"Old");
    CStringW defaultName;
    // The shown name of the default instance. Its real name stays empty, so this name has to be
    // compared separately to find a clash.
    pane.Identity().m_FieldSet.GetDefaultInstanceName(u"Car", defaultName);
    ASSERT_FALSE(defaultName.IsEmpty());
    // The item of the instance Old. Refused renames leave it valid, so the accepted one further
    // down uses it too.
    const Item item = pane.GetCurrentSubItem();
    struct Case
    {
        CStringW name;
        const char* box;
    };
    // Two checks are at work: the characters allowed in a name, and whether the group has the name
    // already. The default name passes the first and fails the second, while its formatted form
    // already fails the first.
    const Case refused[] = {
        {u"a#b", "Instance name can contain only letters, digits, characters '_' and '-'"},
        {defaultName, "Instance is already exist in the group"},
        {QvFormatDefaultInstanceName(defaultName), "Instance name can contain only letters, digits, characters '_' and '-'"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(U8(c.name));
        m_prompts.m_calls.clear();
        CStringW name, display;
        EXPECT_FALSE(pane.RenameItem(item, c.name, name, display));
        ASSERT_EQ(BoxTexts().size(), 1u);
        EXPECT_EQ(BoxTexts()[0], c.box);
    }
    // The formatted default name also fails the instance rename itself.
    m_prompts.m_calls.clear();
    CStringW name, display;
    // RenameInstance does not check the characters, so the formatted default name that RenameItem
    // refused for them gets as far as the name clash here and gives the other text.
    EXPECT_FALSE(pane.RenameInstance(u"Car", u"Old", QvFormatDefaultInstanceName(defaultName), name, display));
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "Instance is already exist in the group");
    EXPECT_FALSE(pane.IsModified());

    // Covers the accepted characters the message names: letters, digits, an underscore and a
    // hyphen.
    ASSERT_TRUE(pane.RenameItem(item, u"Work_2-x", name, display));
    EXPECT_EQ(U8(name), "Work_2-x");
    EXPECT_EQ(Instances(pane, u"Car"), (std::vector<std::string>{"", "Work_2-x"}));
    // The selection is kept by instance name, so it has to follow the rename or it would point to
    // a name that is gone.
    EXPECT_EQ(U8(pane.SelectedInstances().at(u"Car")), "Work_2-x");
    EXPECT_TRUE(pane.IsModified());

    // The default instance keeps its empty name: only its shown name changes.
    ASSERT_TRUE(pane.RenameInstance(u"Car", CStringW(), u"Family", name, display));
    // The first result is the name the instance is stored under, the second the one to display.
    // For the default instance they differ.
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(U8(display), "Family");
    pane.Identity().m_FieldSet.GetDefaultInstanceName(u"Car", defaultName);
    EXPECT_EQ(U8(defaultName), "Family");
    ASSERT_TRUE(m_editor->StoreDocument());
    CIdentity back = ReadBack();
    // The new default name must be in the file as well, not just in the pane's field set.
    ASSERT_EQ(back.m_FieldSet.GetDefaultInstanceName(u"Car", defaultName), CIdentityFieldSet::retOK);
    EXPECT_EQ(U8(defaultName), "Family");
    EXPECT_TRUE(back.m_FieldSet.GetGroupInstances(u"Car")->HasInstance(u"Work_2-x"));
}

TEST_F(IdentityInstancesTest, AnInstanceRenamedInPlaceInTheNavigatorIsStoredUnderItsNewName)
{
    Pane& pane = Open();
    Add(pane, u"Car", {u"Old", u"Van"});
    // Stored first, so that Old is really in the file and its absence after the rename means
    // something.
    ASSERT_TRUE(m_editor->StoreDocument());
    CStringW defaultName;
    pane.Identity().m_FieldSet.GetDefaultInstanceName(u"Car", defaultName);
    ASSERT_FALSE(defaultName.IsEmpty());
    CQvNavigatorPane& nav = m_editor->Navigator();
    nav.UpdateItem(Item(m_name), 1);
    platform::ui::OutlineView& outline = *nav.TreeView()->OutlineView();
    // Builds the navigator's item for an instance: its name is the group and the instance joined
    // by a slash, as in Car/Office 2.
    auto node = [&](const CStringW& instance) {
        return Item(Item::enType_GroupInstance, QV_OBJ_MODE_DEF, m_name.m_sName, u"Car/" + instance);
    };
    // Selects the instance's row, starts the rename as the window's Rename does, types and presses Return.
    auto renameInPlace = [&](const CStringW& instance, const char* typed) {
        // The default instance's row, of an empty name, is found under its group's row.
        CQvDataProviderItem* group = nav.DataProvider()->GetItemByObjectName(
            CQvObjectName(m_name.m_sName + u"/Car", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF), &nav, -1, -1);
        if (group) {
            // The group's children are loaded and handed to the navigator before the instance is
            // looked up among them.
            group->LoadChildren(2, &nav);
            nav.OnLoadChildren(group);
        }
        // A missing group or row is reported by the next checks rather than dereferenced.
        CQvDataProviderItem* row = group ? group->GetChildByName(instance) : nullptr;
        EXPECT_NE(row, nullptr);
        EXPECT_TRUE(row && nav.FocusItem(row, false));
        // Focusing the row must bring the instance on show in the pane, since the rename starts
        // from there.
        EXPECT_EQ(Shown(PaneNow()), U8(instance));
        // Cleared here, so that the boxes counted after the call belong to this rename.
        m_prompts.m_calls.clear();
        m_editor->OnRename();
        platform::ui::FieldEditor* editor = outline.CurrentEditor();
        EXPECT_NE(editor, nullptr);
        // EXPECT does not stop the lambda, so it leaves by itself when no editor was opened.
        if (!editor)
            return;
        editor->SetText(typed);
        EXPECT_TRUE(outline.EndEditing(platform::ui::TextMovement::Return));
        platform::RunLoop& loop = platform::RunLoop::Current();
        // Gives work that was put off until after the editing 20 ms to run, so that callers see
        // the finished rename.
        loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + std::chrono::milliseconds(20));
    };

    // The typed name contains a space, which the name rule lets through.
    renameInPlace(u"Old", "Office 2");
    EXPECT_TRUE(BoxTexts().empty());
    // The pane is fetched again for each check, because the rename reloads the window's document.
    EXPECT_EQ(Instances(PaneNow(), u"Car"), (std::vector<std::string>{"", "Office 2", "Van"}));
    EXPECT_EQ(Shown(PaneNow()), "Office 2") << "the renamed row is selected and on show";
    EXPECT_FALSE(PaneNow().IsModified()) << "stored with the window's reload";
    CIdentity back = ReadBack();
    const auto* stored = back.m_FieldSet.GetGroupInstances(u"Car");
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->HasInstance(u"Office 2"));
    // The old name must be gone from the file, or the rename would have made a copy.
    EXPECT_FALSE(stored->HasInstance(u"Old"));

    // The group's default name, and a name another instance has, are refused with the pane's text.
    for (const CStringW& taken : {defaultName, CStringW(u"Van")}) {
        SCOPED_TRACE(U8(taken));
        renameInPlace(u"Office 2", U8(taken).c_str());
        ASSERT_EQ(BoxTexts().size(), 1u);
        EXPECT_EQ(BoxTexts()[0], "Instance is already exist in the group");
        // The refused rename leaves Office 2 in place, so the next round can start from the same
        // row.
        EXPECT_EQ(Instances(PaneNow(), u"Car"), (std::vector<std::string>{"", "Office 2", "Van"}));
    }
    // A name the instance rule refuses never reaches the pane: the window says so.
    m_prompts.m_calls.clear();
    CStringW newName, display;
    // Calls the window's rename handler directly, without the editor in the row, to reach the
    // check of the name's characters.
    EXPECT_FALSE(m_editor->OnItemRename(&nav, node(u"Office 2"), newName, u"A#1", display));
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "Instance name can contain only letters, digits, characters '_' and '-'");

    // The default instance keeps its empty name and is stored under the name typed.
    renameInPlace(CStringW(), "Family");
    EXPECT_TRUE(BoxTexts().empty());
    // An empty string and not "-": the default instance itself is on show after the rename.
    EXPECT_EQ(Shown(PaneNow()), "");
    // Loaded again, since the earlier copy dates from before this rename.
    back = ReadBack();
    ASSERT_EQ(back.m_FieldSet.GetDefaultInstanceName(u"Car", defaultName), CIdentityFieldSet::retOK);
    EXPECT_EQ(U8(defaultName), "Family");
    EXPECT_TRUE(back.m_FieldSet.GetGroupInstances(u"Car")->HasInstance(u"Office 2"));
}

TEST_F(IdentityInstancesTest, ClearEmptiesOnlyTheInstanceOnShow)
{
    Pane& pane = Open();
    Add(pane, u"Car", {u"Van"});
    // Both instances get a value for the same field, so clearing the wrong one or both would show.
    Standard(pane, u"Car Make")->SetFieldValue(u"Van", u"Ford", false);
    Standard(pane, u"Car Make")->SetFieldValue(CStringW(), u"Fiat", false);
    ShowInstance(pane, u"Car", u"Van");
    pane.OnInstClear();
    EXPECT_EQ(Value(pane, u"Car Make", u"Van"), "");
    EXPECT_EQ(Value(pane, u"Car Make", CStringW()), "Fiat");
    EXPECT_TRUE(pane.IsModified());
}

TEST_F(IdentityInstancesTest, CopyThenPasteIntoAnotherInstanceOfTheGroupKeepsTheFocusedFieldsText)
{
    Pane& pane = Open();
    Add(pane, u"Person", {u"Work"});
    Standard(pane, u"First Name")->SetFieldValue(CStringW(), u"Anne", false);
    Standard(pane, u"Last Name")->SetFieldValue(CStringW(), u"Park", false);
    Standard(pane, u"Middle Name")->SetFieldValue(CStringW(), u"Lee", false);
    // The empty name chooses the default instance explicitly, because with Work added the group
    // node alone would address neither.
    ShowInstance(pane, u"Person", CStringW());
    pane.OnInstCopy();
    ZOT::CZotArray<uint8_t> bytes;
    // Reads the raw record from the pasteboard, to check what Copy wrote before Paste uses it.
    ASSERT_TRUE(QvGetDataFromClipboard(nullptr, Pane::kInstanceRecordType, bytes));
    Pane::InstanceValues values;
    ASSERT_TRUE(Pane::ReadInstanceRecord(bytes.GetData(), bytes.GetCount(), u"Person", true, values));
    bool anyComputed = false;
    // Computed fields must not be in the record: every field name in it is looked up and tested.
    for (const auto& [field, value] : values) {
        CIdentityField* f = Standard(pane, field);
        anyComputed = anyComputed || (f && f->IsComputed());
    }
    EXPECT_FALSE(anyComputed);
    // More than the three fields filled above, so the record carries other fields of the group
    // too.
    EXPECT_GT(values.size(), 3u);

    // Another group offers no paste.
    ShowGroup(pane, u"Business");
    // The record names the group Person, so it cannot be pasted into Business.
    EXPECT_FALSE(pane.IsPasteInstance());
    ShowInstance(pane, u"Person", u"Work");
    EXPECT_TRUE(pane.IsPasteInstance());
    // The user is typing in Last Name: that text stays.
    CQvIdentityViewPane::CIdentityFieldInfo* last = nullptr;
    for (const auto& info : pane.FieldInfos())
        if (info->m_sFieldName == u"Last Name")
            last = info.get();
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(pane.SetFocusToField(u"Last Name", 0, false));
    // Tells the pane which control has the focus. The text set next is in the edit control alone
    // and has not been written to the field.
    pane.OnControlFocus(last->m_lsCtrl[0].get());
    last->m_lsCtrl[0]->m_pEdit->SetText(u"Typed");
    pane.OnInstPaste();
    EXPECT_EQ(Value(pane, u"First Name", u"Work"), "Anne");
    EXPECT_EQ(Value(pane, u"Middle Name", u"Work"), "Lee");
    // The record holds Park for this field, yet the text being typed wins over it and is stored in
    // the instance.
    EXPECT_EQ(Value(pane, u"Last Name", u"Work"), "Typed");
    // The instance copied from keeps its own value.
    EXPECT_EQ(Value(pane, u"Last Name", CStringW()), "Park");
    EXPECT_TRUE(pane.IsModified());
}

TEST_F(IdentityInstancesTest, ARecordPromisingMorePairsPastesTheCompleteOnes)
{
    Pane& pane = Open();
    // A good record with two pairs, which the next lines damage.
    Bytes bytes = Record(u"Car", {{u"Car Make", u"Ford"}, {u"Car Model", u"Transit"}});
    // The tag takes 22 bytes and Car 4, one for its length and three for its characters.
    const size_t countAt = 22 + 4;
    // The highest byte of the count: 2 becomes 0x40000002.
    bytes[countAt + 3] = 0x40; // about a billion pairs
    // Transit promises 7 bytes and 4 are left, so the second pair is incomplete.
    bytes.resize(bytes.size() - 3); // and the last value cut short
    ASSERT_TRUE(QvSetDataToClipboard(nullptr, Pane::kInstanceRecordType, bytes.data(), unsigned(bytes.size())));
    ShowGroup(pane, u"Car");
    // Whether Paste is offered depends on the tag and the group, which are intact, and not on the
    // pairs.
    EXPECT_TRUE(pane.IsPasteInstance());
    pane.OnInstPaste();
    EXPECT_EQ(Value(pane, u"Car Make", CStringW()), "Ford");
    // The incomplete pair is dropped as a whole: no part of Transit reaches the field.
    EXPECT_EQ(Value(pane, u"Car Model", CStringW()), "");
}

/** A selection of given items, first to last, as a pane's selection answers. */
class ListedSelection : public CQvItemSelection
{
public:
    explicit ListedSelection(std::vector<Item> items) : m_items(std::move(items)) {}
    // The current item is the first one of the list. An empty list answers false and leaves item
    // as it was.
    bool GetCurrentItem(Item& item, CQvItemDisplayInfo*) override
    {
        if (m_items.empty())
            return false;
        item = m_items.front();
        return true;
    }
    int GetSelectedItemsCount() override { return int(m_items.size()); }
    bool GetSelectedItem(int index, Item& item, CQvItemDisplayInfo*) override
    {
        // An index outside the list is refused, and item is left untouched.
        if (index < 0 || index >= int(m_items.size()))
            return false;
        item = m_items[size_t(index)];
        return true;
    }

private:
    std::vector<Item> m_items;
};

TEST_F(IdentityInstancesTest, DeletingASelectionThatStartsWithTheShownInstanceDeletesThatInstanceOnly)
{
    struct Case
    {
        const char* what;
        const char16_t* selected; // the instance first in the selection
        int answer;
        // The instances expected afterwards, with the default instance as the empty name.
        std::vector<std::string> left;
    };
    // The first item of the selection decides: if it is the instance on show, the pane asks and
    // deletes it on OK. If it is another instance, nothing is deleted and no question appears,
    // although B is on show.
    const Case cases[] = {
        {"the shown instance, the question answered OK", u"B", QV_IDOK, {"", "A"}},
        {"the shown instance, the question cancelled", u"B", QV_IDCANCEL, {"", "A", "B"}},
        {"another instance than the shown one", u"A", QV_IDOK, {"", "A", "B"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CStringW name;
        name.Format(u"Anne%d", ++n);
        Pane& pane = Open(name);
        Add(pane, u"Car", {u"A", u"B"});
        ShowInstance(pane, u"Car", u"B");
        m_prompts.m_calls.clear();
        // Queued in all three cases, so in the last one an OK is waiting and still must not lead
        // to a deletion.
        m_prompts.QueueBox(c.answer);
        // The instance first, the identity's own file after it: only the instance may go.
        ListedSelection selection({Item(Item::enType_GroupInstance, QV_OBJ_MODE_DEF, name, CStringW(u"Car/") + c.selected),
                                   Item(CQvObjectName(name, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF))});
        std::vector<Item> deleted;
        m_editor->DeleteSelection(&selection, deleted);
        // The list reports deleted item files, so it stays empty even when the instance was
        // deleted.
        EXPECT_TRUE(deleted.empty()) << "no item file was deleted";
        EXPECT_TRUE(g_Settings.DoesObjectExist(CQvObjectName(name, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF)));
        EXPECT_EQ(Instances(PaneNow(), u"Car"), c.left);
        // The view compares the characters; comparing the two pointers would not do that.
        if (c.selected == std::u16string_view(u"B")) {
            ASSERT_EQ(BoxTexts().size(), 1u);
            EXPECT_EQ(BoxTexts()[0], "Do you want to delete 'B' of 'Car'?");
        } else {
            EXPECT_TRUE(BoxTexts().empty()) << "a question for an instance that is not shown";
        }
        m_editor.reset();
    }
}

} // namespace idinstances
