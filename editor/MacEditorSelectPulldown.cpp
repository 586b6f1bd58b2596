#include "MacEditorSelectPulldown.h"

#include "MacEditorIdentityPane.h"
#include "MacInterfaceFile.h"
#include "zot-base.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace ui = platform::ui;

namespace {

constexpr unsigned IDS_SelectPulldown_NewValue = 36610;
constexpr unsigned IDS_SelectPulldown_InvalidCharacter = 36611;
constexpr unsigned IDS_SelectPulldown_Add_Tip = 36612;
constexpr unsigned IDS_SelectPulldown_Remove_Tip = 36613;

const char16_t* const kInterfaceName = u"MacEditorSelectPulldown";

CStringW FromUtf8(const std::string& text)
{
    return QvUtf8ToUnicode(text.c_str());
}

std::string Utf8(const CStringW& text)
{
    return ZotUIToUtf8(text);
}

CStringW ItemText(const CZotUISelect* select, long row)
{
    CStringW text;
    if (select)
        select->GetItemText(int(row), text);
    return text;
}

/** The view classes of the interface file; the list keeps one column per item of its description. */
void RegisterViewClasses()
{
    static const bool registered = [] {
        ui::RegisterInterfaceViewClass("MacEditorSelectPulldownView", [](const ui::InterfaceView& v) {
            return std::make_shared<MacEditorSelectPulldownView>(v.frame);
        });
        ui::RegisterInterfaceViewClass("MacEditorSelectPulldownTable", [](const ui::InterfaceView& v) {
            auto table = std::make_shared<MacEditorSelectPulldownTable>(v.frame);
            for (const std::string& item : v.items) {
                const std::size_t colon = item.find(':');
                auto column = std::make_shared<ui::TableColumn>(item.substr(0, colon));
                column->SetTitle(colon == std::string::npos ? std::string() : item.substr(colon + 1));
                table->AddTableColumn(column);
            }
            if (auto it = v.properties.find("rowHeight"); it != v.properties.end())
                table->SetRowHeight(std::atof(it->second.c_str()));
            return table;
        });
        return true;
    }();
    (void)registered;
}

} // namespace

// ---- MacEditorSelectMenu ---------------------------------------------------------------------

MacEditorSelectMenu::MacEditorSelectMenu()
{
    SetAction("onSelectionChange:", [this](ui::Responder*) { OnSelectionChange(); });
}

std::shared_ptr<MacEditorSelectMenu> MacEditorSelectMenu::CreateWithPane(CQvIdentityViewPane* pane)
{
    auto menu = std::make_shared<MacEditorSelectMenu>();
    menu->SetPane(pane);
    return menu;
}

void MacEditorSelectMenu::OnControlCreate(CZotUISelect* select)
{
    m_pControl = select;
    if (select && select->IsSimplePopup() && select->PopUp()) {
        select->PopUp()->SetTarget(this);
        select->PopUp()->SetAction("onSelectionChange:");
    }
}

void MacEditorSelectMenu::OnSelectionChange()
{
    if (!m_pControl || !m_pControl->PopUp())
        return;
    m_InitialValue = m_pControl->GetText();
    const long chosen = m_pControl->PopUp()->IndexOfSelectedItem();
    CStringW text;
    if (!m_pControl->GetItemText(int(chosen), text))
        return;
    if (text.Compare(m_InitialValue) != 0)
        MarkModified();
    m_pControl->SelectItem(int(chosen));
}

void MacEditorSelectMenu::MenuWillOpen(ui::Menu&)
{
    if (m_pControl)
        m_pControl->NotifyDropDownOpen();
}

void MacEditorSelectMenu::MenuDidClose(ui::Menu&)
{
    if (m_pControl)
        m_pControl->NotifyDropDownClose();
}

void MacEditorSelectMenu::MarkModified()
{
    if (m_pPane)
        m_pPane->SetModified(true);
}

// ---- MacEditorSelectPulldownTable ------------------------------------------------------------

MacEditorSelectPulldownTable::MacEditorSelectPulldownTable(ui::Rect frame) : TableView(frame)
{
    SetClassName("MacEditorSelectPulldownTable");
    SetHandler("textDidChange:", [this](const ui::Args&) -> std::intptr_t {
        EditorTextChanged();
        return 1;
    });
}

void MacEditorSelectPulldownTable::MouseDown(const ui::Event& e)
{
    const ui::Point p = ConvertPointFromView(e.locationInWindow, nullptr);
    const long row = RowAtPoint(p);
    if (m_pParent && e.clickCount == 1 && row >= 0 && row == SelectedRow() && EditedRow() < 0) {
        m_pParent->ClosePulldown();
        return;
    }
    TableView::MouseDown(e);
}

