#pragma once
// Alerts: a message, an informative text and buttons, run modally or as a
// sheet. The return code of the n-th button (from 0) is 1000 + n. Without a
// display the scripted responder presses the button.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Application.h"

namespace platform::ui {

enum class AlertStyle { Warning = 0, Informational = 1, Critical = 2 };

class Alert : public Responder
{
public:
    Alert();
    ~Alert() override;

    const std::string& MessageText() const { return messageText_; }
    void SetMessageText(std::string t) { messageText_ = std::move(t); }
    const std::string& InformativeText() const { return informativeText_; }
    void SetInformativeText(std::string t) { informativeText_ = std::move(t); }
    AlertStyle Style() const { return style_; }
    void SetStyle(AlertStyle s) { style_ = s; }
    std::shared_ptr<Image> Icon() const { return icon_; }
    void SetIcon(std::shared_ptr<Image> i) { icon_ = std::move(i); }
    /**
     * Adds a button; the first is the default one (Return). A button titled
     * "Cancel" takes Escape as it is added; an alert in another language
     * gives its cancel button Escape with SetButtonKeyEquivalent.
     */
    void AddButton(std::string title);
    const std::vector<std::string>& Buttons() const { return buttons_; }
    /** The key that presses the button at index ("\r" Return, "\x1b" Escape, "" none). */
    std::string ButtonKeyEquivalent(std::size_t index) const;
    void SetButtonKeyEquivalent(std::size_t index, std::string key);
    /** The button Escape presses: the first whose key equivalent is Escape; -1 when none. */
    long CancelButtonIndex() const;
    bool ShowsSuppressionButton() const { return showsSuppression_; }
    void SetShowsSuppressionButton(bool s) { showsSuppression_ = s; }
    bool SuppressionState() const { return suppressed_; }
    void SetSuppressionState(bool s) { suppressed_ = s; }
    std::shared_ptr<View> AccessoryView() const { return accessory_; }
    void SetAccessoryView(std::shared_ptr<View> v) { accessory_ = std::move(v); }
    /** The panel the alert is shown in (built from the texts and buttons). */
    Window& GetWindow();

    /** Shows the alert modally; the code of the button pressed, or
     *  kModalResponseAbort when the program ended it (Application::TerminateNow). */
    long RunModal();
    /** Shows the alert as a sheet on parent; the handler gets the button's code. */
    void BeginSheetModalForWindow(Window& parent, std::function<void(long)> completion);

private:
    void Layout();
    long Answer();

    std::string messageText_;
    std::string informativeText_;
    AlertStyle style_ = AlertStyle::Warning;
    std::shared_ptr<Image> icon_;
    std::vector<std::string> buttons_;
    std::vector<std::string> keys_; // each button's key equivalent
    bool showsSuppression_ = false;
    bool suppressed_ = false;
    std::shared_ptr<View> accessory_;
    std::unique_ptr<Window> window_;
    // Answers queued on the loop check this first: the alert may be gone by then.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace platform::ui
