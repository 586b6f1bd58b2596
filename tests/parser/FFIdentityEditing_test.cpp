/*
 * Checks how the fields of an identity and the instances of their groups change together. A
 * fixture builds a small field set by hand, and its tests add, delete, rename, clone and clear
 * instances, mostly comparing a one-line text of the Address group. Others follow the formula
 * fields, whose values are computed on reading, cached per instance and judged empty by the fields
 * they refer to. Some tests build their own set for unlisted values and custom fields or check
 * instance names alone. The last one edits an identity, stores it as text and reads it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FFIdentity.h"
#include "FFTemplate.h"
#include "support/AssertCapture.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

std::string Shown(const CStringW& s) { return QvUnicodeToUtf8(s).GetString(); }

using Ret = CIdentityFieldSet::EnRetCode;

/**
 * A field set of two standard groups as the template lays them out: "Name"
 * (First Name, Last Name, the computed Full Name) with its unnamed instance
 * only, and "Address" (Street, City, the computed Full Address) with the
 * unnamed instance (default name "Main") and "Home" and "Work".
 */
class IdentityEditing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AddGroup(u"Name", {{u"First Name", nullptr},
                           {u"Last Name", nullptr},
                           {u"Full Name", u"%First Name% %Last Name%"}});
        // Address has to be the last group added, because a later test reaches it as the tail of
        // the group list.
        AddGroup(u"Address", {{u"Street", nullptr}, {u"City", nullptr}, {u"Full Address", u"%Street%, %City%"}});
        CIdentityFieldSet::CGroupInstances& address = *set.GetGroupInstances(u"Address");
        // The value kept with each instance name is its "current" flag, so 0 adds Home and Work
        // without making either of them current.
        address.m_mapInstances.SetAt(u"Home", 0);
        address.m_mapInstances.SetAt(u"Work", 0);
        // The three cities differ, so the text built by Address() shows which instance a value has
        // ended up in after an operation.
        const struct { const char16_t* instance; const char16_t* street; const char16_t* city; } values[] = {
            {u"", u"Hauptstr. 1", u"Berlin"}, {u"Home", u"Rue 2", u"Paris"}, {u"Work", u"Via 3", u"Rome"}};
        for (const auto& v : values) {
            Field(u"Street").SetFieldValue(v.instance, v.street, false);
            Field(u"City").SetFieldValue(v.instance, v.city, false);
        }
    }

    struct FieldDef { const char16_t* name; const char16_t* formula; };
    // A field is entered in several places here: the list that owns it, the map that finds it by
    // name and its group's list of field names. The group also needs one instance record. Leave
    // one out and lookups, group operations or the current instance stop working for that group.
    void AddGroup(const char16_t* group, std::initializer_list<FieldDef> fields)
    {
        set.AddGroup(CIdentityFieldSet::groupStandard, group, CStringW(), TBitComb(0, 0, 0, 1));
        // The group just added is fetched as the tail, so this relies on AddGroup appending to the
        // list.
        CIdentityFieldSet::CStandardGroup& standard = set.m_lsStandardGroups.GetTail();
        for (const FieldDef& def : fields) {
            CIdentityField field;
            field.m_sName = def.name;
            field.m_sGroupName = group;
            if (def.formula)
                field.m_Format.SetFormula(def.formula);
            // The map must point at the element inside the list. The local field is only a
            // template for it and is gone after this pass of the loop.
            CIdentityField& stored = set.m_lsStandardFields.GetAt(set.m_lsStandardFields.AddTail(field));
            set.m_mapStandard.SetAt(def.name, &stored);
            standard.m_lsFields.AddTail(def.name);
        }
        // A new record already holds the unnamed instance, which is why SetUp adds only the named
        // ones to Address.
        set.m_mapGroupInstances.SetAt(group, CIdentityFieldSet::CGroupInstances());
    }

    CIdentityField& Field(const char16_t* name)
    {
        CIdentityField* field = nullptr;
        EXPECT_TRUE(set.LookupStandard(name, field)) << Shown(name);
        return *field;
    }

    /**
     * The Address group in one line: the default name, then every instance
     * in name order with "*" when current and its City value ("-" when it
     * has none), then any City value whose instance no longer exists.
     */
    std::string Address()
    {
        const CIdentityFieldSet::CGroupInstances& instances = *set.GetGroupInstances(u"Address");
        std::vector<std::string> names;
        for (POSITION pos = instances.m_mapInstances.GetStartPosition(); pos;)
            names.push_back(Shown(instances.m_mapInstances.GetNextKey(pos)));
        // Sorting makes the text independent of the map's own order. The comparison is by bytes,
        // so capitals come before small letters: after Home is renamed to "home" the line lists
        // Work first.
        std::sort(names.begin(), names.end());
        std::string out = Shown(instances.m_sDefaultName) + ":";
        for (const std::string& name : names) {
            const CStringW wide = QvUtf8ToUnicode(name.c_str());
            // A null result means that the instance has no stored value, shown as "-". A stored
            // empty text would show nothing after the "=", so the two can be told apart.
            const CIdentityField::CFieldValue* value = Field(u"City").GetFieldValue(wide);
            out += " '" + name + "'" + (instances.m_mapInstances.Lookup(wide)->m_value ? "*" : "") + "=" +
                   (value ? Shown(value->m_sValue) : "-");
        }
        // Walks the values instead of the instances. A delete or rename that forgot to move or
        // drop a City value would leave one under a name the group no longer has, and the stray
        // text makes the comparison fail.
        for (POSITION pos = Field(u"City").m_Values.GetStartPosition(); pos;) {
            const CStringW key = Field(u"City").m_Values.GetNextKey(pos);
            if (!instances.m_mapInstances.Lookup(key))
                out += " stray '" + Shown(key) + "'";
        }
        return out;
    }

    CIdentityFieldSet set;
};

