#pragma once
// The identity editor: the document pane that shows one identity or contact
// as a title above one table (the summary of every group, the instances of
// one group, one group instance, or the user's own fields), writes the
// texts of its controls back into a working copy of the identity, and
// stores, protects and copies that copy through the data model. The
// navigator asks it for the groups and instances under an identity.

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "CQvViewPane.h"
#include "QVSettings.h"
#include "MacEditorIdentityRecord.h"
#include "QvLocalizedCountries.h"
#include "zot-ui-button.h"
#include "zot-ui-edit.h"
#include "zot-ui-select.h"
#include "zot-ui-text.h"

class CQvIdentityViewPane;

/** Orders names by their characters (a string converts to its buffer's address, which would order by that). */
struct CQvIdentityNameLess
{
    bool operator()(const CStringW& a, const CStringW& b) const { return a.Compare(b) < 0; }
};

/** The undo snapshot of an identity: the field to focus and a whole copy. */
class CQvIdentityDocData : public CQvDocumentData
{
public:
    CQvIdentityDocData(const CStringW& fieldId, const CIdentity& identity) : CQvDocumentData(fieldId)
    {
        m_Identity = identity;
    }
    CIdentity m_Identity;
};

class CQvIdentityViewPane : public CQvDocumentViewPane
{
public:
    enum EnCurrentGroup : int
    {
        enCG_None = 0,
        enCG_Summary = 1,
        enCG_Custom = 2,
        enCG_Standard = 3,
    };
    /** Where the caret of a section edit stands. */
    enum EnSelectionPosition : int
    {
        enSP_Elsewhere = 0,
        enSP_End = 1,
        enSP_Start = 2,
    };

    class CIdentityFieldInfo;

    /** One control of a field: an edit or a pop-up, with its section length. */
    class CFieldCtrl
    {
    public:
        CFieldCtrl(CIdentityFieldInfo* info, CZotUIEdit* edit, int sectionLength)
            : m_pFieldInfo(info), m_pEdit(edit), m_nSectionLength(sectionLength)
        {
        }
        CFieldCtrl(CIdentityFieldInfo* info, CZotUISelect* select) : m_pFieldInfo(info), m_pSelect(select) {}

        /** The edit, else the pop-up. */
        IZotUIElement* GetControl() const;
        /** An edit's text; a pop-up's mapped value of its entry, else its shown text. */
        CStringW GetControlText() const;
        /** A pop-up's entry whose mapped value is text, else whose own text is; false when none. */
        bool SelectItem(const CStringW& text);

        bool OnKeyboardEvent(CZotUIEvent* event);
        bool OnEditChange();
        bool OnEditUndoRedo(bool redo);
        bool OnEditFocus();
        bool OnAutoUpdate();
        bool OnComboBoxChange();
        bool OnComboBoxUndoRedo(bool redo);
        bool OnComboBoxFocus();

        CIdentityFieldInfo* m_pFieldInfo;
        CRefCountingPtr<CZotUIEdit> m_pEdit;
        CRefCountingPtr<CZotUISelect> m_pSelect;
        /** Characters of this section; -1 no limit; 0 takes no value. */
        int m_nSectionLength = -1;
        /** For a pop-up: entry position -> the option value it stands for. */
        std::map<int, CStringW> m_mItemValues;
        /** The name of the control's undo tag; empty when it takes no part in undo. */
        CStringW m_sUndoName;
    };

    /** One field on show and its controls, in the order they were made. */
    class CIdentityFieldInfo
    {
    public:
        CIdentityFieldInfo(CIdentityField* field, const CStringW& name, CQvIdentityViewPane* pane)
            : m_pIdentityField(field), m_sFieldName(name), m_pPane(pane)
        {
        }
        CIdentityFieldInfo(const CIdentityFieldInfo&) = delete;
        CIdentityFieldInfo& operator=(const CIdentityFieldInfo&) = delete;

        /** number and flag have no effect. */
        CFieldCtrl* AddFieldCtrl(CZotUIEdit* edit, int sectionLength, int number = -1, bool flag = false);
        CFieldCtrl* AddFieldCtrl(CZotUISelect* select);
        bool RegCtrlForUndo(CZotUIEdit* edit);
        bool RegCtrlForUndo(CZotUISelect* select);
        /** Gives the element its undo tag; true when it takes part in undo. */
        bool RegCtrlForUndo(IZotUIElement* element);

