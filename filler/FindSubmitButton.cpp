#include "FindSubmitButton.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "FormFiller.h"
#include "InputIterator.h"
#include "QvBrowserWindow.h"

namespace {

void Report(const char16_t* expression)
{
    ZotAssertFailedLine(__FILE__, __LINE__, 0, expression, 0);
}

CStringW Lower(CStringW text)
{
    text.MakeLower();
    return text;
}

bool StartsWith(const CStringW& text, const char16_t* prefix)
{
    const CStringW p(prefix);
    return text.GetLength() >= p.GetLength() && text.Left(p.GetLength()) == p;
}

bool Contains(const CStringW& text, const char16_t* part)
{
    return text.Find(part) >= 0;
}

template <size_t N>
bool ContainsAny(const CStringW& text, const char16_t* const (&parts)[N])
{
    return std::any_of(std::begin(parts), std::end(parts), [&](const char16_t* p) { return Contains(text, p); });
}

template <size_t N>
bool StartsWithAny(const CStringW& text, const char16_t* const (&prefixes)[N])
{
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const char16_t* p) { return StartsWith(text, p); });
}

template <size_t N>
bool OneOf(const CStringW& text, const char16_t* const (&words)[N])
{
    return std::any_of(std::begin(words), std::end(words), [&](const char16_t* w) { return text == w; });
}

bool IsObjectHandler(HRESULT hr, const CComVariant& handler)
{
    return QvSucceeded(hr) && handler.IsObject();
}

/** The page set a click, mouse-down or mouse-up handler on the element. */
bool HasScriptHandler(IHTMLElement* element)
{
    CComVariant handler;
    if (IsObjectHandler(element->get_onclick(&handler), handler))
        return true;
    if (IsObjectHandler(element->get_onmousedown(&handler), handler))
        return true;
    return IsObjectHandler(element->get_onmouseup(&handler), handler);
}

/** Whether the "role" attribute of the element or one of its two nearest
 *  ancestors has the word "button". */
bool HasButtonRole(IHTMLElement* element)
{
    CQvComQIPtr<IHTMLElement> current(element);
    for (int level = 0; level < 3 && current; ++level) {
        CComVariant role;
        if (QvSucceeded(current->getAttribute(u"role", &role)) && role.IsText()) {
            const CStringW words = Lower(role.Text());
            for (int start = 0; start < words.GetLength();) {
                int end = start;
                while (end < words.GetLength() && !IsWCharSpace(words[end]))
                    ++end;
                if (words.Mid(start, end - start) == u"button")
                    return true;
                start = end + 1;
            }
        }
        CQvComQIPtr<IHTMLElement> parent;
        if (!QvSucceeded(current->get_parentElement(&parent)))
            break;
        current = parent;
    }
    return false;
}

/** The element's text, else its title (the second text). */
CStringW TextOrTitle(IHTMLElement* element)
{
    CStringW text;
    element->get_innerText(&text);
    if (text.IsEmpty())
        element->get_title(&text);
    return text;
}

/** The images inside an element, in document order. A link holds few nodes;
 *  the bound keeps a page whose tree loops from holding the walk. */
void CollectImages(IHTMLElement* element, std::vector<CQvComQIPtr<IHTMLImgElement>>& images)
{
    constexpr int kMaxNodes = 4096;
    CQvComQIPtr<IHTMLDOMNode> root(element);
    if (!root)
        return;
    CQvComQIPtr<IHTMLDOMNode> node;
    root->get_firstChild(&node);
    for (int steps = 0; node && steps < kMaxNodes; ++steps) {
        if (CQvComQIPtr<IHTMLImgElement> image(static_cast<IHTMLDOMNode*>(node)); image)
            images.push_back(image);
        CQvComQIPtr<IHTMLDOMNode> next;
        if (QvSucceeded(node->get_firstChild(&next)) && next) {
            node = next;
            continue;
        }
        // Up until a node with a next sibling, never above the element.
        while (node && !node.IsEqualObject(root)) {
            CQvComQIPtr<IHTMLDOMNode> sibling;
            if (QvSucceeded(node->get_nextSibling(&sibling)) && sibling) {
                node = sibling;
                break;
            }
            CQvComQIPtr<IHTMLDOMNode> parent;
            if (!QvSucceeded(node->get_parentNode(&parent)))
                parent.Release();
            node = parent;
        }
        if (!node || node.IsEqualObject(root))
            return;
    }
}