// Each case starts from the fixture with one instance made current.
TEST_F(IdentityEditing, InstanceOperations)
{
    // The trace below prints the operation as a number: 0 for Add, 1 for Delete, 2 for Rename and
    // 3 for Clone.
    enum Op { Add, Delete, Rename, Clone };
    // The instance in "current" is selected before the operation. "a" is the instance to work on,
    // or the new name for Add. "b" is the new name for Rename and Clone and null otherwise.
    // "after" is the expected text from Address().
    struct Case
    {
        const char16_t* current;
        Op op;
        const char16_t* group;
        const char16_t* a;
        const char16_t* b;
        Ret code;
        const char* after;
    };
    // Rows that must change nothing hold this very pointer. The loop compares it by address and
    // then checks against the text taken before the call.
    const char* unchanged = "Main: ''*=Berlin 'Home'=Paris 'Work'=Rome";
    // The empty name addresses the default instance; its shown name does not. Deleting "Main"
    // therefore finds no instance, yet adding, renaming to or cloning to "Main" is refused as a
    // name in use. Names are compared with case, so "home" is not found while Home exists, and
    // Home may be renamed to it. Deleting the default instance moves Home into the unnamed slot
    // together with its name and its current flag; if Work was current, it stays so. A group with
    // a single instance refuses the deletion.
    const Case cases[] = {
        // The default slot stays and takes over its neighbour Home.
        {u"", Delete, u"Address", u"", nullptr, CIdentityFieldSet::retOK, "Home: ''*=Paris 'Work'=Rome"},
        {u"Home", Delete, u"Address", u"", nullptr, CIdentityFieldSet::retOK, "Home: ''*=Paris 'Work'=Rome"},
        {u"Work", Delete, u"Address", u"", nullptr, CIdentityFieldSet::retOK, "Home: ''=Paris 'Work'*=Rome"},
        // The last one current: the one before it becomes current.
        {u"Work", Delete, u"Address", u"Work", nullptr, CIdentityFieldSet::retOK, "Main: ''=Berlin 'Home'*=Paris"},
        {u"Home", Delete, u"Address", u"Home", nullptr, CIdentityFieldSet::retOK, "Main: ''=Berlin 'Work'*=Rome"},
        {u"", Delete, u"Address", u"Home", nullptr, CIdentityFieldSet::retOK, "Main: ''*=Berlin 'Work'=Rome"},
        {u"", Delete, u"Address", u"Main", nullptr, CIdentityFieldSet::retNoInstance, unchanged},
        {u"", Delete, u"Address", u"home", nullptr, CIdentityFieldSet::retNoInstance, unchanged},
        {u"", Delete, u"Name", u"", nullptr, CIdentityFieldSet::retSingleInstance, unchanged},
        {u"", Delete, u"Phone", u"", nullptr, CIdentityFieldSet::retNoGroup, unchanged},
        // Renaming the default instance changes only its name.
        {u"", Rename, u"Address", u"", u"Office", CIdentityFieldSet::retOK,
         "Office: ''*=Berlin 'Home'=Paris 'Work'=Rome"},
        {u"Home", Rename, u"Address", u"Home", u"Office", CIdentityFieldSet::retOK,
         "Main: ''=Berlin 'Office'*=Paris 'Work'=Rome"},
        {u"", Rename, u"Address", u"Home", u"home", CIdentityFieldSet::retOK,
         "Main: ''*=Berlin 'Work'=Rome 'home'=Paris"},
        {u"", Rename, u"Address", u"Home", u"Main", CIdentityFieldSet::retNameInUse, unchanged},
        {u"", Rename, u"Address", u"Home", u"Work", CIdentityFieldSet::retNameInUse, unchanged},
        {u"", Rename, u"Address", u"Home", u"", CIdentityFieldSet::retNameInUse, unchanged},
        {u"", Rename, u"Address", u"", u"Main", CIdentityFieldSet::retNameInUse, unchanged},
        {u"", Rename, u"Address", u"Office", u"Other", CIdentityFieldSet::retNoInstance, unchanged},
        {u"", Rename, u"Phone", u"Home", u"Other", CIdentityFieldSet::retNoGroup, unchanged},
        {u"", Clone, u"Address", u"Home", u"Home 2", CIdentityFieldSet::retOK,
         "Main: ''*=Berlin 'Home'=Paris 'Home 2'=Paris 'Work'=Rome"},
        {u"", Clone, u"Address", u"", u"Copy", CIdentityFieldSet::retOK,
         "Main: ''*=Berlin 'Copy'=Berlin 'Home'=Paris 'Work'=Rome"},
        {u"", Clone, u"Address", u"Home", u"Main", CIdentityFieldSet::retNameInUse, unchanged},
        {u"", Clone, u"Address", u"Home", u"Work", CIdentityFieldSet::retNameInUse, unchanged},
        {u"", Clone, u"Phone", u"Home", u"Home 2", CIdentityFieldSet::retNoGroup, unchanged},
        {u"", Add, u"Address", u"Holiday", nullptr, CIdentityFieldSet::retOK,
         "Main: ''*=Berlin 'Holiday'=- 'Home'=Paris 'Work'=Rome"},
        {u"", Add, u"Address", u"Main", nullptr, CIdentityFieldSet::retNameInUse, unchanged},
        {u"", Add, u"Address", u"", nullptr, CIdentityFieldSet::retNameInUse, unchanged},
        {u"", Add, u"Address", u"Home", nullptr, CIdentityFieldSet::retNameInUse, unchanged},
        {u"", Add, u"Phone", u"Home", nullptr, CIdentityFieldSet::retNoGroup, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "op " << c.op << " " << Shown(c.group) << " '" << Shown(c.a) << "' '"
                                          << (c.b ? Shown(c.b) : "") << "' current '" << Shown(c.current) << "'");
        // gtest calls SetUp once for a test, not once for a row, so each row rebuilds the set by
        // hand. Without the empty set first, SetUp would append both groups a second time.
        set = CIdentityFieldSet();
        SetUp();
        // The current instance is chosen before the snapshot is taken, so the snapshot includes
        // the "*" mark that a refused operation has to leave alone.
        ASSERT_EQ(set.SetCurrentInstanceName(u"Address", c.current), CIdentityFieldSet::retOK);
        std::string before = Address();
        Ret code = CIdentityFieldSet::retOK;
        switch (c.op) {
        case Add: code = set.AddGroupInstance(c.group, c.a); break;
        case Delete: code = set.DeleteGroupInstance(c.group, c.a); break;
        case Rename: code = set.RenameGroupInstance(c.group, c.a, c.b); break;
        case Clone: code = set.CloneGroupInstance(c.group, c.a, c.b); break;
        }
        EXPECT_EQ(code, c.code);
        if (c.after == unchanged)
            EXPECT_EQ(Address(), before);
        else
            EXPECT_EQ(Address(), c.after);
        // Every field of the group moves with its instance, not only City.
        for (POSITION pos = Field(u"Street").m_Values.GetStartPosition(); pos;)
            EXPECT_TRUE(set.GetGroupInstances(u"Address")->HasInstance(Field(u"Street").m_Values.GetNextKey(pos)));
    }
}

