#include "MacInterfaceFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <map>
#include <string>
#include <vector>

#include "runloop/RunLoop.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

// A control as the controls of the layer will be: it sends its action on a click.
class TestButton : public View
{
public:
    bool SendsActions() const override { return true; }
    void SetTargetAction(Responder* target, const Selector& action) override
    {
        target_ = target;
        action_ = action;
    }
    void MouseUp(const Event&) override { App().SendAction(action_, target_, this); }

private:
    Responder* target_ = nullptr;
    Selector action_;
};

class Owner : public InterfaceOwner
{
public:
    bool HasOutlet(const std::string& name) const override
    {
        return name == "window" || name == "nameField" || name == "passwordField";
    }
    void SetOutlet(const std::string& name, const InterfaceObject& object) override
    {
        if (name == "window")
            window = object.window;
        else
            outlets[name] = object.view.get();
    }
    void AwakeFromInterface() override { awake = true; }

    Window* window = nullptr;
    std::map<std::string, View*> outlets;
    bool awake = false;
};

CStringW Fixtures()
{
    return QvUtf8ToUnicode(CStringA(KV_TEST_DATA_DIR "/ui"));
}

std::string Utf8(const CStringW& s)
{
    return QvUnicodeToUtf8(s).GetString();
}

class MacInterfaceFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::ResetShared();
        RegisterInterfaceViewClass("TestButton", [](const InterfaceView&) { return std::make_shared<TestButton>(); });
        RegisterInterfaceViewClass("TestField", [](const InterfaceView&) { return std::make_shared<View>(); });
    }
    void TearDown() override
    {
        RegisterInterfaceViewClass("TestButton", nullptr);
        RegisterInterfaceViewClass("TestField", nullptr);
        Application::ResetShared();
    }
};

} // namespace

TEST_F(MacInterfaceFileTest, LoadsAWindowWithOutletsAndActionsConnected)
{
    auto store = std::make_shared<MemoryFrameStore>();
    store->frames["LoginPanel"] = "40 50 320 142 0 0 1440 878";
    App().SetFrameStore(store);
    Owner owner;
    int logins = 0;
    owner.SetAction("onLogIn:", [&](Responder* sender) { logins += sender != nullptr; });
    InterfaceObjects objects;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(MacLoadInterface(Fixtures(), u"Login", &owner, objects, err, errText)) << Utf8(errText);

    ASSERT_TRUE(objects.window);
    Window& w = *objects.window;
    EXPECT_TRUE(w.IsPanel());
    EXPECT_EQ(w.Title(), "Log in");
    EXPECT_EQ(w.Frame(), Rect(40, 50, 320, 142)); // the autosaved frame wins
    EXPECT_TRUE(owner.awake);
    EXPECT_EQ(owner.window, &w);
    ASSERT_NE(owner.outlets["nameField"], nullptr);
    EXPECT_EQ(owner.outlets["nameField"]->Tag(), 101);
    EXPECT_EQ(owner.outlets["nameField"]->Frame(), Rect(10, 10, 280, 22));
    EXPECT_EQ(owner.outlets["passwordField"], w.ContentView()->ViewWithTag(102));
    View* box = objects.byId.at("box").get();
    EXPECT_EQ(box->Title(), "Account");
    EXPECT_EQ(box->ClassName(), "NSBox");
    EXPECT_TRUE(box->IsFlipped());
    EXPECT_EQ(box->AutoresizingMask(), kViewWidthSizable | kViewMinYMargin);
    EXPECT_EQ(objects.byId.at("ok")->AutoresizingMask(), kViewMinXMargin | kViewMaxYMargin);

    // The file names the view that takes the keyboard first.
    EXPECT_EQ(w.InitialFirstResponder(), owner.outlets["passwordField"]);
    // A click on the button reaches the owner; the other action goes along the chain.
    w.MakeKeyAndOrderFront();
    App().SendClick(w.ConvertPointToScreen({250, 20}));
    EXPECT_EQ(logins, 1);
    int cancels = 0;
    w.SetAction("cancel:", [&](Responder*) { ++cancels; });
    App().SendClick(w.ConvertPointToScreen({150, 20}));
    EXPECT_EQ(cancels, 1);
}

