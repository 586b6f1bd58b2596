// The login road on pages whose own scripts react to the filler: each page
// is laid out by headless Chromium, filled through the page model (which is
// told what the page's scripts do to it), and the fill's log is then played
// on the real page in Chromium, whose scripts react for real. What Chromium
// shows afterwards, the events its elements received and their values, is
// compared with what the filler meant the page to see and hold.
//
// Chromium runs twice for the whole program: once to lay out every page and
// once to replay every fill, each page in its own frame of one harness page.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FFIdentity.h"
#include "FFSettings.h"
#include "FFTemplate.h"
#include "FindSubmitButton.h"
#include "FormFiller.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"
#include "support/PageSnapshot.h"
#include "support/Peer.h"
#include "zot-json.h"
#include "zot-utf.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageChange;
using kvtest::PageEvent;
using CValue = CJSONDocument::CValue;

std::string Narrow(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/** A JSON string; "<" is escaped so that nothing in it ends a script element. */
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == '<') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string HtmlAttribute(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    return out;
}

/** One frame of the harness: a fixture, and the page model's log to play on it. */
struct Frame
{
    std::string fixture;
    bool snapshot = false; // lay the page out with the snapshot script
    std::vector<PageEvent> actions;
};

struct FieldState
{
    CStringW value;
    CStringW name;
    bool checked = false;
    bool disabled = false;
    bool present = true;
};

struct FrameResult
{
    std::string snapshot; // the snapshot script's JSON
    std::vector<std::string> events;
    std::map<std::string, FieldState> fields;
};

std::string ActionJson(const PageEvent& e)
{
    static const char* const kinds[] = {"focus", "event", "value", "checked", "index",
                                        "selected", "click", "submit", "enter"};
    return std::string("[") + JsonString(kinds[e.kind]) + "," + JsonString(e.element) + "," +
           JsonString(Narrow(e.name)) + "," + JsonString(Narrow(e.value)) + "," + std::to_string(e.number) + "," +
           std::to_string(e.keyCode) + "," + (e.shift ? "true" : "false") + "]";
}

const CValue* Prop(const CValue* v, const char16_t* name)
{
    const CJSONDocument::CObjProp* p = v ? v->GetProp(name) : nullptr;
    return p ? p->GetValue() : nullptr;
}

CStringW Str(const CValue* v)
{
    CStringW s;
    if (v && v->IsString() && !v->IsNull())
        v->GetString(s);
    return s;
}

bool ReadResults(const std::string& dump, size_t frames, std::vector<FrameResult>& out, std::string& error)
{
    const std::string open = "<script type=\"application/json\" id=\"kv-replay\">";
    const size_t start = dump.rfind(open);
    const size_t end = start == std::string::npos ? start : dump.find("</script>", start);
    if (end == std::string::npos) {
        error = "the dumped harness holds no replay (did it load?)";
        return false;
    }
    ZOT::CZotAutoPtr<CValue> root;
    ZotTermErr err;
    CStringW errText;
    if (!JSONParseUtf8(CStringA(dump.substr(start + open.size(), end - start - open.size()).c_str()), root, err,
                       errText) ||
        !root || !root->IsArray() || size_t(root->GetCount()) != frames) {
        error = "the replay is no JSON list of the frames: " + Narrow(errText);
        return false;
    }
    for (int i = 0; i < root->GetCount(); ++i) {
        const CValue* frame = root->GetAt(i);
        if (const CValue* why = Prop(frame, u"error")) {
            error = "frame " + std::to_string(i) + ": " + Narrow(Str(why));
            return false;
        }
        FrameResult r;
        r.snapshot = Narrow(Str(Prop(frame, u"snapshot")));
        const CValue* events = Prop(frame, u"events");
        for (int k = 0; events && k < events->GetCount(); ++k)
            r.events.push_back(Narrow(Str(events->GetAt(k))));
        const CValue* fields = Prop(frame, u"fields");
        for (int k = 0; fields && k < fields->GetCount(); ++k) {
            const CValue* f = fields->GetAt(k);
            const CValue* checked = Prop(f, u"checked");
            const CValue* disabled = Prop(f, u"disabled");
            const CValue* present = Prop(f, u"present");
            r.fields[Narrow(Str(Prop(f, u"id")))] =
                FieldState{Str(Prop(f, u"value")), Str(Prop(f, u"name")), checked && checked->IsTrue(),
                           disabled && disabled->IsTrue(), present && present->IsTrue()};
        }
        out.push_back(std::move(r));
    }
    return true;
}