TEST_F(IdentityEditing, DeletingTheDefaultInstanceTakesEveryValueOfItsNeighbour)
{
    // Home now has a city but no street, so the move into the default instance has to carry over a
    // missing value as well as a present one.
    Field(u"Street").DeleteFieldValue(u"Home");
    ASSERT_EQ(set.DeleteGroupInstance(u"Address", u""), CIdentityFieldSet::retOK);
    // Home had no street: the default instance must not keep the old one.
    EXPECT_EQ(Field(u"Street").GetValue(set, u""), u"");
    // With the street empty, the ", " of the formula is dropped too. A street left behind would
    // give "Hauptstr. 1, Paris".
    EXPECT_EQ(Field(u"Full Address").GetValue(set, u""), u"Paris");
}

TEST_F(IdentityEditing, CloneCopiesPlainValuesAndOnlyMarksComputedOnes)
{
    CIdentityField& full = Field(u"Full Address");
    // This read is needed first: it computes the value and caches it for Home, so that there is a
    // cached result for the clone to deal with.
    ASSERT_EQ(full.GetValue(set, u"Home"), u"Rue 2, Paris");
    ASSERT_EQ(full.GetFieldValue(u"Home")->m_bSet, 1);
    ASSERT_EQ(set.CloneGroupInstance(u"Address", u"Home", u"Home 2"), CIdentityFieldSet::retOK);
    // The clone gets no computed value at all, and the source keeps its record with the set flag
    // cleared. Both are then computed from plain values at their next read, which keeps an old
    // result from being taken over by the copy.
    EXPECT_EQ(full.GetFieldValue(u"Home 2"), nullptr);
    EXPECT_EQ(full.GetFieldValue(u"Home")->m_bSet, 0);
    EXPECT_EQ(Field(u"Street").GetValue(set, u"Home 2"), u"Rue 2");
    // The copy is independent of its source.
    Field(u"City").SetFieldValue(u"Home 2", u"Lyon", false);
    // The new city shows up only because nothing was cached for the clone. Home still reads Paris,
    // so the two instances share no value.
    EXPECT_EQ(full.GetValue(set, u"Home 2"), u"Rue 2, Lyon");
    EXPECT_EQ(full.GetValue(set, u"Home"), u"Rue 2, Paris");
}

