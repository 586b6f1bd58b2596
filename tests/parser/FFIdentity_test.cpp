/*
 * Checks the identity classes through their public members and calls: 128-bit selection sets,
 * identity options and flags, field sets with named instances, and the lazily reduced recognition
 * rules. Most tests build a small object in memory, call one operation and compare the visible
 * state, often from a table of cases traced one by one. AddField and MakeFilledIdentity supply the
 * common starting data. Where a test expects a call to be reported, an AssertCapture counts the
 * failed assertions or searches their text, and the test then checks what the call still did.
 * Rules belong to a template identity and other identities hold only pointers to them, so a
 * template has to live as long as its users. The static option table is shared by the whole
 * process, so its test restores it at the end.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "FFIdentity.h"
#include "support/AssertCapture.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

/** Adds a standard field to a field set the way the template builds one:
 *  in the field list, indexed by name, with its group's instance record. */
CIdentityField& AddField(CIdentityFieldSet& set, const char16_t* name, const char16_t* group)
{
    CIdentityField field;
    field.m_sName = name;
    field.m_sGroupName = group;
    // The local field is copied into the list, and from here on only the list element counts. The
    // index and the caller must both refer to that element, because the local one is gone on
    // return.
    CIdentityField& stored = set.m_lsStandardFields.GetAt(set.m_lsStandardFields.AddTail(field));
    set.m_mapStandard.SetAt(name, &stored);
    // An existing record is kept, so instances and the current instance already set for the group
    // survive when a second field joins it.
    if (!set.GetGroupInstances(group))
        set.m_mapGroupInstances.SetAt(group, CIdentityFieldSet::CGroupInstances());
    return stored;
}

// ---- TBitComb ----------------------------------------------------------------------

