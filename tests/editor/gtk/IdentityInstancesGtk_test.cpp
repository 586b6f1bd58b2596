// The identity editor's instance record on the X clipboard: what Copy puts
// there is what xclip reads under the editor's private type, beside the
// table's text; and records another program puts there with xclip paste
// what they hold, or nothing when they promise more than they carry. Also
// a country chosen in the title's pop-up, which reloads the identity once
// the pop-up's event is over.

#include <gtest/gtest.h>

#include "IdentityWindowFixture.h"
#include "MacEditorIdentityPane.h"

namespace {

using namespace kvtest::editor;
using Pane = CQvIdentityViewPane;

class IdentityInstancesGtkTest : public IdentityWindowTest
{
protected:
    IdentityInstancesGtkTest() : IdentityWindowTest(u"Anne") {}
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

};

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