TEST_F(IdentityEditing, ClearingAnInstanceDeletesItsValuesOnly)
{
    // Clearing removes the values of Street and City but not the instance itself: Home stays
    // listed, with "-" for its city. An unknown group returns false.
    EXPECT_TRUE(set.ClearGroupInstanceFieldValues(u"Address", u"Home"));
    EXPECT_EQ(Address(), "Main: ''*=Berlin 'Home'=- 'Work'=Rome");
    EXPECT_EQ(Field(u"Street").GetFieldValue(u"Home"), nullptr);
    EXPECT_FALSE(set.ClearGroupInstanceFieldValues(u"Phone", u"Home"));

    // A group field missing from the standard fields is reported and skipped.
    kvtest::AssertCapture capture;
    // The name goes to the head of the list, so it is met before Street and City. Both must still
    // be moved after the report.
    set.m_lsStandardGroups.GetTail().m_lsFields.AddHead(u"Nowhere");
    // The source instance comes first and the target second. Moving Work to the unnamed instance
    // puts Rome in the default slot and leaves Work without a value. Instance names and the
    // current mark do not change, unlike in a deletion.
    EXPECT_TRUE(set.ReplaceGroupInstanceFieldValues(u"Address", u"Work", u"", CIdentityFieldSet::replaceMove));
    EXPECT_EQ(capture.Count(), 1);
    EXPECT_EQ(Address(), "Main: ''*=Rome 'Home'=- 'Work'=-");
}

