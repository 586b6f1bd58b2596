#pragma once
// The folder chooser of the save bar: an outline of the data folder's
// folders (top node "Home") with Select, Cancel, add and remove buttons and
// in-place renaming, shown as the only item of the save bar's folder
// pop-up, whose first item always names the chosen folder (its represented
// object is the folder node). Also the formatter of the bar's name box.
//
// The chooser's views come from the save bar's interface file; this object
// is their data source, delegate and action target.

#include <memory>
#include <string>

#include "MQVObject.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Menu.h"
#include "ui/TableView.h"

class QVChooseFolderView final : public platform::ui::OutlineDataSource,
                                 public platform::ui::OutlineDelegate,
                                 public platform::ui::MenuDelegate
{
public:
    /** Remembers the pop-up and becomes the outline's data source and delegate. */
    void initContentsSetButton(const std::shared_ptr<platform::ui::PopUpButton>& popup);
    /** The top list of the tree: the "Home" node, whose children are the folders; made on first use. */
    MQVObject::List& contents();
    /** Selects the folder of a "/"-separated path; the empty path selects "Home"; an unknown component changes nothing. */
    void selectItemWithPath(const CStringW& path);
    static std::shared_ptr<MQVObject> subItemOf(const std::shared_ptr<MQVObject>& node, const CStringW& component);
    void setPreviousObject(std::shared_ptr<MQVObject> node);
    void releaseObjects();
    /** The chosen folder (the pop-up's represented object), or null. */
    std::shared_ptr<MQVObject> chosenFolder() const;

    // Actions
    void closeWindow(platform::ui::Responder* sender);
    void addFolder();
    void removeFolder();
    /** The pop-up's menu is about to open. */
    void menuWillOpen();
    void MenuWillOpen(platform::ui::Menu&) override { menuWillOpen(); }

    // Outline data source and delegate
    long NumberOfChildren(platform::ui::OutlineView&, const platform::ui::OutlineItem& item) override;
    platform::ui::OutlineItem Child(platform::ui::OutlineView&, long index, const platform::ui::OutlineItem& item) override;
    bool IsItemExpandable(platform::ui::OutlineView&, const platform::ui::OutlineItem& item) override;
    std::any ObjectValue(platform::ui::OutlineView&, platform::ui::TableColumn*, const platform::ui::OutlineItem& item) override;
    void SetObjectValue(platform::ui::OutlineView&, const std::any& value, platform::ui::TableColumn*,
                        const platform::ui::OutlineItem& item) override;
    void SelectionDidChange(platform::ui::OutlineView&) override { outlineViewSelectionDidChange(); }
    bool ShouldEditTableColumn(platform::ui::OutlineView&, platform::ui::TableColumn*,
                               const platform::ui::OutlineItem& item) override;
    bool TextShouldEndEditing(platform::ui::OutlineView&, const std::string& text) override;
    void outlineViewSelectionDidChange();

    std::shared_ptr<platform::ui::OutlineView> outlineView;
    std::shared_ptr<platform::ui::Button> selectButton;
    std::shared_ptr<platform::ui::Button> cancelButton;
    std::shared_ptr<platform::ui::Button> addFolderButton;
    std::shared_ptr<platform::ui::Button> removeFolderButton;
    std::shared_ptr<platform::ui::View> view;

private:
    std::shared_ptr<MQVObject> nodeAtRow(long row) const;
    std::shared_ptr<MQVObject> parentOf(const std::shared_ptr<MQVObject>& node) const;
    void selectNode(const std::shared_ptr<MQVObject>& node);
    static void settingsChanged(const char* reason);

    std::shared_ptr<platform::ui::PopUpButton> m_selectedStorage;
    CStringW m_previousTitle;
    std::shared_ptr<MQVObject> m_previousObject;
    std::optional<MQVObject::List> m_foldersContainer;
};

/** The name box's formatter: the last path component, or the whole path while the list is open. */
class QVPasscardNameFormatter final : public platform::ui::Formatter
{
public:
    bool showsPath() const { return m_showsPath; }
    void setShowsPath(bool on) { m_showsPath = on; }
    std::string StringForObjectValue(const std::any& value) const override;
    bool GetObjectValue(const std::string& text, std::any& value, std::string& error) const override;
    /** An empty text, or one that is a plain file name once its copy is trimmed. */
    bool IsPartialStringValid(const std::string& partial, std::string& error) const override;

private:
    bool m_showsPath = false;
};