        CIdentityField* m_pIdentityField;
        CStringW m_sFieldName;
        /** The caption shown beside the field: what a screen reader calls its controls. */
        CStringW m_sCaption;
        CQvIdentityViewPane* m_pPane;
        // Each control is held by its own allocation: the controls' event
        // handlers point at them, so they must not move when the list grows.
        std::vector<std::unique_ptr<CFieldCtrl>> m_lsCtrl;
    };

    /** The edit or delete button of a group instance's caption row. */
    class CGroupInstanceButton : public CZotUIButtonFrame
    {
    public:
        enum EnAction : int
        {
            enEdit = 0,
            enDelete = 1,
        };
        CGroupInstanceButton(CQvIdentityViewPane* pane, EnAction action, const CStringW& group,
                             const CStringW& instance);
        bool OnEdit();
        bool OnDelete();

        CQvIdentityViewPane* m_pPane;
        EnAction m_enAction;
        CStringW m_sGroup;
        CStringW m_sInstance;
    };

    /** flag is the one the main window was constructed with; the pane keeps it. */
    explicit CQvIdentityViewPane(CEditor* editor, bool flag = false);
    ~CQvIdentityViewPane() override;

    // ---- CQvDocument
    bool OnLoad(const CQvEditorItem& item, CStringW& error, bool& passwordNeeded, bool& passwordNeeded2) override;
    bool Store(CStringW& error) override;
    void Unload() override;
    bool IsLoaded() override;
    bool GetData(CQvDocumentData** data) override;
    bool SetData(CQvDocumentData* data) override;
    bool IsUptodate() override;
    void SetProtection(bool on) override { SetProtectionChecked(on); }
    /** Protection as the command gives it; false when refused or cancelled. */
    bool SetProtectionChecked(bool on);
    bool GetProtection() override { return m_Identity.m_bEncrypted != 0; }
    void SetDualPasswordMode(bool on) override;
    bool GetDualPasswordMode() override;
    bool CanCopyHome() override;
    bool CopyHome(const CQvEditorItem& target, CStringW& error) override;
    void OnBeforeFillForms() override;
    void OnDeleteSubItem(const CQvEditorItem& item) override;

    // ---- CQvViewPane
    void Update(CQvView* sender, int hint, void* data) override;
    bool Apply() override { return true; }
    void SetFocusToFirstEditableField() override { SetFocusToField(CStringW(), -1, false); }

    // ---- what the main window and the navigator ask
    bool OnGetChildren(const CQvEditorItem& parent, std::vector<CQvEditorItemData>& children);
    void OnUpdateItemDispInfo(const CQvEditorItem& item, CQvItemDisplayInfo& info);

    // ---- current group and instance
    bool GetCurrentGroupInstance(CStringW& group, CStringW& instance, bool& summary, bool& instanceShown);
    /** A null group is the summary; a null instance the group's instance summary. */
    bool SetCurrentGroupInstance(const CStringW* group, const CStringW* instance);
    bool SelectGroupInstance(bool summary, const CStringW& group, bool withInstance, const CStringW& instance);
    void NotifyCurrentInstanceChanged();
    bool DoesShowGroupSummaryByDefault(const CStringW& group);
    void UpdateView();
    void DetachView();

    // ---- field ids and captions
    static CStringW GetFieldId(const CStringW& group, const CStringW& instance);
    static CStringW GetFieldId(const CStringW& group, const CStringW& instance, const CStringW& field);
    static CStringW GetFieldId(const CStringW& group, const CStringW& instance, const CStringW& field, int section);
    static bool ParseFieldId(const CStringW& id, CStringW& group, bool& hasInstance, CStringW& instance,
                             bool& hasField, CStringW& field, bool& hasSection, int& section);
    /** Every output may be null; returns the constant type (0, 1 ";" or 2 ":"). */
    static int ParseFieldCaption(const CStringW& caption, CStringW* localized, int* number, bool* underscore,
                                 bool* underscoreWithTip, bool* hash, bool* reserved, CStringW* tipId,
                                 CStringW* tipText);
    static int GetConstFieldType(const CStringW& text, CStringW& rest);
    bool SetFocusToField(const CStringW& fieldName, int section, bool selectAll);

