#pragma once
// The two small sheets of the login editor's field commands: the add-field
// dialog asks for the name and kind of a new field, the rename-field dialog
// for a field's new name. Both run window-modally on the main window and
// return 1 when confirmed, 2 when cancelled.

#include <memory>
#include <string>

#include "FFSettings.h"
#include "ui/Button.h"
#include "ui/Interface.h"
#include "ui/Control.h"
#include "ui/Window.h"
#include "zot-string.h"

/** The field type an entry of the add-field dialog's type list stands for. */
QvFieldType QvAddFieldEntryType(int entry);

/** What both dialogs share: the interface file, the modal run, closeWindow:. */
class QVFieldDlgBase : public platform::ui::InterfaceOwner
{
public:
    QVFieldDlgBase();
    ~QVFieldDlgBase() override;
    QVFieldDlgBase(const QVFieldDlgBase&) = delete;
    QVFieldDlgBase& operator=(const QVFieldDlgBase&) = delete;

    /** The folder the interface files are read from (empty: the installed one). */
    static void SetInterfaceFolder(const CStringW& folder);

    /** A sheet on parent (a modal window without one): 1 confirmed, 2 cancelled or not loaded. */
    int DoModal(platform::ui::Window* parent);
    /** The action of both buttons: cancelled unless the sender is the confirming button. */
    void closeWindow(platform::ui::Responder* sender);

    platform::ui::Window* window() const { return m_objects.window.get(); }
    bool cancelled = true;
    std::shared_ptr<platform::ui::TextField> fieldName;
    std::shared_ptr<platform::ui::TextField> nameLabel;
    std::shared_ptr<platform::ui::Button> cancelButton;

protected:
    bool Load(const CStringW& file);
    virtual void OnOpen() = 0;
    virtual void OnConfirmed() = 0;
    virtual platform::ui::Button* ConfirmButton() const = 0;
    bool SetCommonOutlet(const std::string& name, const platform::ui::InterfaceObject& object);

    platform::ui::InterfaceObjects m_objects;
};

class QVAddFieldDlg : public QVFieldDlgBase
{
public:
    QVAddFieldDlg();
    /** Fills the type list with its six entries and selects the first. */
    void initDialog();
    /** The name that goes with the chosen entry: fixed and locked for User ID, Password and Script. */
    void typeChanged();

    const CStringW& m_sName() const { return m_name; }
    int m_fieldType() const { return m_type; }

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    std::shared_ptr<platform::ui::Button> okButton;
    std::shared_ptr<platform::ui::PopUpButton> fieldType;
    std::shared_ptr<platform::ui::TextField> typeLabel;

protected:
    void OnOpen() override { initDialog(); }
    void OnConfirmed() override;
    platform::ui::Button* ConfirmButton() const override { return okButton.get(); }

private:
    CStringW m_name;
    int m_type = 0;
};

class QVRenameFieldDlg : public QVFieldDlgBase
{
public:
    QVRenameFieldDlg();
    const CStringW& m_sName() const { return m_name; }
    void setM_sName(const CStringW& name) { m_name = name; }

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    std::shared_ptr<platform::ui::Button> saveButton;

protected:
    void OnOpen() override;
    void OnConfirmed() override;
    platform::ui::Button* ConfirmButton() const override { return saveButton.get(); }

private:
    CStringW m_name;
};