/**
 * Loads every frame's fixture into one harness page in headless Chromium
 * (with its own HOME and TMPDIR, every host name unresolvable), plays each
 * frame's actions with page-replay.js once all have loaded, and reads back
 * what each frame shows.
 */
bool RunFramesInChromium(const std::vector<Frame>& frames, std::vector<FrameResult>& out, std::string& error)
{
    const std::string snapshotScript = ReadFile(kvtest::SourceDir() + "/tests/filler/page-snapshot.js");
    const std::string replayScript = ReadFile(kvtest::SourceDir() + "/tests/filler/page-replay.js");
    if (snapshotScript.empty() || replayScript.empty()) {
        error = "cannot read the snapshot or the replay script";
        return false;
    }
    std::string harness = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
    std::string plan = "[";
    for (size_t n = 0; n < frames.size(); ++n) {
        std::string page = ReadFile(kvtest::DataDir() + "/filler/" + frames[n].fixture);
        if (page.empty()) {
            error = "cannot read " + frames[n].fixture;
            return false;
        }
        if (frames[n].snapshot) {
            // As for a page laid out alone: the script adds no text node.
            page.erase(page.find_last_not_of(" \r\n") + 1);
            page += "<script id=\"kv-snapshot-script\">" + snapshotScript + "</script>";
        }
        harness += "<iframe id=\"kv-frame-" + std::to_string(n) +
                   "\" style=\"display:block;border:0\" width=\"800\" height=\"600\" srcdoc=\"" +
                   HtmlAttribute(page) + "\"></iframe>";
        plan += std::string(n ? "," : "") + "{\"actions\":[";
        for (size_t k = 0; k < frames[n].actions.size(); ++k)
            plan += (k ? "," : "") + ActionJson(frames[n].actions[k]);
        plan += "]}";
    }
    plan += "]";
    harness += "<script type=\"application/json\" id=\"kv-plan\">" + plan + "</script><script>" + replayScript +
               "</script></body></html>";

    std::string dump;
    if (!kvtest::DumpWithChromium(harness, dump, error))
        return false;
    return ReadResults(dump, frames.size(), out, error);
}

/** One fill: a fixture, the login made for it, the settings, and what the
 *  page's scripts do, told to the page model. */
struct FillCase
{
    const char* label;
    const char* fixture;
    std::function<void(CPasscard&)> login;
    std::function<void(CFormFiller&)> settings;
    std::function<void(InMemoryPage&)> reactions;
};

/** A fill done through the page model, and what Chromium showed when the
 *  fill's log was played on the real page. */
struct Filled
{
    InMemoryPage page;
    CPasscard login;
    CFormFiller filler;
    int reports = 0; // assertions the fill reported
    FrameResult chromium;

    /** Chromium's events of one element, in order, without the element's id. */
    std::vector<std::string> EventsOf(const std::string& id) const
    {
        std::vector<std::string> out;
        for (const std::string& e : chromium.events)
            if (e.compare(0, id.size() + 1, id + " ") == 0)
                out.push_back(e.substr(id.size() + 1));
        return out;
    }
    const FieldState& Field(const std::string& id) const
    {
        static const FieldState missing{u"(no such field)", {}, false, false, false};
        auto it = chromium.fields.find(id);
        return it == chromium.fields.end() ? missing : it->second;
    }
};