TEST(TBitComb, PrintsBlankPaddedHexMostSignificantWordFirst)
{
    struct Case { int bit; const char16_t* text; };
    // The highest set bit lands in the leftmost word: 127 is bit 31 of word 3 (80000000), and 120
    // = 3 * 32 + 24 gives 1 << 24, printed as 1000000 behind one blank. Each word takes eight
    // columns, so zero shows as seven blanks and a 0.
    const Case cases[] = {
        {127, u"80000000       0       0       0"},
        {0, u"       0       0       0       1"},
        {32, u"       0       0       1       0"},
        {120, u" 1000000       0       0       0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        TBitComb bits;
        bits.SetBit(c.bit);
        EXPECT_EQ(bits.ToString(), c.text);
        EXPECT_TRUE(bits.TestBit(c.bit));
        // Clearing the single bit must leave nothing, which also proves that SetBit touched no
        // other bit.
        bits.ClearBit(c.bit);
        EXPECT_TRUE(bits.IsNull());
    }
    // The constructor takes the most significant word first, while m_dw counts from the least
    // significant one, so the last argument ends up in m_dw[0].
    EXPECT_EQ(TBitComb(0xa, 0xb, 0xc, 0xd).ToString(), u"       a       b       c       d");
    EXPECT_EQ(TBitComb(0xa, 0xb, 0xc, 0xd).m_dw[0], 0xdu);
}

TEST(TBitComb, RejectsBitsOutsideTheSet)
{
    kvtest::AssertCapture capture;
    // Every word gets a different non-zero value, so a stray write to one of them would show in
    // the comparison below.
    TBitComb bits(1, 2, 3, 4);
    const TBitComb before = bits;
    // 128 is the first position past the end and -1 the last one before the start. Each of the
    // three calls is reported once and changes nothing.
    bits.SetBit(128);
    bits.SetBit(-1);
    bits.ClearBit(200);
    EXPECT_TRUE(bits == before);
    EXPECT_EQ(capture.Count(), 3);
    EXPECT_TRUE(capture.Mentions(u"nBitPos>=0 && nBitPos<int(eBC_SIZE_DW*sizeof(DWORD)*8)"));
}

TEST(TBitComb, MasksSplitSelectionAndYesNoBits)
{
    // The top eight bits, 120 to 127, hold the yes/no flags; bits 0 to 119 hold the selection.
    EXPECT_EQ(BITCOM_YESNO_MASK.ToString(), u"ff000000       0       0       0");
    // The top word of the selection mask has only 24 bits set, hence six digits behind two blanks.
    EXPECT_EQ(BITCOM_SELECTION_MASK.ToString(), u"  ffffff" u"ffffffff" u"ffffffff" u"ffffffff");
    // Walks all 128 positions with a one-bit set, so the border between the two masks is checked
    // on both sides: 119 is selection, 120 is yes/no.
    for (int bit = 0; bit < 128; ++bit) {
        TBitComb one;
        one.SetBit(bit);
        EXPECT_EQ(one.TestMask(BITCOM_YESNO_MASK), bit >= BITS_SELECTION) << bit;
        EXPECT_EQ(one.TestMask(BITCOM_SELECTION_MASK), bit < BITS_SELECTION) << bit;
    }
    // Together these two checks show that the masks never overlap and leave no bit uncovered.
    EXPECT_TRUE((BITCOM_YESNO_MASK & BITCOM_SELECTION_MASK).IsNull());
    EXPECT_TRUE((~(BITCOM_YESNO_MASK | BITCOM_SELECTION_MASK)).IsNull());
}

// ---- options ---------------------------------------------------------------------

TEST(CIdentity, NewIdentityIsEmptyAndFillsForms)
{
    CIdentity id;
    // The one option present from the start is the form filling switch, which is on.
    ASSERT_EQ(id.GetOption().GetCount(), 1u);
    EXPECT_EQ(id.GetOptionValue(u"Use for Form Filling"), u"+");
    EXPECT_TRUE(id.GetForFormFilling());
    EXPECT_EQ(id.m_nCodePage, 0u);
    EXPECT_TRUE(id.m_FieldSet.m_lsStandardFields.IsEmpty());
    EXPECT_TRUE(id.m_FieldSet.m_mapStandard.IsEmpty());
    EXPECT_FALSE(id.HasFieldNames());
    EXPECT_EQ(id.GetCountry(), u"");
}

TEST(CIdentity, FormFillingAndCountryOptions)
{
    CIdentity id;
    // The return value is the previous state: true here because a new identity fills forms, false
    // on the next call.
    EXPECT_TRUE(id.SetForFormFilling(false));
    // Off is stored as an empty text and on as "+".
    EXPECT_EQ(id.GetOptionValue(u"Use for Form Filling"), u"");
    EXPECT_FALSE(id.GetForFormFilling());
    EXPECT_FALSE(id.SetForFormFilling(true));
    EXPECT_EQ(id.GetOptionValue(u"Use for Form Filling"), u"+");
    id.SetCountry(u"Canada");
    EXPECT_EQ(id.GetCountry(), u"Canada");
    EXPECT_EQ(id.GetOptionValue(u"World Regions"), u"Canada");
    // After a second value is added, the country read back is the newer one.
    id.AddOptionValue(u"World Regions", u"France");
    EXPECT_EQ(id.GetCountry(), u"France");
}

TEST(CIdentity, PhonePrefixModeReadsOnlyTheTextsOneAndTwo)
{
    struct Case { const char16_t* value; int mode; };
    // The value must match exactly. A leading zero, a blank on either side or a number above 2 all
    // read as mode 0, as does an empty text.
    const Case cases[] = {{u"", 0}, {u"0", 0}, {u"1", 1}, {u"2", 2}, {u"01", 0},
                          {u"02", 0}, {u"3", 0}, {u" 1", 0}, {u"1 ", 0}, {u"+", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CIdentity id;
        id.SetOptionValue(u"Phone prefix mode", c.value);
        EXPECT_EQ(id.GetPhonePrefixMode(), c.mode);
    }
    CIdentity id;
    // A missing option also reads as no prefix, so reading the mode does not require the option to
    // exist.
    EXPECT_FALSE(id.GetOption().Lookup(u"Phone prefix mode"));
    // The same mode writes nothing.
    EXPECT_EQ(id.SetPhonePrefixMode(CIdentity::phonePrefixNone), CIdentity::phonePrefixNone);
    EXPECT_FALSE(id.GetOption().Lookup(u"Phone prefix mode"));
    // The setter returns the mode that was in force before the call.
    EXPECT_EQ(id.SetPhonePrefixMode(CIdentity::phonePrefixCountry), CIdentity::phonePrefixNone);
    EXPECT_EQ(id.GetOptionValue(u"Phone prefix mode"), u"2");
    EXPECT_EQ(id.SetPhonePrefixMode(CIdentity::phonePrefixNone), CIdentity::phonePrefixCountry);
    // Going back to no prefix writes "0" and does not remove the option, so a changed identity
    // differs from one that never had the option.
    EXPECT_EQ(id.GetOptionValue(u"Phone prefix mode"), u"0");
    // A mode outside the enumeration is stored as an empty text, which the table above shows is
    // read as mode 0.
    id.SetPhonePrefixMode(CIdentity::COptionPhonePrefixMode(7));
    EXPECT_EQ(id.GetOptionValue(u"Phone prefix mode"), u"");
}

TEST(CIdentity, PhonePrefixComesFromTheCurrentInstance)
{
    CIdentity id;
    CIdentityFieldSet& set = id.m_FieldSet;
    CIdentityField& national = AddField(set, u"National Prefix Present", u"Phone");
    // The reference from the first AddField is still used after this second one, so list elements
    // must keep their address when the list grows.
    CIdentityField& country = AddField(set, u"Country Code Present", u"Phone");
    // The value 0 marks the instance as not current. The unnamed instance of the new record stays
    // the current one.
    set.GetGroupInstances(u"Phone")->m_mapInstances.SetAt(u"Work", 0);
    national.SetFieldValue(u"", u"0", false);
    national.SetFieldValue(u"Work", u"00", false);
    // The country code gets a value for the unnamed instance only; the check after the switch to
    // Work depends on that.
    country.SetFieldValue(u"", u"+1", false);

    // Argument 1 picks the national prefix and 2 the country code; 0 and 3 give an empty text.
    EXPECT_EQ(id.GetPhonePrefixSpecified(1), u"0");
    EXPECT_EQ(id.GetPhonePrefixSpecified(2), u"+1");
    EXPECT_EQ(id.GetPhonePrefixSpecified(0), u"");
    EXPECT_EQ(id.GetPhonePrefixSpecified(3), u"");
    EXPECT_EQ(set.SetCurrentInstanceName(u"Phone", u"Work"), CIdentityFieldSet::retOK);
    EXPECT_EQ(id.GetPhonePrefixSpecified(1), u"00");
    // Work has no country code of its own, and the "+1" of the unnamed instance is not used in its
    // place.
    EXPECT_EQ(id.GetPhonePrefixSpecified(2), u"");
    id.SetPhonePrefixMode(CIdentity::phonePrefixNational);
    // Here the mode comes from the stored option and the text from the current instance, so both
    // settings decide the result.
    EXPECT_EQ(id.GetPhonePrefixCurrent(), u"00");
    id.SetPhonePrefixMode(CIdentity::phonePrefixNone);
    EXPECT_EQ(id.GetPhonePrefixCurrent(), u"");
}

TEST(CIdentity, StaticOptionTableAddsEachNameOnce)
{
    // The table is process-wide: add names of our own and remove them again.
    const size_t before = CIdentity::m_lStaticOptions.GetCount();

    EXPECT_TRUE(CIdentity::AddOptionYesNo(u"test yes/no"));
    // Adding the same name with the same type again succeeds but creates no second entry.
    EXPECT_TRUE(CIdentity::AddOptionYesNo(u"test yes/no"));
    // Starts as true so that the call is seen to set it to false.
    bool added = true;
    CIdentity::COption* option = nullptr;
    // The name is taken by an option of another type, so the call fails, yet it still hands back
    // the existing entry.
    EXPECT_FALSE(CIdentity::AddOptionSelect(u"test yes/no", added, option));
    EXPECT_FALSE(added);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->m_Type, CIdentity::optionYesNo);

    EXPECT_TRUE(CIdentity::AddOptionSelect(u"test select", added, option));
    EXPECT_TRUE(added);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->m_Type, CIdentity::optionSelect);
    option->m_lsVariants.AddTail(CIdentity::COptionVariant{u"A", u"first"});
    CIdentity::COption* again = nullptr;
    // A repeat with the same type succeeds, reports that nothing was added and returns the same
    // entry, so variants added earlier stay attached to it.
    EXPECT_TRUE(CIdentity::AddOptionSelect(u"test select", added, again));
    EXPECT_FALSE(added);
    EXPECT_EQ(again, option);
    EXPECT_FALSE(CIdentity::AddOptionYesNo(u"test select"));
    // Compared with the count taken at the start, because the table may already hold entries. Five
    // add calls with two names leave two new ones.
    EXPECT_EQ(CIdentity::m_lStaticOptions.GetCount(), before + 2);
    // Variants compare by value name only.
    EXPECT_NE(option->m_lsVariants.Find(CIdentity::COptionVariant{u"A", u"other"}), nullptr);
    // The value name is compared with case, so "a" does not find "A" even though the second text
    // is the same.
    EXPECT_EQ(option->m_lsVariants.Find(CIdentity::COptionVariant{u"a", u"first"}), nullptr);

    // New entries go to the tail, so removing the tail twice takes out exactly the two names added
    // above.
    CIdentity::m_lStaticOptions.RemoveTailNoReturn();
    CIdentity::m_lStaticOptions.RemoveTailNoReturn();
}

