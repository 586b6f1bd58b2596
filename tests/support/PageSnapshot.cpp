#include "support/PageSnapshot.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "support/Peer.h"
#include "zot-json.h"
#include "zot-utf.h"

namespace kvtest {

namespace {

using CValue = CJSONDocument::CValue;

const CValue* Prop(const CValue* v, const char16_t* name)
{
    const CJSONDocument::CObjProp* p = v ? v->GetProp(name) : nullptr;
    return p ? p->GetValue() : nullptr;
}

double Num(const CValue* v, double def = 0)
{
    double d = def;
    long long n = 0;
    if (v && v->GetInt(n))
        return double(n);
    if (v && v->GetFloat(d))
        return d;
    return def;
}

int64_t Int(const CValue* v, int64_t def = 0)
{
    return int64_t(std::llround(Num(v, double(def))));
}

CStringW Str(const CValue* v)
{
    CStringW s;
    if (v && v->IsString() && !v->IsNull())
        v->GetString(s);
    return s;
}

bool Flag(const CValue* v)
{
    return v && v->IsTrue();
}

std::vector<int64_t> Ints(const CValue* v)
{
    std::vector<int64_t> out;
    for (int i = 0; v && v->IsArray() && i < v->GetCount(); ++i)
        out.push_back(Int(v->GetAt(i), -1));
    return out;
}

/** [left, top, width, height(, offset parent)] into box; false for null. */
bool ReadBox(const CValue* v, PageBox& box)
{
    if (!v || !v->IsArray() || v->GetCount() < 4)
        return false;
    box.left = Int(v->GetAt(0));
    box.top = Int(v->GetAt(1));
    box.width = Int(v->GetAt(2));
    box.height = Int(v->GetAt(3));
    box.offsetParent = v->GetCount() > 4 ? Int(v->GetAt(4), -1) : -1;
    return true;
}

/** The node of element i with everything below it. */
bool BuildNode(const PageSnapshot& snap, const std::vector<std::vector<std::pair<CStringW, CStringW>>>& attrs,
               const std::vector<const CValue*>& raw, int64_t i, int depth, PageNode& out, std::string& error)
{
    if (depth > 512) {
        error = "snapshot nested too deep";
        return false;
    }
    const PageSnapshot::Element& e = snap.elements[size_t(i)];
    out.tag = e.tag;
    out.attrs = attrs[size_t(i)];
    out.hasBox = e.hasBox;
    out.box = e.box;
    out.display = e.display;
    out.visibility = e.visibility;
    out.form = e.form;
    const CValue* v = raw[size_t(i)];
    const CValue* handlers = Prop(v, u"handlers");
    for (int k = 0; handlers && k < handlers->GetCount(); ++k)
        out.handlers.push_back(Str(handlers->GetAt(k)));
    if (const CValue* value = Prop(v, u"value"); value && value->IsString()) {
        out.hasValue = true;
        out.value = Str(value);
    }
    if (const CValue* checked = Prop(v, u"checked"))
        out.checked = checked->IsTrue() ? 1 : 0;
    if (const CValue* selected = Prop(v, u"selected"))
        out.selected = selected->IsTrue() ? 1 : 0;
    for (const auto& [isText, n] : e.nodes) {
        PageNode child;
        if (isText) {
            if (n < 0 || size_t(n) >= snap.texts.size()) {
                error = "snapshot names an unknown text node";
                return false;
            }
            const PageSnapshot::Text& t = snap.texts[size_t(n)];
            child.tag = u"#text";
            child.text = t.text;
            child.hasBox = t.hasBox;
            child.box = t.box;
        } else {
            if (n <= i || size_t(n) >= snap.elements.size() || snap.elements[size_t(n)].parent != i) {
                error = "snapshot child " + std::to_string(n) + " of " + std::to_string(i) + " is out of order";
                return false;
            }
            if (!BuildNode(snap, attrs, raw, n, depth + 1, child, error))
                return false;
        }
        out.children.push_back(std::move(child));
    }
    return true;
}

} // namespace

bool ReadPageSnapshot(const std::string& json, PageSnapshot& out, std::string& error)
{
    ZOT::CZotAutoPtr<CValue> root;
    ZotTermErr err;
    CStringW errText;
    if (!JSONParseUtf8(CStringA(json.c_str()), root, err, errText) || !root) {
        error = "snapshot is no JSON: " + std::string(QvUnicodeToUtf8(errText).GetString());
        return false;
    }
    if (const CValue* why = Prop(root, u"error")) {
        error = "the snapshot script failed: " + std::string(QvUnicodeToUtf8(Str(why)).GetString());
        return false;
    }
    const CValue* elements = Prop(root, u"elements");
    const CValue* texts = Prop(root, u"texts");
    if (!elements || !elements->IsArray() || elements->GetCount() == 0 || !texts || !texts->IsArray()) {
        error = "snapshot without elements";
        return false;
    }
    out = PageSnapshot();
    std::vector<std::vector<std::pair<CStringW, CStringW>>> attrs;
    std::vector<const CValue*> raw;
    for (int i = 0; i < elements->GetCount(); ++i) {
        const CValue* v = elements->GetAt(i);
        PageSnapshot::Element e;
        e.tag = Str(Prop(v, u"tag"));
        e.parent = Int(Prop(v, u"parent"), -1);
        e.hasBox = ReadBox(Prop(v, u"box"), e.box);
        if (const CValue* r = Prop(v, u"rect"); r && r->GetCount() == 4)
            for (int k = 0; k < 4; ++k)
                e.rect[k] = Num(r->GetAt(k));
        e.display = Str(Prop(v, u"display"));
        e.visibility = Str(Prop(v, u"visibility"));
        e.inlineDisplay = Str(Prop(v, u"inlineDisplay"));
        e.checkVisibility = Flag(Prop(v, u"checkVisibility"));
        if (const CValue* f = Prop(v, u"form"))
            e.form = Int(f, -1);
        e.labels = Ints(Prop(v, u"labels"));
        e.options = Ints(Prop(v, u"options"));
        e.text = Str(Prop(v, u"text"));
        const CValue* nodes = Prop(v, u"nodes");
        for (int k = 0; nodes && k < nodes->GetCount(); ++k) {
            const CValue* n = nodes->GetAt(k);
            e.nodes.emplace_back(Str(n ? n->GetAt(0) : nullptr) == u"t", Int(n ? n->GetAt(1) : nullptr, -1));
        }
        std::vector<std::pair<CStringW, CStringW>> list;
        const CValue* a = Prop(v, u"attrs");
        for (int k = 0; a && k < a->GetCount(); ++k)
            if (const CValue* pair = a->GetAt(k))
                list.emplace_back(Str(pair->GetAt(0)), Str(pair->GetAt(1)));
        attrs.push_back(std::move(list));
        raw.push_back(v);
        out.elements.push_back(std::move(e));
    }
    for (int i = 0; i < texts->GetCount(); ++i) {
        const CValue* v = texts->GetAt(i);
        PageSnapshot::Text t;
        t.parent = Int(Prop(v, u"parent"), -1);
        t.text = Str(Prop(v, u"text"));
        t.hasBox = ReadBox(Prop(v, u"box"), t.box);
        out.texts.push_back(std::move(t));
    }
    const CValue* forms = Prop(root, u"forms");
    for (int i = 0; forms && i < forms->GetCount(); ++i) {
        const CValue* v = forms->GetAt(i);
        out.forms.push_back(PageSnapshot::Form{Int(Prop(v, u"index"), -1), Ints(Prop(v, u"elements")),
                                               Int(Prop(v, u"defaultButton"), -1), {}});
        const CValue* data = Prop(v, u"data");
        for (int k = 0; data && k < data->GetCount(); ++k)
            out.forms.back().data.emplace_back(Str(data->GetAt(k)->GetAt(0)), Str(data->GetAt(k)->GetAt(1)));
    }
    const CValue* tags = Prop(root, u"tags");
    const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
    if (tags && tags->GetPropList(props) && props)
        for (POSITION pos = props->GetHeadPosition(); pos;) {
            const CJSONDocument::CObjProp* p = props->GetNext(pos);
            out.tags[QvUnicodeToUtf8(p->GetName()).GetString()] = Ints(p->GetValue());
        }
    if (out.elements.front().parent != -1) {
        error = "snapshot does not start at the root element";
        return false;
    }
    return BuildNode(out, attrs, raw, 0, 0, out.root, error);
}

bool ReadPageSnapshotFromDump(const std::string& dump, PageSnapshot& out, std::string& error)
{
    const std::string open = "<script type=\"application/json\" id=\"kv-snapshot\">";
    // The script's output is the last element of the page.
    const size_t start = dump.rfind(open);
    const size_t end = start == std::string::npos ? start : dump.find("</script>", start);
    if (end == std::string::npos) {
        error = "the dumped page holds no snapshot (did the page load?)";
        return false;
    }
    return ReadPageSnapshot(dump.substr(start + open.size(), end - start - open.size()), out, error);
}

std::string FindChromium()
{
    std::string path = FindPeer("chromium");
    return path.empty() ? FindPeer("chromium-browser") : path;
}

bool DumpWithChromium(const std::string& html, std::string& dump, std::string& error)
{
    const std::string chromium = FindChromium();
    if (chromium.empty()) {
        error = "chromium is not installed (scripts/setup installs it)";
        return false;
    }
    char pattern[] = "/tmp/kv-chromium-XXXXXX";
    if (!::mkdtemp(pattern)) {
        error = "cannot make a temporary folder";
        return false;
    }
    const std::string dir = pattern;
    std::filesystem::create_directories(dir + "/home");
    std::filesystem::create_directories(dir + "/tmp");
    {
        std::ofstream file(dir + "/page.html", std::ios::binary);
        file << html;
    }
    const std::vector<std::string> argv = {
        "/usr/bin/env",
        "HOME=" + dir + "/home",
        "TMPDIR=" + dir + "/tmp",
        "XDG_CONFIG_HOME=" + dir + "/home/.config",
        "XDG_CACHE_HOME=" + dir + "/home/.cache",
        chromium,
        "--headless",
        "--no-sandbox",
        "--dump-dom",
        "--virtual-time-budget=2000",
        "--host-resolver-rules=MAP * ~NOTFOUND",
        "--user-data-dir=" + dir + "/profile",
        "--log-level=3",
        "file://" + dir + "/page.html",
    };
    const int status = RunPeer(argv, std::string(), dump);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (status != 0) {
        error = "chromium ended with status " + std::to_string(status);
        return false;
    }
    return true;
}

bool SnapshotWithChromium(const std::string& fixture, PageSnapshot& out, std::string& error)
{
    auto read = [](const std::string& path, std::string& text) {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return bool(in) || in.eof();
    };
    std::string page, script;
    if (!read(DataDir() + "/" + fixture, page) || page.empty() ||
        !read(SourceDir() + "/tests/filler/page-snapshot.js", script) || script.empty()) {
        error = "cannot read " + fixture + " or the snapshot script";
        return false;
    }
    // The script goes last, straight after the page's own text, so it adds
    // no text node of its own to the page.
    while (!page.empty() && (page.back() == '\n' || page.back() == ' ' || page.back() == '\r'))
        page.pop_back();
    std::string dump;
    return DumpWithChromium(page + "<script id=\"kv-snapshot-script\">" + script + "</script>", dump, error) &&
           ReadPageSnapshotFromDump(dump, out, error);
}

} // namespace kvtest
