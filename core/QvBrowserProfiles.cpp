#include "QvBrowserProfiles.h"

#include "paths/UserFolders.h"
#include "zot-fileinfo.h"
#include "zot-fileio.h"
#include "zot-ini.h"
#include "zot-json.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-textstream.h"
#include "zot-utf.h"

namespace {

using CValue = CJSONDocument::CValue;

// A browser's "Local State" and "Preferences" stay far below this; a file
// past it, a pipe or a device in their place is not read at all.
constexpr int64_t kMaxBrowserFileBytes = 64 << 20;

/** A browser's JSON file, read whole within the cap; false for anything but a regular file. */
bool ReadBrowserJson(const CStringW& path, CJSONDocument& doc, CStringW& err)
{
    bool tooLarge = false;
    return doc.ReadFromFile(path, kMaxBrowserFileBytes, tooLarge, err);
}

CStringW HomeFolder()
{
    return XwPathUtf8ToUnicode(platform::UserHomeFolder().c_str());
}

/** "$XDG_CONFIG_HOME" when absolute, else "~/.config". */
CStringW ConfigHome()
{
    // The settings folder is "<configuration home>/kelvanor".
    const std::string settings = platform::UserSettingsFolderFor(platform::UserHomeFolder());
    return XwGetFolderPathOfIntFilePath(XwPathUtf8ToUnicode(settings.c_str()));
}

/** Whether text reads as an integer, which n receives. */
bool ReadsAsInt(const CStringW& text, int& n)
{
    if (text.IsEmpty())
        return false;
    ZotTermErr err;
    CStringW errText;
    return XwParseInt32(QvUnicodeToUtf8(text).GetString(), "value", n, err, errText);
}

// ---- Firefox preference lines ---------------------------------------------------------------

const char16_t kHomePagePrefix[] = u"user_pref(\"browser.startup.homepage\"";
const char16_t kStartupPagePrefix[] = u"user_pref(\"browser.startup.page\"";

CStringW HomePageLine(const CStringW& url)
{
    return CStringW(kHomePagePrefix) + u", \"" + QvEscapeJSString(url) + u"\");\n";
}

const CStringW& StartupPageLine()
{
    static const CStringW line = CStringW(kStartupPagePrefix) + u", 1);\n";
    return line;
}

/** The line that begins at the first occurrence of prefix, through its line feed; empty when none. */
CStringW FindPrefLine(const CStringW& text, const char16_t* prefix)
{
    const int start = text.Find(prefix);
    if (start < 0)
        return CStringW();
    const int lf = text.Find(u'\n', start);
    return lf < 0 ? text.Mid(start) : text.Mid(start, lf + 1 - start);
}

/** The text of a JavaScript string as written between its quotes. */
CStringW UnescapeJSString(const CStringW& text)
{
    CStringW out;
    for (int i = 0; i < text.GetLength(); ++i) {
        char16_t c = text[i];
        if (c == u'\\' && i + 1 < text.GetLength()) {
            c = text[++i];
            unsigned unit = 0;
            if (c == u'u' && i + 4 < text.GetLength() && IsHexNumber(text.GetString() + i + 1, 4) &&
                GetHexNumber(text, i + 1, 4, unit, nullptr)) {
                c = static_cast<char16_t>(unit);
                i += 4;
            } else if (c == u'n') {
                c = u'\n';
            } else if (c == u't') {
                c = u'\t';
            } else if (c == u'r') {
                c = u'\r';
            }
        }
        out += c;
    }
    return out;
}

// ---- Chrome preference values ----------------------------------------------------------------

bool StringAt(const CJSONDocument& doc, const CStringW& path, CStringW& text)
{
    const CValue* v = doc.m_pRoot->FindValueByPath(path);
    return v && v->IsString() && v->IsQuoted() && v->GetString(text);
}

void SetQuoted(CJSONDocument& doc, const CStringW& path, const CStringW& text)
{
    doc.m_pRoot->SetString(path, text, true, u'"');
}

void SetLiteral(CJSONDocument& doc, const CStringW& path, bool value)
{
    doc.m_pRoot->SetValue(path, new CJSONDocument::CStr(value ? u"true" : u"false", true, false, u'"'));
}

/** Sets the home-page keys below prefix unless the home page already is url. */
bool SetHomePageKeys(CJSONDocument& doc, const CStringW& prefix, const CStringW& url,
                     ZOT::CZotArray<CStringW>* replaced)
{
    CStringW current;
    const bool isString = StringAt(doc, prefix + u"homepage", current);
    if (isString && QvStartPageUrlEq(current, url))
        return false;
    if (replaced)
        replaced->Add(isString ? current : CStringW());
    SetQuoted(doc, prefix + u"homepage", url);
    SetLiteral(doc, prefix + u"homepage_is_newtabpage", false);
    SetLiteral(doc, prefix + u"homepage_changed", true);
    return true;
}

void SetStartupUrls(CJSONDocument& doc, const CStringW& prefix, const ZOT::CZotArray<CStringW>& urls)
{
    CValue* arr = doc.m_pRoot->GetNewArray(prefix + u"session.urls_to_restore_on_startup");
    if (!arr)
        return;
    for (size_t i = 0; i < urls.GetCount(); ++i)
        arr->SetAt(static_cast<int>(i), new CJSONDocument::CStr(urls[i], false, true, u'"'));
}

} // namespace