// ---- protection --------------------------------------------------------------------

TEST(CIdentity, PasswordIsHeldScrambled)
{
    kvtest::AssertCapture capture;
    CIdentity id;
    // Encryption has to be switched on before a password is set; the last part of this test shows
    // the report when it is not.
    id.SetEncrypted(true);
    id.SetPassword(u"s3cret pass");
    EXPECT_EQ(capture.Count(), 0);
    EXPECT_NE(id.m_sPassword, u"s3cret pass");
    // The held text differs from the password but keeps its length of 11 characters.
    EXPECT_EQ(id.m_sPassword.GetLength(), 11);
    EXPECT_EQ(id.GetPassword(), u"s3cret pass");

    // 50 characters exceed the limit named in the assertion. The excess is reported, but the
    // password is still kept whole and not cut.
    const CStringW longPassword(u'x', 50);
    id.SetPassword(longPassword);
    EXPECT_TRUE(capture.Mentions(u"QV_PASSWORD_CHARS"));
    EXPECT_EQ(id.GetPassword(), longPassword);

    CIdentity plain;
    // No encryption was switched on, so the precondition is reported; the password can be read
    // back all the same.
    plain.SetPassword(u"p");
    EXPECT_TRUE(capture.Mentions(u"m_bEncrypted"));
    EXPECT_EQ(plain.GetPassword(), u"p");
}

TEST(CIdentity, CipherTypeOutOfRangeIsReportedAndStored)
{
    struct Case { int cipher; int scheme; int reports; };
    // Cipher types 0 to 5 and key schemes 0 and 1 pass. The two arguments are checked separately,
    // so {9, -1} gives two reports where {6, 0} gives one.
    const Case cases[] = {{0, 0, 0}, {5, 1, 0}, {3, 0, 0}, {-1, 0, 1}, {6, 0, 1}, {3, 2, 1}, {9, -1, 2}};
    for (const Case& c : cases) {
        // Puts both numbers into one trace value: cipher 5 with scheme 1 shows as 51.
        SCOPED_TRACE(c.cipher * 10 + c.scheme);
        kvtest::AssertCapture capture;
        CIdentity id;
        id.SetCipherType(c.cipher, c.scheme);
        EXPECT_EQ(capture.Count(), c.reports);
        // The check only reports. The values are stored as given and the cipher counts as chosen
        // even when they are out of range.
        EXPECT_EQ(id.m_nCipherType, c.cipher);
        EXPECT_EQ(id.m_nKeyScheme, c.scheme);
        EXPECT_EQ(id.m_bCipherChosen, 1);
    }
}

TEST(CIdentity, SetEncryptedMarksDecrypted)
{
    kvtest::AssertCapture capture;
    CIdentity id;
    id.SetEncrypted(true);
    EXPECT_EQ(id.m_bEncrypted, 1);
    EXPECT_EQ(id.m_bDecryptedOK, 1);
    EXPECT_EQ(capture.Count(), 0);
    // Puts the identity into the encrypted but not decrypted state. Switching encryption off from
    // there is reported once, but still happens and sets the decrypted flag again.
    id.m_bDecryptedOK = 0;
    id.SetEncrypted(false);
    EXPECT_EQ(capture.Count(), 1);
    EXPECT_EQ(id.m_bEncrypted, 0);
    EXPECT_EQ(id.m_bDecryptedOK, 1);
}