TEST_F(IdentityEditing, ComputedValuesAreRecomputedAfterClearing)
{
    CIdentity identity;
    // The identity works on its own copy of the fixture's set. Field() would return fields of the
    // original, so the lambda looks names up in the copy.
    identity.m_FieldSet = set;
    auto field = [&](const char16_t* name) -> CIdentityField& {
        CIdentityField* f = nullptr;
        EXPECT_TRUE(identity.m_FieldSet.LookupStandard(name, f));
        return *f;
    };
    field(u"First Name").SetFieldValue(u"", u"Anne", false);
    // With no last name, the blank between the two references is dropped and the value has no
    // trailing space.
    EXPECT_EQ(field(u"Full Name").GetValue(identity.m_FieldSet, u""), u"Anne");
    field(u"Last Name").SetFieldValue(u"", u"Lee", false);
    // Setting a plain field does not touch the results computed from it. A caller that changes a
    // field has to clear the computed values before it reads them again.
    EXPECT_EQ(field(u"Full Name").GetValue(identity.m_FieldSet, u""), u"Anne") << "cached until cleared";
    identity.ClearComputedValues();
    EXPECT_EQ(field(u"Full Name").GetValue(identity.m_FieldSet, u""), u"Anne Lee");

    // Plain fields keep their values.
    field(u"City").ClearComputed();
    // ClearComputed on a field without a formula leaves its stored value and its set flag as they
    // were.
    ASSERT_NE(field(u"City").GetFieldValue(u"Home"), nullptr);
    EXPECT_EQ(field(u"City").GetFieldValue(u"Home")->m_bSet, 1);
}

TEST_F(IdentityEditing, EmptinessFollowsFormulaReferences)
{
    struct Case
    {
        // Null means that no value is stored, while an empty text or blanks are stored and count
        // as empty all the same.
        const char16_t* first;
        const char16_t* last;
        const char16_t* instance;
        bool fullEmpty;
        bool lastEmpty;
    };
    const Case cases[] = {
        {nullptr, nullptr, u"", true, true},
        {nullptr, u"Lee", u"", false, false},
        {u"Anne", nullptr, u"", false, true},
        {u"", u"  ", u"", true, true},          // stored, but empty
        {u"Anne", u"Lee", u"Home", true, true}, // the values belong to another instance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.first ? Shown(c.first) : "-") << "/" << (c.last ? Shown(c.last) : "-")
                                          << " for '" << Shown(c.instance) << "'");
        // Values left from the row before would decide the result, so both fields are emptied
        // first.
        Field(u"First Name").ClearValues();
        Field(u"Last Name").ClearValues();
        if (c.first)
            Field(u"First Name").SetFieldValue(u"", c.first, false);
        if (c.last)
            Field(u"Last Name").SetFieldValue(u"", c.last, false);
        // The formula field is empty only if both of its references are. The blank between them
        // does not count, so with "Lee" alone it is not empty, although First Name is missing.
        EXPECT_EQ(Field(u"Full Name").IsNonComputableEmpty(set, c.instance), c.fullEmpty);
        EXPECT_EQ(Field(u"Last Name").IsNonComputableEmpty(set, c.instance), c.lastEmpty);
    }
}

