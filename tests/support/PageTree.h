#pragma once
// The node tree an in-memory page document is made from when it does not
// come from an XHTML fixture: written in a test with PageBuilder, or read
// from a snapshot of a page that a real browser laid out (PageSnapshot.h).
// Besides tags, attributes and texts a node may carry what only layout
// tells: its box, its computed display and visibility, its current value
// and checked or selected state, its form and the handlers set on it.

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "zot-string.h"

namespace kvtest {

/** A laid-out box: an element's relative to its offset parent, a text
 *  node's relative to its parent element. */
struct PageBox
{
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t height = 0;
    /** The offset parent by source index (-1: none), or by id (builder). */
    int64_t offsetParent = -1;
    CStringW offsetParentId;
};

struct PageNode
{
    /** Lower case; "#text" for a text node. */
    CStringW tag;
    std::vector<std::pair<CStringW, CStringW>> attrs;
    /** A text node's text. */
    CStringW text;
    std::vector<PageNode> children;

    bool hasBox = false;
    PageBox box;
    /** Computed display and visibility; empty: the document's own rule. */
    CStringW display;
    CStringW visibility;
    /** Current state where it differs from the attributes' defaults. */
    bool hasValue = false;
    CStringW value;
    int checked = -1;  // -1: from the attribute
    int selected = -1; // -1: from the attribute
    /** Source index of the control's form; -1 none, -2 the enclosing form. */
    int64_t form = -2;
    /** Handler properties the page's script set ("onclick", ...). */
    std::vector<CStringW> handlers;
};

/**
 * Writes small pages in tests. The page starts as <html><body>; Open and
 * Add place elements in the innermost open element, Text a text node; Box,
 * Style, Handler and Value describe the node added last.
 *
 *   PageBuilder b;
 *   b.Open(u"form", {{u"id", u"f"}}).Box(8, 8, 300, 60)
 *       .Text(u"User").Box(0, 2, 30, 16)
 *       .Add(u"input", {{u"id", u"user"}, {u"name", u"u"}}).Box(40, 0, 120, 20, u"f")
 *    .Close();
 */
class PageBuilder
{
public:
    using Attrs = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;

    PageBuilder();

    PageBuilder& Open(const CStringW& tag, Attrs attrs = {});
    PageBuilder& Add(const CStringW& tag, Attrs attrs = {});
    PageBuilder& Text(const CStringW& text);
    PageBuilder& Close();

    /** The box of the node added last; offsetParentId empty: no offset parent. */
    PageBuilder& Box(int64_t left, int64_t top, int64_t width, int64_t height, const CStringW& offsetParentId = {});
    /** Computed display and visibility of the node added last (empty: unchanged). */
    PageBuilder& Style(const CStringW& display, const CStringW& visibility = {});
    /** A handler property the page's script set on the node added last. */
    PageBuilder& Handler(const CStringW& name);
    PageBuilder& Value(const CStringW& value);

    /** The <html> node (the open elements need not be closed). */
    const PageNode& Root() const { return m_root; }

private:
    PageNode& Last();
    PageNode m_root;
    std::vector<std::vector<size_t>> m_open; // paths to the open elements
    std::vector<size_t> m_last;              // path to the node added last
    PageNode& At(const std::vector<size_t>& path);
};

} // namespace kvtest
