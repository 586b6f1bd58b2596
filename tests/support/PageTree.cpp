/*
 * Grows a page tree below an html root and names nodes by paths of child indexes, not by pointers,
 * since a later push into a children vector may move the nodes it holds. Adding a node sets the
 * last path, which the describing calls then resolve; opening one also pushes that path on a stack
 * whose top is the parent of what comes next.
 */
#include "support/PageTree.h"

namespace kvtest {

PageBuilder::PageBuilder()
{
    m_root.tag = u"html";
    PageNode body;
    body.tag = u"body";
    m_root.children.push_back(std::move(body));
    m_open.push_back({0});
    m_last = {0};
}

PageNode& PageBuilder::At(const std::vector<size_t>& path)
{
    PageNode* node = &m_root;
    for (size_t i : path)
        node = &node->children[i];
    return *node;
}

PageNode& PageBuilder::Last()
{
    return At(m_last);
}

PageBuilder& PageBuilder::Add(const CStringW& tag, Attrs attrs)
{
    PageNode node;
    node.tag = tag;
    node.tag.MakeLower();
    for (const auto& [name, value] : attrs) {
        CStringW n(name);
        n.MakeLower();
        node.attrs.emplace_back(n, CStringW(value));
    }
    // A copy, because the new node's index is appended to it to form the node's own path. With a
    // form open at {0, 0} that already holds a text, an input gets {0, 0, 1}.
    std::vector<size_t> parent = m_open.empty() ? std::vector<size_t>{} : m_open.back();
    PageNode& into = At(parent);
    into.children.push_back(std::move(node));
    parent.push_back(into.children.size() - 1);
    m_last = parent;
    return *this;
}

PageBuilder& PageBuilder::Open(const CStringW& tag, Attrs attrs)
{
    Add(tag, attrs);
    m_open.push_back(m_last);
    return *this;
}

PageBuilder& PageBuilder::Text(const CStringW& text)
{
    Add(u"#text");
    Last().text = text;
    return *this;
}

PageBuilder& PageBuilder::Close()
{
    // The body's path stays at the bottom, so a surplus Close changes nothing.
    if (m_open.size() > 1)
        m_open.pop_back();
    return *this;
}

PageBuilder& PageBuilder::Box(int64_t left, int64_t top, int64_t width, int64_t height,
                              const CStringW& offsetParentId)
{
    PageNode& node = Last();
    node.hasBox = true;
    node.box = PageBox{left, top, width, height, -1, offsetParentId};
    return *this;
}

PageBuilder& PageBuilder::Style(const CStringW& display, const CStringW& visibility)
{
    if (!display.IsEmpty())
        Last().display = display;
    if (!visibility.IsEmpty())
        Last().visibility = visibility;
    return *this;
}

PageBuilder& PageBuilder::Handler(const CStringW& name)
{
    Last().handlers.push_back(name);
    return *this;
}

PageBuilder& PageBuilder::Value(const CStringW& value)
{
    Last().hasValue = true;
    Last().value = value;
    return *this;
}

} // namespace kvtest