TEST(CIdentity, HasFieldNamesNeedsLoadedAndReadableValues)
{
    struct Case { int loaded, names, encrypted, decrypted, values, readOnly; bool expected; };
    // Nothing counts until the identity is loaded. Then parsed names are enough, even when it is
    // read-only and not decrypted (second row). Without them, the values must be parsed, the
    // identity must not be read-only, and an encrypted one must also be decrypted: the fourth and
    // fifth rows differ only in that last flag.
    const Case cases[] = {
        {0, 1, 0, 0, 1, 0, false}, {1, 1, 1, 0, 0, 1, true},  {1, 0, 0, 0, 1, 0, true},
        {1, 0, 1, 0, 1, 0, false}, {1, 0, 1, 1, 1, 0, true},  {1, 0, 0, 0, 1, 1, false},
        {1, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        CIdentity id;
        id.m_bLoaded = int16_t(c.loaded);
        id.m_bNamesParsed = int16_t(c.names);
        id.m_bEncrypted = int16_t(c.encrypted);
        id.m_bDecryptedOK = int16_t(c.decrypted);
        id.m_bValuesParsed = int16_t(c.values);
        id.m_bReadOnly = int16_t(c.readOnly);
        EXPECT_EQ(id.HasFieldNames(), c.expected) << c.loaded << c.names << c.encrypted << c.decrypted << c.values
                                                  << c.readOnly;
    }
}

// ---- copying and clearing ------------------------------------------------------------

CIdentity MakeFilledIdentity()
{
    // Gives a non-default value to the options, code pages, fields, flags, password and texts, so
    // the tests below can see which of them a clear or a copy affects.
    CIdentity id;
    id.SetCountry(u"Canada");
    id.m_nCodePage = 1252;
    id.AddCodePage(1252, TBitComb(0, 0, 0, 1));
    AddField(id.m_FieldSet, u"First Name", u"Name").SetFieldValue(u"", u"Ann", false);
    // The custom group needs its name before AddCustom runs; with an unnamed group the value of
    // the new field stays empty.
    id.m_FieldSet.m_CustomGroup.m_sName = u"Custom";
    id.m_FieldSet.AddCustom(u"Member No", u"member", u"42", false);
    // Set before SetPassword, which reports an assertion while the identity is not encrypted.
    id.m_bEncrypted = 1;
    id.m_bDecryptedOK = 1;
    id.m_bLoaded = 1;
    id.m_bReadOnly = 1;
    id.SetPassword(u"pw");
    id.m_sHeaderText = u"header";
    id.m_sEncryptedText = u"secret";
    id.m_sDecryptedText = u"values";
    return id;
}

TEST(CIdentity, ClearIDLevels)
{
    {
        CIdentity id = MakeFilledIdentity();
        // A negative level clears nothing.
        id.ClearID(-1);
        EXPECT_EQ(id.GetCountry(), u"Canada");
        EXPECT_EQ(id.m_bLoaded, 1);
    }
    {
        CIdentity id = MakeFilledIdentity();
        // Moves the switch away from its default, so that the reset by ClearID shows.
        id.SetForFormFilling(false);
        // Level 0 empties the contents (options, code page data and fields) and puts the default
        // option back.
        id.ClearID(0);
        EXPECT_EQ(id.GetOption().GetCount(), 1u);
        EXPECT_TRUE(id.GetForFormFilling());
        EXPECT_EQ(id.m_nCodePage, 0u);
        EXPECT_TRUE(id.m_lsCodePages.IsEmpty());
        EXPECT_TRUE(id.m_FieldSet.m_lsStandardFields.IsEmpty());
        EXPECT_TRUE(id.m_FieldSet.m_aCustomFields.IsEmpty());
        // The load state and the password stay.
        EXPECT_EQ(id.m_bLoaded, 1);
        EXPECT_EQ(id.GetPassword(), u"pw");
        EXPECT_EQ(id.m_sHeaderText, u"header");
    }
    {
        CIdentity id = MakeFilledIdentity();
        // Level 1 does what level 0 does and also drops the load and encryption flags, the
        // password and the three texts.
        id.ClearID(1);
        EXPECT_EQ(id.m_bLoaded, 0);
        EXPECT_EQ(id.m_bEncrypted, 0);
        EXPECT_EQ(id.m_bDecryptedOK, 0);
        // The read-only flag is the exception: it survives even this level.
        EXPECT_EQ(id.m_bReadOnly, 1);
        EXPECT_TRUE(id.m_sPassword.IsEmpty());
        EXPECT_TRUE(id.m_sHeaderText.IsEmpty());
        EXPECT_TRUE(id.m_sEncryptedText.IsEmpty());
        EXPECT_TRUE(id.m_sDecryptedText.IsEmpty());
        EXPECT_EQ(id.GetCountry(), u"");
        EXPECT_TRUE(id.GetForFormFilling());
    }
}

TEST(CIdentity, CopyKeepsValuesAndRulePointersButNotOwnedRules)
{
    // A template that owns two rule sets; the identity points at them.
    CIdentity tmpl;
    CFieldNameRules nameRules(u"First Name", 1);
    // With every selection bit in the key, any identity that has at least one selection bit takes
    // this rule set.
    nameRules.m_Key.m_Bits = BITCOM_SELECTION_MASK;
    CQVList<CStringW> strings;
    strings.AddTail(u"First Name");
    nameRules.m_lsRules.AddTail(CFieldRule(strings, CFieldRule::precisionSubstring));
    // The list stores its own copy of the rules. Its element, not the local variable, is what
    // identities point to later.
    tmpl.m_lsAllRules.AddTail(nameRules);

    CIdentity id = MakeFilledIdentity();
    // Stores pointers into the list of tmpl and copies no rules, so tmpl must outlive both id and
    // its copy.
    id.LoadRulesFromTemplate(tmpl, TBitComb(0, 0, 0, 1));
    ASSERT_EQ(id.m_lsFormFillerRules.GetCount(), 1u);

    CIdentity copy(id);
    EXPECT_TRUE(copy.m_lsAllRules.IsEmpty());
    ASSERT_EQ(copy.m_lsFormFillerRules.GetCount(), 1u);
    // The copy points at the very same element in the template, not at a duplicate of it.
    EXPECT_EQ(copy.m_lsFormFillerRules.GetHead(), &tmpl.m_lsAllRules.GetHead());
    EXPECT_EQ(copy.GetCountry(), u"Canada");
    EXPECT_EQ(copy.GetPassword(), u"pw");
    EXPECT_EQ(copy.m_lsCodePages.GetCount(), 1u);
    EXPECT_EQ(copy.m_sDecryptedText, u"values");
    EXPECT_EQ(copy.m_FieldSet.GetCustomFieldValue(0), u"42");
    CIdentityField* first = nullptr;
    ASSERT_TRUE(copy.m_FieldSet.LookupStandard(u"First Name", first));
    EXPECT_EQ(first->GetValue(copy.m_FieldSet, u""), u"Ann");
    // The copy's field is its own.
    CIdentityField* original = nullptr;
    ASSERT_TRUE(id.m_FieldSet.LookupStandard(u"First Name", original));
    // Different addresses show that the index of the copy was rebuilt on its own list elements;
    // copied pointers would still lead into the first identity.
    EXPECT_NE(first, original);

    // Clearing the copy drops only its pointers. The rules stay in the template, so the first
    // identity can go on using them.
    copy.ClearID(1);
    EXPECT_TRUE(copy.m_lsFormFillerRules.IsEmpty());
    // The first identity's rules still work.
    const CFieldNameRules* rules = id.m_lsFormFillerRules.GetHead();
    EXPECT_EQ(rules->m_Key.m_sFieldName, u"First Name");
    const CFieldRule& rule = rules->m_lsRules.GetHead();
    ASSERT_EQ(rule.GetSubstringsReduced().GetCount(), 1u);
    // The reduced form is in lower case, and its two words give the word count below.
    EXPECT_EQ(rule.GetSubstringsReduced().GetHead().m_Title.m_sWords, u"first name");
    EXPECT_EQ(rule.GetWordsCount(), 2);
}

TEST(CIdentity, RuleSelectionNeedsASharedSelectionBitAndEveryYesNoBit)
{
    struct Case { TBitComb key; TBitComb bits; bool taken; };
    TBitComb bit0, bit1, bit0yes, yes120;
    bit0.SetBit(0);
    bit1.SetBit(1);
    bit0yes = bit0;
    bit0yes.SetBit(120);
    yes120.SetBit(120);
    const TBitComb bit0and120 = bit0 | yes120;
    // A rule is taken when its key shares a selection bit with the identity and all yes/no bits of
    // the key are set there too. The third key wants bit 120, which the identity lacks; the fourth
    // identity has it. The fifth key has bit 120 alone and shares no selection bit, so it is
    // refused.
    const Case cases[] = {
        {BITCOM_SELECTION_MASK, bit0, true},
        {bit1, bit0, false},
        {bit0yes, bit0, false},
        {bit0yes, bit0and120, true},
        {yes120, bit0and120, false},
        {BITCOM_SELECTION_MASK | yes120, bit1 | yes120, true},
    };
    // All six rule sets sit in one template, so each load may take several of them. Only the one
    // belonging to the case is looked at.
    CIdentity tmpl;
    for (const Case& c : cases) {
        CFieldNameRules rules(u"Field", 0);
        rules.m_Key.m_Bits = c.key;
        tmpl.m_lsAllRules.AddTail(rules);
    }
    int i = 0;
    // The position moves through the template in step with the cases, which works because the
    // rules were added in the same order.
    POSITION pos = tmpl.m_lsAllRules.GetHeadPosition();
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        const CFieldNameRules* expected = &tmpl.m_lsAllRules.GetNext(pos);
        CIdentity id;
        id.LoadRulesFromTemplate(tmpl, c.bits);
        // The search is for the address of the element in the template, since that is what the
        // identity holds.
        EXPECT_EQ(id.m_lsFormFillerRules.Find(expected) != nullptr, c.taken);
    }
}

