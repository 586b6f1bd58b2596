#include "MacInterfaceFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zot-fileio.h"
#include "zot-json.h"
#include "zot-utf.h"

using platform::ui::InterfaceDescription;
using platform::ui::InterfaceView;
using Value = CJSONDocument::CValue;

namespace {

constexpr int kMaxViewDepth = 64;

struct Parser
{
    std::string error;

    bool Fail(const std::string& where, const std::string& what)
    {
        error = where + ": " + what;
        return false;
    }

    static Value* Member(const Value* obj, const char16_t* name)
    {
        CJSONDocument::CObjProp* prop = obj->GetProp(CStringW(name));
        return prop != nullptr ? prop->GetValue() : nullptr;
    }

    bool String(const Value* obj, const char16_t* name, const std::string& where, std::string& out, bool required)
    {
        const Value* v = Member(obj, name);
        if (v == nullptr)
            return !required || Fail(where, "\"" + Name(name) + "\" is missing");
        CStringW text;
        if (!v->IsString() || !v->GetString(text))
            return Fail(where, "\"" + Name(name) + "\" is not a text");
        const CStringA utf8 = QvUnicodeToUtf8(text);
        out.assign(utf8.GetString(), static_cast<std::size_t>(utf8.GetLength()));
        return true;
    }

    bool Bool(const Value* obj, const char16_t* name, const std::string& where, bool& out)
    {
        const Value* v = Member(obj, name);
        if (v == nullptr)
            return true;
        return v->GetBool(out) || Fail(where, "\"" + Name(name) + "\" is not true or false");
    }

    bool Long(const Value* obj, const char16_t* name, const std::string& where, long& out)
    {
        const Value* v = Member(obj, name);
        if (v == nullptr)
            return true;
        long long n = 0;
        if (!v->IsNumber() || !v->GetInt(n))
            return Fail(where, "\"" + Name(name) + "\" is not a whole number");
        out = static_cast<long>(n);
        return true;
    }

    static bool Number(const Value* v, double& out)
    {
        if (v == nullptr || !v->IsNumber())
            return false;
        long long whole = 0;
        if (v->GetFloat(out))
            return true;
        if (!v->GetInt(whole))
            return false;
        out = static_cast<double>(whole);
        return true;
    }

    bool Frame(const Value* obj, const std::string& where, platform::ui::Rect& out)
    {
        const Value* v = Member(obj, u"frame");
        if (v == nullptr)
            return Fail(where, "\"frame\" is missing");
        if (!v->IsArray() || v->GetCount() != 4)
            return Fail(where, "\"frame\" is not four numbers");
        double n[4];
        for (int i = 0; i < 4; ++i)
            if (!Number(v->GetAt(i), n[i]))
                return Fail(where, "\"frame\" is not four numbers");
        if (n[2] < 0 || n[3] < 0)
            return Fail(where, "\"frame\" has a negative size");
        out = platform::ui::Rect(n[0], n[1], n[2], n[3]);
        return true;
    }

    /** A mask given as a number or as a list of flag names. */
    template <std::size_t N>
    bool Mask(const Value* obj, const char16_t* name, const std::string& where,
              const std::pair<const char*, unsigned> (&names)[N], unsigned& out)
    {
        const Value* v = Member(obj, name);
        if (v == nullptr)
            return true;
        long long n = 0;
        if (v->IsNumber())
        {
            if (!v->GetInt(n) || n < 0 || n > 0xFFFFFFFFLL)
                return Fail(where, "\"" + Name(name) + "\" is not a mask");
            out = static_cast<unsigned>(n);
            return true;
        }
        if (!v->IsArray())
            return Fail(where, "\"" + Name(name) + "\" is not a mask");
        out = 0;
        for (int i = 0; i < v->GetCount(); ++i)
        {
            CStringW text;
            if (!v->GetAt(i)->IsString() || !v->GetAt(i)->GetString(text))
                return Fail(where, "\"" + Name(name) + "\" holds a value that is not a text");
            const CStringA flag = QvUnicodeToUtf8(text);
            bool known = false;
            for (const auto& [flagName, bit] : names)
                if (std::string(flag.GetString()) == flagName)
                {
                    out |= bit;
                    known = true;
                }
            if (!known)
                return Fail(where, "\"" + Name(name) + "\" holds the unknown flag \"" + flag.GetString() + "\"");
        }
        return true;
    }

    static std::string Utf8(const CStringW& text)
    {
        const CStringA utf8 = QvUnicodeToUtf8(text);
        return std::string(utf8.GetString(), static_cast<std::size_t>(utf8.GetLength()));
    }

