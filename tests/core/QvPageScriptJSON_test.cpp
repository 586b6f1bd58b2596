// The JSON records exchanged with the page script, checked against python3's
// json, idna and base64 where a real reader exists.
#include "QvPageScriptJSON.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "FFCountries.h"
#include "FFIdentity.h"
#include "FFSettings.h"
#include "FFTemplate.h"
#include "QvStringTable.h"
#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "zot-localize.h"
#include "zot-utf.h"

namespace {

using kvtest::AssertCapture;

// The std::string takes its own copy before the temporary from QvUnicodeToUtf8 is destroyed at the
// end of the statement.
std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

// Runs a python3 check over a record given on stdin; the script prints its verdict.
std::string Python(const std::string& script, const CStringW& record)
{
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failed script the caller still gets whatever was printed, and its own comparison
    // fails as well.
    std::string out;
    EXPECT_EQ(kvtest::RunPython(script, Utf8(record), out), 0) << script;
    return out;
}

// The structural checks every writer must pass: python3's json reads it, no
// blank outside strings, only ASCII with "<" and ">" escaped, and a line
// feed only after a comma once the line has 128 characters.
const char* kShapeCheck = R"(
import json, sys
text = sys.stdin.read()
json.loads(text)
lines = text.split('\n')
ok = all(len(l) >= 128 and l.endswith(',') for l in lines[:-1])
ok = ok and all(ord(c) < 128 for c in text) and '<' not in text and '>' not in text
print('shape-ok' if ok else 'shape-bad', len(lines))
)";

// Builds a login whose texts need care in JSON: a non-ASCII host, angle brackets, double quotes, a
// backslash and a slash. The arguments of AddField are name, caption, id, order index, value, type
// and default flag.
CPasscard MakeLogin()
{
    CPasscard login;
    login.m_sGotoURL = u"https://b\u00fccher.example/login?a=<b>";
    login.m_sMatchURL = u"https://b\u00fccher.example/";
    login.AddField(u"User ID$", u"User \"name\"", u"uid", 0, u"ann\u00e9", QvFieldText, 0);
    login.AddField(u"Password$", u"Password", u"pwd", 0, u"p\\w/d", QvFieldPassword, 1);
    // Six more fields with the same name and order indices 0 to 5. Their long captions push the
    // record past 128 characters, so the line feed rule of the shape check comes into play.
    for (int i = 0; i < 6; ++i)
        login.AddField(u"extra", u"caption of a longer field to pass the line length", u"", i, u"v", QvFieldText, 0);
    return login;
}

// The pairs hook keeps JSON objects as lists of pairs in the order written, which a dict
// comparison would not show. The script prints the keys of the login and of its first field, then
// the first two fields with their values.
TEST(QvPageScriptJSON, LoginRecordReadsInPython3WithItsMembersInOrder)
{
    CPasscard login = MakeLogin();
    // QvMakePasscardJSON returns a member without the surrounding braces, so they are added to get
    // a complete document.
    const CStringW record = u"{" + QvMakePasscardJSON(&login) + u"}";
    // The verdict is followed by the number of lines, which may vary. The first eight characters
    // are enough, since a failure starts with "shape-ba".
    EXPECT_EQ(Python(kShapeCheck, record).substr(0, 8), "shape-ok");
    const std::string out = Python(R"(
import json, sys
rec = json.loads(sys.stdin.read(), object_pairs_hook=lambda p: p)
p = dict(rec)['m_pPasscard']
print([k for k, _ in p])
f = dict(p)['m_lFields']
print([k for k, _ in f[0]])
print(json.dumps([dict(x) for x in f[:2]], ensure_ascii=False))
)",
                                   record);
    EXPECT_EQ(out, "['m_sGotoURL', 'm_sMatchURL', 'm_lFields']\n"
                   "['m_sName', 'm_nOrderIndex', 'm_field_type', 'm_bDefaultValue', 'm_sCaption', 'm_sId', "
                   "'m_sValue']\n"
                   "[{\"m_sName\": \"User ID$\", \"m_nOrderIndex\": 0, \"m_field_type\": 1, \"m_bDefaultValue\": "
                   "false, \"m_sCaption\": \"User \\\"name\\\"\", \"m_sId\": \"uid\", \"m_sValue\": \"ann\u00e9\"}, "
                   "{\"m_sName\": \"Password$\", \"m_nOrderIndex\": 0, \"m_field_type\": 2, \"m_bDefaultValue\": "
                   "true, \"m_sCaption\": \"Password\", \"m_sId\": \"pwd\", \"m_sValue\": \"p\\\\w/d\"}]\n");

    // Our reader takes the record back field for field.
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(JSONParse(record, root, err, errText));
    CPasscard back;
    // The reader takes the value of the member, not the root object, so the path lookup undoes the
    // wrapping above.
    ASSERT_TRUE(QvCreatePasscardFromJSON(root->FindValueByPath(u"m_pPasscard"), back));
    EXPECT_EQ(back.m_sGotoURL, login.m_sGotoURL);
    // Has to stop the test on a difference: the loop below runs on the first list's position and
    // would step past the end of a shorter second list.
    ASSERT_EQ(back.m_lFields.GetCount(), login.m_lFields.GetCount());
    POSITION a = login.m_lFields.GetHeadPosition(), b = back.m_lFields.GetHeadPosition();
    while (a) {
        const CPasscard::CField& x = login.m_lFields.GetNext(a);
        const CPasscard::CField& y = back.m_lFields.GetNext(b);
        EXPECT_EQ(x.m_sName, y.m_sName);
        EXPECT_EQ(x.m_sCaption, y.m_sCaption);
        EXPECT_EQ(x.m_sId, y.m_sId);
        EXPECT_EQ(x.m_sValue, y.m_sValue);
        EXPECT_EQ(x.m_nOrderIndex, y.m_nOrderIndex);
        EXPECT_EQ(x.m_field_type, y.m_field_type);
        // Compared as truth values, so the two sides needn't hold the same nonzero number.
        EXPECT_EQ(x.m_bDefaultValue != 0, y.m_bDefaultValue != 0);
    }
}