// ---- field set ---------------------------------------------------------------------

TEST(CIdentityFieldSet, DefaultInstanceNameChecks)
{
    CIdentityFieldSet set;
    AddField(set, u"City", u"Address");
    set.GetGroupInstances(u"Address")->m_mapInstances.SetAt(u"Work", 0);
    struct Case { const char16_t* group; const char16_t* name; CIdentityFieldSet::EnRetCode code; };
    // The order matters. "Main" is refused because a new record already uses it as its default
    // name, and "Work" because an instance has it. "Private" is accepted once and then refused as
    // the name now in use.
    const Case cases[] = {
        {u"Address", u"Main", CIdentityFieldSet::retNameInUse},
        {u"Nothing", u"Home", CIdentityFieldSet::retNoGroup},
        {u"Address", u"", CIdentityFieldSet::retEmptyName},
        {u"Address", u"Work", CIdentityFieldSet::retNameInUse},
        {u"Address", u"Private", CIdentityFieldSet::retOK},
        {u"Address", u"Private", CIdentityFieldSet::retNameInUse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUnicodeToUtf8(CStringW(c.name)).GetString());
        EXPECT_EQ(set.SetDefaultInstanceName(c.group, c.name), c.code);
    }
    CStringW name;
    EXPECT_EQ(set.GetDefaultInstanceName(u"Address", name), CIdentityFieldSet::retOK);
    EXPECT_EQ(name, u"Private");
    EXPECT_EQ(set.GetDefaultInstanceName(u"Nothing", name), CIdentityFieldSet::retNoGroup);
}

TEST(CIdentityFieldSet, ExactlyOneInstanceIsCurrent)
{
    CIdentityFieldSet set;
    AddField(set, u"City", u"Address");
    // A reference to the stored record, so instances added through it are seen by the calls on the
    // set.
    auto& instances = *set.GetGroupInstances(u"Address");
    instances.m_mapInstances.SetAt(u"Work", 0);
    instances.m_mapInstances.SetAt(u"Home", 0);
    CStringW current;
    EXPECT_EQ(set.GetCurrentInstanceName(u"Address", current), CIdentityFieldSet::retOK);
    EXPECT_EQ(current, u"");
    // A failed call leaves the current instance alone; the loop below then starts from the unnamed
    // one.
    EXPECT_EQ(set.SetCurrentInstanceName(u"Address", u"Nowhere"), CIdentityFieldSet::retNoInstance);
    EXPECT_EQ(set.SetCurrentInstanceName(u"Nothing", u"Work"), CIdentityFieldSet::retNoGroup);
    EXPECT_EQ(set.GetCurrentInstanceName(u"Nothing", current), CIdentityFieldSet::retNoGroup);
    // Work comes twice to show that choosing the current instance again is accepted, and the empty
    // name at the end goes back to the unnamed instance.
    for (const char16_t* name : {u"Work", u"Work", u"Home", u""}) {
        EXPECT_EQ(set.SetCurrentInstanceName(u"Address", name), CIdentityFieldSet::retOK);
        // A non-zero map value marks the current instance. Counting them shows that the old mark
        // was cleared when the new one was set.
        int currentCount = 0;
        for (POSITION pos = instances.m_mapInstances.GetStartPosition(); pos;)
            currentCount += instances.m_mapInstances.GetNext(pos)->m_value != 0;
        EXPECT_EQ(currentCount, 1);
        EXPECT_EQ(instances.GetCurrentInstanceName(), name);
    }

    kvtest::AssertCapture capture;
    CIdentityFieldSet::CGroupInstances broken;
    // Takes the mark off the only instance, so none is current. The lookup reports this and falls
    // back to the empty name.
    broken.m_mapInstances.SetAt(u"", 0);
    EXPECT_EQ(broken.GetCurrentInstanceName(), u"");
    EXPECT_EQ(capture.Count(), 1);
}