bool MacEditorSelectPulldownTable::ShouldEndEditing(const std::string& text)
{
    if (m_pParent && m_pParent->OtherRowHas(EditedRow(), FromUtf8(text)))
        return false;
    return TableView::ShouldEndEditing(text);
}

void MacEditorSelectPulldownTable::FinishEditing(ui::TableColumn* column, long row, ui::TextMovement m,
                                                 const std::string& text, bool keep)
{
    if (m_pParent && keep)
        m_pParent->RowRenamed(row, FromUtf8(text), m);
    m_nCheckedRow = -1;
    TableView::FinishEditing(column, row, m, text, keep);
}

void MacEditorSelectPulldownTable::EditorTextChanged()
{
    ui::FieldEditor* editor = CurrentEditor();
    ui::TableColumn* column = ColumnAt(EditedColumn());
    if (editor && column && EditedRow() >= 0) {
        if (m_nCheckedRow != EditedRow()) {
            // A new edit starts from the row's own text.
            m_nCheckedRow = EditedRow();
            m_sLastValid = ui::StringOfValue(ObjectValue(column, EditedRow()));
        }
        if (const std::shared_ptr<ui::Formatter> formatter = column->DataCell()->GetFormatter()) {
            std::string error;
            if (!formatter->IsPartialStringValid(editor->Text(), error)) {
                Responder* client = editor->Client();
                editor->SetClient(nullptr);
                editor->SetText(m_sLastValid);
                editor->SetClient(client);
                return;
            }
        }
        m_sLastValid = editor->Text();
    }
    NotifyRealisation(*this, "editing");
}

// ---- MacEditorSelectPulldownView -------------------------------------------------------------

MacEditorSelectPulldownView::MacEditorSelectPulldownView(ui::Rect frame) : View(frame)
{
    SetClassName("MacEditorSelectPulldownView");
}

void MacEditorSelectPulldownView::ViewDidMoveToWindow()
{
    View::ViewDidMoveToWindow();
    // Keys go to the list as soon as the pull-down opens.
    if (ui::Window* w = GetWindow())
        if (const std::shared_ptr<MacEditorSelectPulldownTable> table = Table())
            w->MakeFirstResponder(table.get());
}

// ---- MacEditorSelectPulldown -----------------------------------------------------------------

MacEditorSelectPulldown::MacEditorSelectPulldown()
{
    SetAction("onButtonAdd:", [this](ui::Responder*) { OnButtonAdd(); });
    SetAction("onButtonRemove:", [this](ui::Responder*) { OnButtonRemove(); });
    SetAction("onDoubleClick:", [this](ui::Responder*) { OnDoubleClick(); });
}

MacEditorSelectPulldown::~MacEditorSelectPulldown()
{
    // The views may outlive the delegate in an open menu's window.
    if (m_pTable) {
        m_pTable->AbortEditing();
        m_pTable->SetDataSource(nullptr);
        m_pTable->SetDelegate(nullptr);
        m_pTable->SetParent(nullptr);
        m_pTable->SetTarget(nullptr);
    }
    for (const auto& button : {m_pButtonAdd, m_pButtonRemove})
        if (button)
            button->SetTarget(nullptr);
}