/** The alternative texts of a link's images joined with "|" (normalised
 *  when normalise), and, when wanted, their normalised addresses. */
CStringW LinkImages(IHTMLElement* element, bool normalise, CStringW* addresses)
{
    std::vector<CQvComQIPtr<IHTMLImgElement>> images;
    CollectImages(element, images);
    CStringW alts;
    for (size_t i = 0; i < images.size(); ++i) {
        CStringW alt, src;
        images[i]->get_alt(&alt);
        if (normalise)
            alt = QvNormalizeButtonCaption(alt);
        if (!alt.IsEmpty()) {
            if (!alts.IsEmpty())
                alts += u"|";
            alts += alt;
        }
        if (addresses && QvSucceeded(images[i]->get_src(&src)) && !src.IsEmpty()) {
            QvNormalizeImgUrl(src, false);
            if (!addresses->IsEmpty())
                *addresses += u"|";
            *addresses += src;
        }
    }
    return alts;
}

bool IsLinkTag(const CStringW& tag)
{
    static const char16_t* const kTags[] = {u"div", u"span", u"tr", u"td", u"table"};
    return OneOf(tag, kTags);
}

/** Fills the position members with the element's page position. */
bool TakePosition(IHTMLElement* element, CSubmitFormInfo& info)
{
    QvPosition pos;
    if (!QvComputeNodePosition(pos, element))
        return false;
    info.m_nPos1 = int32_t(pos.m_nLeft);
    info.m_nPos2 = int32_t(pos.m_nTop);
    return true;
}

int64_t Distance(const CSubmitFormInfo& a, const CSubmitFormInfo& b)
{
    return std::llabs(int64_t(a.m_nPos1) - b.m_nPos1) + std::llabs(int64_t(a.m_nPos2) - b.m_nPos2);
}

bool Near(const CSubmitFormInfo& a, const CSubmitFormInfo& b)
{
    return std::llabs(int64_t(a.m_nPos1) - b.m_nPos1) <= 4 && std::llabs(int64_t(a.m_nPos2) - b.m_nPos2) <= 4;
}

/** Matches the stored control: the same click text, the same image
 *  addresses, or (both without text) a shown one exactly where it was. */
bool MatchesStored(const CSubmitFormInfo& found, const CSubmitFormInfo& stored, bool hidden)
{
    if (!stored.m_sButtonKey.IsEmpty() && found.m_sButtonKey == stored.m_sButtonKey)
        return true;
    if (!stored.m_sImages.IsEmpty() && found.m_sImages == stored.m_sImages)
        return true;
    return stored.m_sButtonKey.IsEmpty() && found.m_sButtonKey.IsEmpty() && !hidden &&
           found.m_nPos1 == stored.m_nPos1 && found.m_nPos2 == stored.m_nPos2;
}

/** Whether a link or image address, reduced to its file name, names an
 *  action; each of several "|"-joined addresses counts. */
bool AddressNamesAction(const CStringW& addresses)
{
    for (int start = 0; start < addresses.GetLength();) {
        int end = addresses.Find(u'|', start);
        if (end < 0)
            end = addresses.GetLength();
        CStringW part = addresses.Mid(start, end - start);
        QvNormalizeImgUrl(part, true);
        if (QvIsActionButtonCaption(part) == 1)
            return true;
        start = end + 1;
    }
    return false;
}

/** The first text, password or other input element of the iteration that
 *  the element walk can start at. */
CQvComQIPtr<IHTMLElement> FirstElement(CQvHtmlInputIterator& iterator)
{
    CQvComQIPtr<IHTMLElement> element;
    while (iterator.GetNext(element)) {
        if (element)
            return element;
        element.Release();
    }
    return {};
}