TEST(CIdentityFieldSet, InstanceListSortsTheUnnamedInstanceUnderItsDefaultName)
{
    struct Case { const char16_t* defaultName; std::vector<const char16_t*> expected; };
    // The list holds the empty name, but at the place where its default name would sort, ignoring
    // case. "Zed" goes after "work" although capitals have lower character codes, and "apple" goes
    // before "Home".
    const Case cases[] = {
        {u"Main", {u"", u"Home", u"work"}},
        {u"Zed", {u"Home", u"work", u""}},
        {u"Other", {u"Home", u"", u"work"}},
        {u"apple", {u"", u"Home", u"work"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUnicodeToUtf8(CStringW(c.defaultName)).GetString());
        CIdentityFieldSet::CGroupInstances instances;
        instances.m_sDefaultName = c.defaultName;
        instances.m_mapInstances.SetAt(u"work", 0);
        instances.m_mapInstances.SetAt(u"Home", 0);
        ZOT::CZotArray<CStringW> names;
        instances.GetInstancesList(names);
        ASSERT_EQ(names.GetCount(), c.expected.size());
        for (size_t i = 0; i < names.GetCount(); ++i)
            EXPECT_EQ(names[i], c.expected[i]) << i;
    }
    // A record without added instances still lists the unnamed one.
    CIdentityFieldSet::CGroupInstances single;
    single.m_sDefaultName = u"Zed";
    ZOT::CZotArray<CStringW> names;
    single.GetInstancesList(names);
    ASSERT_EQ(names.GetCount(), 1u);
    EXPECT_EQ(names[0], u"");
}

TEST(QvParseFieldName, SplitsGroupInstanceAndField)
{
    struct Case { const char16_t* full; const char16_t* group; const char16_t* instance; const char16_t* field; };
    // The first two separators split the name, so "A#B#C#D" keeps "C#D" as its field. A name that
    // starts with the separator or has none is taken whole as the field. With one separator only,
    // as in "Address#City", the field comes back empty.
    const Case cases[] = {
        {u"Address#Work#City", u"Address", u"Work", u"City"},
        {u"Address##City", u"Address", u"", u"City"},
        {u"#Address#City", u"g", u"i", u"#Address#City"},
        {u"City", u"g", u"i", u"City"},
        {u"Address#City", u"g", u"i", u""},
        {u"A#B#C#D", u"A", u"B", u"C#D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUnicodeToUtf8(CStringW(c.full)).GetString());
        // The starting texts show which outputs are written: where a case expects "g" and "i", the
        // parser left group and instance untouched.
        CStringW group = u"g", instance = u"i", field = u"f";
        QvParseFieldName(c.full, group, instance, field);
        EXPECT_EQ(group, c.group);
        EXPECT_EQ(instance, c.instance);
        EXPECT_EQ(field, c.field);
    }
}

TEST(CIdentityFieldSet, AddGroupSetsTheGroupOfItsType)
{
    kvtest::AssertCapture capture;
    CIdentityFieldSet set;
    const TBitComb bits(0, 0, 0, 3);
    set.AddGroup(CIdentityFieldSet::groupStandard, u"Name", u"Name 2", bits);
    set.AddGroup(CIdentityFieldSet::groupCustom, u"Custom", u"Custom", bits);
    set.AddGroup(CIdentityFieldSet::groupSummary, u"Summary", u"Summary", bits);
    // 3 is not a known group type. The call is reported once and adds no group, as the count of
    // one standard group below confirms.
    set.AddGroup(CIdentityFieldSet::EGroupType(3), u"Bad", u"Bad", bits);
    EXPECT_EQ(capture.Count(), 1);
    ASSERT_EQ(set.m_lsStandardGroups.GetCount(), 1u);
    EXPECT_EQ(set.m_lsStandardGroups.GetHead().m_sName2, u"Name 2");
    EXPECT_TRUE(set.m_lsStandardGroups.GetHead().m_Bits == bits);
    EXPECT_EQ(set.m_CustomGroup.m_sName, u"Custom");
    EXPECT_EQ(set.m_SummaryGroup.m_sName, u"Summary");
    // AddGroup makes no instance record.
    EXPECT_EQ(set.GetGroupInstances(u"Name"), nullptr);
}

TEST(CIdentityFieldSet, AddStandardKeysByBitsAndMergesRepeats)
{
    kvtest::AssertCapture capture;
    CIdentityFieldSet set;
    const TBitComb us(0, 0, 0, 1), ca(0, 0, 0, 2);
    // AddStandard takes no group name, so the group has to be there first; the field then carries
    // its name.
    set.AddGroup(CIdentityFieldSet::groupStandard, u"Address", u"Address", us);

    CFieldFormat zip;
    zip.m_sAltName = u"Zip";
    zip.AddMatch(u"zip");
    set.AddStandard(u"Postal Code", zip, us);
    CFieldFormat postal;
    postal.m_VType = CFieldFormat::valueSelect;
    postal.m_sAltName = u"Other";
    postal.AddMatch(u"postal code");
    postal.SetFormula(u"%City%");
    // Same name and same bits as before, so this completes the existing entry and creates no new
    // one.
    set.AddStandard(u"Postal Code", postal, us);
    // The same name with other bits is a separate field with its own key.
    set.AddStandard(u"Postal Code", postal, ca);
    EXPECT_EQ(capture.Count(), 0);

    CIdentityField* field = nullptr;
    // The key is the printed bits in angle brackets followed by the name, so the blank padding of
    // the words is part of it.
    ASSERT_TRUE(set.LookupStandard(u"<       0       0       0       1>Postal Code", field));
    EXPECT_EQ(field->m_sGroupName, u"Address");
    EXPECT_EQ(field->m_nFieldIndex, 0);
    // Name and bits stay empty in the field itself; for such a field only the key carries them.
    EXPECT_TRUE(field->m_sName.IsEmpty());
    EXPECT_TRUE(field->m_Bits.IsNull());
    // Completed from the repeat: formula and type; its own alt name and matches stay.
    EXPECT_EQ(field->m_Format.m_sAltName, u"Zip");
    EXPECT_EQ(field->m_Format.GetMatchesString(), u"zip");
    EXPECT_EQ(field->m_Format.m_VType, CFieldFormat::valueSelect);
    EXPECT_TRUE(field->IsComputed());
    EXPECT_EQ(field->m_Format.GetFormula(), u"%City%");
    ASSERT_TRUE(set.LookupStandard(u"<       0       0       0       2>Postal Code", field));
    // The repeat used up no index: the first field has 0, this one 1, and the next would get 2.
    EXPECT_EQ(field->m_nFieldIndex, 1);
    EXPECT_EQ(set.m_nNextFieldIndex, 2);
    // Only indexed: never in the standard field list.
    EXPECT_TRUE(set.m_lsStandardFields.IsEmpty());
    // The plain name finds nothing, because these fields are indexed only under the key with the
    // bits.
    EXPECT_FALSE(set.LookupStandard(u"Postal Code", field));

    // Bits that are all zero are reported.
    set.AddStandard(u"Empty Bits", zip, TBitComb());
    EXPECT_EQ(capture.Count(), 1);
}

TEST(CIdentityFieldSet, AddCustomWithAndWithoutTemplate)
{
    CIdentityFieldSet bare;
    // The custom group has no name yet. The field is created and marked as custom, but caption,
    // matches and value stay empty, and the type stays plain text although the last argument is
    // true.
    CIdentityField* field = bare.AddCustom(u"Member No", u"member; club", u"42", true);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->m_Format.m_bIsCustom, 1);
    EXPECT_TRUE(field->m_Format.m_Caption.m_Title.m_sWords.IsEmpty());
    EXPECT_TRUE(field->m_Format.m_lsMatches.IsEmpty());
    EXPECT_EQ(field->m_Format.m_VType, CFieldFormat::valueText);
    EXPECT_EQ(bare.GetCustomFieldValue(0), u"");

    CIdentityFieldSet set;
    set.m_CustomGroup.m_sName = u"Custom";
    // With true as last argument the value is decoded: "$$" becomes one "$", and a backslash
    // followed by n becomes a line break, so "a$$b\nc" reads as a$b, CR LF, c. The field also
    // becomes multiline.
    set.AddCustom(u"Note", u"", u"a$$b\\nc", true);
    // The colon in the name turns into a blank in the caption, the empty parts of the match list
    // are dropped, and the value loses its leading blanks.
    field = set.AddCustom(u"Member No:", u"member; club, ,", u"  42", false);
    ASSERT_EQ(set.m_aCustomFields.GetCount(), 2u);
    // The returned pointer is the array element itself, not a copy.
    EXPECT_EQ(field, &set.m_aCustomFields[1]);
    EXPECT_EQ(field->m_Format.m_Caption.GetStringRepresentation(), u"member no ");
    EXPECT_EQ(field->m_Format.GetMatchesString(), u"member; club");
    EXPECT_EQ(set.GetCustomFieldValue(1), u"42");
    const CIdentityField& note = set.m_aCustomFields[0];
    EXPECT_EQ(note.m_Format.m_VType, CFieldFormat::valueMultiline);
    EXPECT_EQ(set.GetCustomFieldValue(0), u"a$b\r\nc");
    EXPECT_EQ(field->GetCurrentInstanceName(set), u"");

    kvtest::AssertCapture capture;
    // With two fields, index 2 is the first one past the end. The access is reported and then
    // throws.
    EXPECT_ANY_THROW(set.GetCustomFieldValue(2));
    EXPECT_EQ(capture.Count(), 1);
}

TEST(CIdentityFieldSet, CopyTakesIndexedFieldsInstancesAndCustomFields)
{
    CIdentityFieldSet set;
    set.AddGroup(CIdentityFieldSet::groupStandard, u"Name", u"Name", BITCOM_SELECTION_MASK);
    AddField(set, u"First Name", u"Name").SetFieldValue(u"", u"Ann", false);
    AddField(set, u"Last Name", u"Name").SetFieldValue(u"Work", u"Lee", false);
    // A field in the list that the index does not know is not copied.
    CIdentityField stray;
    stray.m_sName = u"Stray";
    set.m_lsStandardFields.AddTail(stray);
    set.GetGroupInstances(u"Name")->m_mapInstances.SetAt(u"Work", 0);
    set.m_CustomGroup.m_sName = u"Custom";
    set.m_SummaryGroup.m_sName = u"Summary";
    set.AddCustom(u"Club", u"", u"Chess", false);
    set.m_lsUserDefNames.AddTail(u"Name#_-UserDef-_#Nick");

    CIdentityFieldSet copy(set);
    // The source list has three fields; only the two that the index knows arrive in the copy.
    EXPECT_EQ(copy.m_lsStandardFields.GetCount(), 2u);
    EXPECT_EQ(copy.m_mapStandard.GetCount(), 2u);
    CIdentityField* last = nullptr;
    ASSERT_TRUE(copy.LookupStandard(u"Last Name", last));
    EXPECT_EQ(last->GetValue(copy, u"Work"), u"Lee");
    // Changes the current instance in the copy only. The source is read afterwards to show that
    // the two do not share instance records.
    EXPECT_EQ(copy.SetCurrentInstanceName(u"Name", u"Work"), CIdentityFieldSet::retOK);
    EXPECT_EQ(last->GetCurrentInstanceName(copy), u"Work");
    EXPECT_EQ(copy.GetCustomFieldValue(0), u"Chess");
    EXPECT_EQ(copy.m_CustomGroup.m_sName, u"Custom");
    EXPECT_EQ(copy.m_SummaryGroup.m_sName, u"Summary");
    EXPECT_EQ(copy.m_lsStandardGroups.GetCount(), 1u);
    EXPECT_EQ(copy.m_lsUserDefNames.GetCount(), 1u);
    // The source is untouched.
    CStringW current;
    set.GetCurrentInstanceName(u"Name", current);
    EXPECT_EQ(current, u"");

    copy.Clear();
    EXPECT_TRUE(copy.m_mapStandard.IsEmpty());
    EXPECT_TRUE(copy.m_mapGroupInstances.IsEmpty());
    EXPECT_TRUE(copy.m_aCustomFields.IsEmpty());
    EXPECT_EQ(copy.m_nNextFieldIndex, 0);
}

// ---- recognition rules ---------------------------------------------------------------

CQVList<CStringW> Strings(std::initializer_list<const char16_t*> texts)
{
    // Keeps the order of the texts, which the checks on head and tail rely on.
    CQVList<CStringW> list;
    for (const char16_t* t : texts)
        list.AddTail(t);
    return list;
}

TEST(CFieldRule, ReducesOnFirstUseAndOnlyOnce)
{
    // Of the four strings the blank one is dropped, leaving three. The word count is that of the
    // longest string, "Postal Code (US)" with 3, and not the sum.
    CFieldRule rule(Strings({u"Zip", u"   ", u"Postal Code (US)", u"$skip"}), CFieldRule::precisionSubstring);
    EXPECT_FALSE(rule.m_bReductionComputed.load());
    // A copy made before the reduction computes its own.
    const CFieldRule early(rule);
    // This first read triggers the reduction, and the flag is set afterwards.
    EXPECT_EQ(rule.GetWordsCount(), 3);
    EXPECT_TRUE(rule.m_bReductionComputed.load());
    const auto& reduced = rule.GetSubstringsReduced();
    ASSERT_EQ(reduced.GetCount(), 3u);
    EXPECT_EQ(reduced.GetHead().m_Title.m_sWords, u"zip");
    // The "$" counts as a separator and turns into a blank, which is kept in front of the word.
    EXPECT_EQ(reduced.GetTail().m_Title.m_sWords, u" skip");
    EXPECT_FALSE(early.m_bReductionComputed.load());
    EXPECT_EQ(early.GetWordsCount(), 3);

    // A copy made afterwards takes the reduction as it is.
    CFieldRule late(rule);
    EXPECT_TRUE(late.m_bReductionComputed.load());
    // Shortens the reduced list by hand. The next read returns 2 and not 3, so a set flag prevents
    // another reduction.
    late.m_lsReduced.RemoveTail();
    EXPECT_EQ(late.GetSubstringsReduced().GetCount(), 2u);

    kvtest::AssertCapture capture;
    // A direct second call breaks the condition that nothing is computed yet. It is reported, and
    // the list does not get its strings twice.
    rule.ComputeReduction();
    EXPECT_TRUE(capture.Mentions(u"!m_bReductionComputed"));
    EXPECT_EQ(rule.GetSubstringsReduced().GetCount(), 3u);

    // Both strings hold only white space, so nothing remains and the word count is 0.
    const CFieldRule blank(Strings({u"", u" \t "}), CFieldRule::precisionExact);
    EXPECT_EQ(blank.GetWordsCount(), 0);
    EXPECT_TRUE(blank.GetSubstringsReduced().IsEmpty());
    EXPECT_EQ(blank.m_Precision, CFieldRule::precisionExact);
    // Separators alone still leave a blank, so such a string stays.
    const CFieldRule separators(Strings({u" - ", u"()"}), CFieldRule::precisionSubstring);
    EXPECT_EQ(separators.GetSubstringsReduced().GetCount(), 2u);
    EXPECT_EQ(separators.GetSubstringsReduced().GetTail().m_Title.m_sWords, u"( ) ");
    EXPECT_EQ(separators.GetWordsCount(), 0);
}

TEST(CFieldRule, ThreadsShareOneReduction)
{
    CQVList<CFieldRule> rules;
    // Each rule reduces to two strings with two words in the longer one, so it adds 2 + 2 to a
    // sum.
    for (int i = 0; i < 50; ++i)
        rules.AddTail(CFieldRule(Strings({u"first name", u"given (name)"}), CFieldRule::precisionSubstring));
    std::vector<std::thread> threads;
    // Sized before the threads start and written by each thread only in its own slot, so the sums
    // need no lock.
    std::vector<int> sums(8, 0);
    for (size_t t = 0; t < sums.size(); ++t)
        threads.emplace_back([&rules, &sums, t] {
            // All threads walk the same list from the head, so several can reach a rule that is
            // not reduced yet at the same time.
            for (POSITION pos = rules.GetHeadPosition(); pos;) {
                const CFieldRule& rule = rules.GetNext(pos);
                sums[t] += rule.GetWordsCount() + int(rule.GetSubstringsReduced().GetCount());
            }
        });
    // All threads must have ended before the sums are read and before the rules they refer to are
    // destroyed.
    for (std::thread& thread : threads)
        thread.join();
    // Each thread must reach 50 * 4 = 200. A string lost or added twice by a competing reduction
    // would change the sum.
    for (int sum : sums)
        EXPECT_EQ(sum, 50 * (2 + 2));
}

} // namespace