const std::vector<FillCase>& Cases()
{
    static const std::vector<FillCase> cases = {
        {"signup, full events", "react-signup.html",
         [](CPasscard& l) {
             l.AddField(u"user", u"Ann", QvFieldText, 0);
             l.AddField(u"pass", u"s3cret", QvFieldPassword, 0);
             l.AddField(u"phone", u"5551234567", QvFieldText, 0);
             l.AddField(u"email", u"ann@example.com", QvFieldText, 0);
             l.AddField(u"promo", u"", QvFieldText, 0);
             l.AddField(u"terms", u"1", QvFieldCheckbox, 0);
         },
         [](CFormFiller&) {},
         [](InMemoryPage& p) {
             p.When(u"#phone", u"onblur", PageChange{PageChange::kValue, u"(555) 123-4567", {}});
             p.When(u"#email", u"onkeyup", PageChange{PageChange::kValue, u"ann@example.com", u"#echo"});
         }},
        {"signup, the page's handlers only", "react-signup.html", nullptr,
         [](CFormFiller& f) { f.m_bFullEvents = false; }, nullptr},
        {"lone password renamed on its first focus", "react-rename.html",
         [](CPasscard& l) { l.AddField(u"pw", u"s3cret", QvFieldPassword, 0); },
         [](CFormFiller& f) { f.m_bFillLonePassword = true; },
         [](InMemoryPage& p) { p.When(u"#pw", u"focus", PageChange{PageChange::kRename, u"pw-once", {}}); }},
        {"lone password, unchanged page", "react-rename.html", nullptr, nullptr, [](InMemoryPage&) {}},
        {"every field renamed on focus", "react-restart.html",
         [](CPasscard& l) {
             for (const char16_t* name : {u"f1", u"f2", u"f3", u"f4"})
                 l.AddField(name, u"v", QvFieldText, 0);
         },
         [](CFormFiller&) {},
         [](InMemoryPage& p) {
             for (const char16_t* id : {u"f1", u"f2", u"f3", u"f4"})
                 p.When(CStringW(u"#") + id, u"focus", PageChange{PageChange::kRename, CStringW(id) + u"x", {}});
         }},
        {"a field taken out, another shown", "react-steps.html",
         [](CPasscard& l) {
             l.AddField(u"user", u"ann", QvFieldText, 0);
             l.AddField(u"code", u"123456", QvFieldText, 0);
             l.AddField(u"pass", u"s3cret", QvFieldPassword, 0);
         },
         [](CFormFiller&) {},
         [](InMemoryPage& p) {
             p.When(u"#user", u"focus", PageChange{PageChange::kDisplay, u"none", u"#code"});
             p.When(u"#user", u"onchange", PageChange{PageChange::kVisibility, u"visible", u"#pass"});
         }},
        // The plain login pages, each with a login made for it.
        {"one-step sign-in, two-field login", "login-one-step.html",
         [](CPasscard& l) { l.SetTwoField(u"ann@example.com", u"s3cret"); }, [](CFormFiller&) {},
         [](InMemoryPage&) {}},
        {"two-step sign-in, first step", "login-two-steps.html",
         [](CPasscard& l) { l.AddField(u"identifier", u"ann@example.com", QvFieldText, 0); }, nullptr, nullptr},
        {"password only", "password-only.html", [](CPasscard& l) { l.AddField(u"pw", u"s3cret", QvFieldPassword, 0); },
         nullptr, nullptr},
        {"several forms", "several-forms.html",
         [](CPasscard& l) {
             l.AddField(u"user", u"ann", QvFieldText, 0);
             l.AddField(u"pass", u"s3cret", QvFieldPassword, 0);
         },
         nullptr, nullptr},
    };
    return cases;
}

/** Every case filled and replayed, once per test program. A case without
 *  its own login, settings or reactions takes those of the case before. */
const std::vector<std::unique_ptr<Filled>>* FillAndReplayAll(std::string& error)
{
    static std::vector<std::unique_ptr<Filled>> filled;
    static std::string failure;
    static bool done = false;
    if (done) {
        error = failure;
        return failure.empty() ? &filled : nullptr;
    }
    done = true;

    // Lay every fixture out once.
    std::vector<std::string> fixtures;
    for (const FillCase& c : Cases())
        if (fixtures.empty() || fixtures.back() != c.fixture)
            fixtures.push_back(c.fixture);
    std::vector<Frame> layout;
    for (const std::string& f : fixtures)
        layout.push_back(Frame{f, true, {}});
    std::vector<FrameResult> laidOut;
    if (!RunFramesInChromium(layout, laidOut, failure)) {
        error = failure = "laying the pages out: " + failure;
        return nullptr;
    }
    std::map<std::string, kvtest::PageSnapshot> snapshots;
    for (size_t i = 0; i < fixtures.size(); ++i)
        if (!kvtest::ReadPageSnapshot(laidOut[i].snapshot, snapshots[fixtures[i]], failure)) {
            error = failure = fixtures[i] + ": " + failure;
            return nullptr;
        }

    // Fill each through the page model.
    std::vector<Frame> replay;
    const FillCase* last = nullptr;
    for (const FillCase& c : Cases()) {
        auto pick = [&](auto member) -> const auto& {
            return (c.*member) || !last ? c.*member : last->*member;
        };
        auto f = std::make_unique<Filled>();
        f->page.AddFrame(u"https://a.example/", snapshots[c.fixture].root);
        if (const auto& login = pick(&FillCase::login))
            login(f->login);
        // As read from its item file.
        f->login.m_bLoaded = f->login.m_bNamesLoaded = f->login.m_bValuesLoaded = 1;
        if (const auto& settings = pick(&FillCase::settings))
            settings(f->filler);
        if (const auto& reactions = pick(&FillCase::reactions))
            reactions(f->page);
        f->filler.m_pPasscard = &f->login;
        f->filler.SetProcessMessagesCallback(
            [](void* context, const char16_t* name) -> int8_t { return InMemoryPage::ProcessMessages(context, name); },
            &f->page);
        {
            kvtest::AssertCapture asserts;
            CQvComQIPtr<IHTMLDocument2> doc(f->page.Document());
            f->filler.FillDocument(doc, true, false, false);
            f->reports = asserts.Count();
        }
        replay.push_back(Frame{c.fixture, false, f->page.Events()});
        filled.push_back(std::move(f));
        last = &c;
    }

    // Play every fill on the real pages.
    std::vector<FrameResult> shown;
    if (!RunFramesInChromium(replay, shown, failure)) {
        error = failure = "replaying the fills: " + failure;
        return nullptr;
    }
    for (size_t i = 0; i < filled.size(); ++i)
        filled[i]->chromium = std::move(shown[i]);
    return &filled;
}

