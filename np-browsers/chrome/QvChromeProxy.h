#pragma once
// The command proxy of the Chrome connector: its message handler takes each
// JSON request of the extension on the main thread, picks the command by
// name, reads the arguments, calls the embed and the page model's registry,
// and answers the commands that reply with the request's callback id. Every
// message of the host leaves through PostMessageToJS, which splits a
// message of 1 MiB or more into chunks.
//
// Messages built here follow one text rule: pure ASCII with "\u" escapes,
// and a line feed right after a separating comma once 128 characters were
// written since the start or the last line feed.

#include <cstdint>
#include <functional>
#include <vector>

#include "QvChromeNativeMessagingPort.h"
#include "zot-string.h"

/** Builds one message by the text rule. */
class CQvChromeMessageWriter
{
public:
    /** Opens an object (the message's own first). */
    void Open();
    void Close();
    /** Starts a member: the separating comma (and line feed) first when needed. */
    void Key(const CStringW& name);
    void String(const CStringW& value);
    void Int(int value);
    void Bool(bool value);
    /** Opens an array as a member's value; Element adds a string to it. */
    void OpenArray();
    void Element(const CStringW& value);
    void CloseArray();
    const CStringW& Text() const { return m_s; }

private:
    /** Between two members or elements: the comma, and a line feed by the rule. */
    void Separate();

    CStringW m_s;
    int m_nLineStart = 0;
    std::vector<bool> m_first; // per open object or array: nothing in it yet
};

class CQvProxy
{
public:
    class CNativeMessagingHandler : public CQvChromeNativeMessagingPort::ICallback
    {
    public:
        explicit CNativeMessagingHandler(CQvProxy* proxy) : m_pProxy(proxy) {}
        /** @return true when the command was recognised and its arguments were present */
        bool OnMessage(const CStringA& message) override;

    private:
        CQvProxy* m_pProxy;
    };

    /** Units of the message text in each chunk (fewer where escapes would pass the limit). */
    static constexpr int kChunkUnits = 204800;

    /** Registers the handler as the port's receiver. */
    explicit CQvProxy(CQvChromeNativeMessagingPort* port);
    CQvProxy(const CQvProxy&) = delete;
    CQvProxy& operator=(const CQvProxy&) = delete;

    bool LoadQV();
    bool Initialize(const CStringW& browserName);
    bool Uninitialize();
    bool addBrowser(const CStringW& tab);
    bool removeBrowser(const CStringW& tab);
    bool updateToolbarPosition(const CStringW& tab, const CStringW& active, const CStringW& windowId);
    bool addFrame(const CStringW& tab, const CStringW& frame, const CStringW& top, const CStringW& url,
                  const CStringW& status);
    bool removeFrame(const CStringW& tab, const CStringW& frame, const CStringW& deleteObject);
    bool updateFrame(const CStringW& tab, const CStringW& frame, const CStringW& url, const CStringW& status);
    bool onWindowRemoved(const CStringW& windowId);
    bool onMessage(const CStringW& tab, const CStringW& frame, const CStringW* args5);
    bool ensureUptodate(uint32_t& stamp);
    bool showOptions();
    bool getProp(const CStringW& name, CStringW& value);
    /** The browser's authentication request; the window that answers it is not
     *  built yet, so the response is the one for unreadable details (empty). */
    bool onAuthRequired(const CStringW& details, CStringW& response);
    /** Places the native toolbar panel (not shown yet). */
    bool updateNativeToolbar(int x, int y, int width, int height);

    /**
     * Sends one message of the host: whole when its UTF-8 form is shorter
     * than 1 MiB, else as chunks of at most kChunkUnits units each.
     * @return whether every write succeeded
     */
    bool PostMessageToJS(const CStringW& message);

    const CStringW& browserName() const { return m_sBrowserName; }
    bool toolbarVisible() const { return m_bToolbarVisible; }
    bool toolbarForPopupVisible() const { return m_bToolbarForPopupVisible; }
    bool popupToolbar() const { return m_bPopupToolbar; }

    /** Another source of properties, asked before the embed (a test build adds one). */
    using PropertyProvider = std::function<bool(const CStringW& name, CStringW& value)>;
    static void SetExtraPropertyProvider(PropertyProvider provider);

    /**
     * The piece lengths (in units) that PostMessageToJS cuts a long message
     * into: kChunkUnits each, shorter where the escaped piece would pass
     * what one chunk may hold.
     */
    static std::vector<int> ChunkPieces(const CStringW& message);

private:
    friend class CNativeMessagingHandler;
    friend struct CQvProxyFlags;

    CNativeMessagingHandler m_handler;
    CQvChromeNativeMessagingPort* m_pPort;
    CStringW m_sBrowserName;
    bool m_bToolbarForPopupVisible = false;
    bool m_bToolbarVisible = false;
    bool m_bPopupToolbar = false;
};
