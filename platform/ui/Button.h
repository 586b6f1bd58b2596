#pragma once
// Buttons (push, check box, radio, toggle, image-only with an alternate
// image) and the pop-up button over a menu (a pop-up that selects, or a
// pull-down whose items may show custom views).

#include <memory>
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/Menu.h"

namespace platform::ui {

enum class ButtonType { MomentaryPushIn, Switch, Radio, Toggle, PushOnPushOff, MomentaryChange };
enum class BezelStyle { Rounded, RegularSquare, ShadowlessSquare, SmallSquare, TexturedRounded, RoundRect, Recessed, Inline };
enum class ImagePosition { NoImage, ImageOnly, ImageLeft, ImageRight, ImageBelow, ImageAbove, ImageOverlaps };

class Button : public Control
{
public:
    explicit Button(Rect frame = {});
    /** A push button with a title that sends action to target. */
    static std::shared_ptr<Button> Push(std::string title, Responder* target = nullptr, Selector action = {});
    static std::shared_ptr<Button> CheckBox(std::string title);

    ButtonType GetButtonType() const { return type_; }
    void SetButtonType(ButtonType t);
    BezelStyle GetBezelStyle() const { return bezel_; }
    void SetBezelStyle(BezelStyle b) { bezel_ = b; Changed("style"); }
    bool IsBordered() const { return bordered_; }
    void SetBordered(bool b) { bordered_ = b; Changed("style"); }
    /** kOffState, kOnState or kMixedState (when mixed is allowed). */
    int State() const { return state_; }
    void SetState(int s);
    bool AllowsMixedState() const { return allowsMixed_; }
    void SetAllowsMixedState(bool a) { allowsMixed_ = a; }
    const std::string& AlternateTitle() const { return alternateTitle_; }
    void SetAlternateTitle(std::string t) { alternateTitle_ = std::move(t); Changed("title"); }
    void SetTitle(std::string t) override { View::SetTitle(std::move(t)); Changed("title"); }
    std::string StringValue() const override { return std::to_string(state_); }
    void SetStringValue(std::string s) override;

    std::shared_ptr<Image> GetImage() const { return image_; }
    void SetImage(std::shared_ptr<Image> i) { image_ = std::move(i); Changed("image"); }
    std::shared_ptr<Image> AlternateImage() const { return alternateImage_; }
    void SetAlternateImage(std::shared_ptr<Image> i) { alternateImage_ = std::move(i); Changed("image"); }
    ImagePosition GetImagePosition() const { return imagePosition_; }
    void SetImagePosition(ImagePosition p) { imagePosition_ = p; Changed("style"); }
    /** The image shown now: the alternate one while pressed or on (when there is one). */
    std::shared_ptr<Image> ShownImage() const;
    bool IsHighlighted() const { return highlighted_; }

    /** "\r" is Return (the default button), "\x1b" Escape (the cancel button). */
    const std::string& KeyEquivalent() const { return keyEquivalent_; }
    void SetKeyEquivalent(std::string k) { keyEquivalent_ = std::move(k); Changed("key"); }
    ModifierFlags KeyEquivalentModifierMask() const { return keyMask_; }
    void SetKeyEquivalentModifierMask(ModifierFlags m) { keyMask_ = m; }
    bool PerformKeyEquivalent(const Event& e) override;