// ---- folders and profiles ------------------------------------------------------------------------

CStringW QvFirefoxBaseFolder()
{
    const CStringW dotMozilla = ZotConcatFilePath(HomeFolder(), u".mozilla/firefox");
    const CStringW config = ZotConcatFilePath(ConfigHome(), u"mozilla/firefox");
    if (!ZotIsFile(ZotConcatFilePath(dotMozilla, u"profiles.ini")) &&
        ZotIsFile(ZotConcatFilePath(config, u"profiles.ini")))
        return config;
    return dotMozilla;
}

CStringW QvChromeBaseFolder()
{
    return ZotConcatFilePath(ConfigHome(), u"google-chrome");
}

CStringW QvChromiumBaseFolder()
{
    return ZotConcatFilePath(ConfigHome(), u"chromium");
}

bool QvGetFirefoxProfiles(const CStringW& base, CQvBrowserProfileArray& profiles, int* defaultIndex)
{
    profiles.RemoveAll();
    CZotIniFile ini(ZotConcatFilePath(base, u"profiles.ini"));
    ini.SetEncoding(ZotTextEncodings::enUtf8);
    ini.Load();
    for (int n = 0; n < 100; ++n) {
        CStringW section;
        section.Format(u"profile%d", n);
        if (!ini.HaveSection(section))
            break;
        CStringW path, name, isRelative, isDefault;
        ini.GetValue(section, u"Path", path);
        ini.GetValue(section, u"Name", name);
        ini.GetValue(section, u"IsRelative", isRelative);
        ini.GetValue(section, u"Default", isDefault);
        int value = 1;
        CStringW folder = ReadsAsInt(isRelative, value) && value == 0 ? path : ZotConcatFilePath(base, path);
        folder = ZotGetRealFilePath(folder);
        if (name.IsEmpty())
            name = XwGetFileNameOfIntFilePath(folder);
        const bool flag = ReadsAsInt(isDefault, value) && value != 0;
        profiles.Add(CQvBrowserProfileData(folder, name, flag));
    }
    if (profiles.IsEmpty())
        return false;
    for (size_t i = 0; i < profiles.GetCount(); ++i) {
        if (profiles[i].m_bDefault) {
            const CQvBrowserProfileData chosen = profiles[i];
            profiles.RemoveAt(i);
            profiles.InsertAt(0, chosen);
            break;
        }
    }
    if (defaultIndex)
        *defaultIndex = 0;
    return true;
}

bool QvGetFirefoxProfiles(CQvBrowserProfileArray& profiles, int* defaultIndex)
{
    return QvGetFirefoxProfiles(QvFirefoxBaseFolder(), profiles, defaultIndex);
}

