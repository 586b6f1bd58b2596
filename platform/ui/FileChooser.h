#pragma once
// Choosing a file: the open panel (a modal chooser limited to some file
// types), the path cell that shows a chosen file in a table, and the path
// control, a button that shows the chosen file and opens the chooser when
// pressed.
//
// With a display (and no scripted user) the chooser is the desktop's file
// chooser dialog, filtered to the allowed types; headless, the scripted
// user answers it when it implements FileChooserScript, and without one the
// chooser is cancelled. A chosen file outside the allowed types is refused
// whatever answered: the dialog's location entry takes any typed path.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Button.h"
#include "ui/Cell.h"

namespace platform::ui {

class OpenPanel
{
public:
    const std::string& Title() const { return title_; }
    void SetTitle(std::string t) { title_ = std::move(t); }
    /** The folder the chooser opens in (empty: the chooser's own choice). */
    const std::string& Directory() const { return directory_; }
    void SetDirectory(std::string d) { directory_ = std::move(d); }
    /** Extensions without the dot ("txt"), compared without regard to ASCII case; empty allows every file. */
    const std::vector<std::string>& AllowedFileTypes() const { return types_; }
    void SetAllowedFileTypes(std::vector<std::string> t) { types_ = std::move(t); }
    /** Whether a path names a file of an allowed type (by its extension). */
    bool IsAllowed(const std::string& path) const;

    /**
     * Runs the chooser modally over parent (may be null).
     * @return kModalResponseOK with Path() set to the chosen file, or
     *         kModalResponseCancel (Path() then keeps its last value)
     */
    long RunModal(Window* parent = nullptr);
    /** The file chosen by the last run that ended with OK. */
    const std::string& Path() const { return path_; }

private:
    std::string title_;
    std::string directory_;
    std::vector<std::string> types_;
    std::string path_;
};

/** The scripted user's side of the chooser (a ScriptedResponder that also derives from this). */
class FileChooserScript
{
public:
    virtual ~FileChooserScript() = default;
    /** The file chosen, or nullopt to cancel. */
    virtual std::optional<std::string> ChooseFile(const OpenPanel& panel) = 0;
};

/** How a path shows: the whole path, or the file's name only as in a pop-up. */
enum class PathStyle { Standard = 0, NavigationBar = 1, PopUp = 2 };

/** A table cell that shows a file path and chooses a new one with the open panel. */
class PathCell : public TextFieldCell
{
public:
    std::shared_ptr<TextFieldCell> Copy() const override { return std::make_shared<PathCell>(*this); }

    const std::string& Path() const { return path_; }
    void SetPath(std::string p);
    PathStyle Style() const { return style_; }
    void SetStyle(PathStyle s) { style_ = s; }
    const std::vector<std::string>& AllowedTypes() const { return types_; }
    void SetAllowedTypes(std::vector<std::string> t) { types_ = std::move(t); }
    /** Shown while no path is set. */
    const std::string& Placeholder() const { return placeholder_; }
    void SetPlaceholder(std::string p) { placeholder_ = std::move(p); }
    /** What the cell shows: the file's name in the pop-up style, else the path; the placeholder when empty. */
    std::string DisplayText() const;
    /**
     * Opens the chooser (in the folder of the current path) over parent.
     * @return true when a file was chosen (Path() holds it)
     */
    bool Choose(Window* parent, const std::string& title = {});

private:
    std::string path_;
    PathStyle style_ = PathStyle::Standard;
    std::vector<std::string> types_;
    std::string placeholder_;
};

/**
 * A control that shows a file path; pressing it (click, Space, or an action
 * through accessibility) opens the chooser, and a chosen file becomes its
 * value and sends its action. Its title is what the path cell shows.
 */
class PathControl : public Button
{
public:
    explicit PathControl(Rect frame = {});
    PathCell& Cell() { return cell_; }
    const PathCell& Cell() const { return cell_; }
    const std::string& Path() const { return cell_.Path(); }
    void SetPath(std::string p);
    void SetPlaceholder(std::string p);
    /** The chooser's title. */
    void SetChooserTitle(std::string t) { chooserTitle_ = std::move(t); }
    std::string StringValue() const override { return cell_.Path(); }
    void SetStringValue(std::string s) override { SetPath(std::move(s)); }
    void PerformClick() override;

    /** Makes "NSPathControl" known to interface files (properties "placeholder", "allowedTypes" comma-separated, "pathStyle"). */
    static void RegisterInterfaceClass();

private:
    PathCell cell_;
    std::string chooserTitle_;
};

} // namespace platform::ui
