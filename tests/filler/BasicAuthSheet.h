#pragma once
// An authentication sheet built on the UI layer the way the browser builds
// its own: an image view, a title and a message (texts at two heights),
// "Name:" and "Password:" labels, a user-name field, a secure field, Cancel
// (Escape) and Log In (Return, the default button) ending the sheet with 1
// and 0. The top part (image and texts) keeps its distance from the top
// edge, the fields and buttons from the bottom, so a taller sheet opens
// between them.

#include <memory>
#include <string>

#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Window.h"

namespace kvtest {

struct BasicAuthSheet
{
    enum Omit
    {
        kNothing,
        kImage,
        kNameField,
        kPasswordField,
        kDefaultButton,
        kNameFieldDisabled,
    };

    /** The sheet's content size before it grows. */
    static constexpr double kWidth = 450;
    static constexpr double kHeight = 240;

    explicit BasicAuthSheet(const std::string& title, const std::string& message, Omit omit = kNothing,
                            const std::string& className = "WebAuthenticationPanel")
    {
        using namespace platform::ui;
        window = std::make_unique<Window>(Rect(0, 0, kWidth, kHeight), kWindowDocModal);
        window->SetClassName(className);
        View& content = *window->ContentView();
        if (omit != kImage) {
            image = std::make_shared<ImageView>(Rect(20, 156, 64, 64));
            image->SetImage(std::make_shared<Image>(Size{64, 64}));
            image->SetAutoresizingMask(kViewMinYMargin);
            content.AddSubview(image);
        }
        titleText = TextField::Label(title, Rect(100, 190, 330, 30));
        titleText->SetFont(Font::BoldSystemFont(13));
        titleText->SetAutoresizingMask(kViewMinYMargin);
        content.AddSubview(titleText);
        messageText = TextField::Label(message, Rect(100, 150, 330, 34));
        messageText->SetFont(Font::SystemFont(11));
        messageText->SetAutoresizingMask(kViewMinYMargin);
        content.AddSubview(messageText);
        content.AddSubview(TextField::Label("Name:", Rect(100, 116, 70, 20)));
        content.AddSubview(TextField::Label("Password:", Rect(100, 84, 70, 20)));
        if (omit != kNameField) {
            nameField = std::make_shared<TextField>(Rect(175, 114, 255, 22));
            nameField->SetEnabled(omit != kNameFieldDisabled);
            content.AddSubview(nameField);
        }
        if (omit != kPasswordField) {
            passField = std::make_shared<SecureTextField>(Rect(175, 82, 255, 22));
            content.AddSubview(passField);
        }
        cancel = Button::Push("Cancel");
        cancel->SetFrame(Rect(250, 16, 86, 28));
        cancel->SetKeyEquivalent("\x1b");
        cancel->SetAction("end:");
        cancel->SetTarget(&ender);
        content.AddSubview(cancel);
        logIn = Button::Push("Log In");
        logIn->SetFrame(Rect(344, 16, 86, 28));
        if (omit != kDefaultButton)
            logIn->SetKeyEquivalent("\r");
        logIn->SetAction("end:");
        logIn->SetTarget(&ender);
        content.AddSubview(logIn);
        // What the browser's buttons do: end the sheet, 0 for Log In.
        ender.SetAction("end:", [this](Responder* sender) {
            App().EndSheet(*window, sender == logIn.get() ? 0 : 1);
        });
    }

    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ImageView> image;
    std::shared_ptr<platform::ui::TextField> titleText;
    std::shared_ptr<platform::ui::TextField> messageText;
    std::shared_ptr<platform::ui::TextField> nameField;
    std::shared_ptr<platform::ui::SecureTextField> passField;
    std::shared_ptr<platform::ui::Button> cancel;
    std::shared_ptr<platform::ui::Button> logIn;
    platform::ui::Responder ender;
};

} // namespace kvtest