bool QvGetChromeProfiles(const CStringW& base, CQvBrowserProfileArray& profiles, CStringW& errText)
{
    profiles.RemoveAll();
    const CStringW localState = ZotConcatFilePath(base, u"Local State");
    CJSONDocument doc;
    if (ZotIsFile(localState) && ReadBrowserJson(localState, doc, errText) && doc.m_pRoot &&
        doc.m_pRoot->IsObject()) {
        CStringW lastUsed;
        doc.m_pRoot->GetStr(u"profile.last_used", lastUsed);
        const CValue* cache = doc.m_pRoot->FindValueByPath(u"profile.info_cache");
        const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
        if (cache && cache->IsObject() && cache->GetPropList(props) && props) {
            for (POSITION pos = props->GetHeadPosition(); pos;) {
                const CJSONDocument::CObjProp* prop = props->GetNext(pos);
                const CStringW folderName = prop->GetName();
                if (folderName.IsEmpty())
                    continue;
                CStringW name;
                if (prop->GetValue())
                    prop->GetValue()->GetStr(u"name", name);
                if (name.IsEmpty())
                    name = folderName;
                // A folder name from the file is one name below base, never a path.
                if (!ZotIsSafePathName(folderName))
                    continue;
                const CStringW folder = ZotConcatFilePath(base, folderName);
                if (!ZotIsFile(ZotConcatFilePath(folder, u"Preferences")))
                    continue;
                if (folderName == lastUsed)
                    profiles.InsertAt(0, CQvBrowserProfileData(folder, name, true));
                else
                    profiles.Add(CQvBrowserProfileData(folder, name, false));
            }
        }
    }
    if (profiles.IsEmpty()) {
        const CStringW folder = ZotConcatFilePath(base, u"Default");
        if (ZotIsFile(ZotConcatFilePath(folder, u"Preferences")))
            profiles.Add(CQvBrowserProfileData(folder, u"Default", true));
    }
    return true;
}

bool QvGetChromeProfiles(CQvBrowserProfileArray& profiles, CStringW& errText)
{
    return QvGetChromeProfiles(QvChromeBaseFolder(), profiles, errText);
}

bool QvGetChromePreferencesFilePath(const CStringW& base, CStringW& path, CStringW& errText)
{
    CQvBrowserProfileArray profiles;
    QvGetChromeProfiles(base, profiles, errText);
    if (profiles.IsEmpty()) {
        errText = CLocalizedString(1210);
        return false;
    }
    path = ZotConcatFilePath(profiles[0].m_sPath, u"Preferences");
    return true;
}

bool QvGetChromePreferencesFilePath(CStringW& path, CStringW& errText)
{
    return QvGetChromePreferencesFilePath(QvChromeBaseFolder(), path, errText);
}

// ---- addresses ---------------------------------------------------------------------------------

bool QvStartPageUrlEq(const CStringW& a, const CStringW& b)
{
    auto reduce = [](CStringW url) {
        XwRemoveTailSlash(url);
        for (const char16_t* scheme : {u"http://", u"https://"}) {
            const int n = static_cast<int>(std::char_traits<char16_t>::length(scheme));
            if (url.Left(n).CompareNoCase(scheme) == 0)
                url = url.Mid(n);
        }
        return url;
    };
    return reduce(a).CompareNoCase(reduce(b)) == 0;
}