TEST(QvPageScriptJSON, ArgumentsWithoutItemStartWithTheFlags)
{
    // Neither a login nor an identity is attached, so the record has no item member and begins
    // with the flags. Members not set here show the values of a fresh object.
    QvFormFillSubmitArgs args;
    args.m_bFillNonemptyFields = false;
    args.m_bSubmit = true;
    args.m_max_frc = 7;
    args.m_FieldsFilled[u"First Name"] = 2;
    args.m_TestPhase1.m_sMainFrameURL = u"https://a.example/";
    args.m_IdentityOrPasscardName = CQvObjectName(u"Bank", 2, 256);
    const CStringW record = QvMakeFormFillSubmitArgsJSON(args);
    // The brace, the quoted name of 21 letters and the colon make 25 characters. This fixes both
    // the first member and the absence of blanks.
    EXPECT_EQ(record.Left(25), u"{\"m_bFillNonemptyFields\":");
    EXPECT_EQ(Python(kShapeCheck, record).substr(0, 8), "shape-ok");
    const std::string out = Python(R"(
import json, sys
rec = json.loads(sys.stdin.read(), object_pairs_hook=lambda p: p)
print([k for k, _ in rec])
d = dict(rec)
print(d['m_bSubmit'], d['m_bSubmitDone'], d['m_max_frc'], dict(d['m_FieldsFilled']), dict(d['m_IdentityOrPasscardName']))
)",
                                   record);
    // m_bSubmit and m_bSubmitDone print as 1 and 0, not as True and False: the writer puts them
    // out as numbers.
    EXPECT_EQ(out, "['m_bFillNonemptyFields', 'm_bSubmit', 'm_bSubmitDone', 'm_max_frc', 'm_FieldsFilled', "
                   "'m_bDecidedToFillAsWin32', 'm_TestPhase1', 'm_TestPhase2', 'm_enResult', 'm_bClickLinkOnly', "
                   "'m_bAutoFillWithoutAsking', 'm_bShowPasscardTip', 'm_bSDK', 'm_bFromIdentity', "
                   "'m_IdentityOrPasscardName', 'm_NameForTips']\n"
                   "1 0 7 {'First Name': 2} {'m_sName': 'Bank', 'm_Type': 2, 'm_Mode': 256}\n");

    // The 0 and 1 of the writer read back as booleans.
    QvFormFillSubmitArgs back;
    // Set to the opposite of what the record holds, so the check for false fails if the reader
    // leaves the member alone.
    back.m_bFillNonemptyFields = true;
    ASSERT_TRUE(QvCreateFormFillSubmitArgsFromJSON(record, back));
    EXPECT_FALSE(back.m_bFillNonemptyFields);
    EXPECT_TRUE(back.m_bSubmit);
    EXPECT_EQ(back.m_max_frc, 7);
    int32_t filled = 0;
    EXPECT_TRUE(back.m_FieldsFilled.Lookup(u"First Name", filled));
    EXPECT_EQ(filled, 2);
    EXPECT_EQ(back.m_IdentityOrPasscardName.m_sName, u"Bank");
}

