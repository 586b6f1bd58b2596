#include "QVFieldDialogs.h"

#include "MacInterfaceFile.h"
#include "MacResourceManager.h"
#include "ui/Application.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

enum : unsigned
{
    IDS_Field_UserId = 1072,
    IDS_Field_Password = 1073,
    IDS_Field_Script = 1075,
    IDS_Field_None = 1076,
    IDS_Field_Text = 1077,
    IDS_Field_Protected = 1078,
    IDS_AddField_Title = 28200,
    IDS_RenameField_Title = 28201,
    IDS_FieldDlg_Name = 28202,
    IDS_FieldDlg_Type = 28203,
    IDS_FieldDlg_OK = 28204,
    IDS_FieldDlg_Cancel = 28205,
    IDS_FieldDlg_Save = 28206,
};

CStringW g_interfaceFolder;

std::string Utf8(const CStringW& text)
{
    const CStringA a = QvUnicodeToUtf8(text);
    return std::string(a.GetString(), size_t(a.GetLength()));
}

CStringW Wide(const std::string& text)
{
    return QvUtf8ToUnicode(CStringA(text.c_str()));
}

std::string Text(unsigned id)
{
    return Utf8(CLocalizedString(id));
}

} // namespace

QvFieldType QvAddFieldEntryType(int entry)
{
    // The entries are no field types: each stands for the type its name says.
    switch (entry) {
    case 0:
    case 2:
        return QvFieldText;
    case 1:
    case 3:
        return QvFieldPassword;
    case 4:
        return QvFieldTextArea;
    default:
        return QvFieldUnknown;
    }
}

// ---- QVFieldDlgBase -------------------------------------------------------------------

QVFieldDlgBase::QVFieldDlgBase()
{
    SetAction("closeWindow:", [this](Responder* sender) { closeWindow(sender); });
}

QVFieldDlgBase::~QVFieldDlgBase() = default;

void QVFieldDlgBase::SetInterfaceFolder(const CStringW& folder)
{
    g_interfaceFolder = folder;
}

bool QVFieldDlgBase::SetCommonOutlet(const std::string& name, const InterfaceObject& object)
{
    if (name == "fieldName")
        fieldName = std::dynamic_pointer_cast<TextField>(object.view);
    else if (name == "nameLabel")
        nameLabel = std::dynamic_pointer_cast<TextField>(object.view);
    else if (name == "cancelButton")
        cancelButton = std::dynamic_pointer_cast<Button>(object.view);
    else
        return false;
    return true;
}

bool QVFieldDlgBase::Load(const CStringW& file)
{
    ZotTermErr err;
    CStringW errText;
    const CStringW folder = g_interfaceFolder.IsEmpty() ? MacInterfaceFolder() : g_interfaceFolder;
    if (!MacLoadLocalizedInterface(folder, file, this, m_objects, err, errText) || !m_objects.window || !fieldName ||
        !nameLabel || !cancelButton || !ConfirmButton()) {
        ZotTraceW(u"field dialog %s: %s\n", file.GetString(), errText.GetString());
        return false;
    }
    nameLabel->SetStringValue(Text(IDS_FieldDlg_Name));
    fieldName->SetAccessibilityLabel(Text(IDS_FieldDlg_Name));
    cancelButton->SetTitle(Text(IDS_FieldDlg_Cancel));
    return true;
}

int QVFieldDlgBase::DoModal(Window* parent)
{
    if (!m_objects.window)
        return 2;
    Application& app = Application::Shared();
    Window& sheet = *m_objects.window;
    cancelled = true;
    const bool asSheet = parent != nullptr && parent->IsVisible();
    if (asSheet)
        app.BeginSheet(sheet, *parent, [](long) {});
    else {
        sheet.Center();
        sheet.MakeKeyAndOrderFront();
    }
    OnOpen();
    app.RunModalForWindow(sheet);
    if (asSheet)
        app.EndSheet(sheet);
    sheet.OrderOut();
    if (cancelled)
        return 2;
    OnConfirmed();
    return 1;
}

void QVFieldDlgBase::closeWindow(Responder* sender)
{
    cancelled = sender != ConfirmButton();
    Application& app = Application::Shared();
    if (m_objects.window && app.ModalWindow() == m_objects.window.get())
        app.StopModalWithCode(cancelled ? 2 : 1);
}

// ---- QVAddFieldDlg --------------------------------------------------------------------

QVAddFieldDlg::QVAddFieldDlg()
{
    SetAction("typeChanged:", [this](Responder*) { typeChanged(); });
    if (Load(u"PasscardFieldAdd")) {
        m_objects.window->SetTitle(Text(IDS_AddField_Title));
        typeLabel->SetStringValue(Text(IDS_FieldDlg_Type));
        fieldType->SetAccessibilityLabel(Text(IDS_FieldDlg_Type));
        okButton->SetTitle(Text(IDS_FieldDlg_OK));
    }
}

bool QVAddFieldDlg::HasOutlet(const std::string& name) const
{
    return name == "fieldName" || name == "nameLabel" || name == "cancelButton" || name == "okButton" ||
           name == "fieldType" || name == "typeLabel";
}

void QVAddFieldDlg::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    if (SetCommonOutlet(name, object))
        return;
    if (name == "okButton")
        okButton = std::dynamic_pointer_cast<Button>(object.view);
    else if (name == "fieldType")
        fieldType = std::dynamic_pointer_cast<PopUpButton>(object.view);
    else if (name == "typeLabel")
        typeLabel = std::dynamic_pointer_cast<TextField>(object.view);
}

void QVAddFieldDlg::initDialog()
{
    if (!fieldType)
        return;
    fieldType->RemoveAllItems();
    for (unsigned id : {IDS_Field_Text, IDS_Field_Protected, IDS_Field_UserId, IDS_Field_Password, IDS_Field_Script,
                        IDS_Field_None})
        fieldType->AddItemWithTitle(Text(id));
    fieldType->SelectItemAtIndex(0);
}

void QVAddFieldDlg::typeChanged()
{
    if (!fieldType || !fieldName)
        return;
    static const char* const kFixedNames[] = {nullptr, nullptr, "User ID$", "Password$", "Script$", nullptr};
    const long index = fieldType->IndexOfSelectedItem();
    if (index < 0 || index > 5) {
        ZOTASSERT(!"type entry out of range");
        return;
    }
    const char* fixed = kFixedNames[index];
    fieldName->SetEnabled(fixed == nullptr);
    fieldName->SetStringValue(fixed ? fixed : "");
}

void QVAddFieldDlg::OnConfirmed()
{
    m_name = Wide(fieldName->StringValue());
    m_type = int(fieldType->IndexOfSelectedItem());
}

// ---- QVRenameFieldDlg -----------------------------------------------------------------

QVRenameFieldDlg::QVRenameFieldDlg()
{
    if (Load(u"PasscardFieldRename")) {
        m_objects.window->SetTitle(Text(IDS_RenameField_Title));
        saveButton->SetTitle(Text(IDS_FieldDlg_Save));
    }
}

bool QVRenameFieldDlg::HasOutlet(const std::string& name) const
{
    return name == "fieldName" || name == "nameLabel" || name == "cancelButton" || name == "saveButton";
}

void QVRenameFieldDlg::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    if (SetCommonOutlet(name, object))
        return;
    if (name == "saveButton")
        saveButton = std::dynamic_pointer_cast<Button>(object.view);
}

void QVRenameFieldDlg::OnOpen()
{
    fieldName->SetStringValue(Utf8(m_name));
}

void QVRenameFieldDlg::OnConfirmed()
{
    m_name = Wide(fieldName->StringValue());
}
