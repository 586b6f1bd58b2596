// The fill engine's login road over whole pages: two-field logins, the
// user id found beside a matched password, the lone password, counting, radio
// buttons, hidden fields, markers, a pump that stops and pages that change
// under the filler.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FFSettings.h"
#include "FormFiller.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"
#include "support/PageTree.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageBuilder;
using kvtest::PageChange;


/** One control of a laid-out test form: tag, id, name, type, value, display. */
struct Control
{
    const char16_t* tag;
    const char16_t* id;
    const char16_t* name;
    const char16_t* type = nullptr;
    const char16_t* value = nullptr;
    const char16_t* display = nullptr;
};

/** A form whose controls lie one under the other, 30 pixels apart. */
kvtest::PageNode Form(std::initializer_list<Control> controls)
{
    PageBuilder b;
    b.Open(u"form", {{u"id", u"f"}}).Box(0, 0, 800, 800);
    kvtest::PageNode root = b.Root();
    kvtest::PageNode* form = &root;
    while (form->tag != u"form")
        form = &form->children.back();
    int row = 0;
    for (const Control& c : controls) {
        kvtest::PageNode node;
        node.tag = c.tag;
        node.attrs = {{u"id", c.id}, {u"name", c.name}};
        if (c.type)
            node.attrs.emplace_back(u"type", c.type);
        if (c.value)
            node.attrs.emplace_back(u"value", c.value);
        if (c.display)
            node.display = c.display;
        node.hasBox = true;
        node.box.left = 10;
        node.box.top = 10 + 30 * row++;
        node.box.width = 150;
        node.box.height = 20;
        node.box.offsetParentId = u"f";
        if (node.tag == u"select") {
            kvtest::PageNode option;
            option.tag = u"option";
            kvtest::PageNode text;
            text.tag = u"#text";
            text.text = u"a";
            option.children.push_back(text);
            node.children.push_back(option);
        }
        form->children.push_back(node);
    }
    return root;
}

const Control kUser{u"input", u"u", u"login"};
const Control kPass{u"input", u"p", u"secret", u"password"};

struct LoginRun
{
    InMemoryPage page;
    CPasscard login;
    CFormFiller filler;

    explicit LoginRun(const std::string& xhtml) { EXPECT_EQ(page.AddFrame(u"https://a.example/", xhtml), 0); }
    explicit LoginRun(const kvtest::PageNode& root) { EXPECT_EQ(page.AddFrame(u"https://a.example/", root), 0); }
    void Fill(bool actuallyFill = true, bool fillInvisible = false, bool countAnyValue = false)
    {
        filler.m_pPasscard = &login;
        filler.SetProcessMessagesCallback(
            [](void* context, const char16_t* name) -> int8_t { return InMemoryPage::ProcessMessages(context, name); },
            &page);
        CQvComQIPtr<IHTMLDocument2> doc(page.Document());
        filler.FillDocument(doc, actuallyFill, fillInvisible, countAnyValue);
    }
};

TEST(FormFillerLogin, FillsATwoFieldLoginUnderItsOwnNames)
{
    LoginRun run(Form({kUser, kPass}));
    run.login.SetTwoField(u"ann", u"s3cret");
    run.Fill();
    EXPECT_EQ(run.page.ValueOf(u"u"), u"ann");
    EXPECT_EQ(run.page.ValueOf(u"p"), u"s3cret");
    EXPECT_EQ(run.filler.m_frc, 7);
    EXPECT_EQ(run.filler.m_nFieldsFilled_name, 2);
    EXPECT_EQ(run.filler.m_nFieldsFilled_passwords, 1);
    EXPECT_EQ(run.filler.m_nFieldsCounted_passwords, 1);
    EXPECT_EQ(run.filler.m_nFieldsFilled_unfilled, 0);

    // A user id kept as the default-value marker is never typed.
    LoginRun marker(Form({kUser, kPass}));
    marker.login.SetTwoField(u"$DefaultValue$", u"s3cret");
    marker.Fill();
    EXPECT_EQ(marker.page.ValueOf(u"u"), u"");
    EXPECT_EQ(marker.page.ValueOf(u"p"), u"s3cret");
}

TEST(FormFillerLogin, TypesTheUserIdBesideAMatchedPasswordOnlyWhenClose)
{
    for (int64_t gap : {199, 200}) {
        SCOPED_TRACE(gap);
        PageBuilder b;
        b.Open(u"form", {{u"id", u"f"}})
            .Box(0, 0, 800, 800)
            .Add(u"input", {{u"id", u"u"}, {u"name", u"who"}})
            .Box(10, 10, 150, 20, u"f")
            .Add(u"input", {{u"id", u"p"}, {u"name", u"pw"}, {u"type", u"password"}})
            .Box(10, 10 + gap, 150, 20, u"f");
        LoginRun run(b.Root());
        run.login.AddField(u"username", u"ann", QvFieldText, 0);
        run.login.AddField(u"pw", u"s3cret", QvFieldPassword, 0);
        run.Fill();
        EXPECT_EQ(run.page.ValueOf(u"p"), u"s3cret");
        EXPECT_EQ(run.page.ValueOf(u"u"), gap < 200 ? u"ann" : u"");
    }
}