bool IsChangedLoginField(IHTMLElement* element)
{
    CQvComQIPtr<IHTMLInputElement> input(element);
    if (!input)
        return false;
    CStringW type, name, value, defaultValue;
    if (!QvSucceeded(input->get_type(&type)))
        return false;
    type.MakeLower();
    if (type != u"text" && type != u"password")
        return false;
    input->get_name(&name);
    if (Contains(Lower(name), u"search"))
        return false;
    input->get_value(&value);
    if (value.IsEmpty())
        if (CQvComQIPtr<IHTMLInputTextElement> text(element); text)
            text->get_value(&value);
    input->get_defaultValue(&defaultValue);
    return value != defaultValue;
}

/** The state of the search across the walks of the general mode. */
struct CGeneralSearch
{
    CGeneralSearch(const CSubmitFormInfo& storedInfo, int filledFormCount)
        : stored(storedInfo), filledForms(filledFormCount)
    {
    }

    const CSubmitFormInfo& stored;
    int filledForms = 0;
    CQvComQIPtr<IHTMLElement> exact;
    CSubmitFormInfo exactInfo;
    CQvComQIPtr<IHTMLElement> action;
    CQvComQIPtr<IHTMLElement> image;
    bool done = false;

    bool StoredHasPosition() const { return stored.m_nPos1 >= 0 && stored.m_nPos2 >= 0; }

    /** Walks the document's elements from startIndex; moreFormsFollow ends
     *  the walk at a form element. */
    void Walk(IHTMLElementCollection* all, int64_t startIndex, bool moreFormsFollow);
};

void CGeneralSearch::Walk(IHTMLElementCollection* all, int64_t startIndex, bool moreFormsFollow)
{
    static const char16_t* const kNoEndTags[] = {u"a", u"tr", u"td", u"div", u"span"};
    int64_t length = 0;
    if (!QvSucceeded(all->get_length(&length)))
        return;
    bool changed = false;
    int counted = 0;
    CStringW rememberedTag;
    for (int64_t index = startIndex; index < length && !done; ++index) {
        CQvComQIPtr<IDispatch> item;
        if (!QvSucceeded(all->item(CComVariant(index), CComVariant(), &item)) || !item)
            break;
        CQvComQIPtr<IHTMLElement> element(static_cast<IDispatch*>(item));
        if (!element)
            continue;
        if (!changed)
            changed = IsChangedLoginField(element);

        CSubmitFormInfo found;
        int8_t hidden = 0;
        const bool clickable = QvIsElementClickable(element, true, false, true, true, hidden, found) == 1;
        if (changed && !hidden && found.m_sButtonKey.GetLength() != 1 && (clickable || found.m_bFlag)) {
            if (counted == 25)
                return;
            ++counted;
        }

        bool actionByPosition = false;
        if (clickable && !found.m_bFlag) {
            if (MatchesStored(found, stored, hidden != 0)) {
                const int64_t distance = Distance(found, stored);
                if (!exact) {
                    exact = element;
                    exactInfo = found;
                    rememberedTag = found.m_sTagName;
                } else if (distance <= Distance(exactInfo, stored) && found.m_sTagName != rememberedTag) {
                    exact = element;
                    exactInfo = found;
                }
                if (Near(exactInfo, stored) && !OneOf(found.m_sTagName, kNoEndTags)) {
                    done = true;
                    return;
                }
            }
            if (!action) {
                const int caption = QvIsActionButtonCaption(found.m_sButtonKey);
                if (changed && !hidden && (caption == 1 || (found.m_bCheck && caption >= 0))) {
                    action = element;
                } else if (StoredHasPosition() && found.m_nPos1 >= 0 && found.m_nPos2 >= 0 && Near(found, stored)) {
                    action = element;
                    actionByPosition = true;
                }
                if (action && filledForms < 2 && !StoredHasPosition() && stored.m_sButtonKey.IsEmpty() &&
                    stored.m_sImages.IsEmpty()) {
                    done = true;
                    return;
                }
            }
        }

        if (!actionByPosition && changed && !image && !hidden && (clickable || found.m_bFlag) &&
            QvIsActionButtonCaption(found.m_sButtonKey) != -1 &&
            (AddressNamesAction(found.m_sLinkURL) || AddressNamesAction(found.m_sImages) ||
             Contains(found.m_sImages, u"mx_ool/_.gif")))
            image = element;

        if (!clickable && index > startIndex && found.m_sTagName == u"form") {
            if (action) {
                done = true;
                return;
            }
            if (moreFormsFollow)
                return;
        }
    }
}