    // ---- field values
    void UpdateValue(CFieldCtrl* control, bool setModified);
    static CStringW GetValueText(const CIdentityFieldInfo* info, char16_t separator);
    void SetTextToField(CIdentityFieldInfo* info, const CStringW& text, bool parse);
    static void SetTextToSelect(CZotUISelect* select, const CStringW& text);
    void OnControlFocus(CFieldCtrl* control);
    void OnDataChanged(CFieldCtrl* control);
    int WhatChanged(CFieldCtrl* control);
    int SetUnlistedValue(CIdentityFieldInfo* info);
    int ResetUnlistedValue(CIdentityFieldInfo* info);
    static CStringW GetCustomFieldOtherMatches(const CIdentityField* field);
    void NormalizeCustomValues();
    CZotUITablePane* CreateSummaryFieldTable(const CStringW& summary, const CStringW& phonePrefix,
                                             CStringW& plainText);

    // ---- field controls
    bool GetSectionalInputSelection(CFieldCtrl* control, int& section, EnSelectionPosition* position);
    void SetFocusSectionalInput(CIdentityFieldInfo* info, int section, bool forward, bool selectAll,
                                bool deleteLast);

    // ---- layout
    IZotUIElement* CreateTitlePane(CDNDHandler* content);
    IZotUIElement* CreateSummaryTable(CDNDHandler* content);
    IZotUIElement* CreateGroupInstanceTable(CDNDHandler* content);
    IZotUIElement* CreateCustomTable(CDNDHandler* content);
    CDNDHandler* CreateDNDHandler();
    void AddGroupInstanceCaptionRow(CZotUITableLayoutBuilder& builder, const CIdentityFieldSet::CGroupInstances* instances,
                                    const CStringW& group, const CStringW& instance, CDNDHandler* content,
                                    CDNDHandler* instanceHandler);
    void AddGroupInstanceCaptionSeparator(CZotUITableLayoutBuilder& builder);
    void AddSummaryFieldRow(CZotUITableLayoutBuilder& builder, IZotUIElement* element, const CStringW& copyText,
                            CDNDHandler* content, CDNDHandler* instanceHandler);
    bool OnChangeCountry();
    bool OnClickPhonePrefix();
    bool OnClickProtection();
    bool OnTitleCopy();

    // ---- group-instance buttons
    virtual void OnButtonEdit(const CStringW& group, const CStringW& instance);
    virtual void OnButtonDelete(const CStringW& group, const CStringW& instance);

    // ---- group instances (MacEditorIdentityInstances.cpp)
    using InstanceValues = QvInstanceValues;
    /** The pasteboard type of an instance's values. */
    static constexpr const char16_t* kInstanceRecordType = u"__Kelvanor_Data__";
    void OnInstNew();
    void OnInstClone();
    void OnInstDeleteCurrent();
    void OnInstRename();
    void OnInstClear();
    void OnInstCopy();
    void OnInstPaste();
    /** Asks, deletes and selects the neighbour; false when refused or failed. */
    bool OnInstDelete(const CStringW& group, const CStringW& instance);
    bool DeleteInstance(const CStringW& group, const CStringW& instance);
    /** The navigator's in-place rename of the instance node on show. */
    bool RenameItem(const CQvEditorItem& item, const CStringW& newName, CStringW& name, CStringW& display);
    bool RenameInstance(const CStringW& group, const CStringW& instance, const CStringW& newName, CStringW& name,
                        CStringW& display);
    /** The pasteboard holds an instance of the group on show. */
    bool IsPasteInstance();
    bool GetInstanceDataFromClipboard(const CStringW& group, bool readValues, InstanceValues& values);
    bool CopyInstanceDataToClipboard(const CStringW& group, const InstanceValues& values);
    /** The record of an instance (see MacEditorIdentityRecord.h). */
    static bool WriteInstanceRecord(const CStringW& group, const InstanceValues& values,
                                    ZOT::CZotArray<uint8_t>& bytes)
    {
        return QvWriteInstanceRecord(group, values, bytes);
    }
    static bool ReadInstanceRecord(const uint8_t* data, size_t length, const CStringW& group, bool readValues,
                                   InstanceValues& values)
    {
        return QvReadInstanceRecord(data, length, group, readValues, values);
    }
    /** The group and instance an instance command acts on: a chosen instance, or a group of one. */
    bool AddressedInstance(CStringW& group, CStringW& instance);
    /** A chosen instance node of an instance group. */
    bool SelectedInstance(CStringW& group, CStringW& instance);
    /** The instance's name, or the formatted default name for the default instance. */
    CStringW InstanceDisplayName(const CStringW& group, const CStringW& instance) const;

