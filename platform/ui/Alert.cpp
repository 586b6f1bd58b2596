#include "ui/Alert.h"

#include <algorithm>

#include "ui/gtk/GtkRealiser.h"

namespace platform::ui {

Alert::Alert() = default;
Alert::~Alert()
{
    // A sheet still up ends with the alert, so its parent takes input again.
    if (window_ && window_->IsSheet())
        App().EndSheet(*window_, kModalResponseAbort);
}

void Alert::AddButton(std::string title)
{
    keys_.resize(buttons_.size());
    keys_.push_back(buttons_.empty() ? "\r" : title == "Cancel" ? "\x1b" : "");
    buttons_.push_back(std::move(title));
}

std::string Alert::ButtonKeyEquivalent(std::size_t index) const
{
    return index < keys_.size() && index < buttons_.size() ? keys_[index] : std::string();
}

void Alert::SetButtonKeyEquivalent(std::size_t index, std::string key)
{
    if (index >= buttons_.size())
        return;
    keys_.resize(buttons_.size());
    keys_[index] = std::move(key);
}

long Alert::CancelButtonIndex() const
{
    for (std::size_t i = 0; i < buttons_.size() && i < keys_.size(); ++i)
        if (keys_[i] == "\x1b")
            return static_cast<long>(i);
    return -1;
}

Window& Alert::GetWindow()
{
    if (!window_)
    {
        window_ = std::make_unique<Window>(Rect(0, 0, 420, 120), kWindowTitled, true);
        window_->SetClassName("NSAlertPanel");
        window_->SetHidesOnDeactivate(false);
    }
    return *window_;
}

void Alert::Layout()
{
    Window& w = GetWindow();
    // Texts wrap at 300 points; buttons stand in a row at the bottom.
    const Font message = Font::BoldSystemFont(13), info = Font::SystemFont(11);
    double height = 20 + message.SizeOfWrappedText(messageText_, 300).height + 8 +
                    (informativeText_.empty() ? 0 : info.SizeOfWrappedText(informativeText_, 300).height + 8) + 52;
    if (accessory_)
        height += accessory_->Frame().Height() + 8;
    w.SetContentSize({420, std::max(120.0, height)});
}

long Alert::Answer()
{
    if (buttons_.empty())
        AddButton("OK");
    int index = 0;
    if (ScriptedResponder* script = App().Script())
        index = script->AlertButton(*this);
    index = std::clamp(index, 0, static_cast<int>(buttons_.size()) - 1);
    return kAlertFirstButtonReturn + index;
}

long Alert::RunModal()
{
    // A display shows the alert as its own message dialog instead of the
    // panel, unless a scripted user answers it.
    gtk::GtkRealiser* display = App().Script() == nullptr ? gtk::RealiserOf(App()) : nullptr;
    if (display != nullptr)
    {
        if (buttons_.empty())
            AddButton("OK");
        const int pressed = display->RunAlert(*this);
        // Closed because the program ends, the alert was answered by nobody:
        // no button counts, not even the one a cancel presses.
        if (App().IsEnding())
            return kModalResponseAbort;
        return kAlertFirstButtonReturn + pressed;
    }
    Layout();
    Window& w = GetWindow();
    // The alert is a modal run of its panel; the answer ends it from inside
    // the run, so work scheduled for the modal mode gets its turn first.
    App().Loop().Post(
        [this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired() && App().ModalWindow() == window_.get())
                App().StopModalWithCode(Answer());
        },
        {kModalPanelRunLoopMode});
    const long code = App().RunModalForWindow(w);
    w.OrderOut();
    return code;
}

void Alert::BeginSheetModalForWindow(Window& parent, std::function<void(long)> completion)
{
    Layout();
    Window& w = GetWindow();
    if (buttons_.empty())
        AddButton("OK");
    App().BeginSheet(w, parent, std::move(completion));
    // A display shows the sheet as the alert's own dialog, which ends it
    // through the model when the user answers; otherwise the scripted user does.
    if (gtk::GtkRealiser* display = App().Script() == nullptr ? gtk::RealiserOf(App()) : nullptr)
    {
        display->ShowAlertSheet(*this, w);
        return;
    }
    App().Loop().Post(
        [this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired() && window_->IsSheet())
                App().EndSheet(*window_, Answer());
        },
        CommonModes());
}

} // namespace platform::ui