/** Press-Enter mode: the field of the stored kind nearest the stored place. */
void FindFieldToEnter(IHTMLDocument2* document, const CSubmitFormInfo& stored, const CFilledFormList& filledForms,
                      bool wholeDocumentFirst, CQvComQIPtr<IHTMLElement>& best)
{
    int64_t bestDistance = 0;
    bool near = false;
    auto walk = [&](CQvHtmlInputIterator& iterator, bool skipFormInputs) {
        CQvComQIPtr<IHTMLElement> element;
        while (!near && iterator.GetNext(element)) {
            CQvComQIPtr<IHTMLElement> current = std::move(element);
            if (!current)
                continue;
            if (skipFormInputs) {
                CQvComQIPtr<IHTMLInputElement> input(static_cast<IHTMLElement*>(current));
                CQvComQIPtr<IHTMLFormElement> form;
                if (!input || (QvSucceeded(input->get_form(&form)) && form))
                    continue;
            }
            CSubmitFormInfo found;
            int8_t hidden = 0;
            if (QvIsElementClickable(current, false, true, true, false, hidden, found) != 2 ||
                found.m_sButtonKey != stored.m_sButtonKey)
                continue;
            const int64_t distance = Distance(found, stored);
            if (!best || distance < bestDistance) {
                best = current;
                bestDistance = distance;
                near = Near(found, stored);
            }
        }
    };
    if (wholeDocumentFirst) {
        CQvHtmlInputIterator iterator;
        if (iterator.Build(document))
            walk(iterator, true);
    }
    for (POSITION pos = filledForms.GetHeadPosition(); pos && !near;) {
        CQvComQIPtr<IHTMLFormElement> form(static_cast<IUnknown*>(filledForms.GetNext(pos).m_pForm));
        CQvHtmlInputIterator iterator;
        if (form && iterator.Build(form))
            walk(iterator, false);
    }
}

/** Link mode: the link like the stored one nearest the stored place. */
void FindLink(IHTMLElementCollection* all, const CSubmitFormInfo& stored, CQvComQIPtr<IHTMLElement>& best)
{
    CQvComQIPtr<IDispatch> linksDispatch;
    if (!QvSucceeded(all->tags(CComVariant(u"a"), &linksDispatch)))
        return;
    CQvComQIPtr<IHTMLElementCollection> links(static_cast<IDispatch*>(linksDispatch));
    int64_t count = 0;
    if (!links || !QvSucceeded(links->get_length(&count))) {
        Report(u"((HRESULT)(pLinks->get_length(&nLength)) >= 0)");
        return;
    }
    CSubmitFormInfo bestInfo;
    for (int64_t i = 0; i < count; ++i) {
        CQvComQIPtr<IDispatch> item;
        if (!QvSucceeded(links->item(CComVariant(i), CComVariant(), &item)))
            continue;
        CQvComQIPtr<IHTMLElement> link(static_cast<IDispatch*>(item));
        CSubmitFormInfo found;
        int8_t hidden = 0;
        if (!link || QvIsElementClickable(link, true, false, true, true, hidden, found) != 1 ||
            !MatchesStored(found, stored, hidden != 0))
            continue;
        if (!best || Distance(found, stored) <= Distance(bestInfo, stored)) {
            best = link;
            bestInfo = found;
        }
        if (Near(bestInfo, stored))
            return;
    }
}

/** Fires a page event at an element with an event object of its document. */
void Fire(IUnknown* target, const char16_t* name)
{
    CQvComQIPtr<IHTMLElement3> element3(target);
    if (!element3)
        return;
    CQvComQIPtr<IHTMLEventObj> event;
    QvCreateEventObject(CQvComQIPtr<IHTMLElement>(target), CStringW(), false, event);
    CComVariant eventArg(static_cast<IUnknown*>(static_cast<IHTMLEventObj*>(event)));
    bool cancelled = false;
    element3->FireEvent(name, &eventArg, &cancelled);
}

} // namespace

// ---- captions and addresses -------------------------------------------------------------