TEST_F(IdentityEditing, EmptinessOfUnknownNestedAndCircularReferences)
{
    // Ghost refers to a field that does not exist, Label reaches Last Name through Full Name, and
    // Ping and Pong refer to each other with City as the one plain field between them.
    AddGroup(u"Extra", {{u"Ghost", u"Mr %Nobody%"},
                        {u"Label", u"Dear %Full Name%"},
                        {u"Ping", u"%Pong% and %City%"},
                        {u"Pong", u"%Ping%"}});
    Field(u"Last Name").SetFieldValue(u"", u"Lee", false);
    // An unknown reference counts as empty, and the literal "Mr " does not make up for it.
    EXPECT_TRUE(Field(u"Ghost").IsNonComputableEmpty(set, u""));
    EXPECT_FALSE(Field(u"Label").IsNonComputableEmpty(set, u""));
    // Lee is stored for the unnamed instance only. The asked instance is passed down through both
    // formulas, so Label is empty for Work.
    EXPECT_TRUE(Field(u"Label").IsNonComputableEmpty(set, u"Work"));
    // Formulas that refer to each other end, and the plain reference counts.
    EXPECT_FALSE(Field(u"Pong").IsNonComputableEmpty(set, u"Home"));
    // Pong leads to Ping, whose reference back to Pong adds nothing, which leaves City to decide.
    // Home has Paris and is not empty; "Nowhere" has no city, so the result is empty.
    EXPECT_TRUE(Field(u"Pong").IsNonComputableEmpty(set, u"Nowhere"));
}

TEST_F(IdentityEditing, GroupSliceNamesTheCurrentInstanceOfEveryGroup)
{
    ZOT::CZotMap<CStringW, CStringW> slice;
    // An entry that is already in the map has to survive, since the slice is added to the map and
    // does not replace its content.
    slice.SetAt(u"Kept", u"x");
    ASSERT_EQ(set.SetCurrentInstanceName(u"Address", u"Work"), CIdentityFieldSet::retOK);
    // A group of the list without instances is left out.
    set.AddGroup(CIdentityFieldSet::groupStandard, u"Bare", CStringW(), TBitComb(0, 0, 0, 1));
    set.GetGroupSlice(slice);
    // Three entries are the kept one, Name and Address; Bare has no instance record and adds none.
    // The count also shows that the empty text for Name is a real entry, which stands for its
    // unnamed instance.
    EXPECT_EQ(slice.GetCount(), 3u);
    EXPECT_EQ(slice[u"Address"], u"Work");
    EXPECT_EQ(slice[u"Name"], u"");
    EXPECT_EQ(slice[u"Kept"], u"x");
}

TEST(CIdentityFieldSet, UnlistedValuesKeepDuplicatesAndDeleteTheFirst)
{
    CIdentityFieldSet set;
    for (const char16_t* entry : {u"Country_-UserDef-_Atlantis", u"Country_-UserDef-_Utopia",
                                  u"Country_-UserDef-_Atlantis", u"Title_-UserDef-_Atlantis"})
        set.AddUnlistedValue(entry);
    // Nine characters are enough to tell the two kinds of entry apart, "Country_-" and
    // "Title_-Us", but not the two countries.
    auto list = [&] {
        std::string out;
        for (POSITION pos = set.m_lsUserDefNames.GetHeadPosition(); pos;)
            out += Shown(set.m_lsUserDefNames.GetNext(pos)).substr(0, 9) + "|";
        return out;
    };
    EXPECT_EQ(set.m_lsUserDefNames.GetCount(), 4u);
    set.DeleteUnlistedValue(u"Country_-UserDef-_atlantis"); // case counts
    set.DeleteUnlistedValue(u"Country_-UserDef-_Nowhere");
    EXPECT_EQ(set.m_lsUserDefNames.GetCount(), 4u);
    set.DeleteUnlistedValue(u"Country_-UserDef-_Atlantis");
    EXPECT_EQ(list(), "Country_-|Country_-|Title_-Us|");
    // The shortened list looks the same whichever Atlantis went. Utopia at the head proves that it
    // was the first one; had the later one gone, Atlantis would still lead.
    EXPECT_EQ(set.m_lsUserDefNames.GetHead(), u"Country_-UserDef-_Utopia");
    // The entry is compared as a whole, so the title with the same ending stays.
    EXPECT_EQ(set.m_lsUserDefNames.GetTail(), u"Title_-UserDef-_Atlantis");
}