TEST(QvPageScriptJSON, ArgumentsWrittenByPython3ReadBackWithUnicodeHosts)
{
    // python3 writes the record (non-ASCII as it stands, Punycode hosts) and
    // decodes the hosts with its idna codec for the comparison.
    std::string out;
    // The script prints the record and, as its last line, the two decoded host names. Its
    // indentation spreads blanks and line feeds through the record, so the reader has to accept
    // white space that our own writer doesn't produce.
    ASSERT_EQ(kvtest::RunPython(R"(
import json
login = {'m_sGotoURL': 'https://xn--bcher-kva.example/in', 'm_sMatchURL': 'https://xn--mnchen-3ya.example/',
         'm_lFields': [{'m_sName': 'User ID$', 'm_nOrderIndex': 0, 'm_field_type': 1, 'm_bDefaultValue': False,
                        'm_sCaption': 'Nom', 'm_sId': 'u', 'm_sValue': 'Zo\u00eb'}]}
rec = {'m_pPasscard': login, 'm_bFillNonemptyFields': 1, 'm_bSubmit': 0, 'm_bSubmitDone': 1, 'm_max_frc': 3,
       'm_FieldsFilled': {}, 'm_bDecidedToFillAsWin32': False,
       'm_TestPhase1': {'m_sMainFrameURL': 'https://xn--mnchen-3ya.example/a', 'm_sCurrentFrameURL': '',
                        'm_sMatchURL': '', 'm_bFillingIntoDomainNotInPasscard': True, 'm_bPhishing': False},
       'm_TestPhase2': {'m_nFieldsFilled_namenotvalue': 4}, 'm_enResult': 2, 'm_bClickLinkOnly': False,
       'm_bAutoFillWithoutAsking': True, 'm_bShowPasscardTip': False, 'm_bSDK': False, 'm_bFromIdentity': False}
print(json.dumps(rec, ensure_ascii=False, indent=1))
print('xn--bcher-kva'.encode().decode('idna'), 'xn--mnchen-3ya'.encode().decode('idna'))
)",
                                "", out),
              0);
    // Splits off the last line. The output ends in a line feed, so the search starts one character
    // before it and finds the line feed that closes the record.
    const size_t split = out.rfind('\n', out.size() - 2);
    const CStringW record = QvUtf8ToUnicode(out.substr(0, split).c_str());
    const std::string hosts = out.substr(split + 1);

    CPasscard login;
    QvFormFillSubmitArgs args;
    // Both items are offered, but the record carries a login only. The reader fills the caller's
    // login object in place and sets the identity pointer to null, which tells the caller which of
    // the two was meant.
    args.m_pPasscard = &login;
    CIdentity identity;
    args.m_pIdentity = &identity;
    // The record lacks m_IdentityOrPasscardName and m_NameForTips. Missing members of this kind
    // raise an assertion naming bHaveAll, but the reader still succeeds and uses defaults.
    AssertCapture asserts;
    ASSERT_TRUE(QvCreateFormFillSubmitArgsFromJSON(record, args));
    EXPECT_EQ(args.m_pIdentity, nullptr);
    EXPECT_EQ(args.m_pPasscard, &login);
    EXPECT_TRUE(args.m_bFillNonemptyFields);
    EXPECT_TRUE(args.m_bSubmitDone);
    EXPECT_TRUE(args.m_TestPhase1.m_bFillingIntoDomainNotInPasscard);
    EXPECT_EQ(args.m_TestPhase2.m_nFieldsFilled_namenotvalue, 4);
    EXPECT_EQ(args.m_enResult, 2);
    // Names missing: type 0 and the default mode.
    EXPECT_EQ(args.m_IdentityOrPasscardName.m_Type, 0);
    EXPECT_EQ(args.m_IdentityOrPasscardName.m_Mode, QV_OBJ_MODE_DEF);
    EXPECT_TRUE(asserts.Mentions(u"bHaveAll"));

    const std::string bucher = hosts.substr(0, hosts.find(' '));
    // The text still ends in a line feed, which the -2 leaves out. For "ab cd" plus a line feed
    // the size is 6 and the blank is at 2, so 6 - 2 - 2 = 2 characters are taken, "cd".
    const std::string munchen = hosts.substr(hosts.find(' ') + 1, hosts.size() - hosts.find(' ') - 2);
    // Just the host is decoded from Punycode; scheme and path stay as they were.
    EXPECT_EQ(Utf8(login.m_sGotoURL), "https://" + bucher + ".example/in");
    EXPECT_EQ(Utf8(login.m_sMatchURL), "https://" + munchen + ".example/");
    EXPECT_EQ(Utf8(args.m_TestPhase1.m_sMainFrameURL), "https://" + munchen + ".example/a");
    ASSERT_EQ(login.m_lFields.GetCount(), 1u);
    EXPECT_EQ(login.m_lFields.GetHead().m_sValue, u"Zo\u00eb");
}