using Events = std::vector<std::string>;

// All cases run in one test, so that a test run starts Chromium only twice.
TEST(FormFillerReplay, PagesThatReactEndAsTheFillerMeantInChromium)
{
    ASSERT_FALSE(kvtest::FindChromium().empty()) << "chromium is not installed; scripts/setup installs it";
    std::string error;
    const std::vector<std::unique_ptr<Filled>>* all = FillAndReplayAll(error);
    ASSERT_TRUE(all) << error;
    ASSERT_EQ(all->size(), Cases().size());
    auto at = [&](size_t i) -> const Filled& { return *(*all)[i]; };

    // Every page filled with a login made for it ends with a new value
    // written, and with the values the page model holds.
    for (size_t i = 0; i < all->size(); ++i) {
        SCOPED_TRACE(Cases()[i].label);
        const Filled& f = at(i);
        EXPECT_EQ(f.filler.m_frc, 7);
        EXPECT_FALSE(f.chromium.fields.empty());
        for (const auto& [id, state] : f.chromium.fields) {
            SCOPED_TRACE(id);
            EXPECT_EQ(Narrow(state.value), Narrow(f.page.ValueOf(QvUtf8ToUnicode(id.c_str()))));
        }
    }

    {
        SCOPED_TRACE(Cases()[0].label);
        const Filled& f = at(0);
        EXPECT_EQ(f.reports, 0);
        // Typing as a user: focus, key down and press with Shift and the key
        // code of the upper-case first character, the write, change, key up
        // and blur; the real blur follows when the next field takes the focus.
        EXPECT_EQ(f.EventsOf("user"), (Events{"focus*", "keydown:65+shift", "keypress:65+shift", "value=Ann", "change",
                                              "keyup:65+shift", "blur", "blur*"}));
        EXPECT_EQ(f.EventsOf("email"), (Events{"focus*", "keydown:97", "keypress:97", "value=ann@example.com",
                                               "change", "keyup:97", "blur", "blur*"}));
        // An empty value clears the field without key events.
        EXPECT_EQ(f.EventsOf("promo"), (Events{"focus*", "value=", "change", "blur", "blur*"}));
        // A check box gets a click only; its change is the browser's own.
        EXPECT_EQ(f.EventsOf("terms"), (Events{"click", "change*"}));
        EXPECT_TRUE(f.EventsOf("echo").empty());

        // The page's scripts did their part: the button is enabled by the
        // password's change, the phone number takes the page's format on
        // blur, the address is echoed on key up.
        EXPECT_FALSE(f.Field("go").disabled);
        EXPECT_EQ(Narrow(f.Field("phone").value), "(555) 123-4567");
        EXPECT_EQ(Narrow(f.Field("echo").value), "ann@example.com");
        EXPECT_EQ(Narrow(f.Field("pass").value), "s3cret");
        EXPECT_EQ(Narrow(f.Field("promo").value), "");
        EXPECT_TRUE(f.Field("terms").checked);
        EXPECT_TRUE(f.page.CheckedOf(u"terms"));
    }
    {
        SCOPED_TRACE(Cases()[1].label);
        const Filled& f = at(1);
        // Only the events the page has handlers for: no focus and no keys
        // where the page listens to none.
        EXPECT_EQ(f.EventsOf("user"), (Events{"value=Ann"}));
        EXPECT_EQ(f.EventsOf("pass"), (Events{"value=s3cret", "change"}));
        EXPECT_EQ(f.EventsOf("phone"), (Events{"value=5551234567", "blur"}));
        EXPECT_EQ(f.EventsOf("email"), (Events{"value=ann@example.com", "keyup:97"}));
        EXPECT_EQ(f.EventsOf("terms"), (Events{"click", "change*"}));
        // The same end as with every event.
        EXPECT_FALSE(f.Field("go").disabled);
        EXPECT_EQ(Narrow(f.Field("phone").value), "(555) 123-4567");
        EXPECT_EQ(Narrow(f.Field("echo").value), "ann@example.com");
    }
    {
        SCOPED_TRACE(Cases()[2].label);
        const Filled& f = at(2);
        const Filled& plain = at(3);
        // The rename sends the filler round again; the second pass no longer
        // finds the stored name and gives the field the lone password.
        EXPECT_EQ(f.filler.m_nRestarts, 1);
        EXPECT_EQ(Narrow(f.Field("pw").name), "pw-once");
        EXPECT_EQ(Narrow(f.Field("pw").value), "s3cret");
        // The focus of the second pass finds the field focused already; the
        // real blur comes when the next page of the harness takes the focus.
        EXPECT_EQ(f.EventsOf("pw"), (Events{"focus*", "keydown:115", "keypress:115", "value=s3cret", "change",
                                            "keyup:115", "blur", "blur*"}));
        EXPECT_EQ(f.reports, 0);
        // Counted once, as on the page that does not change.
        EXPECT_EQ(plain.filler.m_nRestarts, 0);
        EXPECT_EQ(Narrow(plain.Field("pw").value), "s3cret");
        EXPECT_EQ(f.filler.m_nFieldsCounted_passwords, 1);
        EXPECT_EQ(f.filler.m_nFieldsCounted_passwords, plain.filler.m_nFieldsCounted_passwords);
        EXPECT_EQ(f.filler.m_nFieldsCounted_fillable, plain.filler.m_nFieldsCounted_fillable);
        EXPECT_EQ(f.filler.m_nFieldsFilled_name, plain.filler.m_nFieldsFilled_name);
        EXPECT_EQ(f.filler.m_nFieldsFilled_passwords, plain.filler.m_nFieldsFilled_passwords);
        EXPECT_EQ(f.filler.m_nFieldsFilled_unfilled, plain.filler.m_nFieldsFilled_unfilled);
    }
    {
        SCOPED_TRACE(Cases()[4].label);
        const Filled& f = at(4);
        // Three restarts, then the fourth field is filled with a report.
        EXPECT_EQ(f.filler.m_nRestarts, 3);
        EXPECT_EQ(f.reports, 1);
        for (const char* id : {"f1", "f2", "f3"}) {
            EXPECT_EQ(f.EventsOf(id), (Events{"focus*", "blur*"})) << id;
            EXPECT_EQ(Narrow(f.Field(id).value), "") << id;
        }
        EXPECT_EQ(Narrow(f.Field("f4").value), "v");
        EXPECT_EQ(Narrow(f.Field("f4").name), "f4x");
    }
    {
        SCOPED_TRACE(Cases()[6].label);
        const Filled& one = at(6);
        EXPECT_EQ(Narrow(one.Field("user").value), "ann@example.com");
        EXPECT_EQ(Narrow(one.Field("pass").value), "s3cret");
        EXPECT_TRUE(one.Field("remember").checked);
        const Filled& two = at(7);
        EXPECT_EQ(Narrow(two.Field("email").value), "ann@example.com");
        EXPECT_EQ(Narrow(two.Field("password").value), "");
        EXPECT_EQ(Narrow(at(8).Field("pw").value), "s3cret");
        EXPECT_EQ(Narrow(at(9).Field("user").value), "ann");
        EXPECT_EQ(Narrow(at(9).Field("pass").value), "s3cret");
        EXPECT_EQ(Narrow(at(9).Field("q").value), "");
    }
    {
        SCOPED_TRACE(Cases()[5].label);
        const Filled& f = at(5);
        // The code field left the page when the user name took the focus and
        // was never typed into; the password field shown on change was.
        EXPECT_FALSE(f.Field("code").present);
        EXPECT_TRUE(f.EventsOf("code").empty());
        EXPECT_EQ(Narrow(f.Field("user").value), "ann");
        EXPECT_EQ(Narrow(f.Field("pass").value), "s3cret");
        EXPECT_EQ(f.filler.m_nFieldsFilled_unused, 1);
    }
}