TEST(CIdentityFieldSet, NamelessCustomFieldsGoInOrder)
{
    CIdentityFieldSet set;
    set.m_CustomGroup.m_sName = u"Custom";
    // Three of the five names are empty or blank, among them the first and the last, so the
    // deletion has to handle both ends of the array and still keep Pet before Locker.
    for (const char16_t* name : {u"", u"Pet", u"  ", u"Locker", u""})
        set.AddCustom(name, u"", u"value", false);
    EXPECT_TRUE(set.DeleteAllNamelessCustom());
    ASSERT_EQ(set.m_aCustomFields.GetCount(), 2u);
    EXPECT_EQ(set.m_aCustomFields[0].m_Format.m_Caption.GetStringRepresentation(),
              CMatchStringData(u"Pet").GetStringRepresentation());
    EXPECT_EQ(set.m_aCustomFields[1].m_Format.m_Caption.GetStringRepresentation(),
              CMatchStringData(u"Locker").GetStringRepresentation());
    // The result tells whether something was deleted, so a second call returns false.
    EXPECT_FALSE(set.DeleteAllNamelessCustom());

    // A field that is not marked custom is reported; the rest goes on.
    kvtest::AssertCapture capture;
    // Pet loses its custom mark and Locker its name. The first is reported and kept, the second is
    // deleted after it, and the call still returns true.
    set.m_aCustomFields[0].m_Format.m_bIsCustom = 0;
    set.m_aCustomFields[1].m_Format.m_Caption = CMatchStringData();
    EXPECT_TRUE(set.DeleteAllNamelessCustom());
    EXPECT_EQ(set.m_aCustomFields.GetCount(), 1u);
    EXPECT_EQ(capture.Count(u"field.m_Format.m_bIsCustom"), 1);
}

TEST(CFieldFormat, MainMatchStringIsTheCustomFieldsName)
{
    CIdentityFieldSet set;
    set.m_CustomGroup.m_sName = u"Custom";
    CIdentityField* field = set.AddCustom(u"Pet", u"pet; animal", u"Rex", false);
    // The prefix "@=" is not part of the name: it sets the name-only and exact flags of the
    // caption. The field's own match strings, "pet; animal", are a separate list and stay as they
    // are.
    field->m_Format.SetMainMatchString(CMatchStringData(u"@=Dog's Name"));
    const CMatchStringData& caption = field->m_Format.m_Caption;
    EXPECT_EQ(caption.GetStringRepresentation(), CMatchStringData(u"@=Dog's Name").GetStringRepresentation());
    EXPECT_EQ(caption.m_bNameOnly, 1);
    EXPECT_EQ(caption.m_bExact, 1);
    EXPECT_EQ(caption.m_sCompact, CMatchStringData(u"@=Dog's Name").m_sCompact);
    EXPECT_EQ(field->m_Format.GetMatchesString(), u"pet; animal");

    kvtest::AssertCapture capture;
    // A new format is not marked as custom, so the call is reported once.
    CFieldFormat plain;
    plain.SetMainMatchString(CMatchStringData(u"x"));
    EXPECT_EQ(capture.Count(u"m_bIsCustom"), 1);
}

