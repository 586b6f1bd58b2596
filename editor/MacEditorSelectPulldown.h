#pragma once
// The delegates of the identity editor's select fields. MacEditorSelectMenu
// watches a simple pop-up: a choice that changes the field's text marks the
// pane modified. MacEditorSelectPulldown shows every value of a field that
// takes values of the user's own in an editable list inside the pull-down:
// the user adds, renames and removes those values there, and a rename
// confirmed with Return is what stores a value in the identity's list of
// unlisted values. MacEditorSelectFormatter keeps the typed names to
// letters, digits, "#", "-" and "_".
//
// Main thread only.

#include <memory>
#include <string>

#include "FFIdentityFile.h"
#include "QVSettings.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Interface.h"
#include "ui/TableView.h"
#include "zot-ui-select.h"

class CQvIdentityViewPane;
class MacEditorSelectPulldown;

/** A simple pop-up's delegate: marks the pane modified when a choice changes the pop-up's text. */
class MacEditorSelectMenu : public platform::ui::InterfaceOwner, public ZotUISelectMenuDelegate
{
public:
    MacEditorSelectMenu();
    static std::shared_ptr<MacEditorSelectMenu> CreateWithPane(CQvIdentityViewPane* pane);

    /** Keeps the pop-up; a simple pop-up sends its choices to onSelectionChange:. */
    void OnControlCreate(CZotUISelect* select) override;
    /** A choice in the simple pop-up: selects it, marking the pane modified when the text changes. */
    void OnSelectionChange();
    void MenuWillOpen(platform::ui::Menu& menu) override;
    void MenuDidClose(platform::ui::Menu& menu) override;

    CZotUISelect* Control() const { return m_pControl; }
    CQvIdentityViewPane* Pane() const { return m_pPane; }
    void SetPane(CQvIdentityViewPane* pane) { m_pPane = pane; }

    bool HasOutlet(const std::string&) const override { return false; }
    void SetOutlet(const std::string&, const platform::ui::InterfaceObject&) override {}

protected:
    void MarkModified();

    CStringW m_InitialValue;
    CZotUISelect* m_pControl = nullptr;
    CQvIdentityViewPane* m_pPane = nullptr;
};

/** The list inside the pull-down: a click on its selected row, or a double click, closes the pull-down. */
class MacEditorSelectPulldownTable : public platform::ui::TableView
{
public:
    explicit MacEditorSelectPulldownTable(platform::ui::Rect frame = {});
    MacEditorSelectPulldown* Parent() const { return m_pParent; }
    void SetParent(MacEditorSelectPulldown* parent) { m_pParent = parent; }
    void MouseDown(const platform::ui::Event& e) override;

protected:
    /** Ends the edit only when no other row has the text already. */
    bool ShouldEndEditing(const std::string& text) override;
    /** A rename confirmed with Return goes into the field's values; any other end keeps the old name. */
    void FinishEditing(platform::ui::TableColumn* column, long row, platform::ui::TextMovement m,
                       const std::string& text, bool keep) override;

private:
    /** Refuses a typed text the column's formatter does not take: the editor goes back to the last one it took. */
    void EditorTextChanged();

    MacEditorSelectPulldown* m_pParent = nullptr;
    long m_nCheckedRow = -1;
    std::string m_sLastValid;
};

/** The view the pull-down shows: the list and its buttons. Its list takes the keys as soon as it is shown. */
class MacEditorSelectPulldownView : public platform::ui::View
{
public:
    explicit MacEditorSelectPulldownView(platform::ui::Rect frame = {});
    void ViewDidMoveToWindow() override;
    std::shared_ptr<MacEditorSelectPulldownTable> Table() const { return m_pTable.lock(); }
    void SetTable(const std::shared_ptr<MacEditorSelectPulldownTable>& table) { m_pTable = table; }

private:
    std::weak_ptr<MacEditorSelectPulldownTable> m_pTable;
};

/** A select field's editable value list: the field's options, locked, then the user's own values. */
class MacEditorSelectPulldown : public MacEditorSelectMenu,
                                public ZotUISelectPulldownDelegate,
                                public platform::ui::TableDataSource,
                                public platform::ui::TableDelegate
{
public:
    MacEditorSelectPulldown();
    ~MacEditorSelectPulldown() override;
    /**
     * A delegate over the interface file "MacEditorSelectPulldown" (in
     * MacInterfaceFolder); null when the file does not load, and the pop-up
     * then stays a plain list of its items.
     */
    static std::shared_ptr<MacEditorSelectPulldown> CreateWithPane(CQvIdentityViewPane* pane,
                                                                   CQVSettings::CQVIdentity* identity,
                                                                   const CStringW& fieldName);

    ZotNSView GetPulldownView() override { return m_pView; }
    /** Keeps the pop-up and becomes its list's data source and delegate. */
    void OnControlCreate(CZotUISelect* select) override;
    void MenuWillOpen(platform::ui::Menu& menu) override;
    void MenuDidClose(platform::ui::Menu& menu) override;

    long NumberOfRows(platform::ui::TableView&) override;
    std::any ObjectValue(platform::ui::TableView&, platform::ui::TableColumn*, long row) override;
    bool ShouldEditTableColumn(platform::ui::TableView&, platform::ui::TableColumn*, long row) override;
    void SelectionDidChange(platform::ui::TableView&) override;

    void OnButtonAdd();
    void OnButtonRemove();
    void OnDoubleClick();
    /** Closes the open pull-down without a choice. */
    void ClosePulldown();
    /** The rename the list confirmed: the old text of the row, the new one, and how editing ended. */
    void RowRenamed(long row, const CStringW& text, platform::ui::TextMovement movement);
    /** Whether a row other than row has exactly text. */
    bool OtherRowHas(long row, const CStringW& text) const;

    /** Items from this position on are the field's own values: editable and removable. */
    int FirstEditable() const { return m_nFirstEditable; }
    void SetFirstEditable(int position) { m_nFirstEditable = position; }
    const CStringW& FieldName() const { return m_FieldName; }
    void SetFieldName(const CStringW& name) { m_FieldName = name; }
    CQVSettings::CQVIdentity* Identity() const { return m_pIdentity; }
    void SetIdentity(CQVSettings::CQVIdentity* identity) { m_pIdentity = identity; }
    const std::shared_ptr<MacEditorSelectPulldownTable>& Table() const { return m_pTable; }
    const std::shared_ptr<platform::ui::Button>& AddButton() const { return m_pButtonAdd; }
    const std::shared_ptr<platform::ui::Button>& RemoveButton() const { return m_pButtonRemove; }

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

private:
    CStringW UnlistedEntry(const CStringW& value) const;
    void UpdateRemoveButton();

    CQVSettings::CQVIdentity* m_pIdentity = nullptr;
    CStringW m_FieldName;
    int m_nFirstEditable = 0;
    std::shared_ptr<MacEditorSelectPulldownView> m_pView;
    std::shared_ptr<MacEditorSelectPulldownTable> m_pTable;
    std::shared_ptr<platform::ui::Button> m_pButtonAdd;
    std::shared_ptr<platform::ui::Button> m_pButtonRemove;
};

/** Names of values: letters, digits, "#", "-" and "_" only; the empty text stands. */
class MacEditorSelectFormatter : public platform::ui::Formatter
{
public:
    std::string StringForObjectValue(const std::any& value) const override;
    bool GetObjectValue(const std::string& text, std::any& value, std::string& error) const override;
    bool IsPartialStringValid(const std::string& partial, std::string& error) const override;
};