std::shared_ptr<MacEditorSelectPulldown> MacEditorSelectPulldown::CreateWithPane(CQvIdentityViewPane* pane,
                                                                                 CQVSettings::CQVIdentity* identity,
                                                                                 const CStringW& fieldName)
{
    RegisterViewClasses();
    auto pulldown = std::make_shared<MacEditorSelectPulldown>();
    ui::InterfaceObjects objects;
    ZotTermErr err{};
    CStringW errText;
    if (!MacLoadInterface(MacInterfaceFolder(), kInterfaceName, pulldown.get(), objects, err, errText))
        return nullptr;
    if (!pulldown->m_pView || !pulldown->m_pTable || !pulldown->m_pButtonAdd || !pulldown->m_pButtonRemove)
        return nullptr;
    // The view leaves the file's window, if it has one: the pull-down's menu shows it.
    pulldown->m_pView->RemoveFromSuperview();
    pulldown->m_pView->SetTable(pulldown->m_pTable);
    pulldown->m_pTable->SetParent(pulldown.get());
    pulldown->m_pTable->SetTarget(pulldown.get());
    pulldown->m_pTable->SetDoubleAction("onDoubleClick:");
    pulldown->m_pTable->SetAllowsEmptySelection(true);
    if (ui::TableColumn* column = pulldown->m_pTable->ColumnAt(0)) {
        column->SetEditable(true);
        column->DataCell()->SetFormatter(std::make_shared<MacEditorSelectFormatter>());
    }
    pulldown->m_pButtonAdd->SetToolTip(Utf8(CLocalizedString(IDS_SelectPulldown_Add_Tip)));
    pulldown->m_pButtonAdd->SetAccessibilityLabel(Utf8(CLocalizedString(IDS_SelectPulldown_Add_Tip)));
    pulldown->m_pButtonRemove->SetToolTip(Utf8(CLocalizedString(IDS_SelectPulldown_Remove_Tip)));
    pulldown->m_pButtonRemove->SetAccessibilityLabel(Utf8(CLocalizedString(IDS_SelectPulldown_Remove_Tip)));
    pulldown->m_pButtonRemove->SetEnabled(false);
    // A screen reader names the list by its field.
    pulldown->m_pTable->SetAccessibilityLabel(Utf8(fieldName));
    pulldown->SetPane(pane);
    pulldown->SetIdentity(identity);
    pulldown->SetFieldName(fieldName);
    return pulldown;
}

bool MacEditorSelectPulldown::HasOutlet(const std::string& name) const
{
    return name == "view" || name == "table" || name == "buttonAdd" || name == "buttonRemove";
}

void MacEditorSelectPulldown::SetOutlet(const std::string& name, const ui::InterfaceObject& object)
{
    if (name == "view")
        m_pView = std::dynamic_pointer_cast<MacEditorSelectPulldownView>(object.view);
    else if (name == "table")
        m_pTable = std::dynamic_pointer_cast<MacEditorSelectPulldownTable>(object.view);
    else if (name == "buttonAdd")
        m_pButtonAdd = std::dynamic_pointer_cast<ui::Button>(object.view);
    else if (name == "buttonRemove")
        m_pButtonRemove = std::dynamic_pointer_cast<ui::Button>(object.view);
}

void MacEditorSelectPulldown::OnControlCreate(CZotUISelect* select)
{
    MacEditorSelectMenu::OnControlCreate(select);
    if (m_pTable) {
        m_pTable->SetDataSource(this);
        m_pTable->SetDelegate(this);
    }
}

long MacEditorSelectPulldown::NumberOfRows(ui::TableView&)
{
    return m_pControl ? m_pControl->GetItemCount() : 0;
}

std::any MacEditorSelectPulldown::ObjectValue(ui::TableView&, ui::TableColumn*, long row)
{
    if (!m_pControl || row < 0 || row >= m_pControl->GetItemCount()) {
        ZOTASSERT(!"a row of the list within the pop-up's items");
        return std::string();
    }
    return Utf8(ItemText(m_pControl, row));
}

bool MacEditorSelectPulldown::ShouldEditTableColumn(ui::TableView&, ui::TableColumn*, long row)
{
    return row >= m_nFirstEditable;
}

void MacEditorSelectPulldown::UpdateRemoveButton()
{
    if (m_pButtonRemove && m_pTable) {
        const long row = m_pTable->SelectedRow();
        m_pButtonRemove->SetEnabled(row >= 0 && row >= m_nFirstEditable);
    }
}

void MacEditorSelectPulldown::SelectionDidChange(ui::TableView&)
{
    UpdateRemoveButton();
    // The pop-up's text follows the list at once.
    if (m_pControl && m_pTable && m_pTable->SelectedRow() >= 0)
        m_pControl->SelectItem(int(m_pTable->SelectedRow()));
}

void MacEditorSelectPulldown::MenuWillOpen(ui::Menu& menu)
{
    if (m_pControl && m_pTable) {
        m_pTable->ReloadData();
        const int row = m_pControl->FindItem(m_pControl->GetText(), true);
        if (row >= 0) {
            m_pTable->SelectRowIndexes({row}, false);
            m_pTable->ScrollRowToVisible(row);
        } else
            m_pTable->DeselectAll();
        UpdateRemoveButton();
        m_InitialValue = m_pControl->GetText();
    }
    MacEditorSelectMenu::MenuWillOpen(menu);
}