CStringW QvEscapeJSString(const CStringW& text)
{
    CStringW out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        if (c == u'\\' || c == u'"') {
            out += u'\\';
            out += c;
        } else if (c < 0x20 || c >= 0x7F) {
            CStringW escape;
            escape.Format(u"\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

// ---- Firefox -------------------------------------------------------------------------------------

void QvSetFFHomePage(const CStringW& base, const CStringW& url, ZOT::CZotArray<CStringW>& replaced)
{
    CQvBrowserProfileArray profiles;
    QvGetFirefoxProfiles(base, profiles);
    for (size_t i = 0; i < profiles.GetCount(); ++i) {
        CStringW path = ZotConcatFilePath(profiles[i].m_sPath, u"prefs.js");
        if (!ZotIsFile(path)) {
            path = ZotConcatFilePath(profiles[i].m_sPath, u"user.js");
            if (!ZotIsFile(path))
                continue;
        }
        CZotInputTextFile in;
        CStringW text, err;
        if (!in.OpenTextFile(path, ZotTextEncodings::enAuto, err) || !in.ReadAll(text, err))
            continue;
        const auto encoding = in.GetEncoding();
        in.Close();

        bool changed = false;
        const CStringW home = HomePageLine(url);
        const CStringW oldHome = FindPrefLine(text, kHomePagePrefix);
        if (oldHome.IsEmpty()) {
            text += u"\n" + home;
            changed = true;
        } else {
            CStringW value = oldHome.Mid(static_cast<int>(std::char_traits<char16_t>::length(kHomePagePrefix)));
            value.TrimLeft(u" \t\",");
            value.TrimRight(u" \t\");\r\n");
            value = UnescapeJSString(value);
            if (!QvStartPageUrlEq(value, url)) {
                replaced.Add(value);
                text.Replace(oldHome, home);
                changed = true;
            }
        }
        const CStringW oldStartup = FindPrefLine(text, kStartupPagePrefix);
        if (oldStartup.IsEmpty()) {
            text += u"\n" + StartupPageLine();
            changed = true;
        } else if (oldStartup.CompareNoCase(StartupPageLine()) != 0) {
            text.Replace(oldStartup, StartupPageLine());
            changed = true;
        }
        if (!changed)
            continue;
        // Written in the encoding it was read in, so untouched bytes stay as they were.
        CZotAtomicTextFile out(path, encoding == ZotTextEncodings::enAuto ? ZotTextEncodings::enAscii : encoding);
        ZotTermErr termErr;
        if (out.WriteString(text, err))
            out.Commit(ZOT_NEW_FILE_MODE, termErr, err);
    }
}

void QvSetFFHomePage(const CStringW& url, ZOT::CZotArray<CStringW>& replaced)
{
    QvSetFFHomePage(QvFirefoxBaseFolder(), url, replaced);
}

// ---- Chrome --------------------------------------------------------------------------------------

void QvSetChromeHomePage(const CStringW& base, const CStringW& url, ZOT::CZotArray<CStringW>& replaced)
{
    CStringW path, err;
    if (!QvGetChromePreferencesFilePath(base, path, err))
        return;
    CJSONDocument doc;
    if (!ReadBrowserJson(path, doc, err) || !doc.m_pRoot || !doc.m_pRoot->IsObject())
        return;
    bool migrated = false;
    doc.m_pRoot->GetBool(u"session.restore_on_startup_migrated", migrated);
    const CStringW prefix = migrated ? u"backup." : u"";

    bool changed = SetHomePageKeys(doc, prefix, url, &replaced);

    ZOT::CZotArray<CStringW> written;
    bool found = false;
    int restore = 0;
    if (!doc.m_pRoot->GetInt(prefix + u"session.restore_on_startup", restore) || restore != 4) {
        doc.m_pRoot->SetValue(prefix + u"session.restore_on_startup", new CJSONDocument::CNum(4));
        written.Add(url);
        SetStartupUrls(doc, prefix, written);
        changed = true;
    } else {
        const CStringW listPath = prefix + u"session.urls_to_restore_on_startup";
        CValue* arr = nullptr;
        if (!doc.m_pRoot->GetArray(listPath, arr, false) || !arr)
            doc.m_pRoot->GetArray(listPath, arr, true);
        const int count = arr ? arr->GetCount() : 0;
        for (int i = 0; i < count; ++i) {
            CStringW element;
            const CValue* v = arr->GetAt(i);
            if (v)
                v->GetString(element);
            if (QvStartPageUrlEq(element, url)) {
                found = true;
                replaced.RemoveAll();
                break;
            }
            replaced.Add(element);
            written.Add(element);
        }
        if (!found && arr) {
            if (count < 2) {
                written.RemoveAll();
                arr->SetAt(0, new CJSONDocument::CStr(url, false, true, u'"'));
            } else {
                arr->SetAt(count, new CJSONDocument::CStr(url, false, true, u'"'));
            }
            written.Add(url);
            changed = true;
        }
    }

    if (migrated && !found) {
        SetHomePageKeys(doc, CStringW(), url, nullptr);
        doc.m_pRoot->SetValue(u"session.restore_on_startup", new CJSONDocument::CNum(4));
        SetStartupUrls(doc, CStringW(), written);
        changed = true;
    }
    if (changed)
        doc.WriteToFile(path, err);
}

void QvSetChromeHomePage(const CStringW& url, ZOT::CZotArray<CStringW>& replaced)
{
    QvSetChromeHomePage(QvChromeBaseFolder(), url, replaced);
}
