#pragma once
// The pop-up under the toolbar's identities button: the user's identities,
// and beside the selected one every field group that has more than one
// instance (several addresses, say), one radio button per instance, so the
// user picks which instance of each group is filled. It is the
// matching-logins pop-up with another list; 310 points wide without the
// instances and 612 with them. Without identities a link-like button
// offers to create one. Its controls come from "IdentitiesMiniDialog".
//
// The instances stand as radio buttons in a column of groups rather than
// as cells of an outline, so that each is a control the keyboard and a
// screen reader reach.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "FFIdentity.h"
#include "MQVObject.h"
#include "SafariMatchingPasscardsWindow.h"
#include "ui/Graphics.h"

class SafariMachingIdentities;

/** A group of the details (with its instances as children) or one instance. */
class QVDetailsItem : public platform::ui::Responder, public std::enable_shared_from_this<QVDetailsItem>
{
public:
    /** A group: its name, its caption shown, and one child per instance ("Main" first). */
    QVDetailsItem(SafariMachingIdentities* owner, const CStringW& group, const CStringW& caption,
                  const CIdentityFieldSet::CGroupInstances& instances);
    /** An instance of a group. */
    QVDetailsItem(SafariMachingIdentities* owner, const CStringW& instanceName, const CStringW& displayName,
                  bool isCurrent);

    const CStringW& name() const { return m_name; }
    std::string displayName() const;
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    long childrenCount() const { return long(m_children.size()); }
    /** The child at the index; outside the children that is reported and null answered. */
    std::shared_ptr<QVDetailsItem> childAtIndex(long index) const;
    QVDetailsItem* parent() const { return m_parent; }
    /** Makes this instance its group's chosen one (from its radio button). */
    void chooseInstance();

    /** The radio button of an instance (null for a group). */
    std::shared_ptr<platform::ui::Button> radio;

private:
    SafariMachingIdentities* m_owner;
    QVDetailsItem* m_parent = nullptr;
    CStringW m_name;
    CStringW m_displayName;
    bool m_selected = false;
    std::vector<std::shared_ptr<QVDetailsItem>> m_children;
};

/** The placeholder when there is no identity: a button drawn as a link, red under the mouse. */
class SafariMatchingIdentitiesPlaceholderView : public platform::ui::Button
{
public:
    explicit SafariMatchingIdentitiesPlaceholderView(platform::ui::Rect frame = {});
    ~SafariMatchingIdentitiesPlaceholderView() override;
    void setColor(const platform::ui::Color& color);
    const platform::ui::Color& color() const { return m_color; }
    bool isCursorInside() const { return m_cursorPushed; }
    void ViewDidMoveToWindow() override;
    void MouseEntered(const platform::ui::Event& e) override;
    void MouseExited(const platform::ui::Event& e) override;
    void DrawRect(const platform::ui::Rect& dirtyRect) override;

private:
    std::shared_ptr<platform::ui::TrackingArea> m_area;
    std::shared_ptr<platform::ui::Cursor> m_cursorBefore;
    platform::ui::Color m_color;
    bool m_cursorPushed = false;
};

class SafariMachingIdentities : public SafariMatchingPasscardsWindow
{
public:
    /** The widths without and with the instances. */
    static constexpr double kNarrowWidth = 310;
    static constexpr double kWideWidth = 612;

    static std::shared_ptr<SafariMachingIdentities> load(const CStringW& folder, ZotTermErr& err, CStringW& errText);
    /** Shows the pop-up at the button with the current identity preselected; returns once it closed. */
    static void showIdentitiesMiniDialog(SafariMachingIdentities& popup, platform::ui::View* position,
                                         const CQvObjectName* currentIdentity);
    /** Loads the pop-up and shows it as above. @return false when it cannot be loaded */
    static bool showIdentitiesMiniDialog(platform::ui::View* position, const CQvObjectName* currentIdentity);
    /** The first half of showing (no loop). */
    void openWithCurrentIdentity(platform::ui::View* position, const CQvObjectName* currentIdentity);

    void setMatchesList(const CPasscardMatchList* list) override;
    void selectPasscard(const CQvObjectName* name) override;
    void selectIdentity(const CQvObjectName* name);
    std::optional<CQvObjectName> getPasscardAtIndex(long index) override;
    void fillForms(const CQvObjectName* name, bool submit, bool fillNonEmptyFields) override;
    void closeNow() override;

    long NumberOfRows(platform::ui::TableView&) override { return long(identitiesTitles.size()); }
    std::any ObjectValue(platform::ui::TableView&, platform::ui::TableColumn*, long row) override;
    void SelectionDidChange(platform::ui::TableView&) override;

    /** Rebuilds the details of the current identity. */
    SafariMachingIdentities& buildDataSource();
    /** Shows the details and sets the width. */
    void showDetails();
    void selectInstance(const QVDetailsItem& instance, const QVDetailsItem& group);

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    std::vector<CStringW> identitiesTitles;
    std::shared_ptr<MQVObject> currentIdentity;
    /** The group nodes; empty without details. */
    std::vector<std::shared_ptr<QVDetailsItem>> detailsData;
    MQVObject::FillingInstances mFillingInstances;
    std::shared_ptr<platform::ui::View> treeDetails;

protected:
    const char16_t* interfaceName() const override { return u"IdentitiesMiniDialog"; }
    void awakeFromNib() override;

private:
    /** Puts the group captions and radio buttons of detailsData into treeDetails. */
    void layoutDetails();
};