TEST(QvIsInstanceNameCorrect, LettersDigitsDashUnderscoreAndBlanks)
{
    struct Case { const char16_t* name; bool correct; };
    // The empty name is correct because it stands for the unnamed instance. Blanks include the
    // tab, the no-break space and the wide space, and letters are not limited to ASCII. U+2010
    // looks like a dash but is refused. The last name is split into two literals because "b" would
    // otherwise be read as a further hex digit of the escape.
    const Case cases[] = {
        {u"Home Office 2", true}, {u"a-b_c", true},     {u"", true},           {u"B\u00FCro", true},
        {u"\u6771\u4EAC", true},  {u"a\tb", true},      {u"a\u00A0b", true},   {u"a\u3000b", true},
        {u"a\uFEFFb", true},      {u"a\u2003b", true},  {u"A#1", false},       {u"a/b", false},
        {u"a.b", false},          {u"a\"b", false},     {u"a:b", false},       {u"a=b", false},
        {u"a;b", false},          {u"a\\b", false},     {u"a\u2010b", false},  {u"a\x01" u"b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Shown(c.name));
        EXPECT_EQ(QvIsInstanceNameCorrect(c.name), c.correct);
    }
}

// ---- through the identity text --------------------------------------------------

class IdentityEditingStored : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite. A failed assertion returns at once, so
    // InitIntellect is reached only with the options loaded.
    static void SetUpTestSuite()
    {
        CStringW error;
        ASSERT_TRUE(QvLoadStaticOptions(error)) << Shown(error);
        ASSERT_TRUE(CIdentity::InitIntellect(error)) << Shown(error);
    }

    // The tests of this suite hold two identities at a time, the edited one and the one read back,
    // so the lookup takes the identity as an argument.
    static CIdentityField& F(CIdentity& identity, const char16_t* name)
    {
        CIdentityField* field = nullptr;
        EXPECT_TRUE(identity.m_FieldSet.LookupStandard(name, field)) << Shown(name);
        return *field;
    }

    /** Stores the identity's values and reads them into a fresh identity. */
    static CIdentity RoundTrip(const CIdentity& identity)
    {
        CStringW text, error;
        EXPECT_TRUE(identity.StoreValuesToString(text, false, error)) << Shown(error);
        CIdentity read;
        EXPECT_TRUE(read.ParseIdentity(text, u"/x/id.qvt", error)) << Shown(error);
        return read;
    }
};

TEST_F(IdentityEditingStored, EditedInstancesAndUnlistedValuesReadBack)
{
    CIdentity identity;
    identity.SetCountry(u"United States");
    CStringW error;
    ASSERT_TRUE(identity.InitIdentityStruct(error)) << Shown(error);
    CIdentityFieldSet& fs = identity.m_FieldSet;
    // The group name is taken from City, so the test does not depend on what the loaded template
    // calls that group.
    const CStringW group = F(identity, u"City").m_sGroupName;
    F(identity, u"City").SetFieldValue(u"", u"Boston", false);
    ASSERT_EQ(fs.AddGroupInstance(group, u"Home"), CIdentityFieldSet::retOK);
    F(identity, u"City").SetFieldValue(u"Home", u"Salem", false);
    // The steps run in this order: Lake House copies Salem from Home, Home becomes Town, and
    // deleting the default instance drops Boston and moves Lake House into the unnamed slot. Two
    // instances are left, the unnamed one and Town.
    ASSERT_EQ(fs.CloneGroupInstance(group, u"Home", u"Lake House"), CIdentityFieldSet::retOK);
    ASSERT_EQ(fs.RenameGroupInstance(group, u"Home", u"Town"), CIdentityFieldSet::retOK);
    ASSERT_EQ(fs.DeleteGroupInstance(group, u""), CIdentityFieldSet::retOK);
    fs.AddUnlistedValue(u"Sex_-UserDef-_Other");

    CIdentity read = RoundTrip(identity);
    CStringW name;
    ASSERT_EQ(read.m_FieldSet.GetDefaultInstanceName(group, name), CIdentityFieldSet::retOK);
    // Both remaining instances hold Salem, so only the default name tells that Lake House and not
    // Town was moved.
    EXPECT_EQ(name, u"Lake House");
    EXPECT_EQ(F(read, u"City").GetValue(read.m_FieldSet, u""), u"Salem");
    EXPECT_EQ(F(read, u"City").GetValue(read.m_FieldSet, u"Town"), u"Salem");
    EXPECT_EQ(read.m_FieldSet.GetGroupInstances(group)->m_mapInstances.GetCount(), 2u);
    ASSERT_EQ(read.m_FieldSet.m_lsUserDefNames.GetCount(), 1u);
    EXPECT_EQ(read.m_FieldSet.m_lsUserDefNames.GetHead(), u"Sex_-UserDef-_Other");
}

} // namespace