TEST(QvPageScriptJSON, ArgumentsReaderDecidesOnTheRequiredMembers)
{
    // Holds the members the reader insists on. The two test phases and the names are left out on
    // purpose: the first row succeeds without them.
    const CStringW full = u"{\"m_bFillNonemptyFields\":0,\"m_bSubmit\":1,\"m_bSubmitDone\":0,\"m_max_frc\":0,"
                          u"\"m_FieldsFilled\":{\"a\":1,\"b\":\"x\",\"c\":2.9},\"m_bDecidedToFillAsWin32\":false,"
                          u"\"m_enResult\":0,\"m_bClickLinkOnly\":false,\"m_bAutoFillWithoutAsking\":false,"
                          u"\"m_bShowPasscardTip\":false,\"m_bSDK\":false,\"m_bFromIdentity\":true}";
    // The text to cut out of the full record and whether the rest may still be read. A cut takes
    // its trailing comma along, so the text stays valid JSON and a refusal is due to the missing
    // member.
    struct Case
    {
        const char16_t* remove;
        bool ok;
    };
    const Case cases[] = {{u"", true},
                          {u"\"m_FieldsFilled\":{\"a\":1,\"b\":\"x\",\"c\":2.9},", false},
                          {u"\"m_bSDK\":false,", false},
                          {u"\"m_max_frc\":0,", false}};
    for (const Case& c : cases) {
        CStringW text = full;
        text.Replace(c.remove, u"");
        QvFormFillSubmitArgs args;
        // Absent members raise assertions even where the read succeeds, so they are caught in each
        // round.
        AssertCapture asserts;
        EXPECT_EQ(QvCreateFormFillSubmitArgsFromJSON(text, args), c.ok) << Utf8(text);
        if (c.ok) {
            EXPECT_EQ(args.m_FieldsFilled.GetCount(), 3u); // "x" reads as 0 by its leading digits
            EXPECT_TRUE(args.m_bFromIdentity);
        }
    }
    // An empty "m_FieldsFilled" is valid; a login record without its addresses is not.
    CStringW empty = full;
    empty.Replace(u"{\"a\":1,\"b\":\"x\",\"c\":2.9}", u"{}");
    QvFormFillSubmitArgs args;
    AssertCapture asserts;
    EXPECT_TRUE(QvCreateFormFillSubmitArgsFromJSON(empty, args));
    CPasscard login;
    // From here on the caller expects a login, and an incomplete one fails the whole read.
    args.m_pPasscard = &login;
    CStringW noAddress = empty;
    // Position 1 is just behind the opening brace. The login has m_sGotoURL but no m_sMatchURL.
    noAddress.Insert(1, u"\"m_pPasscard\":{\"m_sGotoURL\":\"https://a/\",\"m_lFields\":[]},");
    EXPECT_FALSE(QvCreateFormFillSubmitArgsFromJSON(noAddress, args));
    // An empty text, two that break off, a misspelt literal, and "[1,2]", which is valid JSON but
    // no object.
    for (const char16_t* bad : {u"", u"[", u"[1,2]", u"{\"m_pPasscard\":", u"nul"})
        EXPECT_FALSE(QvCreateFormFillSubmitArgsFromJSON(bad, args)) << Utf8(bad);
}

TEST(QvPageScriptJSON, FillerReportSetsCountersAndAddsFilledNames)
{
    AssertCapture asserts;
    CFormFillerData filler;
    // A leftover from an earlier report. The record below doesn't mention this counter, and the
    // reader must set it to 0 rather than keep the 9.
    filler.m_nFieldsCounted_text = 9;
    EXPECT_TRUE(QvParseFillerDataJSON(u"{\"m_frc\":5}", filler));
    EXPECT_EQ(filler.m_frc, 5);
    EXPECT_EQ(filler.m_nFieldsCounted_text, 0);
    EXPECT_TRUE(asserts.Mentions(u"bHaveAll"));
    // Without m_frc there is no usable report. The next text isn't JSON at all, since its member
    // name has no quotes.
    EXPECT_FALSE(QvParseFillerDataJSON(u"{\"other\":1}", filler));
    EXPECT_FALSE(QvParseFillerDataJSON(u"{m_frc:", filler));

    QvFormFillSubmitArgs args;
    args.m_FieldsFilled[u"First Name"] = 1;
    filler.m_pFillArgs = &args;
    // The same record passed above. With fill arguments attached it is refused, and the next one,
    // which brings the names of the filled fields, is taken.
    EXPECT_FALSE(QvParseFillerDataJSON(u"{\"m_frc\":5}", filler));
    EXPECT_TRUE(QvParseFillerDataJSON(u"{\"m_frc\":3,\"m_nFieldsFilled_passwords\":1,"
                                      u"\"names_of_filled_fields\":{\"First Name\":2,\"Email\":1}}",
                                      filler));
    EXPECT_EQ(filler.m_nFieldsFilled_passwords, 1);
    // Counts are added to what the arguments already hold: 1 from before and 2 from the report
    // make 3. Email had no entry and starts at its reported 1.
    EXPECT_EQ(args.m_FieldsFilled[u"First Name"], 3);
    EXPECT_EQ(args.m_FieldsFilled[u"Email"], 1);
}

TEST(QvPageScriptJSON, FillerDataPutsTheFlagsBeforeTheItem)
{
    CPasscard login = MakeLogin();
    // The limit of 3 comes out as True under m_nStopAfterMatchingFields: the record tells that
    // there is a limit, not how large it is.
    const CStringW record = QvMakeFillerDataJSON(nullptr, &login, true, 3, false, true, false, true, true);
    const std::string out = Python(R"(
import json, sys
rec = json.loads(sys.stdin.read(), object_pairs_hook=lambda p: p)
print([(k, v) for k, v in rec if k != 'm_pPasscard'], [k for k, _ in rec][-1])
)",
                                   record);
    // The script lists the flags in their written order and then the last key of the record, which
    // has to be the login.
    EXPECT_EQ(out, "[('bActuallyFill', True), ('m_nStopAfterMatchingFields', True), ('bSubmit', True), "
                   "('bFillInvisibleFields', True), ('m_bFillNonemptyFields', False), "
                   "('m_bUseEnglishSelectValues', True), ('m_bCountFields', False)] m_pPasscard\n");
    // With neither item the writer raises an assertion but still returns a closed record, ending
    // in the last flag without a comma behind it.
    AssertCapture asserts;
    const CStringW none = QvMakeFillerDataJSON(nullptr, nullptr, false, 0, true, false, true, false, false);
    EXPECT_TRUE(asserts.Mentions(u"FALSE"));
    EXPECT_EQ(none.Right(22), u"\"m_bCountFields\":true}");
}

