// Capturing a submitted login: on a page headless Chromium laid out, after
// the page's fields were given values there, the captured fields against
// what Chromium itself would submit (new FormData(form)); the rules for
// selects, forms and statistics on small pages; the control that submitted a
// form; and the comparison of a captured login with a stored one.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <tuple>
#include <vector>

#include "FindSubmitButton.h"
#include "FormFiller.h"
#include "Passcard.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"
#include "support/PageSnapshot.h"
#include "zot-utf.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageBuilder;
using kvtest::PageSnapshot;

std::string Narrow(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

struct Captured
{
    std::string value;
    int type = 0;
    bool unchanged = false;
    int order = 0;
};

std::map<std::string, Captured> FieldsOf(const CPasscard& login)
{
    std::map<std::string, Captured> out;
    for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& f = login.m_lFields.GetNext(pos);
        out[Narrow(f.m_sName)] = Captured{Narrow(f.m_sValue), f.m_field_type, f.m_bDefaultValue != 0, f.m_nOrderIndex};
    }
    return out;
}

TEST(PasscardCapture, CapturedFieldsAreWhatChromiumWouldSubmit)
{
    ASSERT_FALSE(kvtest::FindChromium().empty()) << "chromium is not installed; scripts/setup installs it";
    PageSnapshot snap;
    std::string error;
    ASSERT_TRUE(kvtest::SnapshotWithChromium("filler/capture.html", snap, error)) << error;
    InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://a.example/", snap.root), 0);
    ASSERT_EQ(snap.forms.size(), 2u);

    CPasscard login;
    {
        kvtest::AssertCapture asserts;
        QvSavePasscardFromForm(page.Document(), 0, false, login);
        EXPECT_EQ(asserts.Count(), 0);
    }
    const std::map<std::string, Captured> fields = FieldsOf(login);

    // Chromium's form data, keyed as the capture names fields: a radio
    // button by its name and value.
    std::map<std::string, std::string> submitted;
    for (const auto& [name, value] : snap.forms[0].data) {
        const bool radio = Narrow(name) == "gender";
        submitted[Narrow(name) + (radio ? ":" + Narrow(value) : "")] = Narrow(value);
    }
    // Every field a user can see that Chromium submits was captured.
    for (const auto& [name, value] : submitted) {
        SCOPED_TRACE(name);
        if (name == "token") // a hidden input is no field of a login
            EXPECT_EQ(fields.count(name), 0u);
        else
            EXPECT_EQ(fields.count(name), 1u);
    }
    for (const auto& [name, field] : fields) {
        SCOPED_TRACE(name);
        const auto listed = submitted.find(name);
        switch (field.type) {
        case QvFieldCheckbox:
            EXPECT_EQ(field.value, listed != submitted.end() ? "*" : "0");
            break;
        case QvFieldRadioCheckbox:
            EXPECT_EQ(field.value, listed != submitted.end() ? "*" : "");
            break;
        default:
            ASSERT_NE(listed, submitted.end());
            // The password that shows its own placeholder holds no value.
            EXPECT_EQ(field.value, name == "pass" ? "" : listed->second);
        }
    }
    EXPECT_EQ(fields.size(), 11u);

    struct Want
    {
        const char* name;
        int type;
        bool unchanged;
    };
    const Want want[] = {
        {"user", QvFieldText, false},         {"pass", QvFieldPassword, true},
        {"pin", QvFieldPassword, false},      {"greeting", QvFieldText, true},
        {"remember", QvFieldCheckbox, false}, {"news", QvFieldCheckbox, false},
        {"gender:f", QvFieldRadioCheckbox, false}, {"gender:m", QvFieldRadioCheckbox, false},
        {"lang", QvFieldSelect, false},       {"note", QvFieldTextArea, true},
        {"gone", QvFieldText, true}, // hidden by its style, still captured
    };
    for (const Want& w : want) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(fields.count(w.name), 1u);
        EXPECT_EQ(fields.at(w.name).type, w.type);
        EXPECT_EQ(fields.at(w.name).unchanged, w.unchanged);
    }
    // user, pin, greeting, note and gone have values; user and pin changed.
    EXPECT_EQ(login.m_nNonemptyTextFields, 5);
    EXPECT_EQ(login.m_nChangedTextFields, 2);
    EXPECT_EQ(login.m_nPasswordFields, 2);
    EXPECT_EQ(login.m_nNonemptyPasswordFields, 1);
    EXPECT_EQ(login.m_bPasswordFirst, 0);

    // Both forms: the other form's field, read with its value too.
    CPasscard all;
    QvSavePasscardFromForm(page.Document(), -1, true, all);
    EXPECT_EQ(FieldsOf(all).at("q").value, "dogs");
    EXPECT_EQ(Narrow(snap.forms[1].data.at(0).second), "dogs");
    EXPECT_FALSE(FieldsOf(all).at("q").unchanged);
}