    /** What a click does: the state moves on (check boxes, radios, toggles) and the action is sent. */
    virtual void PerformClick();
    void MouseDown(const Event& e) override;
    void MouseUp(const Event& e) override;
    /** Tab reaches every enabled button (a click does not take the keyboard from a field). */
    bool CanBecomeKeyView() override { return IsEnabled(); }
    bool ShowsFocusRing() const override { return true; }
    /** Space presses the button that has the keyboard; other keys go on along the chain. */
    void KeyDown(const Event& e) override;
    /** The size the title and image need with the bezel. */
    Size CellSize() const;
    void SizeToFit() { SetFrameSize(CellSize()); }
    void DrawRect(const Rect& dirtyRect) override;

private:
    ButtonType type_ = ButtonType::MomentaryPushIn;
    BezelStyle bezel_ = BezelStyle::Rounded;
    bool bordered_ = true;
    int state_ = kOffState;
    bool allowsMixed_ = false;
    std::string alternateTitle_;
    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> alternateImage_;
    ImagePosition imagePosition_ = ImagePosition::NoImage;
    std::string keyEquivalent_;
    ModifierFlags keyMask_ = 0;
    bool highlighted_ = false;
};

inline constexpr const char* kPopUpButtonWillPopUpNotification = "NSPopUpButtonWillPopUpNotification";

/**
 * A button over a menu. A pop-up shows its selected item; a pull-down
 * shows its first item as the title and selects nothing. Opening asks the
 * menu's delegate and the scripted user (headless) or the user (display);
 * items with a custom view show it in the open menu's window.
 */
class PopUpButton : public Button
{
public:
    explicit PopUpButton(Rect frame = {}, bool pullsDown = false);

    bool PullsDown() const { return pullsDown_; }
    void SetPullsDown(bool p) { pullsDown_ = p; Changed("items"); }
    Menu& GetMenu() const { return *menu_; }
    std::shared_ptr<Menu> MenuPtr() const { return menu_; }
    void SetMenu(std::shared_ptr<Menu> m);

    void AddItemWithTitle(const std::string& title);
    void AddItemsWithTitles(const std::vector<std::string>& titles);
    void InsertItemWithTitle(const std::string& title, std::size_t index);
    void RemoveItemAtIndex(std::size_t index);
    void RemoveAllItems();
    std::size_t NumberOfItems() const { return menu_->NumberOfItems(); }
    MenuItem* ItemAtIndex(std::size_t i) const { return menu_->ItemAt(i); }
    MenuItem* ItemWithTitle(const std::string& t) const { return menu_->ItemWithTitle(t); }
    long IndexOfItemWithTitle(const std::string& t) const { return menu_->IndexOfItem(ItemWithTitle(t)); }
    long IndexOfItemWithTag(long tag) const { return menu_->IndexOfItem(menu_->ItemWithTag(tag)); }
    std::vector<std::string> ItemTitles() const;

    /** Selects by index (-1: nothing); out of range selects nothing. */
    void SelectItemAtIndex(long index);
    /** false when no item has the title (the selection stays). */
    bool SelectItemWithTitle(const std::string& title);
    bool SelectItemWithTag(long tag);
    void SelectItem(const MenuItem* item);
    long IndexOfSelectedItem() const;
    MenuItem* SelectedItem() const;
    std::string TitleOfSelectedItem() const;
    /**
     * An item the button shows that is not in its menu (empty: none): a pop-up
     * shows it instead of the selected item until an item is selected again.
     */
    const std::string& StandaloneTitle() const { return standalone_; }
    void SetStandaloneTitle(std::string title);
    /** What the button shows: the stand-alone item's title, else the selected item's; a pull-down's first item's. */
    std::string DisplayedTitle() const;
    std::string AccessibleName() const override { return !AccessibilityLabel().empty() ? AccessibilityLabel() : DisplayedTitle(); }
    std::string StringValue() const override { return TitleOfSelectedItem(); }
    void SetStringValue(std::string s) override { SelectItemWithTitle(s); }

    bool IsOpen() const { return menu_->IsOpen(); }
    /** The window showing the open menu's custom views (null while closed). */
    Window* MenuWindow() const { return menuWindow_.get(); }
    /** Opens the menu; a chosen item is selected (pop-up) and the action sent. @return whether one was chosen */
    bool Open();
    /** A click (or the key equivalent) opens the menu. */
    void PerformClick() override { Open(); }
    void MouseDown(const Event& e) override;
    void MouseUp(const Event&) override {}
    void DrawRect(const Rect& dirtyRect) override;

private:
    std::shared_ptr<Menu> menu_;
    bool pullsDown_ = false;
    std::weak_ptr<MenuItem> selected_;
    std::string standalone_;
    std::unique_ptr<Window> menuWindow_;
};

} // namespace platform::ui