// An identity with one group (a filled, an empty and an unknown field) and
// two custom fields.
CIdentity MakeIdentity()
{
    // The group lists four names while just three fields are stored, so "Unknown" has no field
    // behind it. "Last Name" is stored but never given a value. These are the two ways in which a
    // standard field can be missing from the record.
    CIdentity id;
    CIdentityFieldSet& set = id.m_FieldSet;
    CIdentityFieldSet::CStandardGroup group;
    group.m_sName = u"Person";
    for (const char16_t* name : {u"First Name", u"Last Name", u"Nickname", u"Unknown"})
        group.m_lsFields.AddTail(name);
    set.m_lsStandardGroups.AddTail(group);
    set.m_mapGroupInstances.SetAt(u"Person", CIdentityFieldSet::CGroupInstances());
    for (const char16_t* name : {u"First Name", u"Last Name", u"Nickname"}) {
        CIdentityField field;
        field.m_sName = name;
        field.m_sGroupName = u"Person";
        // AddTail copies the field into the list. The map must point to that stored element; the
        // local variable is gone at the end of each round.
        CIdentityField& stored = set.m_lsStandardFields.GetAt(set.m_lsStandardFields.AddTail(field));
        set.m_mapStandard.SetAt(name, &stored);
    }
    // Values are set through the map, which reaches the elements inside the list.
    set.m_mapStandard[u"First Name"]->SetFieldValue(u"", u"Ann <A>", false);
    set.m_mapStandard[u"Nickname"]->SetFieldValue(u"", u"Nan", false);
    set.m_CustomGroup.m_sName = u"Custom";
    // The arguments are the name, the texts to match, separated by commas, and the value. The
    // second custom field keeps an empty value.
    set.AddCustom(u"Member No", u"member, number", u"42", false);
    set.AddCustom(u"Club", u"club", u"", false);
    id.m_mapOptions.SetAt(u"Country", u"Canada");
    return id;
}

TEST(QvPageScriptJSON, IdentityRecordLeavesOutEmptyStandardFields)
{
    CIdentity id = MakeIdentity();
    // The writer returns two members without braces, m_pIdentity and m_sLanguage, so they are
    // wrapped to form a document.
    const CStringW record = u"{" + QvMakeIdentityJSON(&id) + u"}";
    EXPECT_EQ(Python(kShapeCheck, record).substr(0, 8), "shape-ok");
    const std::string out = Python(R"(
import json, sys
rec = json.loads(sys.stdin.read())
print(sorted(rec))
for g in rec['m_pIdentity']['m_lGroups']:
    print(g['m_sName'], g['m_sType'], g['m_lFields'])
print(rec['m_pIdentity']['m_mOptionValues'])
)",
                                   record);
    // "Last Name" and "Unknown" are gone, but the custom field "club" stays although it is empty.
    // Custom names come out in lower case, and the comma in "member, number" becomes a semicolon.
    // The option "Use for Form Filling" is added by the writer; the identity itself has only
    // Country.
    EXPECT_EQ(out, "['m_pIdentity', 'm_sLanguage']\n"
                   "Main Person [{'m_sName': 'First Name', 'm_sValue': 'Ann <A>'}, "
                   "{'m_sName': 'Nickname', 'm_sValue': 'Nan'}]\n"
                   "Main Custom [{'m_sName': 'member no', 'm_sValue': '42', 'm_sMatches': 'member; number'}, "
                   "{'m_sName': 'club', 'm_sValue': '', 'm_sMatches': 'club'}]\n"
                   "{'Use for Form Filling': '+', 'Country': 'Canada'}\n");
}

TEST(QvPageScriptJSON, FillerDataCarriesTheItemsValuesOnlyToFill)
{
    const CPasscard login = MakeLogin();
    const CIdentity id = MakeIdentity();
    // One of the two items is set and the other is null. The rows come in pairs that differ in the
    // fill flag alone.
    struct Case
    {
        const char* what;
        bool fill;
        const CPasscard* login;
        const CIdentity* identity;
    };
    const Case cases[] = {{"login, dry run", false, &login, nullptr},
                          {"login, fill", true, &login, nullptr},
                          {"identity, dry run", false, nullptr, &id},
                          {"identity, fill", true, nullptr, &id}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CStringW record = QvMakeFillerDataJSON(c.identity, c.login, c.fill, 0, false, false, true, false, true);
        // The values of the item and the fields they belong to, as Python reads them back.
        const std::string out = Python(R"(
import json, sys
rec = json.loads(sys.stdin.read())
if 'm_pPasscard' in rec:
    print([(f['m_sName'], f['m_field_type'], f['m_sValue']) for f in rec['m_pPasscard']['m_lFields']][:2])
else:
    print([(f['m_sName'], f['m_sValue']) for g in rec['m_pIdentity']['m_lGroups'] for f in g['m_lFields']])
)",
                                       record);
        // A dry run keeps names and types and blanks the values, the password among them. "First
        // Name" still appears with an empty value while "Last Name" is left out in both runs, so
        // the choice of fields goes by the real value and not by the blanked one.
        if (c.login)
            EXPECT_EQ(out, c.fill ? "[('User ID$', 1, 'ann\xC3\xA9'), ('Password$', 2, 'p\\\\w/d')]\n"
                                  : "[('User ID$', 1, ''), ('Password$', 2, '')]\n");
        else
            EXPECT_EQ(out, c.fill ? "[('First Name', 'Ann <A>'), ('Nickname', 'Nan'), ('member no', '42'), ('club', '')]\n"
                                  : "[('First Name', ''), ('Nickname', ''), ('member no', ''), ('club', '')]\n");
    }
}