TEST(PasscardCapture, FormsSelectsAndStatisticsOnASmallPage)
{
    // Every field laid out on its own line.
    PageBuilder b;
    int top = 0;
    auto field = [&](const char16_t* tag, PageBuilder::Attrs attrs) -> PageBuilder& {
        return b.Add(tag, attrs).Box(10, top += 30, 100, 20);
    };
    auto select = [&](const char16_t* name, bool multiple, std::initializer_list<bool> selected) {
        if (multiple)
            b.Open(u"select", {{u"name", name}, {u"multiple", u"multiple"}});
        else
            b.Open(u"select", {{u"name", name}});
        b.Box(10, top += 30, 100, 20);
        const char16_t* texts[] = {u"x", u"y", u"z"};
        int i = 0;
        for (bool on : selected) {
            if (on)
                b.Open(u"option", {{u"selected", u"selected"}});
            else
                b.Open(u"option");
            b.Text(texts[i++]).Close();
        }
        b.Close();
    };
    b.Open(u"form", {{u"id", u"a"}}).Box(0, 0, 400, 400);
    field(u"input", {{u"type", u"password"}, {u"name", u"p"}});
    field(u"input", {{u"name", u"u"}});
    field(u"input", {{u"name", u"u"}});
    select(u"s", false, {false, false});
    select(u"d", false, {false, true});
    select(u"m", true, {true, false, false});
    field(u"input", {{u"type", u"radio"}, {u"name", u"r"}, {u"value", u"1"}});
    field(u"input", {{u"type", u"file"}, {u"name", u"f"}});
    b.Close();
    b.Open(u"form", {{u"id", u"b"}}).Box(0, 400, 400, 100);
    field(u"input", {{u"name", u"u"}, {u"value", u"b"}});
    b.Close();
    InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://a.example/", b.Root()), 0);
    auto input = [&](const char16_t* name, int nth) {
        CQvComQIPtr<IHTMLElementCollection> all;
        page.Document()->get_all(&all);
        int64_t count = 0;
        all->get_length(&count);
        for (int64_t i = 0; i < count; ++i) {
            CQvComQIPtr<IDispatch> item;
            all->item(CComVariant(i), CComVariant(), &item);
            CQvComQIPtr<IHTMLInputElement> in(static_cast<IDispatch*>(item));
            CQvComQIPtr<IHTMLSelectElement> sel(static_cast<IDispatch*>(item));
            CStringW n;
            if (in)
                in->get_name(&n);
            else if (sel)
                sel->get_name(&n);
            if (n == name && nth-- == 0)
                return CQvComQIPtr<IHTMLElement>(static_cast<IDispatch*>(item));
        }
        return CQvComQIPtr<IHTMLElement>();
    };
    CQvComQIPtr<IHTMLInputElement>(input(u"p", 0))->put_value(u"pw");
    CQvComQIPtr<IHTMLInputElement>(input(u"u", 1))->put_value(u"ann");
    {
        // Choose z as well as x in the multiple select.
        CQvComQIPtr<IDispatch> option;
        CQvComQIPtr<IHTMLSelectElement>(input(u"m", 0))->item(CComVariant(2), CComVariant(), &option);
        CQvComQIPtr<IHTMLOptionElement>(static_cast<IDispatch*>(option))->put_selected(true);
    }

    CPasscard login;
    QvSavePasscardFromForm(page.Document(), 1, true, login);
    std::map<std::string, Captured> f = FieldsOf(login);
    // The first form, captured only for its names; the second with values.
    EXPECT_EQ(f.at("p").value, "$DefaultValue$");
    EXPECT_EQ(f.at("s").value, "$DefaultValue$");
    EXPECT_EQ(f.at("r:1").value, "$DefaultValue$");
    EXPECT_EQ(login.m_lFields.GetCount(), 8u); // p, u, u, s, d, m, r:1 (no file), u
    EXPECT_EQ(login.m_lFields.GetTail().m_sValue, u"b");
    EXPECT_EQ(login.m_lFields.GetTail().m_nOrderIndex, 2); // the third "u"
    EXPECT_EQ(login.m_nPasswordFields, 0);                // a "$DefaultValue$" counts nowhere
    EXPECT_EQ(login.m_nNonemptyTextFields, 1);

    // The indexed form alone, with values.
    CPasscard first;
    QvSavePasscardFromForm(page.Document(), 0, false, first);
    f = FieldsOf(first);
    EXPECT_EQ(first.m_lFields.GetCount(), 7u);
    EXPECT_EQ(f.at("p").value, "pw");
    EXPECT_EQ(f.at("s").value, "x"); // nothing default-selected: index 0 is unchanged
    EXPECT_TRUE(f.at("s").unchanged);
    EXPECT_EQ(f.at("d").value, "y");
    EXPECT_TRUE(f.at("d").unchanged);
    EXPECT_EQ(f.at("m").value, "x\r\nz");
    EXPECT_FALSE(f.at("m").unchanged);
    EXPECT_EQ(f.at("r:1").value, "");
    EXPECT_TRUE(f.at("r:1").unchanged);
    EXPECT_EQ(first.m_bPasswordFirst, 1);
    EXPECT_EQ(first.m_nNonemptyPasswordFields, 1);
    EXPECT_EQ(first.m_nNonemptyTextFields, 2);
    EXPECT_EQ(first.m_nChangedTextFields, 2);

    // An unchanged select kept as its value, or recorded as the page's default.
    CPasscard keep, drop;
    EXPECT_TRUE(QvSaveInputField(input(u"s", 0), true, true, false, page.Document(), nullptr, keep));
    EXPECT_TRUE(QvSaveInputField(input(u"s", 0), true, false, false, page.Document(), nullptr, drop));
    EXPECT_EQ(keep.m_lFields.GetHead().m_sValue, u"x");
    EXPECT_EQ(drop.m_lFields.GetHead().m_sValue, u"$DefaultValue$");
    EXPECT_FALSE(QvSaveInputField(input(u"f", 0), true, true, false, page.Document(), nullptr, drop));

    // The whole document, every field with its value; the form collection
    // failing captures nothing from forms.
    CPasscard doc;
    QvSavePasscardFromDoc(page.Document(), doc, false);
    EXPECT_EQ(doc.m_lFields.GetCount(), 8u);
    CPasscard none;
    page.Fail(u"document", "get_forms", kvtest::PageFault::kFail);
    QvSavePasscardFromForm(page.Document(), -1, true, none);
    EXPECT_EQ(none.m_lFields.GetCount(), 0u);
}

