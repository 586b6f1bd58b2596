#pragma once
// The five panes of the options window and its password pane. Each pane
// reads the options when the window is loaded and, on Save, writes only what
// changed: General (browser for logins, start page, new window, automatic
// saving, bookmarks with logins, launch at login, menu shortcut), Security
// (keyring copy of the master password, automatic log-off, dual master
// password), Sync (the online account's login and the service location),
// Update (automatic check and its interval, check now, browser extensions)
// and Advanced (the domain-equivalence table).
//
// Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MacOptionsView.h"
#include "QVDomainEquivalenceTable.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Controls.h"
#include "ui/ShortcutRecorder.h"
#include "ui/View.h"

/** A pane: a view of the interface file whose controls it names. */
class QVMacOptionsPane : public platform::ui::View, public MacOptionsView
{
public:
    bool hasOutlet(const std::string& name) const override;
    void setOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    /** The control of an outlet (null when the interface lacks it or it is of another kind). */
    template <typename T>
    T* control(const std::string& name) const
    {
        auto it = m_controls.find(name);
        return it == m_controls.end() ? nullptr : dynamic_cast<T*>(it->second.get());
    }
    platform::ui::Button* check(const std::string& name) const { return control<platform::ui::Button>(name); }
    bool ticked(const std::string& name) const;
    void setTicked(const std::string& name, bool on) const;
    void setEnabled(const std::string& name, bool on) const;

    /** Lets interface files name every pane class. */
    static void RegisterInterfaceClasses();

protected:
    explicit QVMacOptionsPane(std::vector<std::string> outlets) : m_outlets(std::move(outlets)) {}
    /** Icon (a desktop theme icon), label and description from the string table. */
    void setTab(const char* themeIcon, unsigned label, unsigned description);
    /** The window's settings changed: tells this process and the other programs. */
    static void announce(const char* reason);

private:
    std::vector<std::string> m_outlets;
    std::map<std::string, std::shared_ptr<platform::ui::View>> m_controls;
};

class QVMacOptionsGeneral : public QVMacOptionsPane
{
public:
    QVMacOptionsGeneral();
    void awakeFromInterface() override;
    bool saveChanges() override;
    void updateControls(bool ask) override;
    void makeStartPage();

    /** The browsers listed: identifier and name, in the pop-up's order. */
    std::vector<std::pair<std::string, std::string>> browsers;
};

class QVMacOptionsSecurity : public QVMacOptionsPane
{
public:
    QVMacOptionsSecurity();
    void awakeFromInterface() override;
    bool saveChanges() override;
    void updateControls(bool ask) override;
    void onDualPassword();
};

class QVMacOptionsSync : public QVMacOptionsPane
{
public:
    QVMacOptionsSync();
    void awakeFromInterface() override;
    bool saveChanges() override;
    bool canClose() override { return m_canClose; }
    void updateControls(bool ask) override;
    void disableSync();
    void createNewAccount();

    bool forceSyncOnSave = false;
    bool credentialsWasFilled() const { return m_credentialsWasFilled; }

private:
    bool m_canClose = true;
    bool m_credentialsWasFilled = false;
};

class QVMacOptionsUpdate : public QVMacOptionsPane
{
public:
    QVMacOptionsUpdate();
    void awakeFromInterface() override;
    bool saveChanges() override;
    void updateControls(bool ask) override;
    void onCheckNow();
    void updatePlugins();

    bool autoUpdate = false;
    long interval = 1;
};

class QVMacOptionsAdvanced : public QVMacOptionsPane
{
public:
    QVMacOptionsAdvanced();
    void awakeFromInterface() override;
    bool saveChanges() override;
    void updateControls(bool) override {}
    /** segment 0 adds a row, 1 removes the selected one. */
    void plusMinusClick(long segment);
    void selectTableDomainsRow(long row);

    QVDomainEquivalenceTable* tableDomainsEquiv() const { return control<QVDomainEquivalenceTable>("tableDomainsEquiv"); }
    QVDomainEquivalenceDataSource* domainsDataSource() const { return m_domainsDataSource.get(); }

private:
    std::unique_ptr<QVDomainEquivalenceDataSource> m_domainsDataSource;
};

/** The unlisted pane that asks for the master password before the others show. */
class QVMacOptionsPasswordPane : public QVMacOptionsPane
{
public:
    QVMacOptionsPasswordPane();
    void awakeFromInterface() override;
    bool saveChanges() override { return false; }
    void updateControls(bool) override {}
    void unlock();
};