CStringW QvNormalizeButtonCaption(const CStringW& text)
{
    constexpr int kMaxLength = 1000;
    CStringW out;
    for (int i = 0; i < text.GetLength() && out.GetLength() < kMaxLength; ++i) {
        const char16_t c = text[i];
        if (IsWCharSpace(c) || c == u'-' || c == u':' || c == u'_')
            continue;
        out += WCharToLower(c);
    }
    return out;
}

void QvNormalizeImgUrl(CStringW& url, bool lastPartOnly)
{
    if (const int scheme = url.Find(u"://"); scheme >= 0)
        url = url.Mid(scheme + 3);
    if (const int slash = url.Find(u'/'); slash >= 0)
        url = url.Mid(slash + 1);
    url.MakeLower();
    if (!lastPartOnly)
        return;
    if (const int slash = url.ReverseFind(u'/'); slash >= 0)
        url = url.Mid(slash + 1);
    CStringW kept;
    for (int i = 0; i < url.GetLength(); ++i)
        if (!IsWCharSpace(url[i]) && url[i] != u'-' && url[i] != u'_')
            kept += url[i];
    url = kept;
}

int QvIsActionButtonCaption(const CStringW& caption)
{
    static const char16_t* const kWholeActions[] = {u"go", u"go!", u"next", u"ok", u"los"};
    static const char16_t* const kAcceptStems[] = {
        u"access",   u"acceso",   u"aceptar",  u"buttonok", u"connexion", u"connectez", u"continue", u"einloggen",
        u"enter",    u"entra",    u"enviar",   u"gobutton", u"gobeige",   u"inloggen",  u"jatka",    u"logginn",
        u"login",    u"logon",    u"logpa",    u"nybruger", u"send",      u"signin",    u"signon",   u"summary",
        u"submit",   u"validate", u"valider",  u"verwerk",  u"weiter",    u"zaloguj",   u"zugang"};
    static const char16_t* const kFirstRejects[] = {
        u"1sttime", u"agree", u"auto",    u"ameritrade", u"clear",   u"cookie", u"favorit",
        u"firsttime", u"forget", u"forgot", u"lookup",   u"help",    u"name",   u"personali",
        u"problem", u"reset", u"speed",   u"where",      u"when",    u"zip"};
    static const char16_t* const kNonActions[] = {
        u"autologin", u"cancel",   u"clear",    u"demo",     u"exit",     u"forget",    u"forgot",
        u"hint",      u"home",     u"neuanmeld", u"nuevo",   u"olvidaste", u"recordar ", u"remember",
        u"remind",    u"reset",    u"unmask",   u"restore",  u"maximize", u"minimize",  u"close"};
    static const char16_t* const kRussianActions[] = {u"ок",   u"вход",    u"войти", u"подкл",  u"логин", u"соед",
                                                      u"присоед", u"посла", u"отправ", u"откр", u"дал"};
    static const char16_t* const kRussianNonActions[] = {u"отмен",   u"закр",  u"прер",  u"выход", u"вый",
                                                         u"обратно", u"назад", u"возвр", u"верню", u"сброс",
                                                         u"нов",     u"отсоед", u"отклю"};

    if (OneOf(caption, kWholeActions))
        return 1;
    const bool accepted = ContainsAny(caption, kAcceptStems) ||
                          (Contains(caption, u"anmelden") && !Contains(caption, u"neu"));
    if (accepted && !ContainsAny(caption, kFirstRejects))
        return 1;
    if (ContainsAny(caption, kNonActions))
        return -1;
    if (StartsWithAny(caption, kRussianActions))
        return 1;
    if (StartsWithAny(caption, kRussianNonActions))
        return -1;
    return 0;
}

// ---- the clickable test -------------------------------------------------------------------