TEST(FormFillerLogin, GivesTheLonePasswordToThePagesFirstPasswordField)
{
    const kvtest::PageNode page =
        Form({{u"input", u"p", u"other", u"password"}, {u"input", u"q", u"again", u"password"}});
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        LoginRun run(page);
        run.login.AddField(u"pass", u"s3cret", QvFieldPassword, 0);
        run.filler.m_bFillLonePassword = allowed;
        run.Fill();
        // Without the rule the password still reaches the first password
        // field after the walk; with it the walk ends at that field.
        EXPECT_EQ(run.page.ValueOf(u"p"), u"s3cret");
        EXPECT_EQ(run.page.ValueOf(u"q"), u"");
        EXPECT_EQ(run.filler.m_nFieldsCounted_passwords, allowed ? 1 : 2);
    }
}

TEST(FormFillerLogin, CountsFieldsWithoutTouchingThem)
{
    LoginRun run(Form({{u"input", u"u", u"user"},
                       {u"input", u"p", u"pass", u"password"},
                       {u"textarea", u"t", u"t"},
                       {u"select", u"s", u"s"},
                       {u"input", u"c", u"c", u"checkbox"},
                       {u"input", u"r", u"r", u"radio"},
                       {u"input", u"h", u"h", nullptr, nullptr, u"none"}}));
    run.login.AddField(u"user", u"ann", QvFieldText, 0);
    run.filler.m_bCountFields = true;
    run.Fill();
    EXPECT_EQ(run.filler.m_frc, 4);
    EXPECT_EQ(run.filler.m_nFieldsCounted_text, 4);
    EXPECT_EQ(run.filler.m_nFieldsCounted_fillable, 6);
    EXPECT_EQ(run.filler.m_nFieldsCounted_visible_fillable, 6);
    EXPECT_EQ(run.filler.m_nFieldsCounted_textarea, 1);
    EXPECT_EQ(run.filler.m_nFieldsCounted_passwords, 1);
    EXPECT_EQ(run.filler.m_nFieldsFilled_unfilled, 3);
    EXPECT_EQ(run.filler.m_nFieldsFilled_name, 0);
    EXPECT_TRUE(run.page.Events().empty());
    EXPECT_TRUE(run.filler.m_pFirstPasswordElem);
}

TEST(FormFillerLogin, MatchesRadioButtonsOneByOneForCheckLogins)
{
    const kvtest::PageNode page =
        Form({{u"input", u"a", u"plan", u"radio", u"a"}, {u"input", u"b", u"plan", u"radio", u"b"}});
    LoginRun checks(page);
    checks.login.AddField(u"plan:b", u"1", QvFieldRadioCheckbox, 0);
    checks.Fill();
    EXPECT_FALSE(checks.page.CheckedOf(u"a"));
    EXPECT_TRUE(checks.page.CheckedOf(u"b"));

    LoginRun group(page);
    group.login.AddField(u"plan", u"b", QvFieldRadio, 0);
    group.Fill();
    EXPECT_TRUE(group.page.CheckedOf(u"b"));
    EXPECT_EQ(group.filler.m_frc, 7);
}

TEST(FormFillerLogin, FillsFieldsHiddenByAStyleOnlyWhenAsked)
{
    const kvtest::PageNode page = Form({{u"input", u"u", u"user", nullptr, nullptr, u"none"}});
    for (bool invisible : {false, true}) {
        SCOPED_TRACE(invisible);
        LoginRun run(page);
        run.login.AddField(u"user", u"ann", QvFieldText, 0);
        run.Fill(true, invisible);
        EXPECT_EQ(run.page.ValueOf(u"u"), invisible ? u"ann" : u"");
        EXPECT_EQ(run.filler.m_nFieldsCounted_fillable, invisible ? 1 : 0);
        EXPECT_EQ(run.filler.m_nFieldsCounted_visible_fillable, 0);
    }
}

TEST(FormFillerLogin, AnyValueMarkerMatchesOnlyWhenTesting)
{
    struct Case
    {
        bool actuallyFill, countAnyValue;
        int frc;
    };
    for (const Case& c : {Case{false, true, 7}, Case{false, false, 4}, Case{true, true, 4}}) {
        SCOPED_TRACE(std::to_string(c.actuallyFill) + std::to_string(c.countAnyValue));
        LoginRun run(Form({{u"input", u"u", u"user"}}));
        run.login.AddField(u"user", u"$AnyValueHere$", QvFieldText, 0);
        run.Fill(c.actuallyFill, false, c.countAnyValue);
        EXPECT_EQ(run.filler.m_frc, c.frc);
        EXPECT_EQ(run.page.ValueOf(u"u"), u"");
    }
}