TEST(QvPageScriptJSON, CapturedFormKeepsCompleteFieldsAndCheckedIconBytes)
{
    // The icon members put into the captured form, and the icon address expected afterwards.
    struct Case
    {
        const char16_t* icon;
        const char16_t* iconUrl; // the address handed back
    };
    // The last three rows send icon bytes that must be turned down: 256 doesn't fit a byte, -2 is
    // negative, and the third has an empty MIME type. A bad icon is dropped without failing the
    // rest of the form.
    const Case cases[] = {
        {u"\"favIconUrl\":\"https://a.example/i.ico\"", u"https://a.example/i.ico"},
        {u"\"favIconUrl\":\"\"", u""},
        {u"\"favIconData\":[1,2,256],\"favIconMimeType\":\"image/png\"", u""},
        {u"\"favIconData\":[1,-2],\"favIconMimeType\":\"image/png\"", u""},
        {u"\"favIconData\":[1,2],\"favIconMimeType\":\"\"", u""},
    };
    for (const Case& c : cases) {
        // Four entries are sent and two are kept. "p" has no m_sValue and 5 is no object, so both
        // are skipped; "n" has an empty value, which still makes it complete.
        const CStringW text = CStringW(u"{\"m_sGotoURL\":\"https://xn--bcher-kva.example/\",\"title\":\"T\","
                                       u"\"navigatedUrl\":\"https://a.example/next\",\"m_bPressKey\":true,"
                                       u"\"m_nPasswordFields\":1,") +
                              c.icon +
                              u",\"m_lFields\":[{\"m_sName\":\"u\",\"m_nOrderIndex\":0,\"m_field_type\":1,"
                              u"\"m_sValue\":\"ann\"},{\"m_sName\":\"p\",\"m_nOrderIndex\":0,\"m_field_type\":2},"
                              u"5,{\"m_sName\":\"n\",\"m_nOrderIndex\":1,\"m_field_type\":1,\"m_sValue\":\"\","
                              u"\"m_sId\":\"nid\",\"m_bDefaultValue\":true}]}";
        CPasscard login;
        // A field from before the call. The count of 2 below shows that the list is replaced, not
        // extended.
        login.AddField(u"old", u"x", QvFieldText, 0);
        // The flags start at the opposite of the expected result. The record has no member for the
        // forced flag, so the reader itself has to clear it.
        bool forced = true, press = false;
        // The stale address must go even in the rows that send no favIconUrl.
        CStringW navigated, title, iconUrl = u"stale";
        ASSERT_TRUE(QvCreateFillerDataFromJSON(text, login, forced, press, navigated, title, iconUrl, nullptr));
        EXPECT_FALSE(forced);
        EXPECT_TRUE(press);
        EXPECT_EQ(title, u"T");
        EXPECT_EQ(navigated, u"https://a.example/next");
        EXPECT_EQ(iconUrl, c.iconUrl);
        EXPECT_EQ(login.GetIcon().GetCount(), 0u);
        EXPECT_EQ(login.m_sGotoURL, u"https://b\u00fccher.example/");
        // Taken from the record's own count. The password field was skipped above, so counting the
        // kept fields would give 0.
        EXPECT_EQ(login.m_nPasswordFields, 1);
        EXPECT_TRUE(login.HasFieldNames());
        ASSERT_EQ(login.m_lFields.GetCount(), 2u);
        EXPECT_EQ(login.m_lFields.GetHead().m_sValue, u"ann");
        // An absent caption reads as empty and doesn't make the field incomplete.
        EXPECT_EQ(login.m_lFields.GetTail().m_sCaption, u"");
        EXPECT_EQ(login.m_lFields.GetTail().m_sId, u"nid");
        EXPECT_EQ(login.m_lFields.GetTail().m_bDefaultValue, 1);
    }

    // Fields may come as the members of an object; nothing read is a failure.
    CPasscard login;
    bool forced = false, press = false;
    // Unlike the icon address, the navigated address is left as the caller had it when the record
    // doesn't name it.
    CStringW navigated = u"kept", title, iconUrl;
    EXPECT_TRUE(QvCreateFillerDataFromJSON(u"{\"m_lFields\":{\"0\":{\"m_sName\":\"u\",\"m_nOrderIndex\":0,"
                                           u"\"m_field_type\":1,\"m_sValue\":\"v\"}}}",
                                           login, forced, press, navigated, title, iconUrl, nullptr));
    EXPECT_EQ(login.m_lFields.GetCount(), 1u);
    EXPECT_EQ(navigated, u"kept");
    // Well-formed JSON without a single known member counts as a failure.
    EXPECT_FALSE(QvCreateFillerDataFromJSON(u"{\"other\":1}", login, forced, press, navigated, title, iconUrl,
                                            nullptr));
    // Broken JSON, here cut off after a colon, raises an assertion as well as returning false.
    AssertCapture asserts;
    EXPECT_FALSE(QvCreateFillerDataFromJSON(u"{\"title\":", login, forced, press, navigated, title, iconUrl,
                                            nullptr));
    EXPECT_TRUE(asserts.Mentions(u"FALSE"));
    // A text beyond the bound fails cleanly.
    const CStringW huge = u"{\"title\":\"" + CStringW(u'x', kQvJSMaxTextLength + 1) + u"\"}";
    // The text is well-formed and its member is a known one, so its length alone makes the read
    // fail.
    EXPECT_FALSE(QvCreateFillerDataFromJSON(huge, login, forced, press, navigated, title, iconUrl, nullptr));
}