TEST(PasscardCapture, ClickedElementIsDescribedByTheControlAroundIt)
{
    PageBuilder b;
    b.Open(u"form", {{u"id", u"f"}}).Box(0, 0, 400, 200);
    b.Add(u"input", {{u"id", u"user"}, {u"name", u"user"}}).Box(10, 10, 100, 20);
    b.Open(u"button", {{u"id", u"go"}}).Box(10, 40, 100, 20).Open(u"span", {{u"id", u"inner"}}).Box(12, 42, 50, 16);
    b.Text(u"Sign in").Close().Close();
    b.Add(u"input", {{u"id", u"send"}, {u"type", u"submit"}, {u"value", u"Send it"}}).Box(10, 70, 100, 20);
    b.Open(u"div", {{u"id", u"plain"}}).Box(10, 100, 100, 20).Text(u"Terms").Close();
    b.Open(u"a", {{u"id", u"nav"}, {u"href", u"http://a.example/x"}}).Box(10, 130, 100, 20);
    b.Open(u"span", {{u"id", u"navtext"}}).Box(10, 130, 50, 20).Text(u"Members").Close().Close();
    InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://a.example/", b.Root()), 0);

    struct Case
    {
        const char16_t* id;
        bool want;
        const char* tag;
        const char* caption;
    };
    const Case cases[] = {
        {u"inner", true, "button", "Sign in"}, // the button around the clicked text
        {u"send", true, "input", "Send it"},
        {u"user", false, "input", ""},
        {u"plain", false, "", ""}, // up to the form, then the body
        {u"navtext", false, "", ""}, // up to a link that is no control
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.id));
        CSubmitFormInfo info;
        EXPECT_EQ(QvCanClickedElemCauseSubmit(page.ElementById(c.id), false, info), c.want);
        if (c.want) {
            EXPECT_EQ(Narrow(info.m_sTagName), c.tag);
            EXPECT_EQ(Narrow(info.m_sButtonCaption), c.caption);
        }
    }
    CSubmitFormInfo info;
    EXPECT_FALSE(QvCanClickedElemCauseSubmit(nullptr, false, info));
}