    /** The class settings: each a text, a number (kept as written in decimal) or true/false ("1"/"0"). */
    bool Properties(const Value* obj, const std::string& where, std::map<std::string, std::string>& out)
    {
        const Value* v = Member(obj, u"properties");
        if (v == nullptr)
            return true;
        const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
        if (!v->IsObject() || !v->GetPropList(props))
            return Fail(where, "\"properties\" is not an object");
        for (POSITION pos = props->GetHeadPosition(); pos;)
        {
            const CJSONDocument::CObjProp* prop = props->GetNext(pos);
            const std::string name = Utf8(prop->GetName());
            const Value* value = prop->GetValue();
            CStringW text;
            double number = 0;
            if (value->IsString() && value->IsQuoted() && value->GetString(text))
                out[name] = Utf8(text);
            else if (Number(value, number))
            {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.17g", number);
                out[name] = buf;
            }
            else if (value->IsTrue() || value->IsFalse())
                out[name] = value->IsTrue() ? "1" : "0";
            else
                return Fail(where, "the property \"" + name + "\" is not a text, a number or true/false");
        }
        return true;
    }

    bool Items(const Value* obj, const std::string& where, std::vector<std::string>& out)
    {
        const Value* v = Member(obj, u"items");
        if (v == nullptr)
            return true;
        if (!v->IsArray())
            return Fail(where, "\"items\" is not a list");
        for (int i = 0; i < v->GetCount(); ++i)
        {
            CStringW text;
            if (!v->GetAt(i)->IsString() || !v->GetAt(i)->IsQuoted() || !v->GetAt(i)->GetString(text))
                return Fail(where, "\"items\" holds a value that is not a text");
            out.push_back(Utf8(text));
        }
        return true;
    }

    bool View(const Value* v, const std::string& where, int depth, InterfaceView& out)
    {
        if (depth > kMaxViewDepth)
            return Fail(where, "views are nested too deeply");
        if (!v->IsObject())
            return Fail(where, "a view is not an object");
        static const std::pair<const char*, unsigned> kResizing[] = {
            {"minX", platform::ui::kViewMinXMargin}, {"width", platform::ui::kViewWidthSizable},
            {"maxX", platform::ui::kViewMaxXMargin}, {"minY", platform::ui::kViewMinYMargin},
            {"height", platform::ui::kViewHeightSizable}, {"maxY", platform::ui::kViewMaxYMargin}};
        if (!String(v, u"class", where, out.className, true) || !String(v, u"id", where, out.id, false) ||
            !Frame(v, where, out.frame) || !Mask(v, u"autoresizing", where, kResizing, out.autoresizingMask) ||
            !Long(v, u"tag", where, out.tag) || !String(v, u"title", where, out.title, false) ||
            !Bool(v, u"hidden", where, out.hidden) || !Bool(v, u"flipped", where, out.flipped) ||
            !Properties(v, where, out.properties) || !Items(v, where, out.items))
            return false;
        return Views(v, where, depth + 1, out.subviews);
    }

    bool Views(const Value* obj, const std::string& where, int depth, std::vector<InterfaceView>& out)
    {
        const Value* list = Member(obj, u"views");
        if (list == nullptr)
            return true;
        if (!list->IsArray())
            return Fail(where, "\"views\" is not a list");
        for (int i = 0; i < list->GetCount(); ++i)
        {
            InterfaceView view;
            if (!View(list->GetAt(i), where + (where.empty() ? "" : ".") + "views[" + std::to_string(i) + "]",
                      depth, view))
                return false;
            out.push_back(std::move(view));
        }
        return true;
    }

    bool Window(const Value* root, platform::ui::InterfaceDescription& desc)
    {
        const Value* w = Member(root, u"window");
        if (w == nullptr)
            return true;
        if (!w->IsObject())
            return Fail("window", "not an object");
        static const std::pair<const char*, unsigned> kStyles[] = {
            {"titled", platform::ui::kWindowTitled}, {"closable", platform::ui::kWindowClosable},
            {"miniaturizable", platform::ui::kWindowMiniaturizable}, {"resizable", platform::ui::kWindowResizable},
            {"utility", platform::ui::kWindowUtility}, {"nonactivating", platform::ui::kWindowNonactivatingPanel},
            {"hud", platform::ui::kWindowHUD}};
        platform::ui::InterfaceWindow out;
        if (!String(w, u"class", "window", out.className, false) || !String(w, u"title", "window", out.title, false) ||
            !Frame(w, "window", out.contentRect) || !Mask(w, u"style", "window", kStyles, out.styleMask) ||
            !String(w, u"autosave", "window", out.autosaveName, false) ||
            !String(w, u"initialFirstResponder", "window", out.initialFirstResponder, false))
            return false;
        desc.window = std::move(out);
        return true;
    }

    template <typename T, typename Fill>
    bool List(const Value* root, const char16_t* name, std::vector<T>& out, Fill fill)
    {
        const Value* list = Member(root, name);
        if (list == nullptr)
            return true;
        if (!list->IsArray())
            return Fail(Name(name), "not a list");
        for (int i = 0; i < list->GetCount(); ++i)
        {
            const std::string where = Name(name) + "[" + std::to_string(i) + "]";
            if (!list->GetAt(i)->IsObject())
                return Fail(where, "not an object");
            T item;
            if (!fill(list->GetAt(i), where, item))
                return false;
            out.push_back(std::move(item));
        }
        return true;
    }

