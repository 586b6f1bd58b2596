#include "QVViewAdditions.h"

#include <deque>
#include <map>

using namespace platform::ui;

namespace {

std::map<std::string, std::string>& Superclasses()
{
    // The layer's view classes, as its C++ classes derive from each other.
    static std::map<std::string, std::string> table = {
        {"NSControl", "NSView"},          {"NSButton", "NSControl"},       {"NSPopUpButton", "NSButton"},
        {"NSTextField", "NSControl"},     {"NSSecureTextField", "NSTextField"}, {"NSSearchField", "NSTextField"},
        {"NSComboBox", "NSTextField"},    {"NSImageView", "NSControl"},    {"NSStepper", "NSControl"},
        {"NSLevelIndicator", "NSControl"}, {"NSSegmentedControl", "NSControl"}, {"NSTableView", "NSControl"},
        {"NSOutlineView", "NSTableView"}, {"NSTextView", "NSView"},        {"NSBox", "NSView"},
        {"NSSplitView", "NSView"},        {"NSTabView", "NSView"},         {"NSProgressIndicator", "NSView"},
        {"NSScrollView", "NSView"},       {"NSClipView", "NSView"},        {"NSToolbarView", "NSView"},
        {"NSCustomView", "NSView"},       {"QVRoundedRectView", "NSView"},
    };
    return table;
}

} // namespace

void QVRegisterViewClass(const std::string& className, const std::string& superclass)
{
    Superclasses()[className] = superclass;
}

bool QVIsKindOfViewClass(const std::string& className, const std::string& ancestor)
{
    const auto& table = Superclasses();
    // A bounded walk: a table with a loop in it must not hang the search.
    std::string c = className;
    for (std::size_t depth = 0; !c.empty() && depth <= table.size(); ++depth)
    {
        if (c == ancestor)
            return true;
        const auto it = table.find(c);
        c = it != table.end() ? it->second : std::string();
    }
    return false;
}

View* childViewWithName(View& view, const std::string& className)
{
    if (className.empty())
        return nullptr;
    std::deque<View*> queue{&view};
    while (!queue.empty())
    {
        View* v = queue.front();
        queue.pop_front();
        if (QVIsKindOfViewClass(v->ClassName(), className))
            return v;
        for (const auto& sub : v->Subviews())
            queue.push_back(sub.get());
    }
    return nullptr;
}

std::shared_ptr<Image> imageSnapshot(View& view)
{
    const bool wasHidden = view.IsHidden();
    view.SetHidden(false);
    std::shared_ptr<Image> image = view.CacheDisplayInRect(view.Bounds());
    view.SetHidden(wasHidden);
    return image;
}