    // ---- commands and status (MacEditorIdentityCommands.cpp)
    static constexpr int ID_WORLDREGIONS_SELECT_FIRST = 59000;
    static constexpr int ID_OPTION_SELECT_FIRST = 32878;
    static constexpr int ID_OPTION_SELECT_LAST = 32979;
    /** What the command states depend on. */
    struct CommandConditions
    {
        bool loaded = false;
        bool encrypted = false;
        /** A group or instance node of an instance group is on show. */
        bool group = false;
        CStringW groupName;
        /** The group's instances; 0 without a group. */
        int instances = 0;
        /** An instance node is on show. */
        bool instance = false;
        bool contact = false;
        /** The phone-prefix commands apply: the summary or the person group of a loaded identity. */
        bool phonePrefix = false;
    };
    /** Builds the menu command set; once. */
    void InitCommands();
    /** Builds the toolbar command set; once, when the pane is first shown. */
    void InitCommandBar();
    void Show() override;
    void OnUpdateUI(bool active) override;
    CommandConditions Conditions();
    /** The text the window's status field of that id shows for the identity. */
    CStringW StatusText(int id);
    /** Fills a menu with the instance commands (the window's context menu of groups and instances). */
    void GetInstanceManagementMenu(CZotUIMenu& menu);
    bool UdateInstancePasteCommandStateCB(CZotUICommandEvent& event);
    bool AddAdditionalTabsMenuItemsCB(CZotUICommandEvent& event);
    bool AddCountryMenuItemsCB(CZotUICommandEvent& event);
    /** The first 300 countries, the identity's one ("United States" when it has none) checked. */
    void AddCountryMenuItems(CZotUIMenu& menu, const ZOT::CZotArray<CLocalizedCountryInfo>& countries);
    void OnWorldRegionSelect(int id);
    /** Sets the country at the position of the window's list, stores and reads the identity again. */
    void ChangeCountry(int position);
    /** The same for a country by its name; false when the window does not list it. */
    bool ChangeCountryTo(const CStringW& country);
    void OnPhonePrefixMode(int id);
    void OnOptionSelect(int id);
    void OnForFormFilling();
    void OnContact();
    /** Makes the identity the one for form filling (on) or a contact, renaming its file. */
    void SetForFormFilling(bool on);
    void OnGroupTipCheck();
    void OnUndoCmd();
    void OnRedoCmd();

    /** The number of instances a group has (the default one included); 0 without a group. */
    static int InstanceCount(const CIdentityFieldSet::CGroupInstances* instances);