bool QvIsButtonClickable(IHTMLElement* element, bool acceptAnyLink, CSubmitFormInfo& info)
{
    if (!element)
        return false;
    const CStringW& tag = info.m_sTagName;
    const CStringW& type = info.m_sType;
    info.m_bCheck = 0;
    bool clickable = false;
    if (tag == u"a") {
        CQvComQIPtr<IHTMLAnchorElement> anchor(element);
        if (!anchor) {
            Report(u"FALSE");
            return false;
        }
        CStringW href;
        anchor->get_href(&href);
        info.m_sLinkURL = Lower(href);
        const bool plainAddress = info.m_sLinkURL.IsEmpty() || StartsWith(info.m_sLinkURL, u"http") ||
                                  StartsWith(info.m_sLinkURL, u"file");
        const bool navOnly = plainAddress && !HasScriptHandler(element);
        info.m_bFlag = navOnly ? 1 : 0;
        CStringW text;
        element->get_innerText(&text);
        info.m_sButtonKey = QvNormalizeButtonCaption(text);
        if (info.m_sButtonKey.IsEmpty()) {
            element->get_title(&text);
            info.m_sButtonKey = QvNormalizeButtonCaption(text);
        }
        info.m_sImages.Empty();
        const CStringW alts = LinkImages(element, true, &info.m_sImages);
        if (info.m_sButtonKey.IsEmpty())
            info.m_sButtonKey = alts;
        if (info.m_sButtonKey.IsEmpty()) {
            CStringW id;
            element->get_id(&id);
            info.m_sButtonKey = Lower(id);
        }
        clickable = !navOnly || acceptAnyLink || QvIsActionButtonCaption(info.m_sButtonKey) != 0;
    } else if (tag == u"input" && type == u"image") {
        CQvComQIPtr<IHTMLInputImage> image(element);
        if (!image)
            return false;
        CStringW alt, src;
        image->get_alt(&alt);
        image->get_src(&src);
        info.m_sButtonKey = QvNormalizeButtonCaption(alt);
        QvNormalizeImgUrl(src, false);
        info.m_sImages = src;
        clickable = true;
    } else if (tag == u"input" && (type == u"submit" || type == u"button")) {
        CQvComQIPtr<IHTMLInputElement> input(element);
        CStringW value;
        if (input)
            input->get_value(&value);
        info.m_sButtonKey = QvNormalizeButtonCaption(value);
        info.m_bCheck = 1;
        clickable = true;
    } else if (tag == u"button") {
        if (!CQvComQIPtr<IHTMLButtonElement>(element))
            return false;
        CStringW text;
        element->get_innerText(&text);
        info.m_sButtonKey = QvNormalizeButtonCaption(text);
        clickable = true;
    } else if (tag == u"area") {
        CQvComQIPtr<IHTMLAreaElement> area(element);
        if (!area)
            return false;
        CStringW alt;
        area->get_alt(&alt);
        info.m_sButtonKey = QvNormalizeButtonCaption(alt);
        clickable = true;
    } else if (tag == u"img") {
        CQvComQIPtr<IHTMLImgElement> image(element);
        if (!image)
            return false;
        CStringW alt, src;
        if (!QvSucceeded(image->get_alt(&alt)))
            Report(u"FALSE");
        if (!QvSucceeded(image->get_src(&src)))
            Report(u"SUCCEEDED(pImgElement->get_src(&bsSrc))");
        info.m_sButtonKey = QvNormalizeButtonCaption(alt);
        QvNormalizeImgUrl(src, false);
        info.m_sImages = src;
        clickable = HasScriptHandler(element);
    } else if (IsLinkTag(tag)) {
        CStringW text;
        element->get_innerText(&text);
        info.m_sButtonKey = QvNormalizeButtonCaption(text);
        clickable = HasScriptHandler(element) || HasButtonRole(element);
    }
    return clickable && TakePosition(element, info);
}

bool QvIsFieldENTERable(IHTMLElement* element, CSubmitFormInfo& info)
{
    if (!element || info.m_sTagName != u"input")
        return false;
    if (info.m_sType == u"text")
        info.m_sButtonKey = u"-text-";
    else if (info.m_sType == u"password")
        info.m_sButtonKey = u"-password-";
    else
        return false;
    return TakePosition(element, info);
}

int QvIsElementClickable(IHTMLElement* element, bool acceptButtons, bool acceptEnterFields, bool acceptHidden,
                         bool acceptAnyLink, int8_t& hidden, CSubmitFormInfo& info)
{
    if (!QvIsElemVisible(element, info.m_sTagName, info.m_sTagInfo, info.m_sType, hidden) &&
        !(acceptHidden && hidden))
        return 0;
    if (acceptButtons && QvIsButtonClickable(element, acceptAnyLink, info))
        return 1;
    if (acceptEnterFields && QvIsFieldENTERable(element, info))
        return 2;
    return 0;
}

