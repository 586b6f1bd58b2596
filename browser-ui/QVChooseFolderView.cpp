#include "QVChooseFolderView.h"

#include "QVImageAndTextCell.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Menu.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

constexpr unsigned kTextNewFolder = 36;
constexpr unsigned kTextDeleteFolder = 37;
constexpr unsigned kTextDeleteQuestion = 90;
constexpr unsigned kTextFolder = 11;
constexpr unsigned kTextNo = 10203;
constexpr unsigned kTextYes = 10202;

std::string ChooserU8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** A text of the table without its accelerator marks and menu dots. */
CStringW PlainText(unsigned id)
{
    CStringW text = CLocalizedString(id);
    text.Replace(u"&", u"");
    if (text.Right(3) == u"...")
        text = text.Left(text.GetLength() - 3);
    return text;
}

std::shared_ptr<MQVObject> NodeOf(const OutlineItem& item)
{
    return std::static_pointer_cast<MQVObject>(item);
}

} // namespace

void QVChooseFolderView::initContentsSetButton(const std::shared_ptr<PopUpButton>& popup)
{
    m_selectedStorage = popup;
    if (outlineView) {
        outlineView->SetOutlineDelegate(this);
        outlineView->SetOutlineDataSource(this);
        platform::ui::TableColumn* column = outlineView->OutlineTableColumn();
        if (!column && outlineView->NumberOfColumns() > 0)
            column = outlineView->ColumnAt(0);
        if (column)
            column->SetDataCell(std::make_shared<QVImageAndTextCell>());
    }
}

MQVObject::List& QVChooseFolderView::contents()
{
    if (!m_foldersContainer)
        m_foldersContainer = MQVObject::foldersListWithRoot(true);
    return *m_foldersContainer;
}

std::shared_ptr<MQVObject> QVChooseFolderView::nodeAtRow(long row) const
{
    if (!outlineView || row < 0)
        return nullptr;
    return NodeOf(outlineView->ItemAtRow(row));
}

std::shared_ptr<MQVObject> QVChooseFolderView::subItemOf(const std::shared_ptr<MQVObject>& node,
                                                          const CStringW& component)
{
    if (!node || !node->childsList())
        return nullptr;
    for (const auto& child : *node->childsList()) {
        CStringW name = child->name();
        const int slash = name.ReverseFind(u'/');
        if ((slash < 0 ? name : name.Mid(slash + 1)) == component)
            return child;
    }
    return nullptr;
}

void QVChooseFolderView::selectNode(const std::shared_ptr<MQVObject>& node)
{
    const long row = outlineView ? outlineView->RowForItem(node) : -1;
    if (row >= 0)
        outlineView->SelectRowIndexes({row}, false);
    outlineViewSelectionDidChange();
}

void QVChooseFolderView::selectItemWithPath(const CStringW& path)
{
    if (!outlineView || contents().empty())
        return;
    std::shared_ptr<MQVObject> node = contents().front();
    outlineView->ExpandItem(node);
    int start = 0;
    while (start < path.GetLength()) {
        int slash = path.Find(u'/', start);
        if (slash < 0)
            slash = path.GetLength();
        const CStringW component = path.Mid(start, slash - start);
        start = slash + 1;
        if (component.IsEmpty())
            continue;
        outlineView->ExpandItem(node);
        std::shared_ptr<MQVObject> child = subItemOf(node, component);
        if (!child)
            return;
        node = child;
    }
    selectNode(node);
}

void QVChooseFolderView::setPreviousObject(std::shared_ptr<MQVObject> node)
{
    releaseObjects();
    if (!node)
        node = nodeAtRow(0);
    if (!node)
        return;
    m_previousTitle = node->title();
    m_previousObject = node;
}

void QVChooseFolderView::releaseObjects()
{
    m_previousTitle.Empty();
    m_previousObject.reset();
}

