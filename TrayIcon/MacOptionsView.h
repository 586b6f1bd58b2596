#pragma once
// What every pane of the options window answers: save its changes, agree
// to close, refresh its controls from the settings, and name itself in the
// window's list (icon, label, description). A pane is a view of the
// window's interface file; its controls reach it as outlets named
// "<pane outlet>.<control>".

#include <memory>
#include <string>

#include "ui/Graphics.h"
#include "ui/Interface.h"
#include "zot-string.h"

class QVMacOptions;

class MacOptionsView
{
public:
    virtual ~MacOptionsView() = default;

    /** Stores the pane's changes. @return true when an option changed */
    virtual bool saveChanges() = 0;
    /** false keeps the window open. */
    virtual bool canClose() { return true; }
    /** Refreshes the controls from the settings; ask allows prompting the user. */
    virtual void updateControls(bool ask) = 0;

    /** Whether the pane has a control outlet of that name. */
    virtual bool hasOutlet(const std::string& name) const = 0;
    virtual void setOutlet(const std::string& name, const platform::ui::InterfaceObject& object) = 0;
    /** Every outlet is set: the pane reads the options and fills its controls. */
    virtual void awakeFromInterface() = 0;

    const std::shared_ptr<platform::ui::Image>& tabIcon() const { return m_tabIcon; }
    const std::string& tabLabel() const { return m_tabLabel; }
    const std::string& tabDescription() const { return m_tabDescription; }
    void setTabIcon(std::shared_ptr<platform::ui::Image> icon) { m_tabIcon = std::move(icon); }
    void setTabLabel(std::string label) { m_tabLabel = std::move(label); }
    void setTabDescription(std::string description) { m_tabDescription = std::move(description); }

    /** The window the pane is in (not owned; null before it is loaded). */
    QVMacOptions* controller() const { return m_controller; }
    void setController(QVMacOptions* controller) { m_controller = controller; }

    /**
     * After saveChanges: true with the writer's text when an option could
     * not be stored (an option held by a policy is no failure).
     */
    bool storeFailed(CStringW& errText) const
    {
        errText = m_storeError;
        return !m_storeError.IsEmpty();
    }

protected:
    /** Starts a save: no failure yet. */
    void beginSave() { m_storeError.Empty(); }
    /**
     * The result of one set-and-save: true when stored; a failure to store
     * is recorded with the writer's text, a policy's refusal is not.
     */
    bool stored(bool ok);
    /** A store that failed with text (the first failure of a save is kept). */
    void recordFailure(const CStringW& errText)
    {
        if (m_storeError.IsEmpty())
            m_storeError = errText.IsEmpty() ? CStringW(u"A setting could not be stored") : errText;
    }

private:
    std::shared_ptr<platform::ui::Image> m_tabIcon;
    std::string m_tabLabel;
    std::string m_tabDescription;
    QVMacOptions* m_controller = nullptr;
    CStringW m_storeError;
};
