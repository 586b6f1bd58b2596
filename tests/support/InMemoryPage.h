#pragma once
// An in-memory page for tests of the page model and the form filler: frames
// whose documents are read from small XHTML fixtures (expat), written in a
// test with PageBuilder, or taken from a page headless Chromium laid out
// (PageSnapshot.h). They answer the document and element interfaces as a
// browser would (inputs, text areas, selects and options, forms, buttons,
// images, anchors, areas, labels, text nodes; the all, forms and tags
// collections; boxes through IQvElementBox where the layout is known), a
// ready state the test sets, and a parent window with its event object.
//
// What the page is asked to do (clicks, submits, focus, fired events,
// navigations) is written to its action log, and in more detail to its
// event log (Events()); changed values stay in the elements, so a test reads
// the page after a fill as a browser would show it. A test can script the
// page to change under the filler when an event fires (When) and any call
// of any element, collection or the document to fail (Fail).
//
// Deliberate simplifications for XHTML fixtures: text nodes made only of
// white space are not kept; a control belongs to the form it lies in;
// computed display is the inline style's, else "none" for hidden inputs,
// "head", "script", "style" and elements with the hidden attribute, else
// "block" or "inline" by tag; visibility is inherited. A node tree may give
// each of these as a browser computed it.

#include <memory>
#include <string>
#include <vector>

#include "QvComInterfaces.h"
#include "QvPageSeams.h"
#include "support/PageLog.h"
#include "support/PageTree.h"

namespace kvtest {

class MemBrowser;
class MemDocument;
class MemElement;

/** How the page offers its page script. */
enum class PageScriptHost
{
    kNone,        // no page-script host: the filler walks the elements
    kAsync,       // a host that answers later (the Chrome and Safari road)
    kSynchronous, // the synchronous host (the Firefox road)
};

class InMemoryPage
{
public:
    InMemoryPage();
    ~InMemoryPage();
    InMemoryPage(const InMemoryPage&) = delete;
    InMemoryPage& operator=(const InMemoryPage&) = delete;

    /**
     * Adds a frame (the first is the top frame) read from XHTML text.
     * @return the frame's index, or -1 with error set when the text is no
     *         well-formed XML
     */
    int AddFrame(const CStringW& url, const std::string& xhtml, std::string* error = nullptr);
    /** Adds a frame made of a node tree (PageBuilder, or a browser's snapshot);
     *  white-space text nodes are kept, nodes with a box answer IQvElementBox. */
    int AddFrame(const CStringW& url, const PageNode& root);
    /** The same from a fixture under tests/data. */
    int AddFrameFromFile(const CStringW& url, const std::string& fixture, std::string* error = nullptr);

    int FrameCount() const;
    /** The frame's browser object (each frame has its own, as in a browser). */
    IWebBrowserApp* Browser(int frame = 0) const;
    IHTMLDocument2* Document(int frame = 0) const;
    /** The frame's window; its event object is what get_event answers. */
    IHTMLWindow2* Window(int frame = 0) const;
    /** "loading", "interactive", "complete" (the default) ... */
    void SetReadyState(int frame, const CStringW& state);

    /** Offers a page-script host over script on every frame (null: none). */
    void SetPageScript(IQvScriptObject* script, PageScriptHost host);
    /** Makes the synchronous host answer whether the tab is active (by default it cannot tell). */
    void SetActiveTab(bool active) { m_nActiveTab = active ? 1 : 0; }

    /** The element with that id attribute, or null. */
    IHTMLElement* ElementById(const CStringW& id, int frame = 0) const;
    /** The current value of an input, text area or select (the selected option's value). */
    CStringW ValueOf(const CStringW& id, int frame = 0) const;
    bool CheckedOf(const CStringW& id, int frame = 0) const;

    /** What the page was asked to do, in order: "click #id", "submit #id",
     *  "focus #id", "fire onchange #id", "navigate url target" (an element
     *  without id appears as its tag name). */
    const std::vector<std::string>& Actions() const { return m_actions; }
    void ClearActions() { m_actions.clear(); }
    void Log(const std::string& action) { m_actions.push_back(action); }

    /** Everything done to the page, in order: focus, events with their key
     *  code and Shift, values, checked states and selections written, clicks,
     *  submits, Enter. */
    const std::vector<PageEvent>& Events() const { return m_events; }
    void ClearEvents() { m_events.clear(); }
    void Record(PageEvent event);

    /**
     * When the event (a FireEvent name such as "onchange", or "focus" or
     * "click") reaches the element ("#id", or a tag name), the page makes the
     * change, after recording the event.
     */
    void When(const CStringW& element, const CStringW& event, PageChange change);
    /** Whether a scripted change said the frame is gone. */
    bool FrameGone() const { return m_bFrameGone; }
    /** A message pump for the filler (context: the page): true while the frame is good. */
    static bool ProcessMessages(void* context, const char16_t* eventName);

    /**
     * Makes a call fail. target: "#id" or a tag name (an element, "#text" for
     * text nodes), "document", "collection", or "*" for every object;
     * operation: the method's name ("get_tagName", "item", ...), or
     * "QueryInterface" with iid for one interface (0: every query).
     */
    void Fail(const CStringW& target, const std::string& operation, PageFault fault, int iid = 0);
    void ClearFailures() { m_faults.clear(); }
    /** The scripted failure of the call, if any (used by the page's objects). */
    const PageFault* FaultFor(const CStringW& id, const CStringW& tag, const CStringW& kind,
                              const std::string& operation, int iid = 0) const;

    /** The number of document-interface objects still alive (leak checks). */
    static int LiveObjects();

private:
    struct Frame;
    std::vector<std::unique_ptr<Frame>> m_frames;
    std::vector<std::string> m_actions;
    std::vector<PageEvent> m_events;
    struct Rule
    {
        CStringW element;
        CStringW event;
        PageChange change;
    };
    std::vector<Rule> m_rules;
    bool m_bFrameGone = false;
    struct Fault
    {
        CStringW target;
        std::string operation;
        int iid;
        PageFault fault;
    };
    std::vector<Fault> m_faults;
    friend class MemElement;
    CRefCountingPtr<IQvScriptObject> m_pScript;
    PageScriptHost m_host = PageScriptHost::kNone;
    int m_nActiveTab = -1;
    friend class MemBrowser;
};

} // namespace kvtest