// Clicking and submitting fire the page's mouse-down and submit handlers only
// where the page has them; played in Chromium, the page's own handlers run.
TEST(FormFillerReplay, SubmitClickRunsThePagesOwnHandlersInChromium)
{
    ASSERT_FALSE(kvtest::FindChromium().empty()) << "chromium is not installed; scripts/setup installs it";
    std::vector<FrameResult> laidOut;
    std::string error;
    ASSERT_TRUE(RunFramesInChromium({Frame{"submit-click.html", true, {}}}, laidOut, error)) << error;
    kvtest::PageSnapshot snap;
    ASSERT_TRUE(kvtest::ReadPageSnapshot(laidOut[0].snapshot, snap, error)) << error;
    InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://a.example/", snap.root), 0);

    auto click = [&](const char16_t* element, const char16_t* form) {
        CQvClickButtonCoords coords;
        coords.m_nSubmitButtonsFound = 1;
        coords.m_pElement = element ? page.ElementById(element) : nullptr;
        coords.m_pForm = form ? static_cast<IDispatch*>(page.ElementById(form)) : nullptr;
        QvClickSubmitButton(coords);
    };
    click(u"md", nullptr);
    click(u"plain", nullptr);
    click(nullptr, u"fa");
    click(nullptr, u"fb");
    std::vector<std::string> done;
    for (const PageEvent& e : page.Events())
        done.push_back(e.element + " " + (e.kind == PageEvent::kEvent ? Narrow(e.name)
                                          : e.kind == PageEvent::kClick ? "click"
                                          : e.kind == PageEvent::kSubmit ? "submit"
                                                                          : "other"));
    EXPECT_EQ(done, (Events{"#md onmousedown", "#md click", "#plain click", "#fa onsubmit", "#fa submit",
                            "#fb submit"}));

    std::vector<FrameResult> shown;
    ASSERT_TRUE(RunFramesInChromium({Frame{"submit-click.html", false, page.Events()}}, shown, error)) << error;
    const FrameResult& r = shown[0];
    EXPECT_EQ(Narrow(r.fields.at("seen").value), "submitted");
    EXPECT_EQ(Narrow(r.fields.at("down").value), "down");
    EXPECT_EQ(Narrow(r.fields.at("clicked").value), "md");
    EXPECT_EQ(Narrow(r.fields.at("clicked2").value), "plain");
}