bool QvGetCaptionOfClickableElement(IHTMLElement* element, const CStringW& tag, const CStringW& type,
                                    CStringW& caption)
{
    caption.Empty();
    if (!element)
        return false;
    if (tag == u"a") {
        caption = TextOrTitle(element);
        if (caption.IsEmpty())
            caption = LinkImages(element, false, nullptr);
        if (caption.IsEmpty())
            element->get_id(&caption);
    } else if (tag == u"input" && type == u"image") {
        if (CQvComQIPtr<IHTMLInputImage> image(element); image)
            image->get_alt(&caption);
    } else if (tag == u"input" && (type == u"submit" || type == u"button")) {
        if (CQvComQIPtr<IHTMLInputElement> input(element); input)
            input->get_value(&caption);
    } else if (tag == u"button" || IsLinkTag(tag)) {
        element->get_innerText(&caption);
    } else if (tag == u"area") {
        if (CQvComQIPtr<IHTMLAreaElement> area(element); area)
            area->get_alt(&caption);
    } else if (tag == u"img") {
        CQvComQIPtr<IHTMLImgElement> image(element);
        if (!image || !QvSucceeded(image->get_alt(&caption)))
            Report(u"((HRESULT)(pImgElement->get_alt(&bsAlt)) >= 0)");
    } else {
        return false;
    }
    return true;
}

// ---- the search ------------------------------------------------------------------------------

void QvFindSubmitButton(IHTMLDocument2* document, IWebBrowserApp* wb, QvBrowserWindow* window,
                        const CSubmitFormInfo& stored, CFilledFormList& filledForms, bool wholeDocumentFirst,
                        CQvClickButtonCoords& coords)
{
    coords.m_nSubmitButtonsFound = 0;
    coords.m_bToEnter = false;
    coords.m_pElement.Release();
    coords.m_pForm.Release();
    coords.m_pWB = wb;
    coords.m_pWindow = window;
    coords.m_enResult = CQvClickButtonCoords::resultReady;
    coords.m_enMatchLevel = 0;

    CQvComQIPtr<IHTMLElementCollection> forms;
    int64_t formCount = 0;
    if (!document || !QvSucceeded(document->get_forms(&forms)) || !forms ||
        !QvSucceeded(forms->get_length(&formCount))) {
        coords.m_enResult = CQvClickButtonCoords::resultNoButton;
        return;
    }

    // The form with a password filled, else the last form filled.
    for (POSITION pos = filledForms.GetHeadPosition(); pos;) {
        const CFilledFormInfo& filled = filledForms.GetNext(pos);
        CQvComQIPtr<IHTMLFormElement> form(static_cast<IUnknown*>(filled.m_pForm));
        if (!form)
            continue;
        // Kept as the form's own IDispatch: an element need not answer a
        // query for that interface.
        coords.m_pForm = static_cast<IDispatch*>(static_cast<IHTMLFormElement*>(form));
        if (filled.m_nPasswordFieldsFilled > 0)
            break;
    }

    CQvComQIPtr<IHTMLElement> exact, action, image;
    if (!stored.m_sButtonKey.IsEmpty() && stored.m_sButtonKey[0] == u'-') {
        coords.m_bToEnter = true;
        FindFieldToEnter(document, stored, filledForms, wholeDocumentFirst, exact);
    } else {
        CQvComQIPtr<IHTMLElementCollection> all;
        if (QvSucceeded(document->get_all(&all)) && all) {
            if (stored.m_bFlag) {
                FindLink(all, stored, exact);
            } else {
                CGeneralSearch search(stored, int(filledForms.GetCount()));
                auto walkFrom = [&](CQvComQIPtr<IHTMLElement> start, bool moreFormsFollow) {
                    if (!start)
                        return;
                    int64_t startIndex = -1;
                    if (!QvSucceeded(start->get_sourceIndex(&startIndex))) {
                        Report(u"((HRESULT)(pStartField->get_sourceIndex(&nStartFieldIx)) >= 0)");
                        return;
                    }
                    search.Walk(all, startIndex, moreFormsFollow);
                };
                if (wholeDocumentFirst) {
                    CQvHtmlInputIterator iterator;
                    if (iterator.Build(document))
                        walkFrom(FirstElement(iterator), filledForms.GetCount() > 0);
                }
                for (POSITION pos = filledForms.GetHeadPosition(); pos && !search.done;) {
                    CQvComQIPtr<IHTMLFormElement> form(static_cast<IUnknown*>(filledForms.GetNext(pos).m_pForm));
                    if (!form)
                        continue;
                    CQvComQIPtr<IHTMLElement> start(static_cast<IHTMLFormElement*>(form));
                    if (!start) {
                        CQvHtmlInputIterator iterator;
                        if (!iterator.Build(form))
                            continue;
                        start = FirstElement(iterator);
                    }
                    walkFrom(start, pos != nullptr);
                }
                exact = search.exact;
                action = search.action;
                image = search.image;
            }
        }
    }

    if (exact) {
        coords.m_pElement = exact;
        coords.m_enMatchLevel = 3;
    } else if (action) {
        coords.m_pElement = action;
        coords.m_enMatchLevel = 2;
    } else if (image) {
        coords.m_pElement = image;
        coords.m_enMatchLevel = 1;
    } else if (filledForms.GetCount() >= 2) {
        coords.m_nSubmitButtonsFound = 2;
        coords.m_enResult = CQvClickButtonCoords::resultFilledTwoOrMoreForms;
        coords.m_pForm.Release();
        return;
    }
    if (coords.m_pElement || coords.m_pForm) {
        coords.m_nSubmitButtonsFound = 1;
    } else {
        coords.m_nSubmitButtonsFound = 0;
        coords.m_enResult = CQvClickButtonCoords::resultNoButton;
    }
    filledForms.RemoveAll();
}

