// The open panel, the path cell and the path control, answered by a
// scripted user: which files the filter lets through, what the cell and the
// control show, and what a chosen or refused file does to them.

#include <gtest/gtest.h>

#include "UiFixture.h"
#include "ui/FileChooser.h"
#include "ui/Interface.h"
#include "ui/Window.h"

namespace {

using namespace platform::ui;

// File choosing is a separate interface from the scripted responder, so this derives from both:
// SetScript takes the responder, and the second base supplies the answer. A responder without that
// base makes a run cancel.
struct Chooser : ScriptedResponder, FileChooserScript
{
    // Empty stands for a user who cancels. The answer is kept between runs, so a test sets it
    // again only when the next run needs another.
    std::optional<std::string> answer;
    // One entry is added for each chooser that asks, whatever becomes of its answer, so the sizes
    // count the choosers opened and back() describes the latest.
    std::vector<std::string> titles, folders;
    std::optional<std::string> ChooseFile(const OpenPanel& panel) override
    {
        titles.push_back(panel.Title());
        folders.push_back(panel.Directory());
        return answer;
    }
};

class UiFileChooserTest : public UiTest
{
protected:
    void SetUp() override
    {
        // The base resets the shared application, so the script has to be set after it.
        UiTest::SetUp();
        app().SetScript(chooser);
    }
    // The fixture keeps its own reference, so a test can change the answer and read the records
    // after the script is handed over.
    std::shared_ptr<Chooser> chooser = std::make_shared<Chooser>();
};

TEST_F(UiFileChooserTest, TheFilterTakesTheAllowedExtensionsInAnyCase)
{
    OpenPanel panel;
    panel.SetAllowedFileTypes({"txt"});
    struct Case
    {
        const char* path;
        bool allowed;
    };
    // Only the last extension of the file's name counts: "export.txt.gz" ends in gz, the dot in
    // "/a.txt/export" belongs to a folder, and ".txt" is a bare name with a leading dot. The match
    // is whole, so "text" does not pass for "txt".
    const Case cases[] = {{"/a/export.txt", true}, {"/a/EXPORT.TXT", true}, {"rel/b.Txt", true},
                          {"/a/export.txt.gz", false}, {"/a/export", false}, {"/a/.txt", false},
                          {"/a.txt/export", false}, {"/a/export.text", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(panel.IsAllowed(c.path), c.allowed);
    }
    // With no types set the filter is off, and even a name without an extension passes.
    OpenPanel any;
    EXPECT_TRUE(any.IsAllowed("/a/export"));
}

TEST_F(UiFileChooserTest, ARunTakesTheChosenFileAndRefusesOthers)
{
    OpenPanel panel;
    panel.SetTitle("Choose");
    panel.SetAllowedFileTypes({"txt"});
    chooser->answer = "/data/one.txt";
    EXPECT_EQ(panel.RunModal(), kModalResponseOK);
    EXPECT_EQ(panel.Path(), "/data/one.txt");
    chooser->answer = "/data/two.csv"; // typed into the location entry past the filter
    // The result is the same as for a user who cancels, although the script did answer; the path
    // is left alone in both cases.
    EXPECT_EQ(panel.RunModal(), kModalResponseCancel);
    chooser->answer.reset();
    EXPECT_EQ(panel.RunModal(), kModalResponseCancel);
    EXPECT_EQ(panel.Path(), "/data/one.txt") << "a cancelled run keeps the last choice";
    // Three runs asked the script, the refused and the cancelled one among them.
    EXPECT_EQ(chooser->titles, (std::vector<std::string>(3, "Choose")));

    // A scripted user who does not choose files cancels every chooser.
    app().SetScript(std::make_shared<ScriptedResponder>());
    EXPECT_EQ(panel.RunModal(), kModalResponseCancel);
}

TEST_F(UiFileChooserTest, ThePathControlShowsItsFileAndSendsItsActionOnlyForANewOne)
{
    Window w(Rect(100, 100, 300, 100), kWindowTitled);
    auto control = std::make_shared<PathControl>(Rect(20, 20, 200, 24));
    // The filter belongs to the cell, while the placeholder and the chooser's title are set on the
    // control.
    control->Cell().SetAllowedTypes({"txt"});
    control->SetPlaceholder("Choose a file...");
    control->SetChooserTitle("Open export");
    w.ContentView()->AddSubview(control);
    int sent = 0;
    Responder target;
    // The control's action is looked up by this name on the target, so both strings must agree.
    target.SetAction("chosen:", [&](Responder*) { ++sent; });
    control->SetTarget(&target);
    control->SetAction("chosen:");
    EXPECT_EQ(control->Title(), "Choose a file...");

    chooser->answer = "/home/u/exports/vault.txt";
    control->PerformClick();
    EXPECT_EQ(control->Path(), "/home/u/exports/vault.txt");
    EXPECT_EQ(control->Title(), "vault.txt") << "the pop-up style shows the file's name";
    EXPECT_EQ(sent, 1);

    chooser->answer = "/home/u/exports/vault.csv";
    control->PerformClick();
    EXPECT_EQ(control->Path(), "/home/u/exports/vault.txt");
    EXPECT_EQ(sent, 1) << "a refused file sends nothing";
    EXPECT_EQ(chooser->folders.back(), "/home/u/exports") << "the chooser opens beside the current file";
    EXPECT_EQ(chooser->titles.back(), "Open export");

    control->SetEnabled(false);
    control->PerformClick();
    // The two titles come from the two earlier clicks.
    EXPECT_EQ(chooser->titles.size(), 2u) << "a disabled control opens nothing";

    PathCell cell;
    cell.SetPath("/x/y.txt");
    EXPECT_EQ(cell.DisplayText(), "/x/y.txt") << "the standard style shows the whole path";
}

TEST_F(UiFileChooserTest, InterfaceFilesMakePathControls)
{
    // Makes the class name used below known to the builder, so it has to come before
    // BuildInterface.
    PathControl::RegisterInterfaceClass();
    InterfaceDescription desc;
    InterfaceView v;
    v.className = "NSPathControl";
    v.id = "file";
    v.frame = Rect(10, 10, 200, 24);
    // The comma-separated value becomes a list of two types.
    v.properties = {{"allowedTypes", "txt,csv"}, {"placeholder", "None"}};
    desc.views.push_back(v);
    InterfaceObjects out;
    std::string error;
    ASSERT_TRUE(BuildInterface(desc, nullptr, out, error)) << error;
    auto* control = dynamic_cast<PathControl*>(out.byId.at("file").get());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Cell().AllowedTypes(), (std::vector<std::string>{"txt", "csv"}));
    EXPECT_EQ(control->Title(), "None");

    // This replaces both earlier properties, so the unknown style is the only new thing that can
    // make the build fail.
    desc.views[0].properties = {{"pathStyle", "sideways"}};
    EXPECT_FALSE(BuildInterface(desc, nullptr, out, error));
    EXPECT_NE(error.find("pathStyle"), std::string::npos) << error;
}

} // namespace