    static std::string Name(const char16_t* name)
    {
        const CStringA utf8 = QvUnicodeToUtf8(CStringW(name));
        return std::string(utf8.GetString(), static_cast<std::size_t>(utf8.GetLength()));
    }
};

} // namespace

bool MacParseInterface(const CStringA& utf8, InterfaceDescription& desc, ZotTermErr& err, CStringW& errText)
{
    ZOT::CZotAutoPtr<Value> root;
    if (!JSONParseUtf8(utf8, root, err, errText))
        return false;
    Parser p;
    InterfaceDescription out;
    bool ok = root->IsObject();
    if (!ok)
        p.error = "the file does not hold an object";
    ok = ok && p.Window(static_cast<Value*>(root), out) && p.Views(static_cast<Value*>(root), "", 0, out.views) &&
         p.List(static_cast<Value*>(root), u"outlets", out.outlets,
                [&](const Value* v, const std::string& where, platform::ui::InterfaceOutlet& o) {
                    return p.String(v, u"name", where, o.name, true) && p.String(v, u"object", where, o.object, true);
                }) &&
         p.List(static_cast<Value*>(root), u"actions", out.actions,
                [&](const Value* v, const std::string& where, platform::ui::InterfaceAction& a) {
                    return p.String(v, u"object", where, a.object, true) &&
                           p.String(v, u"action", where, a.action, true) &&
                           p.String(v, u"target", where, a.target, false);
                });
    if (!ok)
    {
        err = ZotErrGeneral;
        errText = QvUtf8ToUnicode(CStringA(p.error.c_str()));
        return false;
    }
    desc = std::move(out);
    return true;
}

namespace {

/**
 * A view's "image" names a picture file beside the interface file; it
 * becomes that file's path. @return false (error set) for a name that
 * would leave the folder
 */
bool ResolveImages(const std::string& folder, std::vector<InterfaceView>& views, std::string& error)
{
    for (InterfaceView& v : views)
    {
        if (auto it = v.properties.find("image"); it != v.properties.end())
        {
            const std::string& name = it->second;
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            {
                error = "the image \"" + name + "\" is not a file name";
                return false;
            }
            it->second = folder + "/" + name;
        }
        if (!ResolveImages(folder, v.subviews, error))
            return false;
    }
    return true;
}

} // namespace

bool MacReadInterfaceFile(const CStringW& folder, const CStringW& name, InterfaceDescription& desc, ZotTermErr& err,
                          CStringW& errText)
{
    if (name.IsEmpty() || name == u"." || name == u".." || name.Find(u'/') >= 0)
    {
        err = ZotErrGeneral;
        errText = CStringW(u"not an interface name: ") + name;
        return false;
    }
    const CStringW path = folder + u"/" + name + u".json";
    CStringA data;
    if (!XwReadFileIntoString(path, kMacInterfaceFileMaxBytes + 1, data, err, errText))
        return false;
    if (data.GetLength() > kMacInterfaceFileMaxBytes)
    {
        err = ZotErrGeneral;
        errText = path + u": the file is too large";
        return false;
    }
    if (!MacParseInterface(data, desc, err, errText))
    {
        errText = path + u": " + errText;
        return false;
    }
    const CStringA utf8Folder = QvUnicodeToUtf8(folder);
    std::string error;
    if (!ResolveImages(std::string(utf8Folder.GetString(), static_cast<std::size_t>(utf8Folder.GetLength())), desc.views,
                       error))
    {
        err = ZotErrGeneral;
        errText = path + u": " + QvUtf8ToUnicode(CStringA(error.c_str()));
        return false;
    }
    return true;
}

bool MacLoadInterface(const CStringW& folder, const CStringW& name, platform::ui::InterfaceOwner* owner,
                      platform::ui::InterfaceObjects& out, ZotTermErr& err, CStringW& errText)
{
    InterfaceDescription desc;
    if (!MacReadInterfaceFile(folder, name, desc, err, errText))
        return false;
    std::string error;
    if (!platform::ui::BuildInterface(desc, owner, out, error))
    {
        err = ZotErrGeneral;
        errText = folder + u"/" + name + u".json: " + QvUtf8ToUnicode(CStringA(error.c_str()));
        return false;
    }
    return true;
}

CStringW MacInterfaceFolder()
{
    if (const char* dir = std::getenv("KELVANOR_UI_DIR"); dir != nullptr && *dir != '\0')
        return QvUtf8ToUnicode(CStringA(dir));
    return QvUtf8ToUnicode(CStringA(KV_UI_DATA_DIR));
}