    // ---- what tests and the later parts read
    CQVSettings::CQVIdentity& Identity() { return m_Identity; }
    EnCurrentGroup CurrentGroupKind() const { return m_enCurrentGroup; }
    const CStringW& CurrentStandardGroup() const { return m_sCurrentStandardGroup; }
    const std::map<CStringW, CStringW, CQvIdentityNameLess>& SelectedInstances() const { return m_mSelectedIntances; }
    const std::vector<std::unique_ptr<CIdentityFieldInfo>>& FieldInfos() const { return m_lsFieldInfo; }
    const std::vector<std::unique_ptr<CDNDHandler>>& DNDHandlers() const { return m_lsDNDHandlers; }
    CFieldCtrl* CurrentCtrl() const { return m_pCurrentCtrl; }
    IZotUIElement* Content() const { return m_pContent; }
    CZotUIImageButton* ProtectionButton() const { return m_pProtectionButton; }
    CZotUIImageButton* PhonePrefixButton() const { return m_pPhonePrefixButton; }
    CZotUIStatic* TitleLabel() const { return m_pTitleLabel; }
    CZotUISelect* CountrySelect() const { return m_pCountrySelect; }
    /** The element registered under an undo tag's name; null when none. */
    IZotUIElement* FieldControl(const CStringW& fieldId) const;
    const std::map<CStringW, int, CQvIdentityNameLess>& GroupImages() const { return m_mGroupImages; }
    /** The flag the main window handed over at construction. */
    bool ConstructionFlag() const { return m_bConstructionFlag; }

private:
    /** The instance on show of the current standard group (empty, reported, when none). */
    CStringW CurrentInstance();
    /** The title pane's text for what is on show. */
    CStringW TitleText();
    /** The group's display caption. */
    static CStringW GroupCaption(const CStringW& group);
    CZotUIImage* GroupImage(const CStringW& group, unsigned long variant);
    void ShowInstanceError(int code, const CStringW& title);
    /** Marks the change, selects the new instance and starts renaming its node. */
    void ShowNewInstance(const CStringW& group, const CStringW& instance, bool refreshTree);
    /** Records the document's state before a control's change, under the control's tag. */
    void RegisterUndo(CFieldCtrl* control);
    CZotUIElementBase* BuildFieldControls(CIdentityFieldInfo* info,
                                          CIdentityField* field, int constType, const CStringW& value,
                                          CDNDHandler* content, CDNDHandler* row, CDNDHandler* tip,
                                          bool& flexibleHeight);
    void FillSelectItems(CZotUISelect* select, CFieldCtrl* control, CIdentityField* field, const CStringW& value);

    CQVSettings::CQVIdentity m_Identity;
    EnCurrentGroup m_enCurrentGroup = enCG_None;
    CStringW m_sCurrentStandardGroup;
    std::map<CStringW, CStringW, CQvIdentityNameLess> m_mSelectedIntances;
    std::vector<std::unique_ptr<CIdentityFieldInfo>> m_lsFieldInfo;
    std::vector<std::unique_ptr<CDNDHandler>> m_lsDNDHandlers;
    CFieldCtrl* m_pCurrentCtrl = nullptr;
    IZotUIElement* m_pContent = nullptr;
    std::map<CStringW, int, CQvIdentityNameLess> m_mGroupImages;
    bool m_bConstructionFlag = false;
    std::map<CStringW, unsigned, CQvIdentityNameLess> m_mGroupIcons;
    /** The images of the group icons the Instances menu has shown. */
    CZotUICommandsImages m_GroupIconImages;
    /** Held while the pane exists: work it leaves for later checks it first. */
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
    CStringW m_sPhonePrefixCurrent;
    CStringW m_sPhonePrefixNational;
    CStringW m_sPhonePrefixCountryCode;
    bool m_bOverwriteMode = false;
    CZotUIImageButton* m_pProtectionButton = nullptr;
    CZotUIStatic* m_pTitleLabel = nullptr;
    CZotUISelect* m_pCountrySelect = nullptr;
    CZotUIImageButton* m_pPhonePrefixButton = nullptr;
    CDNDHandler* m_pContentHandler = nullptr;
    /** The field-control map: named undo tags to their elements. */
    std::map<CStringW, CRefCountingPtr<IZotUIElement>, CQvIdentityNameLess> m_mFieldCtrls;
    CQvObjectAttributes m_LoadedAttrs;
    /** Elements without a text of their own and the names assistive technology reads for them. */
    std::vector<std::pair<CRefCountingPtr<IZotUIElement>, CStringW>> m_aAccessibleNames;
    /** Lets the window's field editor go of a field control about to be destroyed. */
    void EndEditingOfControls();
    /** Gives the controls on show their accessible names once their views exist. */
    void NameControls();
    void NameForReaders(IZotUIElement* element, const CStringW& name);
    /** A rebuild or a write into the controls is under way: their change events are ours. */
    int m_nSelfChange = 0;
};