std::shared_ptr<MQVObject> QVChooseFolderView::chosenFolder() const
{
    MenuItem* first = m_selectedStorage && m_selectedStorage->NumberOfItems() > 0 ? m_selectedStorage->ItemAtIndex(0)
                                                                                    : nullptr;
    if (!first)
        return nullptr;
    const std::any object = first->RepresentedObject();
    const auto* node = std::any_cast<std::shared_ptr<MQVObject>>(&object);
    return node ? *node : nullptr;
}

void QVChooseFolderView::outlineViewSelectionDidChange()
{
    std::shared_ptr<MQVObject> node = outlineView ? nodeAtRow(outlineView->SelectedRow()) : nullptr;
    if (!node)
        node = nodeAtRow(0);
    if (m_selectedStorage && m_selectedStorage->NumberOfItems() > 0 && node) {
        MenuItem* first = m_selectedStorage->ItemAtIndex(0);
        first->SetTitle(ChooserU8(node->title()));
        first->SetRepresentedObject(node);
        m_selectedStorage->SetStandaloneTitle(ChooserU8(node->title()));
    }
    if (addFolderButton)
        addFolderButton->SetEnabled(node != nullptr);
    if (removeFolderButton)
        removeFolderButton->SetEnabled(node != nullptr && !node->rootObject());
}

void QVChooseFolderView::menuWillOpen()
{
    if (outlineView && !contents().empty())
        outlineView->ExpandItem(contents().front(), true);
    setPreviousObject(outlineView ? nodeAtRow(outlineView->SelectedRow()) : nullptr);
}

void QVChooseFolderView::closeWindow(Responder* sender)
{
    if (sender != selectButton.get() && m_previousObject) {
        MenuItem* first = m_selectedStorage && m_selectedStorage->NumberOfItems() > 0
                              ? m_selectedStorage->ItemAtIndex(0)
                              : nullptr;
        if (first) {
            first->SetTitle(ChooserU8(m_previousTitle));
            first->SetRepresentedObject(m_previousObject);
            m_selectedStorage->SetStandaloneTitle(ChooserU8(m_previousTitle));
        }
        if (outlineView) {
            const long row = outlineView->RowForItem(m_previousObject);
            if (row >= 0)
                outlineView->SelectRowIndexes({row}, false);
        }
    }
    releaseObjects();
    if (m_selectedStorage)
        m_selectedStorage->GetMenu().CancelTracking();
}

void QVChooseFolderView::settingsChanged(const char* reason)
{
    QVMacSettings& settings = QVMacSettings::sharedInstance();
    settings.settingsChanged();
    settings.ensureUptodate(true);
    QVNotification::SharedInstance().NotifySettingsChanged(reason);
}

void QVChooseFolderView::addFolder()
{
    std::shared_ptr<MQVObject> parent = outlineView ? nodeAtRow(outlineView->SelectedRow()) : nullptr;
    if (!parent)
        return;
    std::shared_ptr<MQVObject> node = parent->addFolder(CLocalizedString(kTextNewFolder));
    if (!node)
        return;
    settingsChanged(kQVSettingsChangedFolderAdded);
    outlineView->ReloadItem(parent, true);
    outlineView->ExpandItem(parent);
    const long row = outlineView->RowForItem(node);
    if (row >= 0) {
        outlineView->SelectRowIndexes({row}, false);
        outlineView->EditColumn(0, row, true);
    }
}

std::shared_ptr<MQVObject> QVChooseFolderView::parentOf(const std::shared_ptr<MQVObject>& node) const
{
    if (!outlineView)
        return nullptr;
    return NodeOf(outlineView->ParentForItem(node));
}