TEST(QvPageScriptJSON, SubmitControlDescriptionAndAnswer)
{
    // The record uses other names than the structure: m_sTagInfo becomes m_sName, m_bFlag becomes
    // m_bNavOnlyLink, m_nPos1 and m_nPos2 become m_nXrel and m_nYrel, and m_sButtonCaption becomes
    // m_sClickCaption. Members not set here are written as well, as empty texts or False.
    CSubmitFormInfo info;
    info.m_sTagName = u"INPUT";
    info.m_sType = u"submit";
    info.m_sTagInfo = u"go";
    info.m_bFlag = 1;
    info.m_nPos1 = 10;
    info.m_nPos2 = -1;
    info.m_sButtonCaption = u"Sign in";
    const std::string out = Python(R"(
import json, sys
rec = json.loads(sys.stdin.read(), object_pairs_hook=lambda p: p)
print(rec)
)",
                                   QvMakeSubmitButtonJSON(info));
    EXPECT_EQ(out, "[('m_sTagName', 'INPUT'), ('m_sType', 'submit'), ('m_sName', 'go'), ('m_sNavigateUrl', ''), "
                   "('m_bNavOnlyLink', True), ('m_bDefiniteSubmit', False), ('m_nXrel', 10), ('m_nYrel', -1), "
                   "('m_sClickText', ''), ('m_sClickCaption', 'Sign in'), ('m_sClickImgUrl', '')]\n");

    CQvClickButtonCoords coords;
    // The answer gives m_bToEnter as the number 1, which is accepted for a boolean.
    ASSERT_TRUE(QvParseSubmitButtonJSON(u"{\"m_nSubmitButtonsFound\":2,\"m_bToEnter\":1}", coords));
    EXPECT_EQ(coords.m_nSubmitButtonsFound, 2);
    EXPECT_TRUE(coords.m_bToEnter);
    // The answer names neither m_enResult nor m_enMatchLevel; they have to be 1 and 0 after a
    // successful read.
    EXPECT_EQ(coords.m_enResult, 1);
    EXPECT_EQ(coords.m_enMatchLevel, 0);
    EXPECT_FALSE(QvParseSubmitButtonJSON(u"{", coords));
    // A failed parse leaves the earlier result in place.
    EXPECT_EQ(coords.m_nSubmitButtonsFound, 2);
}

TEST(QvPageScriptJSON, FillerRulesDecodeToTheBuiltInTablesByteForByte)
{
    // A writable array, because mkdtemp replaces the six X characters in place.
    char dir[] = "/tmp/kv-rules-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const CStringW record = QvGetFillerRulesJS();
    // A second call must give the same text as the first.
    EXPECT_EQ(record, QvGetFillerRulesJS());
    // The folder name is spliced into the script between two raw strings, and Python writes one
    // decoded table per file there. With validate=True the decoder rejects characters outside the
    // base64 alphabet instead of skipping them.
    const std::string out = Python(std::string(R"(
import base64, json, sys
rec = json.loads(sys.stdin.read())
for k in ('QVB_OPTIONS', 'QVB_FIELDS', 'QVB_RULES'):
    open(')") + dir + R"(/' + k, 'wb').write(base64.b64decode(rec[k], validate=True))
print(len(rec['QVB_COUNTRIES']), rec['QVB_COUNTRIES'][0], rec['QVB_COUNTRIES'][-1], rec['QVB_COUNTRIES'][47])
)",
                                   record);
    // The list has 91 countries, so index 47 probes the middle besides both ends.
    EXPECT_EQ(out, "91 ['United States', 'USA', '0'] ['Other', '---', '0'] ['Liechtenstein', 'LIE', '2']\n");
    struct Table
    {
        const char* name;
        const uint8_t* bytes;
        size_t size;
    };
    for (const Table& t : {Table{"QVB_OPTIONS", QVB_OPTIONS, QVB_OPTIONS_SIZE},
                           Table{"QVB_FIELDS", QVB_FIELDS, QVB_FIELDS_SIZE},
                           Table{"QVB_RULES", QVB_RULES, QVB_RULES_SIZE}}) {
        // Binary mode keeps the bytes as they are. The extra parentheses around the first iterator
        // in the next statement keep it from being read as a function declaration.
        std::ifstream in(std::string(dir) + "/" + t.name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The expected string is built with an explicit size, so zero bytes inside a table are
        // compared too.
        EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(t.bytes), t.size)) << t.name;
        // The folder must be empty before rmdir can remove it.
        std::remove((std::string(dir) + "/" + t.name).c_str());
    }
    ::rmdir(dir);
}