void MacEditorSelectPulldown::MenuDidClose(ui::Menu& menu)
{
    if (m_pTable) {
        m_pTable->AbortEditing();
        if (ui::Window* w = m_pTable->GetWindow())
            w->MakeFirstResponder(m_pTable.get());
    }
    if (m_pControl && m_pTable) {
        const long row = m_pTable->SelectedRow();
        if (row >= 0 && row < m_pControl->GetItemCount())
            m_pControl->Select(ItemText(m_pControl, row));
        if (m_pControl->GetText().Compare(m_InitialValue) != 0)
            MarkModified();
    }
    MacEditorSelectMenu::MenuDidClose(menu);
}

void MacEditorSelectPulldown::OnButtonAdd()
{
    if (!m_pControl || !m_pTable)
        return;
    const CStringW base = CLocalizedString(IDS_SelectPulldown_NewValue);
    CStringW text = base;
    for (int n = 1; m_pControl->FindItem(text, true) >= 0; ++n)
        text = base + u" " + FromUtf8(std::to_string(n));
    m_pControl->AddString(text, true);
    const int row = m_pControl->GetItemCount() - 1;
    m_pControl->SetItemText(row, text);
    m_pTable->ReloadData();
    m_pTable->SelectRowIndexes({row}, false);
    m_pTable->EditColumn(0, row, true);
    MarkModified();
}

void MacEditorSelectPulldown::OnButtonRemove()
{
    if (!m_pControl || !m_pTable)
        return;
    const long row = m_pTable->SelectedRow();
    if (row < m_nFirstEditable || row >= m_pControl->GetItemCount())
        return;
    m_pTable->AbortEditing();
    const int current = m_pControl->FindItem(m_pControl->GetText(), true);
    if (m_pIdentity)
        m_pIdentity->m_FieldSet.DeleteUnlistedValue(UnlistedEntry(ItemText(m_pControl, row)));
    m_pControl->DeleteItem(int(row));
    m_pTable->ReloadData();
    if (current == row) {
        if (m_pTable->SelectedRow() >= 0)
            m_pControl->SelectItem(int(m_pTable->SelectedRow()));
    } else {
        const int again = m_pControl->FindItem(m_pControl->GetText(), true);
        if (again >= 0)
            m_pTable->SelectRowIndexes({again}, false);
        else
            m_pTable->DeselectAll();
    }
    UpdateRemoveButton();
    MarkModified();
}

void MacEditorSelectPulldown::OnDoubleClick()
{
    ClosePulldown();
}

void MacEditorSelectPulldown::ClosePulldown()
{
    if (m_pControl && m_pControl->PopUp())
        m_pControl->PopUp()->GetMenu().CancelTracking();
}

bool MacEditorSelectPulldown::OtherRowHas(long row, const CStringW& text) const
{
    if (!m_pControl)
        return false;
    for (int i = 0; i < m_pControl->GetItemCount(); ++i)
        if (i != row && ItemText(m_pControl, i).Compare(text) == 0)
            return true;
    return false;
}

void MacEditorSelectPulldown::RowRenamed(long row, const CStringW& text, ui::TextMovement movement)
{
    // Only Return confirms a name; Tab, a click elsewhere or closing keeps the old one.
    if (movement != ui::TextMovement::Return || !m_pControl || row < 0 || row >= m_pControl->GetItemCount())
        return;
    const CStringW old = ItemText(m_pControl, row);
    if (old.Compare(text) == 0)
        return;
    if (m_pIdentity) {
        m_pIdentity->m_FieldSet.DeleteUnlistedValue(UnlistedEntry(old));
        m_pIdentity->m_FieldSet.AddUnlistedValue(UnlistedEntry(text));
    }
    m_pControl->SetItemText(int(row), text);
    if (m_pTable && m_pTable->SelectedRow() == row)
        m_pControl->Select(text);
    MarkModified();
}

CStringW MacEditorSelectPulldown::UnlistedEntry(const CStringW& value) const
{
    return m_FieldName + QV_USERDEF_MARKER + value;
}

// ---- MacEditorSelectFormatter ----------------------------------------------------------------

std::string MacEditorSelectFormatter::StringForObjectValue(const std::any& value) const
{
    if (const auto* text = std::any_cast<std::string>(&value))
        return *text;
    return std::string();
}

bool MacEditorSelectFormatter::GetObjectValue(const std::string& text, std::any& value, std::string&) const
{
    value = text;
    return true;
}

bool MacEditorSelectFormatter::IsPartialStringValid(const std::string& partial, std::string& error) const
{
    const CStringW text = FromUtf8(partial);
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        if (!IsWCharAlphaNumeric(c) && c != u'#' && c != u'-' && c != u'_') {
            error = Utf8(CLocalizedString(IDS_SelectPulldown_InvalidCharacter));
            return false;
        }
    }
    return true;
}