bool QvFindAndClickSubmitButton(IHTMLDocument2* document, IWebBrowserApp* wb, QvBrowserWindow* window,
                                const CSubmitFormInfo& stored, CFilledFormList& filledForms, int32_t& result)
{
    CQvClickButtonCoords coords;
    QvFindSubmitButton(document, wb, window, stored, filledForms, false, coords);
    if (coords.m_nSubmitButtonsFound != 1) {
        result = coords.m_enResult;
        return false;
    }
    QvClickSubmitButton(coords);
    return true;
}

// ---- the click -------------------------------------------------------------------------------

void QvClickSubmitButton(CQvClickButtonCoords& coords)
{
    if (coords.m_bToEnter && coords.m_pElement) {
        // Without the focus interface the field cannot be focused, but Enter
        // can still be pressed in it.
        CQvComQIPtr<IHTMLElement2> element2(static_cast<IHTMLElement*>(coords.m_pElement));
        if (!element2) {
            Report(u"pElem2");
        } else {
            try {
                for (int i = 0; i < 2; ++i)
                    if (QvSucceeded(element2->focus()))
                        ProcessMessages(u"focus");
            } catch (...) {
                ZotMiniTrace(u"!EX foc\n", u"!!! QvClickSubmitButton:onfocus: COREDUMP!!!\n");
            }
        }
        QVMacPressEnter(&coords);
        return;
    }
    if (coords.m_pElement) {
        IHTMLElement* element = coords.m_pElement;
        CComVariant handler;
        if (IsObjectHandler(element->get_onmousedown(&handler), handler)) {
            Fire(element, u"onmousedown");
            ProcessMessages(u"onmousedown");
        }
        try {
            element->click();
        } catch (...) {
            ZotMiniTrace(u"!EX clc\n", u"!!! QvClickSubmitButton:click: COREDUMP!!!\n");
        }
        return;
    }
    CQvComQIPtr<IHTMLFormElement> form(static_cast<IDispatch*>(coords.m_pForm));
    if (!form)
        return;
    CComVariant handler;
    if (IsObjectHandler(form->get_onsubmit(&handler), handler))
        Fire(static_cast<IHTMLFormElement*>(form), u"onsubmit");
    form->submit();
}
