#include "ui/FileChooser.h"

#include <algorithm>
#include <cctype>

#include "ui/Interface.h"
#include "ui/gtk/GtkFileChooser.h"
#include "ui/gtk/GtkRealiser.h"

namespace platform::ui {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool OpenPanel::IsAllowed(const std::string& path) const
{
    if (types_.empty())
        return true;
    const std::string name = NameOf(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string extension = Lower(name.substr(dot + 1));
    return std::any_of(types_.begin(), types_.end(), [&](const std::string& t) { return Lower(t) == extension; });
}

long OpenPanel::RunModal(Window* parent)
{
    std::optional<std::string> chosen;
    ScriptedResponder* script = App().Script();
    if (gtk::GtkRealiser* display = script == nullptr ? gtk::RealiserOf(App()) : nullptr)
        chosen = gtk::RunFileChooserDialog(*display, *this, parent);
    else if (auto* chooser = dynamic_cast<FileChooserScript*>(script))
        chosen = chooser->ChooseFile(*this);
    if (!chosen || chosen->empty() || !IsAllowed(*chosen))
        return kModalResponseCancel;
    path_ = *chosen;
    return kModalResponseOK;
}

void PathCell::SetPath(std::string p)
{
    path_ = std::move(p);
    SetStringValue(DisplayText());
}

std::string PathCell::DisplayText() const
{
    if (path_.empty())
        return placeholder_;
    return style_ == PathStyle::PopUp ? NameOf(path_) : path_;
}

bool PathCell::Choose(Window* parent, const std::string& title)
{
    OpenPanel panel;
    panel.SetTitle(title);
    panel.SetAllowedFileTypes(types_);
    panel.SetDirectory(FolderOf(path_));
    if (panel.RunModal(parent) != kModalResponseOK)
        return false;
    SetPath(panel.Path());
    return true;
}

PathControl::PathControl(Rect frame) : Button(frame)
{
    cell_.SetStyle(PathStyle::PopUp);
    SetTitle(cell_.DisplayText());
}

void PathControl::SetPath(std::string p)
{
    cell_.SetPath(std::move(p));
    SetTitle(cell_.DisplayText());
}

void PathControl::SetPlaceholder(std::string p)
{
    cell_.SetPlaceholder(std::move(p));
    SetTitle(cell_.DisplayText());
}

void PathControl::PerformClick()
{
    if (!IsEnabled())
        return;
    if (!cell_.Choose(GetWindow(), chooserTitle_))
        return;
    SetTitle(cell_.DisplayText());
    SendAction();
}

void PathControl::RegisterInterfaceClass()
{
    if (IsInterfaceViewClassRegistered("NSPathControl"))
        return;
    RegisterInterfaceViewClass("NSPathControl", [](const InterfaceView& d) -> std::shared_ptr<View> {
        auto control = std::make_shared<PathControl>(d.frame);
        const auto property = [&](const char* name) {
            auto it = d.properties.find(name);
            return it == d.properties.end() ? std::string() : it->second;
        };
        std::vector<std::string> types;
        std::string list = property("allowedTypes");
        for (std::size_t start = 0; start < list.size();) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            if (comma > start)
                types.push_back(list.substr(start, comma - start));
            start = comma + 1;
        }
        control->Cell().SetAllowedTypes(types);
        const std::string style = property("pathStyle");
        if (style == "standard")
            control->Cell().SetStyle(PathStyle::Standard);
        else if (style == "navigationBar")
            control->Cell().SetStyle(PathStyle::NavigationBar);
        else if (!style.empty() && style != "popUp") {
            SetInterfaceMakerError("pathStyle \"" + style + "\" is not standard, navigationBar or popUp");
            return nullptr;
        }
        control->SetPlaceholder(property("placeholder"));
        return control;
    });
}

} // namespace platform::ui
