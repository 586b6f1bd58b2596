/*
 * Stands in for a tree's data and for its owner, so that a test can set up items, let the tree act
 * and compare what it raised as plain strings. Content answers the tree's questions from a map
 * keyed by integer handles, which travel through the tree as void pointers. Owner binds its
 * methods to the tree's events; its public fields decide several of the answers, and its log keeps
 * entries in the order they came. Bind the owner before the events of interest, then read the log
 * with Take.
 */
#pragma once
// A content source over a map of handles and an owner that binds every
// event of a tree and records what it hears, for the tree's tests headless
// and on the display.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zot-ui-tree.h"
#include "zot-utf.h"

namespace kvtest::tree {

using namespace platform::ui;

void* H(std::intptr_t id)
{
    return reinterpret_cast<void*>(id);
}

/** A content source over a map of handles to children; handle 0 is the root. */
class Content : public IZotUITreeViewDelegate
{
public:
    struct Node
    {
        std::string name;
        std::vector<std::intptr_t> children;
        bool group = false;
        bool editable = true;
        CZotUIImage* image = nullptr;
        CZotUIImage* alt = nullptr;
    };
    std::map<std::intptr_t, Node> nodes;

    /**
     * 100 Logins (group) > 110 Web > 111 mail, 112 bank
     *                    > 120 Apps
     * 200 Notes
     */
    void FillThreeLevels()
    {
        nodes[0].children = {100, 200};
        nodes[100] = {"Logins", {110, 120}, true};
        nodes[110] = {"Web", {111, 112}};
        nodes[111] = {"mail", {}};
        nodes[112] = {"bank", {}};
        nodes[120] = {"Apps", {}};
        nodes[200] = {"Notes", {}};
    }

    // operator[] adds an empty node for a handle the map lacks, so an unknown item reads as a
    // nameless leaf. References already handed out stay valid, as std::map does not move its
    // nodes.
    Node& Of(void* item) { return nodes[reinterpret_cast<std::intptr_t>(item)]; }
    // at() throws on an index outside the children. With the three levels filled in, index 1 of
    // the root gives handle 200.
    void* GetChildOfItem(int index, void* parent) override { return H(Of(parent).children.at(std::size_t(index))); }
    bool IsItemExpandable(void* item) override { return !Of(item).children.empty(); }
    bool IsItemSelectable(void*) override { return true; }
    bool ItemIsGroup(void* item) override { return Of(item).group; }
    bool ItemIsEditable(void* item) override { return Of(item).editable; }
    int GetNumberOfChildrenOfItem(void* item) override { return int(Of(item).children.size()); }
    CStringW GetValueForItem(void* item) override { return QvUtf8ToUnicode(Of(item).name.c_str()); }
    CZotUIImage* GetImageForItem(void* item) override { return Of(item).image; }
    CZotUIImage* GetAltImageForItem(void* item) override { return Of(item).alt; }
};

/** Binds listeners that record what the tree raises and answer as told. */
struct Owner
{
    std::vector<std::string> log;
    bool allowSelection = true;
    bool allowEnd = true;
    std::vector<std::string> declare{kFilenamesPboardType};
    // Compared with the item's handle in Write; left null, it refuses no item with a non-zero
    // handle.
    void* refuseWriteOf = nullptr;
    bool validate = true;
    unsigned operation = kDragOperationCopy;
    int validateCalls = 0;
    std::vector<std::string> droppedTypes;

    // Each row gets a comma after it, so rows 1 and 3 give "1,3," and an empty set gives an empty
    // string.
    static std::string Rows(const ZotIndexSet& s)
    {
        std::ostringstream o;
        for (long r : s)
            o << r << ",";
        return o.str();
    }
    static std::string Text(void* text)
    {
        return text != nullptr ? QvUnicodeToUtf8(*static_cast<CStringW*>(text)).GetString() : "(none)";
    }
    bool SelChanged(const ZotIndexSet& before, const ZotIndexSet& now)
    {
        log.push_back("sel " + Rows(before) + "->" + Rows(now));
        return true;
    }
    bool Modify(const ZotIndexSet&, const ZotIndexSet&) { return allowSelection; }
    bool Expanding(void* item) { return log.push_back("expand " + std::to_string(std::intptr_t(item))), true; }
    bool Collapsing(void* item) { return log.push_back("collapse " + std::to_string(std::intptr_t(item))), true; }
    // Logs the attempt even when allowEnd is false and the end is refused.
    bool ShouldEnd(void* item, void* text)
    {
        log.push_back("should " + std::to_string(std::intptr_t(item)) + " " + Text(text));
        return allowEnd;
    }
    bool DidEnd(void* item, void* text)
    {
        log.push_back("did " + std::to_string(std::intptr_t(item)) + " " + Text(text));
        return true;
    }
    // Appends to types and leaves what is already there.
    bool Declare(void* item, const ZotTreeItemArray&, ZotTypeArray& types)
    {
        EXPECT_EQ(item, nullptr);
        types.insert(types.end(), declare.begin(), declare.end());
        return true;
    }
    // A refused item returns before anything is added to list; an accepted item 111 adds the type,
    // a colon and 111.
    bool Write(void* item, ZotPropertyList& list, const std::string& type)
    {
        if (item == refuseWriteOf)
            return false;
        list.push_back(type + ":" + std::to_string(std::intptr_t(item)));
        return true;
    }
    // Counted in validateCalls and kept out of the log. The operation is written even when
    // validate is false.
    bool Validate(void*, long, const DraggingInfo*, unsigned* op)
    {
        ++validateCalls;
        *op = operation;
        return validate;
    }
    bool Accept(void* item, long index, const DraggingInfo* info)
    {
        droppedTypes = info->pasteboard->Types();
        log.push_back("drop " + std::to_string(std::intptr_t(item)) + "@" + std::to_string(index));
        return true;
    }
    bool Command(int id) { return log.push_back("command " + std::to_string(id)), true; }
    bool ValidateMenu(MenuItem*) { return true; }

    // The tree is given this object's address, so the Owner must stay in place for as long as the
    // tree can raise events.
    void BindAll(CZotUITreeView& tree)
    {
        tree.OnSelChanged(this, &Owner::SelChanged)
            .OnModifySelection(this, &Owner::Modify)
            .OnItemExpanding(this, &Owner::Expanding)
            .OnItemCollapsing(this, &Owner::Collapsing)
            .OnTextShouldEndEditing(this, &Owner::ShouldEnd)
            .OnTextDidEndEditing(this, &Owner::DidEnd)
            .OnDeclarePasteboardTypes(this, &Owner::Declare)
            .OnWriteItemToPropListForType(this, &Owner::Write)
            .OnValidateDrop(this, &Owner::Validate)
            .OnAcceptDrop(this, &Owner::Accept)
            .OnValidateMenuItem(this, &Owner::ValidateMenu)
            .OnCommand(this, &Owner::Command);
    }
    // Hands over the log and leaves it empty, so the next call returns just what was logged in
    // between.
    std::vector<std::string> Take() { return std::exchange(log, {}); }
};

} // namespace kvtest::tree