// ---- identities ----------------------------------------------------------------------------

/** The identity field each page field was matched to, by its name attribute. */
std::map<std::string, std::string> g_identityMatches;
/** The caption each page field was matched by. */
std::map<std::string, std::string> g_identityCaptions;

void NoteMatch(const CInputFieldInfo& field, const CStringW& identityField, QvFormFillSubmitArgs*)
{
    g_identityMatches[Narrow(field.m_sNameAttr)] = Narrow(identityField);
    g_identityCaptions[Narrow(field.m_sNameAttr)] = Narrow(field.m_sFieldCaption);
}

/** The attributes of every input of a snapshot, by the input's name. */
void CollectInputs(const kvtest::PageNode& node, std::map<std::string, std::map<std::string, std::string>>& out)
{
    if (node.tag == u"input" || node.tag == u"select") {
        std::map<std::string, std::string> attrs;
        for (const auto& [n, v] : node.attrs)
            attrs[Narrow(n)] = Narrow(v);
        // Radio buttons by their id: the group is one record.
        out[attrs["type"] == "radio" ? attrs["id"] : attrs["name"]] = attrs;
    }
    for (const kvtest::PageNode& child : node.children)
        CollectInputs(child, out);
}

// A test identity filled into pages laid out by Chromium; the fill's log is
// then played on the real page, and every field marked in the fixture must
// be matched to its identity field and show its value.
TEST(FormFillerReplay, IdentitiesFillPagesLaidOutByChromium)
{
    ASSERT_FALSE(kvtest::FindChromium().empty()) << "chromium is not installed; scripts/setup installs it";
    CStringW failure;
    ASSERT_TRUE(QvLoadStaticOptions(failure));
    ASSERT_TRUE(CIdentity::InitIntellect(failure));
    CIdentity identity;
    identity.SetCountry(u"United States");
    ASSERT_TRUE(identity.InitFormFillerRules(failure));
    const std::pair<const char16_t*, const char16_t*> values[] = {
        {u"First Name", u"Ada"},           {u"Last Name", u"Lovelace"},
        {u"Home Phone", u"5551234567"},    {u"Email", u"ada@example.com"},
        {u"Card Number", u"4111111122223333"}, {u"Country", u"United Kingdom"},
        {u"Date Of Birth", u"12101815"},   {u"Card Expires", u"122030"},
        {u"Sex", u"Female"},               {u"Address Line 1", u"12 St James's Square"},
        {u"Address Line 2", u"Flat 2"},    {u"City", u"London"},
        {u"Zip Or PostCode", u"902101234"},
    };
    for (const auto& [name, value] : values) {
        CIdentityField* field = nullptr;
        ASSERT_TRUE(identity.m_FieldSet.LookupStandard(name, field) && field) << Narrow(name);
        field->SetFieldValue(u"", value, false);
    }

    const std::vector<std::string> fixtures = {"identity-left.html", "identity-above.html",
                                               "identity-placeholders.html"};
    std::vector<Frame> layout;
    for (const std::string& f : fixtures)
        layout.push_back(Frame{f, true, {}});
    std::vector<FrameResult> laidOut;
    std::string error;
    ASSERT_TRUE(RunFramesInChromium(layout, laidOut, error)) << error;

    std::vector<std::unique_ptr<InMemoryPage>> pages;
    std::vector<std::map<std::string, std::string>> matches;
    std::vector<std::map<std::string, std::string>> captions;
    std::vector<std::map<std::string, std::map<std::string, std::string>>> expected;
    std::vector<Frame> replay;
    for (size_t i = 0; i < fixtures.size(); ++i) {
        kvtest::PageSnapshot snap;
        ASSERT_TRUE(kvtest::ReadPageSnapshot(laidOut[i].snapshot, snap, error)) << error;
        expected.emplace_back();
        CollectInputs(snap.root, expected.back());
        auto page = std::make_unique<InMemoryPage>();
        page->AddFrame(u"https://a.example/", snap.root);
        CFormFiller filler;
        filler.m_pIdentity = &identity;
        filler.m_pfnFieldMatched = &NoteMatch;
        filler.SetProcessMessagesCallback(
            [](void* context, const char16_t* name) -> int8_t { return InMemoryPage::ProcessMessages(context, name); },
            page.get());
        g_identityMatches.clear();
        g_identityCaptions.clear();
        {
            kvtest::AssertCapture asserts;
            CQvComQIPtr<IHTMLDocument2> doc(page->Document());
            filler.FillDocument(doc, true, false, false);
        }
        EXPECT_EQ(filler.m_frc, 7) << fixtures[i];
        matches.push_back(g_identityMatches);
        captions.push_back(g_identityCaptions);
        replay.push_back(Frame{fixtures[i], false, page->Events()});
        pages.push_back(std::move(page));
    }
    std::vector<FrameResult> shown;
    ASSERT_TRUE(RunFramesInChromium(replay, shown, error)) << error;

    for (size_t i = 0; i < fixtures.size(); ++i) {
        SCOPED_TRACE(fixtures[i]);
        for (const auto& [name, attrs] : expected[i]) {
            if (!attrs.count("data-field"))
                continue;
            SCOPED_TRACE(name);
            auto matched = matches[i].find(attrs.count("type") && attrs.at("type") == "radio" ? attrs.at("name") : name);
            EXPECT_EQ(matched == matches[i].end() ? "(not matched)" : matched->second, attrs.at("data-field"));
            const std::string id = attrs.count("id") ? attrs.at("id") : "";
            auto field = shown[i].fields.find(id);
            ASSERT_NE(field, shown[i].fields.end());
            if (attrs.count("data-caption")) {
                EXPECT_EQ(captions[i][name], attrs.at("data-caption"));
            }
            if (attrs.count("data-checked")) {
                EXPECT_EQ(field->second.checked, attrs.at("data-checked") == "1");
            } else {
                EXPECT_EQ(Narrow(field->second.value), attrs.at("data-value"));
            }
        }
    }
}

} // namespace