TEST(PasscardCompare, CapturedLoginAgainstStoredLogin)
{
    using Fields = std::vector<std::tuple<const char16_t*, const char16_t*, QvFieldType, bool>>;
    struct Case
    {
        const char* label;
        Fields stored;
        Fields captured; // name, value, type, unchanged
        int result, changed, matched, matchedPasswords, changedPasswords, unmatched;
    };
    const Case cases[] = {
        {"two-field login holds the capture",
         {{u"User ID$", u"ann", QvFieldText, false}, {u"Password$", u"pw", QvFieldPassword, false}},
         {{u"user", u"ann", QvFieldText, false}, {u"pass", u"pw", QvFieldPassword, false}},
         3, 0, 2, 1, 0, 0},
        {"a changed password",
         {{u"User ID$", u"ann", QvFieldText, false}, {u"Password$", u"pw", QvFieldPassword, false}},
         {{u"user", u"ann", QvFieldText, false}, {u"pass", u"new", QvFieldPassword, false}},
         2, 1, 2, 1, 1, 0},
        {"an extra field",
         {{u"user", u"ann", QvFieldText, false}, {u"pass", u"pw", QvFieldPassword, false}},
         {{u"user", u"ann", QvFieldText, false}, {u"pin", u"1", QvFieldText, false},
          {u"pass", u"pw", QvFieldPassword, false}},
         1, 0, 2, 1, 0, 1},
        {"nothing to compare, nothing stored", {{u"remember", u"*", QvFieldCheckbox, false}},
         {{u"remember", u"0", QvFieldCheckbox, false}}, 3, 0, 0, 0, 0, 0},
        {"nothing to compare, a user name stored", {{u"user", u"ann", QvFieldText, false}},
         {{u"remember", u"0", QvFieldCheckbox, false}}, 0, 0, 0, 0, 0, 0},
        {"nothing in common", {{u"user", u"ann", QvFieldText, false}}, {{u"login", u"ann", QvFieldText, false}},
         0, 0, 0, 0, 0, 1},
        {"any value", {{u"user", u"$AnyValueHere$", QvFieldText, false}}, {{u"user", u"bob", QvFieldText, false}},
         3, 0, 1, 0, 0, 0},
        {"the page's default, unchanged", {{u"user", u"$DefaultValue$", QvFieldText, false}},
         {{u"user", u"guest", QvFieldText, true}}, 3, 0, 1, 0, 0, 0},
        {"the page's default, changed", {{u"user", u"$DefaultValue$", QvFieldText, false}},
         {{u"user", u"bob", QvFieldText, false}}, 2, 1, 1, 0, 0, 0},
        {"one of two stored values",
         {{u"user", u"ann", QvFieldText, false}, {u"user", u"bob", QvFieldText, false}},
         {{u"user", u"bob", QvFieldText, false}}, 3, 0, 1, 0, 0, 0},
        {"fields named $...$ are not compared", {{u"$user$", u"ann", QvFieldText, false}},
         {{u"$user$", u"ann", QvFieldText, false}}, 0, 0, 0, 0, 0, 1},
        // "User ID$" stands for a text field only when a password follows
        // before another text field; other kinds between are passed over.
        {"user id before the password",
         {{u"User ID$", u"ann", QvFieldText, false}, {u"Password$", u"pw", QvFieldPassword, false}},
         {{u"email", u"ann", QvFieldText, false}, {u"keep", u"*", QvFieldCheckbox, false},
          {u"pass", u"pw", QvFieldPassword, false}},
         3, 0, 2, 1, 0, 0},
        {"user id not before the password: the nearer text field takes its place",
         {{u"User ID$", u"ann", QvFieldText, false}, {u"Password$", u"pw", QvFieldPassword, false}},
         {{u"email", u"ann", QvFieldText, false}, {u"code", u"1", QvFieldText, false},
          {u"pass", u"pw", QvFieldPassword, false}},
         1, 1, 2, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CPasscard stored, captured;
        for (const auto& [name, value, type, unchanged] : c.stored)
            stored.AddField(name, value, type, unchanged);
        for (const auto& [name, value, type, unchanged] : c.captured)
            captured.AddField(name, value, type, unchanged);
        int changed = -1, matched = -1, matchedPasswords = -1, changedPasswords = -1, unmatched = -1;
        CPasscard::CFieldList changedFields;
        EXPECT_EQ(QvCanFillAllIn(stored, captured, changed, matched, matchedPasswords, changedPasswords, unmatched,
                                 &changedFields),
                  c.result);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(matched, c.matched);
        EXPECT_EQ(matchedPasswords, c.matchedPasswords);
        EXPECT_EQ(changedPasswords, c.changedPasswords);
        EXPECT_EQ(unmatched, c.unmatched);
        EXPECT_EQ(int(changedFields.GetCount()), c.changed);
    }
}

TEST(PasscardCompare, TheFillersServiceComparesAsTheRoutine)
{
    QvInstallFormFillerService();
    CPasscard stored, captured;
    stored.SetTwoField(u"ann", u"pw");
    captured.AddField(u"user", u"ann", QvFieldText, 0);
    captured.AddField(u"pass", u"new", QvFieldPassword, 0);
    int changed = 0, matched = 0, matchedPasswords = 0, changedPasswords = 0, unmatched = 0;
    EXPECT_EQ(QvGetFormFillerService().CanFillAllIn(stored, captured, changed, matched, matchedPasswords,
                                                    changedPasswords, unmatched),
              2);
    EXPECT_EQ(changedPasswords, 1);
    QvSetFormFillerService(nullptr);
}

} // namespace
