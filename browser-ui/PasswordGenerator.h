#pragma once
// The password generator under the toolbar's generate button: a panel that
// proposes a random password, lets the user choose the character classes,
// the length and the minimum number of digits, keeps the last eight
// passwords of every program in its drop-down list, rates the password and
// fills it into the page or copies it. Its controls come from the
// interface file "PasswordGenerator"; its settings live in
// "generator.plist" in the user's settings folder.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "PasswordGeneratorSettings.h"
#include "QVFloatModalLoop.h"
#include "notify/LocalNotifications.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Interface.h"
#include "zot-password-gen.h"

class QVPasswordStrength;

/**
 * Where a pop-up of the given width puts its top-left corner for a toolbar
 * button, in screen coordinates: under the button, or beside it on a
 * vertical toolbar (on its left when the right edge of the screen is near).
 */
platform::ui::Point QVPopupTopLeft(platform::ui::View& position, double panelWidth);

/** A number field driven by a stepper: a step counts as an edit of the field. */
class NSStepperTextField : public platform::ui::TextField
{
public:
    explicit NSStepperTextField(platform::ui::Rect frame = {});
    /** Takes the sender's whole number and posts the text-did-change notification for itself. */
    void takeIntValueFrom(platform::ui::Control* sender);
    /** Registers the interface-file class (once). */
    static void registerInterfaceClass();
};

class PasswordGenerator : public platform::ui::InterfaceOwner,
                          public QVFloatModalLoopDelegate,
                          public platform::ui::ComboBoxDataSource
{
public:
    PasswordGenerator();
    ~PasswordGenerator() override;

    /**
     * Loads the panel from the interface folder (or folder, when not empty)
     * and sets it up; null with the reason when the file cannot be loaded.
     */
    static std::shared_ptr<PasswordGenerator> load(const CStringW& folder, ZotTermErr& err, CStringW& errText);

    /**
     * Loads the panel, places it at the button and runs it until it
     * closes. @return false when the panel cannot be loaded
     */
    static bool showPasswordGenerator(platform::ui::View* position);
    /** Places and shows this panel at the button (the first half of the above). */
    void showAt(platform::ui::View* position);
    /** Runs the panel in the floating modal loop until it closes. */
    void track();

    // ---- actions ----
    void generate() { updatePasswords(this); }
    void fill();
    void copy();
    void cancel() { closeNow(); }
    void enableIncludeTextSpecial(platform::ui::Responder* sender);

    // ---- settings ----
    /** The settings of the controls now. */
    QVGeneratorSettings settings() const;
    /** Applies the given values over the current ones (numbers clamped to the steppers' limits), then regenerates. */
    void setSettings(const QVGeneratorSettings& given);
    /** "generator.plist" in the user's settings folder. */
    static CStringW settingsPath();

    void updatePasswords(platform::ui::Responder* sender);
    void updateHistory();
    void enableControlBasedOnCheckBox();
    void calculateBitStrength();
    /** Stops observing, saves the settings, ends the loop and closes the panel. */
    void closeNow();
    void setPositionView(platform::ui::View* view) { m_positionView = view; }
    platform::ui::View* positionView() const { return m_positionView; }

    /** Escape closes; every key goes on to the panel. */
    bool onKeyDown(const platform::ui::Event& e) override;

    // ---- combo box ----
    long NumberOfItems(platform::ui::ComboBox&) override { return long(passwordsArray.size()); }
    std::string ObjectValueAt(platform::ui::ComboBox&, long index) override;
    long IndexOfItemWithStringValue(platform::ui::ComboBox&, const std::string& s) override;

    // ---- outlets ----
    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;
    void AwakeFromInterface() override;

    platform::ui::Window* window() const { return m_objects.window.get(); }
    bool isOpen() const { return keepOn; }

    std::shared_ptr<platform::ui::Button> copyPasswordToClipboard;
    std::shared_ptr<platform::ui::ComboBox> passwordsList;
    std::shared_ptr<NSStepperTextField> numberOfCharacters;
    std::shared_ptr<platform::ui::Button> includeAZ, includeaz, include09, includeTextSpecial;
    std::shared_ptr<platform::ui::TextField> textSpecial;
    std::shared_ptr<NSStepperTextField> digitMinimumNumber;
    std::shared_ptr<platform::ui::Button> excludeSimularCharacters;
    std::shared_ptr<platform::ui::Button> hexadecimal09AF;
    std::shared_ptr<QVPasswordStrength> passwordStrength;
    std::shared_ptr<platform::ui::Stepper> numberOfCharacterstepper, digitMinimumNumberStepper;
    std::shared_ptr<platform::ui::Button> generateButton, fillButton, copyButton;
    std::vector<std::string> passwordsArray;
    CZotPasswordGen m_RGen;
    bool keepOn = false;

private:
    void observe();
    void stopObserving();
    /** The flags the check boxes ask for. */
    int classFlags() const;

    platform::ui::InterfaceObjects m_objects;
    platform::ui::View* m_positionView = nullptr;
    std::vector<platform::ObserverToken> m_tokens;
    bool m_closed = false;
};
