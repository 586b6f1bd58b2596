#pragma once
// The first-run screen's own views: its dark ground, the large choice and
// back buttons drawn from three pictures (normal, hovered, pressed), and the
// pictures on them. Main thread only.

#include <array>
#include <memory>
#include <string>

#include "ui/Control.h"
#include "ui/Graphics.h"
#include "ui/View.h"

/** Fills its area with the screen's slate ground. */
class QVInitialScreenBackgroundView : public platform::ui::View
{
public:
    explicit QVInitialScreenBackgroundView(platform::ui::Rect frame = {});
    /** The ground: red 0.2421875, green 0.25390625, blue 0.26171875. */
    static platform::ui::Color GroundColor();
    void DrawRect(const platform::ui::Rect& dirtyRect) override;
};

/**
 * A button drawn as one of three pictures: state 0 normal, 1 hovered,
 * 2 pressed. Mouse entry and exit (while its window is key) hover it; a
 * press inside sends the action to the target with the button as sender.
 * Everything on it (pictures, labels) belongs to the click. It takes the
 * keyboard: Space or Return presses it, and assistive technology sees a
 * push button named by its accessible name.
 */
class QVInitialScreenContainerButton : public platform::ui::View
{
public:
    explicit QVInitialScreenContainerButton(platform::ui::Rect frame = {});

    /** Loads the three pictures "<name>.png" from folder. @return false when one is missing */
    bool setStateImageNames(const std::string& folder, const std::string& normal, const std::string& hovered,
                            const std::string& pressed);
    const std::array<std::shared_ptr<platform::ui::Image>, 3>& stateImages() const { return m_images; }
    int state() const { return m_state; }
    void setState(int state);

    platform::ui::Responder* target() const { return m_target; }
    void setTarget(platform::ui::Responder* target) { m_target = target; }
    const std::string& action() const { return m_action; }
    void setAction(std::string action) { m_action = std::move(action); }
    /** What a screen reader reads for the button. */
    const std::string& accessibleName() const { return m_accessibleName; }
    void setAccessibleName(std::string name) { m_accessibleName = std::move(name); }

    /** Sends the action as a click would. */
    void PerformClick();

    void DrawRect(const platform::ui::Rect& dirtyRect) override;
    platform::ui::View* HitTest(platform::ui::Point pInSuperview) override;
    void UpdateTrackingAreas() override;
    void ViewDidMoveToWindow() override;
    void MouseEntered(const platform::ui::Event& e) override;
    void MouseExited(const platform::ui::Event& e) override;
    void MouseDown(const platform::ui::Event& e) override;
    void MouseUp(const platform::ui::Event& e) override;
    void KeyDown(const platform::ui::Event& e) override;
    bool AcceptsFirstResponder() override { return !IsHiddenOrHasHiddenAncestor(); }
    bool BecomeFirstResponder() override;
    bool ResignFirstResponder() override;
    std::optional<platform::ui::AccessibleElement> AccessibleContent() const override;

private:
    std::array<std::shared_ptr<platform::ui::Image>, 3> m_images;
    int m_state = 0;
    bool m_focused = false;
    platform::ui::Responder* m_target = nullptr;
    std::string m_action;
    std::string m_accessibleName;
    std::shared_ptr<platform::ui::TrackingArea> m_area;
};

/** A picture that draws its image over its bounds; a click goes to the button under it. */
class QVInitialScreenClickableImage : public platform::ui::Control
{
public:
    explicit QVInitialScreenClickableImage(platform::ui::Rect frame = {});
    const std::shared_ptr<platform::ui::Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<platform::ui::Image> image);
    void DrawRect(const platform::ui::Rect& dirtyRect) override;
    bool AcceptsFirstResponder() override { return false; }

private:
    std::shared_ptr<platform::ui::Image> m_image;
};

/** Makes the screen's view classes known to interface files (once). */
void QvRegisterInitialScreenViewClasses();