void QVChooseFolderView::removeFolder()
{
    std::shared_ptr<MQVObject> node = outlineView ? nodeAtRow(outlineView->SelectedRow()) : nullptr;
    if (!node || node->rootObject())
        return;
    Alert question;
    question.SetMessageText(ChooserU8(PlainText(kTextDeleteFolder)));
    question.SetInformativeText(ChooserU8(CLocalizedString(kTextDeleteQuestion, CStringW(CLocalizedString(kTextFolder)),
                                                    node->title())));
    question.AddButton(ChooserU8(PlainText(kTextNo)));
    question.AddButton(ChooserU8(PlainText(kTextYes)));
    const bool yes = question.RunModal() == kAlertSecondButtonReturn;
    if (yes) {
        std::shared_ptr<MQVObject> parent = parentOf(node);
        if (node == m_previousObject)
            setPreviousObject(parent);
        if (parent && parent->deleteFolder(node))
            settingsChanged(kQVSettingsChangedFolderDeleted);
        if (parent) {
            outlineView->ReloadItem(parent, true);
            selectNode(parent);
        }
    }
    // The question took the keyboard from the open menu; it is closed and
    // clicked open again, so the chooser shows where it was.
    if (m_selectedStorage && m_selectedStorage->IsOpen()) {
        App().DisableScreenUpdates();
        m_selectedStorage->GetMenu().CancelTracking();
        std::weak_ptr<PopUpButton> popup = m_selectedStorage;
        App().PerformAfterDelay(
            [popup] {
                if (auto shown = popup.lock())
                    shown->PerformClick();
            },
            std::chrono::milliseconds(1));
        App().EnableScreenUpdates();
    }
}

long QVChooseFolderView::NumberOfChildren(OutlineView&, const OutlineItem& item)
{
    if (!item)
        return long(contents().size());
    std::shared_ptr<MQVObject> node = NodeOf(item);
    return node->childsList() ? long(node->childsList()->size()) : 0;
}

OutlineItem QVChooseFolderView::Child(OutlineView&, long index, const OutlineItem& item)
{
    if (!item)
        return contents().at(size_t(index));
    return NodeOf(item)->childsList()->at(size_t(index));
}

bool QVChooseFolderView::IsItemExpandable(OutlineView&, const OutlineItem& item)
{
    std::shared_ptr<MQVObject> node = NodeOf(item);
    return node && node->childsList() && !node->childsList()->empty();
}

std::any QVChooseFolderView::ObjectValue(OutlineView&, TableColumn*, const OutlineItem& item)
{
    std::shared_ptr<MQVObject> node = item ? NodeOf(item) : (contents().empty() ? nullptr : contents().front());
    return node ? ChooserU8(node->title()) : std::string();
}

void QVChooseFolderView::SetObjectValue(OutlineView& outline, const std::any& value, TableColumn*,
                                        const OutlineItem& item)
{
    std::shared_ptr<MQVObject> node = NodeOf(item);
    const std::string* text = std::any_cast<std::string>(&value);
    if (!node || !text)
        return;
    if (node->rename(QvUtf8ToUnicode(text->c_str())))
        settingsChanged(kQVSettingsChangedItemChanged);
    outline.ReloadItem(node, false);
    outlineViewSelectionDidChange();
}

bool QVChooseFolderView::ShouldEditTableColumn(OutlineView&, TableColumn*, const OutlineItem& item)
{
    std::shared_ptr<MQVObject> node = NodeOf(item);
    return node && !node->rootObject();
}

bool QVChooseFolderView::TextShouldEndEditing(OutlineView& outline, const std::string& text)
{
    std::shared_ptr<MQVObject> node = nodeAtRow(outline.EditedRow());
    return node && node->validateRename(QvUtf8ToUnicode(text.c_str()));
}

// ---- the name formatter ----------------------------------------------------------------------------

std::string QVPasscardNameFormatter::StringForObjectValue(const std::any& value) const
{
    const std::string* text = std::any_cast<std::string>(&value);
    if (!text)
        return std::string();
    if (m_showsPath)
        return *text;
    const std::size_t slash = text->rfind('/');
    return slash == std::string::npos ? *text : text->substr(slash + 1);
}

bool QVPasscardNameFormatter::GetObjectValue(const std::string& text, std::any& value, std::string&) const
{
    value = text;
    return true;
}

bool QVPasscardNameFormatter::IsPartialStringValid(const std::string& partial, std::string&) const
{
    if (partial.empty())
        return true;
    // Only a copy is trimmed: the typed text itself stays as it is.
    CStringW copy = QvUtf8ToUnicode(partial.c_str());
    return ZotNormalizeFileName(copy, 0, false);
}