TEST_F(MacInterfaceFileTest, ReportsWhatIsWrongWithAFileOrItsConnections)
{
    struct Case { const char* json; const char* error; };
    const std::string view = R"("class": "NSView", "frame": [0, 0, 10, 10])";
    const Case cases[] = {
        {"[1, 2]", "the file does not hold an object"},
        {R"({"views": [{"frame": [0, 0, 1, 1]}]})", "views[0]: \"class\" is missing"},
        {R"({"views": [{"class": "NSView"}]})", "views[0]: \"frame\" is missing"},
        {R"({"views": [{"class": "NSView", "frame": [0, 0, 1]}]})", "views[0]: \"frame\" is not four numbers"},
        {R"({"views": [{"class": "NSView", "frame": [0, 0, -1, 1]}]})", "views[0]: \"frame\" has a negative size"},
        {R"({"views": [{"class": "NSView", "frame": [0, 0, 1, 1], "autoresizing": ["wide"]}]})",
         "views[0]: \"autoresizing\" holds the unknown flag \"wide\""},
        {R"({"views": [{"class": "NSView", "frame": [0, 0, 1, 1], "tag": 1.5}]})", "views[0]: \"tag\" is not a whole number"},
        {R"({"views": [{"class": "NSView", "frame": [0, 0, 1, 1], "views": [{"class": 3, "frame": [0, 0, 1, 1]}]}]})",
         "views[0].views[0]: \"class\" is not a text"},
        {R"({"window": {"title": "x"}})", "window: \"frame\" is missing"},
        {R"({"outlets": [{"name": "a"}]})", "outlets[0]: \"object\" is missing"},
        {R"({"actions": {}})", "actions: not a list"},
        {R"({"views": [{"class": "NSButton", "frame": [0, 0, 1, 1], "properties": [1]}]})",
         "views[0]: \"properties\" is not an object"},
        {R"({"views": [{"class": "NSButton", "frame": [0, 0, 1, 1], "properties": {"state": null}}]})",
         "views[0]: the property \"state\" is not a text, a number or true/false"},
        {R"({"views": [{"class": "NSPopUpButton", "frame": [0, 0, 1, 1], "items": ["a", true]}]})",
         "views[0]: \"items\" holds a value that is not a text"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        InterfaceDescription desc;
        ZotTermErr err;
        CStringW errText;
        EXPECT_FALSE(MacParseInterface(CStringA(c.json), desc, err, errText));
        EXPECT_EQ(err, ZotErrGeneral);
        EXPECT_EQ(Utf8(errText), c.error);
    }
    // Nesting deeper than the reader allows is refused, not followed.
    std::string deep;
    for (int i = 0; i < 70; ++i)
        deep += R"({"class": "NSView", "frame": [0, 0, 1, 1], "views": [)";
    deep += R"({"class": "NSView", "frame": [0, 0, 1, 1]})";
    for (int i = 0; i < 70; ++i)
        deep += "]}";
    InterfaceDescription desc;
    ZotTermErr err;
    CStringW errText;
    EXPECT_FALSE(MacParseInterface(CStringA(("{\"views\": [" + deep + "]}").c_str()), desc, err, errText));
    EXPECT_NE(Utf8(errText).find("nested too deeply"), std::string::npos);

    // Connections are checked when the interface is built.
    struct Build { const char* json; const char* error; };
    const Build builds[] = {
        {R"({"views": [{"class": "NSMatrix", "frame": [0, 0, 1, 1]}]})", "unknown view class \"NSMatrix\""},
        {R"({"views": [{"class": "NSButton", "frame": [0, 0, 1, 1], "properties": {"buttonType": "round"}}]})",
         "view class \"NSButton\" made no view: the property \"buttonType\" is not one of push, switch, radio, "
         "toggle, onOff, change"},
        {R"({"views": [{"class": "NSStepper", "frame": [0, 0, 1, 1], "properties": {"max": "many"}}]})",
         "view class \"NSStepper\" made no view: the property \"max\" is not a number"},
        {R"({"views": [{"class": "NSTextField", "frame": [0, 0, 1, 1], "properties": {"textColor": "pinkColor"}}]})",
         "view class \"NSTextField\" made no view: the property \"textColor\" is not a named colour"},
        {R"({"views": [{"class": "NSView", "id": "a", "frame": [0, 0, 1, 1]}, {"class": "NSView", "id": "a", "frame": [0, 0, 1, 1]}]})",
         "the id \"a\" is used twice"},
        {R"({"views": [{"class": "NSView", "id": "a", "frame": [0, 0, 1, 1]}], "outlets": [{"name": "missing", "object": "a"}]})",
         "the owner has no outlet \"missing\""},
        {R"({"outlets": [{"name": "nameField", "object": "nowhere"}]})",
         "the outlet \"nameField\" names the missing object \"nowhere\""},
        {R"({"outlets": [{"name": "window", "object": "window"}]})",
         "the outlet \"window\" names the missing object \"window\""},
        {R"({"views": [{"class": "NSView", "id": "a", "frame": [0, 0, 1, 1]}], "actions": [{"object": "a", "action": "go:"}]})",
         "the view \"a\" sends no actions"},
        {R"({"views": [{"class": "TestButton", "id": "b", "frame": [0, 0, 1, 1]}], "actions": [{"object": "b", "action": "go:", "target": "c"}]})",
         "the action \"go:\" goes to the missing target \"c\""},
        {R"({"window": {"frame": [0, 0, 9, 9], "initialFirstResponder": "field"}, "views": [{"class": "NSView", "id": "a", "frame": [0, 0, 1, 1]}]})",
         "the initial first responder is the missing view \"field\""},
    };
    for (const Build& b : builds)
    {
        SCOPED_TRACE(b.json);
        InterfaceDescription d;
        ASSERT_TRUE(MacParseInterface(CStringA(b.json), d, err, errText)) << Utf8(errText);
        Owner owner;
        InterfaceObjects objects;
        std::string error;
        EXPECT_FALSE(BuildInterface(d, &owner, objects, error));
        EXPECT_EQ(error, b.error);
        EXPECT_TRUE(owner.outlets.empty());
        EXPECT_FALSE(owner.awake);
    }
}

TEST_F(MacInterfaceFileTest, ReadsOnlyPlainNamesAndReportsMissingFiles)
{
    InterfaceDescription desc;
    ZotTermErr err;
    CStringW errText;
    for (const char16_t* name : {u"", u".", u"..", u"../ui/Login", u"sub/Login"})
    {
        EXPECT_FALSE(MacReadInterfaceFile(Fixtures(), name, desc, err, errText));
        EXPECT_EQ(err, ZotErrGeneral);
    }
    EXPECT_FALSE(MacReadInterfaceFile(Fixtures(), u"NoSuchWindow", desc, err, errText));
    EXPECT_EQ(err, ZotErrNotFound);
    EXPECT_TRUE(MacReadInterfaceFile(Fixtures(), u"Login", desc, err, errText));
    EXPECT_EQ(desc.views.size(), 3u);
}

TEST_F(MacInterfaceFileTest, MakesTheControlsWithTheirTagsPropertiesAndItems)
{
    class OptionsOwner : public InterfaceOwner
    {
    public:
        bool HasOutlet(const std::string&) const override { return false; }
        void SetOutlet(const std::string&, const InterfaceObject&) override {}
    };
    OptionsOwner owner;
    std::vector<std::string> pressed;
    owner.SetAction("onOK:", [&](Responder*) { pressed.push_back("ok"); });
    owner.SetAction("onCancel:", [&](Responder*) { pressed.push_back("cancel"); });
    InterfaceObjects objects;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(MacLoadInterface(Fixtures(), u"Controls", &owner, objects, err, errText)) << Utf8(errText);
    Window& w = *objects.window;
    auto view = [&](const char* id) { return objects.byId.at(id).get(); };

    // The localiser finds each text by its tag.
    auto* label = dynamic_cast<TextField*>(w.ContentView()->ViewWithTag(2001));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->StringValue(), "Master password:");
    EXPECT_FALSE(label->IsEditable());
    EXPECT_EQ(label->Alignment(), TextAlignment::Right);
    EXPECT_EQ(label->TextColor(), Color::Named("disabledControlTextColor"));
    EXPECT_FALSE(dynamic_cast<TextField*>(view("name"))->TextColor()); // the appearance's own
    auto* password = dynamic_cast<SecureTextField*>(w.ContentView()->ViewWithTag(2002));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->PlaceholderString(), "Password");
    auto* remember = dynamic_cast<Button*>(view("remember"));
    ASSERT_NE(remember, nullptr);
    EXPECT_EQ(remember->GetButtonType(), ButtonType::Switch);
    EXPECT_EQ(remember->State(), kOnState);
    EXPECT_EQ(remember->Tag(), 2004);
    auto* browser = dynamic_cast<PopUpButton*>(view("browser"));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->ItemTitles(), (std::vector<std::string>{"Chromium", "Firefox"}));
    EXPECT_EQ(browser->TitleOfSelectedItem(), "Firefox");
    EXPECT_DOUBLE_EQ(dynamic_cast<Stepper*>(view("length"))->DoubleValue(), 16);
    EXPECT_EQ(dynamic_cast<LevelIndicator*>(view("strength"))->State(), LevelState::Critical);
    auto* kinds = dynamic_cast<SegmentedControl*>(view("kinds"));
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->SegmentCount(), 3);
    EXPECT_EQ(kinds->LabelOf(2), "0-9");
    EXPECT_EQ(kinds->TrackingMode(), SegmentTracking::SelectAny);

    // Containers place what is inside them: pages of the tab view, the document of the scroll view.
    auto* tabs = dynamic_cast<TabView*>(view("tabs"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->NumberOfTabViewItems(), 2u);
    EXPECT_EQ(tabs->TabViewItemAt(1)->Label(), "Sync");
    EXPECT_EQ(tabs->TabViewItemAt(1)->Identifier(), "sync");
    EXPECT_TRUE(tabs->SelectTabViewItemWithIdentifier("sync"));
    EXPECT_EQ(w.ContentView()->ViewWithTag(2010), view("sync"));
    auto* scroll = dynamic_cast<ScrollView*>(view("scroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->DocumentView(), view("tree"));
    EXPECT_EQ(scroll->GetBorderType(), BorderType::BezelBorder);
    auto* tree = dynamic_cast<OutlineView*>(view("tree"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->TableColumnWithIdentifier("name")->Title(), "Name");

    // Typing into a loaded field, then Return and Escape reach the default and cancel buttons.
    w.MakeKeyAndOrderFront();
    ASSERT_TRUE(w.MakeFirstResponder(view("name")));
    App().TypeText("J\xC3\xBCrgen");
    EXPECT_EQ(dynamic_cast<TextField*>(view("name"))->StringValue(), "J\xC3\xBCrgen");
    App().SendKey("\r", kKeyCodeReturn);
    App().SendKey("\x1b", kKeyCodeEscape);
    EXPECT_EQ(pressed, (std::vector<std::string>{"ok", "cancel"}));
}

// An image view's "image" names a picture beside the interface file; a name
// that leaves the folder, or a file that is no picture, fails the load.
TEST_F(MacInterfaceFileTest, ImageViewShowsThePictureItsFileNames)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "kv-interface-images";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::filesystem::path(KV_SOURCE_DIR) / "data/ui/QVAboutIcon.png", folder / "icon.png",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder / "nopicture.png") << "not a picture";
    struct Case
    {
        const char* image;
        bool loads;
    };
    const Case cases[] = {{"icon.png", true}, {"../icon.png", false}, {"sub/icon.png", false},
                          {"missing.png", false}, {"nopicture.png", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.image);
        std::ofstream(folder / "Pic.json")
            << R"({"views": [{"class": "NSImageView", "id": "icon", "frame": [0, 0, 64, 64], "properties": {"image": ")"
            << c.image << R"("}}]})";
        InterfaceObjects out;
        ZotTermErr err;
        CStringW errText;
        const bool loaded =
            MacLoadInterface(QvUtf8ToUnicode(CStringA(folder.string().c_str())), u"Pic", nullptr, out, err, errText);
        EXPECT_EQ(loaded, c.loads) << QvUnicodeToUtf8(errText).GetString();
        if (loaded)
        {
            auto view = std::dynamic_pointer_cast<ImageView>(out.byId["icon"]);
            ASSERT_TRUE(view && view->GetImage());
            EXPECT_EQ(view->GetImage()->PixelWidth(), 64);
        }
        else
            EXPECT_NE(QvUnicodeToUtf8(errText).Find("image"), -1) << QvUnicodeToUtf8(errText).GetString();
    }
    std::filesystem::remove_all(folder);
}
