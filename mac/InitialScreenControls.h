#pragma once
// The first-run screen's controls and the options window's icon-and-text
// cell. Each choice on the first-run screen is a button with a picture and a
// label beside it: a click on the picture or the label acts as a click on the
// button, and the screen's animation fades the picture's hovered image in.
//
// Main thread only, like all drawing and event handling.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ui/Button.h"
#include "ui/Cell.h"
#include "ui/Control.h"
#include "ui/Controls.h"
#include "ui/Graphics.h"

/**
 * A table cell that draws an icon at its left and, beside it, a primary text
 * with an optional smaller secondary text below it. The icon's square (the
 * row's height) is kept free even without an icon, so the texts of all rows
 * line up.
 */
class BCIconTextCell : public platform::ui::TextFieldCell
{
public:
    std::shared_ptr<platform::ui::TextFieldCell> Copy() const override
    {
        return std::make_shared<BCIconTextCell>(*this);
    }

    /** The icon; null draws none. */
    void setImage(std::shared_ptr<platform::ui::Image> image) { m_iconImage = std::move(image); }
    /** The primary text itself. */
    void setPrimaryText(std::string text) { m_primaryTextKeyPath = std::move(text); }
    /** The secondary text itself; nullopt selects the one-line layout. */
    void setSecondaryText(std::optional<std::string> text) { m_secondaryTextKeyPath = std::move(text); }

    const std::shared_ptr<platform::ui::Image>& iconImage() const { return m_iconImage; }
    const std::string& primaryText() const { return m_primaryTextKeyPath; }
    const std::optional<std::string>& secondaryText() const { return m_secondaryTextKeyPath; }

    /** Draws the texts, then the icon upright; nothing else (no background, border or focus ring). */
    void drawWithFrame(const platform::ui::Rect& cellFrame, platform::ui::View& controlView);
    void DrawWithFrame(const platform::ui::Rect& frame, platform::ui::View& inView) override
    {
        drawWithFrame(frame, inView);
    }
    bool DrawsItself() const override { return true; }

private:
    std::shared_ptr<platform::ui::Image> m_iconImage;
    std::string m_primaryTextKeyPath;
    std::optional<std::string> m_secondaryTextKeyPath;
};

/**
 * A picture that draws a second image, the hovered image, behind its own at
 * the hover fraction's opacity, and passes a click on to its buddy button.
 * Both images are drawn unscaled in view coordinates. It draws itself rather
 * than being an image view: the toolkit shows image views as native widgets
 * that scale their one image.
 */
class QVInitialScreenHoveredPicture : public platform::ui::View
{
public:
    explicit QVInitialScreenHoveredPicture(platform::ui::Rect frame = {});

    /** The picture's own image, drawn over the hovered one. */
    const std::shared_ptr<platform::ui::Image>& GetImage() const { return m_image; }
    void SetImage(std::shared_ptr<platform::ui::Image> image);

    const std::shared_ptr<platform::ui::Image>& hoveredImage() const { return m_hoveredImage; }
    void setHoveredImage(std::shared_ptr<platform::ui::Image> image) { m_hoveredImage = std::move(image); }
    const std::shared_ptr<platform::ui::Button>& buddyButton() const { return m_buddyButton; }
    void setBuddyButton(std::shared_ptr<platform::ui::Button> button) { m_buddyButton = std::move(button); }
    double fraction() const { return m_hoveredFraction; }
    /** Stores the hover fraction (0 invisible .. 1 full) and marks the view for display. */
    void setFraction(double fraction);

    void DrawRect(const platform::ui::Rect& dirtyRect) override;
    /** Clicks the buddy button, if any; the event goes nowhere else. */
    void MouseDown(const platform::ui::Event& e) override;

private:
    std::shared_ptr<platform::ui::Image> m_image;
    std::shared_ptr<platform::ui::Image> m_hoveredImage;
    double m_hoveredFraction = 0.0;
    std::shared_ptr<platform::ui::Button> m_buddyButton;
};

/**
 * A text label that shows its cursor over its whole area and passes a click
 * on to its buddy: any object that answers "performClick:".
 */
class QVInitialScreenClickableLabel : public platform::ui::TextField
{
public:
    explicit QVInitialScreenClickableLabel(platform::ui::Rect frame = {});

    const std::shared_ptr<platform::ui::Responder>& buddyButton() const { return m_buddyButton; }
    void setBuddyButton(std::shared_ptr<platform::ui::Responder> buddy) { m_buddyButton = std::move(buddy); }
    /** The cursor over the label; null keeps the text field's own cursor handling. */
    std::shared_ptr<platform::ui::Cursor> cursor() const;
    void setCursor(std::shared_ptr<platform::ui::Cursor> cursor);

    void ResetCursorRects() override;
    /** Sends "performClick:" to the buddy, if any; the event goes nowhere else. */
    void MouseDown(const platform::ui::Event& e) override;

private:
    std::shared_ptr<platform::ui::Responder> m_buddyButton;
    std::shared_ptr<platform::ui::Cursor> m_cursor;
    mutable std::mutex m_cursorLock;
};