TEST(FormFillerLogin, CountsTheLoginFieldsNoPageFieldTook)
{
    LoginRun run(Form({{u"input", u"a", u"a"}, {u"input", u"b", u"b"}, {u"input", u"c", u"c"}}));
    for (const char16_t* name : {u"a", u"b", u"c", u"d", u"e"})
        run.login.AddField(name, u"v", QvFieldText, 0);
    run.Fill();
    EXPECT_EQ(run.filler.m_nFieldsFilled_unused, 2);
    EXPECT_EQ(run.filler.m_nFieldsFilled_name, 3);
}

TEST(FormFillerLogin, APumpThatAnswersFalseStopsTheFill)
{
    LoginRun run(Form({{u"input", u"a", u"a"}, {u"input", u"b", u"b"}}));
    run.login.AddField(u"a", u"1", QvFieldText, 0);
    run.login.AddField(u"b", u"2", QvFieldText, 0);
    run.page.When(u"#a", u"focus", PageChange{PageChange::kFrameGone, {}});
    run.Fill();
    EXPECT_TRUE(run.filler.m_bFillingStopped);
    EXPECT_EQ(run.page.ValueOf(u"a"), u"");
    EXPECT_EQ(run.page.ValueOf(u"b"), u"");
}

TEST(FormFillerLogin, RestartsWhenThePageRenamesAFieldAndCountsEachPassAfresh)
{
    const kvtest::PageNode page = Form({{u"input", u"u", u"user"}, {u"input", u"p", u"pw", u"password"}});
    // The password field renames itself when it first gets the focus; the
    // second pass no longer matches it by name and gives it the lone password.
    auto fill = [&](bool renames) {
        auto run = std::make_unique<LoginRun>(page);
        run->login.AddField(u"user", u"ann", QvFieldText, 0);
        run->login.AddField(u"pw", u"s3cret", QvFieldPassword, 0);
        run->filler.m_bFillLonePassword = true;
        if (renames)
            run->page.When(u"#p", u"focus", PageChange{PageChange::kRename, u"pw2"});
        run->Fill();
        return run;
    };
    auto changed = fill(true);
    auto plain = fill(false);
    EXPECT_EQ(changed->page.ValueOf(u"p"), u"s3cret");
    EXPECT_EQ(changed->filler.m_nRestarts, 1);
    EXPECT_EQ(changed->filler.m_frc, 7);
    EXPECT_EQ(changed->filler.m_nFieldsCounted_passwords, plain->filler.m_nFieldsCounted_passwords);
    EXPECT_EQ(changed->filler.m_nFieldsCounted_fillable, plain->filler.m_nFieldsCounted_fillable);
    EXPECT_EQ(changed->filler.m_nFieldsFilled_unfilled, plain->filler.m_nFieldsFilled_unfilled);
    EXPECT_EQ(changed->filler.m_nFieldsFilled_name, plain->filler.m_nFieldsFilled_name);
    EXPECT_EQ(changed->filler.m_nFieldsFilled_passwords, plain->filler.m_nFieldsFilled_passwords);
}

TEST(FormFillerLogin, RestartsAtMostThreeTimesThenFillsWithAReport)
{
    // Each field renames itself when it gets the focus: three of them make
    // the filler start over, the fourth is filled all the same.
    LoginRun run(Form({{u"input", u"f1", u"f1"}, {u"input", u"f2", u"f2"}, {u"input", u"f3", u"f3"},
                       {u"input", u"f4", u"f4"}}));
    for (const char16_t* id : {u"f1", u"f2", u"f3", u"f4"}) {
        run.login.AddField(id, u"v", QvFieldText, 0);
        run.page.When(CStringW(u"#") + id, u"focus", PageChange{PageChange::kRename, CStringW(id) + u"x"});
    }
    kvtest::AssertCapture asserts;
    run.Fill();
    EXPECT_EQ(run.filler.m_nRestarts, 3);
    EXPECT_EQ(asserts.Count(u"m_nRestarts < 3"), 1);
    EXPECT_EQ(run.page.ValueOf(u"f1"), u"");
    EXPECT_EQ(run.page.ValueOf(u"f4"), u"v");
    EXPECT_EQ(run.filler.m_frc, 7);
}

TEST(FormFillerLogin, ServiceCarriesSettingsAndResultsThroughThePageModelsRecord)
{
    InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://a.example/", Form({kUser, kPass})), 0);
    CPasscard login;
    login.SetTwoField(u"ann", u"s3cret");
    QvInstallFormFillerService();
    CFormFillerData data;
    data.m_pPasscard = &login;
    data.m_pfnProcessMessages = &InMemoryPage::ProcessMessages;
    data.m_pProcessMessagesContext = &page;
    QvGetFormFillerService().FillDocument(data, page.Document(), true, false, false);
    QvSetFormFillerService(nullptr);
    EXPECT_EQ(data.m_frc, 7);
    EXPECT_EQ(data.m_nFieldsFilled_name, 2);
    EXPECT_EQ(data.m_lFilledForms.GetCount(), 1u);
    EXPECT_EQ(page.ValueOf(u"p"), u"s3cret");
}

} // namespace