TEST(QvPageScriptJSON, FillerLocalizationNamesEveryIdentityGroupAndField)
{
    QvInitStringTable();
    // The script below uses the raw string delimiter PY because its pattern contains a closing
    // parenthesis followed by a quote, which would end a plain raw string.
    const CStringW record = QvGetFillerLocalizationJS();
    // python3 reads data/identity/fields.txt on its own and expects one text
    // per group and field name.
    const std::string out = Python(std::string(R"PY(
import json, re, sys
rec = json.loads(sys.stdin.read())
want = {'RI_Group_Service', 'RI_Group_Service2', 'RI_Group_Summary', 'RI_Group_Custom'}
for line in open(')PY") + kvtest::SourceDir() + R"PY(/data/identity/fields.txt', encoding='utf-8'):
    m = re.match(r'(group|field) "([^"]+)"', line)
    if m:
        ident = re.sub(r'[^A-Za-z0-9]+', '_', m.group(2)).strip('_')
        want.add(('RI_Group_' if m.group(1) == 'group' else 'RI_') + ident)
        if m.group(1) == 'field' and rec.get('RI_' + ident) != m.group(2):
            print('wrong text', ident)
print(set(rec) == want, rec['RI_Car_Plate_Number'], rec['RI_Vehicle_Identification_Number'])
)PY",
                                   record);
    // Runs of characters other than letters and digits turn into one underscore, so "Car Plate
    // Number" is looked up as RI_Car_Plate_Number. The key sets must be equal, so a surplus text
    // fails just like a missing one. A field with a wrong text would add a line of its own before
    // this one.
    EXPECT_EQ(out, "True Car Plate Number Vehicle Identification Number\n");
}

TEST(CJSONValue, PageScriptConversions)
{
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(JSONParse(u"{\"s\":\"12abc\",\"t\":\"true\",\"n\":null,\"f\":-2.75,\"b\":true,\"i\":70000,"
                          u"\"d\":\"2.5\",\"x\":\"abc\",\"z\":0}",
                          root, err, errText));
    // Reading into a short is lenient: "12abc" gives its leading digits, -2.75 loses its fraction
    // towards zero, and true counts as 1.
    short s = 0;
    EXPECT_TRUE(root->GetValue(u"s", s));
    EXPECT_EQ(s, 12);
    EXPECT_TRUE(root->GetValue(u"f", s));
    EXPECT_EQ(s, -2);
    EXPECT_TRUE(root->GetValue(u"b", s));
    EXPECT_EQ(s, 1);
    EXPECT_TRUE(root->GetValue(u"i", s));
    // Too large a number is cut to 16 bits, not refused: 70000 - 65536 = 4464.
    EXPECT_EQ(s, short(70000));
    // For a bool the text "true" is refused, whereas null succeeds and gives false. Numbers count
    // as true unless they are zero.
    bool b = true;
    EXPECT_FALSE(root->GetValue(u"t", b));
    EXPECT_TRUE(root->GetValue(u"n", b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(root->GetValue(u"f", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(root->GetValue(u"z", b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(root->GetValue(u"missing", b));
    // For a double a numeric text such as "2.5" is accepted, but "abc" and the boolean fail; a
    // short accepted the same boolean above.
    double d = 0;
    EXPECT_TRUE(root->GetValue(u"d", d));
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(root->GetValue(u"f", d));
    EXPECT_EQ(d, -2.75);
    EXPECT_FALSE(root->GetValue(u"x", d));
    EXPECT_FALSE(root->GetValue(u"b", d));

    ZOT::CAutoPtrList<CJSONDocument::CValue>* list = nullptr;
    // There is no member "a". The last argument decides whether that is a failure or yields an
    // empty list.
    EXPECT_FALSE(root->GetArrayElementsList(u"a", list, false));
    ASSERT_TRUE(root->GetArrayElementsList(u"a", list, true));
    EXPECT_EQ(list->GetCount(), 0u);
    const char16_t raw[] = u"[1,2]xyz";
    // The length 5 covers "[1,2]" exactly, so the parser must stop there and not look at "xyz".
    // The two elements are then the count of the root.
    ASSERT_TRUE(JSONParse(raw, 5, root, err, errText));
    EXPECT_EQ(root->GetCount(), 2);
}

} // namespace
