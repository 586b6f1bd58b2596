#pragma once
// The main window's toolbars: one per kind of document, whose items the
// delegate makes from the identifiers the window turns its command-bar sets
// into (command buttons, segmented groups, buttons showing a menu, the
// navigator's search field, the splitter spacer that keeps the items right
// of it aligned with the document pane, and the Sync button with its
// progress bar). Pressing an item runs its command through the window;
// validation reads the window's command states.
//
// Main thread only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QVNotification.h"
#include "ui/Controls.h"
#include "ui/Toolbar.h"
#include "zot-ui-command.h"

class CEditor;

/**
 * The navigator's search field: Ctrl+F puts the keyboard into it from
 * anywhere in its window, its text selected, so what is typed next
 * replaces the filter.
 */
class QvEditorSearchField : public platform::ui::SearchField
{
public:
    using platform::ui::SearchField::SearchField;
    bool PerformKeyEquivalent(const platform::ui::Event& e) override;
};

/** The Sync button's view: the command's image and a thin bar while a synchronisation runs. */
class QVToolbarSyncProgressView : public platform::ui::View, public QVNotificationDelegate
{
public:
    QVToolbarSyncProgressView();
    ~QVToolbarSyncProgressView() override;

    void SetImage(std::shared_ptr<platform::ui::Image> image) { m_image = std::move(image); SetNeedsDisplay(true); }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_bEnabled; }
    bool IsPressed() const { return m_bPressed; }
    /** Marks the button pressed or not; a change redraws it and validates its item. */
    void SetPressed(bool pressed);
    void SetToolbarItem(platform::ui::ToolbarItem* item) { m_pItem = item; }
    /** Below 0.1 the bar runs without end; above it shows the part done (of 100). */
    void SetProgress(double value);
    /** Shows the bar while the shared data says a synchronisation runs. */
    void CheckSyncStatus();
    platform::ui::ProgressIndicator& Progress() { return *m_progress; }

    void SettingsChanged(const std::string& reason) override;
    void SyncProgress(double fraction) override;
    void MouseDown(const platform::ui::Event& e) override;
    void MouseDragged(const platform::ui::Event& e) override;
    void MouseUp(const platform::ui::Event& e) override;
    bool MouseDownCanMoveWindow() const { return false; }
    void DrawRect(const platform::ui::Rect& dirty) override;

private:
    bool Inside(const platform::ui::Event& e) const;
    void StateChanged();
    /** The icon darkened as a pressed button shows it; null when the icon has no pixels. */
    std::shared_ptr<platform::ui::Image> PressedImage();
    std::shared_ptr<platform::ui::Image> m_image;
    std::shared_ptr<platform::ui::Image> m_pressedSource;
    std::shared_ptr<platform::ui::Image> m_pressedImage;
    std::shared_ptr<platform::ui::ProgressIndicator> m_progress;
    platform::ui::ToolbarItem* m_pItem = nullptr;
    bool m_bPressed = false;
    bool m_bMousePressed = false;
    bool m_bEnabled = true;
    QVNotification* m_pHub = nullptr;
};

/** A toolbar that validates its visible items through the window's delegate. */
class QVEditorToolbar : public platform::ui::Toolbar
{
public:
    using platform::ui::Toolbar::Toolbar;
    void ValidateVisibleItems() override;
    void LocalizeItems();
};

class QvEditorToolbarDelegate : public platform::ui::ToolbarDelegate, public platform::ui::Responder
{
public:
    QvEditorToolbarDelegate();
    ~QvEditorToolbarDelegate() override;

    void SetEditor(CEditor* editor) { m_pEditor = editor; }

    std::vector<std::string> AllowedItemIdentifiers(platform::ui::Toolbar& toolbar) override;
    std::vector<std::string> DefaultItemIdentifiers(platform::ui::Toolbar& toolbar) override;
    std::shared_ptr<platform::ui::ToolbarItem> ItemForIdentifier(platform::ui::Toolbar& toolbar,
                                                                 const std::string& identifier,
                                                                 bool willBeInserted) override;

    /** Whether an item was ever made for this toolbar. */
    bool HasItems(const platform::ui::Toolbar& toolbar) const;
    /** The identifiers of the items made for the toolbar, in order. */
    std::vector<std::string> Recorded(const platform::ui::Toolbar& toolbar) const;
    /** Lets the toolbar insert the identifier (the window is filling it). */
    void Offer(const platform::ui::Toolbar& toolbar, const std::string& identifier);

    static bool IsSpecialItem(int id) { return id == 33020; }
    std::shared_ptr<platform::ui::ToolbarItem> CreateItem(const std::string& identifier, platform::ui::Toolbar& toolbar,
                                                          bool smallImage);
    void SetToolbarItem(platform::ui::ToolbarItem& item, const CZotUICommandSet::CUICommand& command, bool smallImage);
    /** @return whether the item was validated */
    bool ValidateItem(platform::ui::ToolbarItem& item, platform::ui::Toolbar& toolbar, bool smallImage);
    /** @return whether any item was validated */
    bool OnValidateVisibleItems(platform::ui::Toolbar& toolbar);
    void OnLocalizeToolbar(platform::ui::Toolbar& toolbar, platform::ui::ToolbarItem& item);
    void OnToolbarItem(platform::ui::Responder* sender);
    /** The typed text goes to the navigator; the caret stays where it was. */
    void OnFilterChanged();
    void ResetFilter();
    /** Widens the splitter spacer of the current toolbar to end where the document pane starts. */
    void onSplitterSetPos(int x);
    void onSetDocument(platform::ui::Toolbar* toolbar) { m_pToolbar = toolbar; }
    int SplitterPos() const { return m_nSplitterPos; }
    platform::ui::Toolbar* CurrentToolbar() const { return m_pToolbar; }
    platform::ui::SearchField& SearchField() { return *m_pSearchField; }

private:
    void Record(const platform::ui::Toolbar& toolbar, const std::string& identifier);
    CEditor* m_pEditor = nullptr;
    std::map<std::string, std::vector<std::string>> m_Recorded;
    std::map<std::string, std::vector<std::string>> m_Offered;
    std::shared_ptr<QvEditorSearchField> m_pSearchField;
    platform::ui::Toolbar* m_pToolbar = nullptr;
    int m_nSplitterPos = 0;
};
