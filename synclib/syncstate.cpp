/*
 * Turns one side's stored item states into a tagged text stream and back, and moves that stream
 * between the item tree, a local mirror folder and the side's own file system. Saving walks the
 * tree, writes the mirror with a .xwi note about the side's present file, then moves or uploads it
 * and deletes both. Reading takes the side's file, or a mirror left by an unfinished save, and
 * places the records in the tree as it parses. The two directions share m_stateFileInfo: reading
 * records which file was seen, and saving puts that into the note. g_SaveStateFile_cs guards that
 * map, the parse and the writing of the mirror.
 */
#include "syncstate.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>

#include "XwFsTransfer.h"
#include "syncjob.h"
#include "syncrun.h"
#include "syncscan.h"
#include "xw-url.h"
#include "synctext.h"
#include "zot-fileio.h"
#include "zot-fileops.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-string-util.h"
#include "zot-tic.h"
#include "zot-time.h"
#include "zot-trace.h"
#include "zot-url.h"
#include "zot-utf.h"

// Called by XwSaveStateFileInFolder once the mirror and its .xwi note are written and the lock is
// released, but before the transfer to the side. Null means no call, and a side that keeps its
// state in the mirror alone returns before reaching it.
void (*g_pXwStateMirrorWrittenHook)(const CStringW& mirrorPath) = nullptr;

namespace {

// Sets both outputs and returns false, so a failing check fits in one return statement. The
// message replaces whatever text a lower call left there.
bool Fail(ZotTermErr& err, CStringW& text, const CStringW& message)
{
    err = ZotErrGeneral;
    text = message;
    return false;
}

/** Reads fields of a record up to "]", calling field(tag) for each; field
 *  returns 1 when it took the value, 0 to skip it, -1 on failure. */
template <class F>
bool ReadRecord(ZotStream& s, ZotTermErr& err, CStringW& text, F field)
{
    // A tag that field does not take is skipped by its own syntax, so records with extra fields
    // still load. Fields may come in a different order than written, and a repeated tag reaches
    // field again. On -1 the callback must already have set err and text.
    if (!GetTicObjPrefix(s, '[', err, text))
        return false;
    for (;;) {
        char tag = 0;
        if (!GetTicFieldTag(s, tag, err, text))
            return false;
        if (tag == ']')
            return true;
        const int r = field(tag);
        if (r < 0)
            return false;
        if (r == 0 && !GetTicSkip(s, tag, err, text))
            return false;
    }
}

// The span is 134774 days (369 years with 89 leap days) of 86400 seconds.
constexpr uint64_t kSecsFrom1601To1970 = 11644473600ull;

/** The next byte (taken, or only looked at); the data's end here is a cut
 *  file, kind 6, never a clean end. */
bool NextByte(ZotStream& s, uint8_t& ch, bool take, ZotTermErr& err, CStringW& text)
{
    // Just the end-of-stream kind is rewritten below; another read error keeps its own kind and
    // text.
    if (take ? s.GetChar(ch, err, text) : s.Peek(ch, err, text))
        return true;
    if (err == ZotErrEndOfStream) {
        err = ZotErrGeneral;
        text = u"state file is cut short";
    }
    return false;
}

/** head, value in decimal, then tail: one field of a record written
 *  without a formatted string, as the records of every item go through it. */
bool PutNumbered(ZotStream& s, const char* head, uint32_t value, const char* tail, ZotTermErr& err, CStringW& text)
{
    // The buffer is sized for short literals: a uint32_t needs up to ten digits, so head and tail
    // together must stay within 48 - 10 = 38 bytes.
    char field[48];
    const size_t headLength = std::strlen(head);
    const size_t tailLength = std::strlen(tail);
    std::memcpy(field, head, headLength);
    // to_chars gets an end that leaves room for tail and writes no terminator; tail goes where the
    // returned pointer stands. With "t=", 1000 and "|" the bytes sent are t=1000|, 7 in total.
    char* end = std::to_chars(field + headLength, field + sizeof field - tailLength, value).ptr;
    std::memcpy(end, tail, tailLength);
    return s.PutBytes(field, size_t(end - field) + tailLength, err, text);
}

} // namespace

// ---- records ------------------------------------------------------------------------------

bool CXwStateTail::PutTic(ZotStream& s, ZotTermErr& err, CStringW& text) const
{
    // Written straight after the leading ^ and ahead of the item records. The chain stops at the
    // first failure, whose err and text stay as set.
    return PutTicChar(s, '[', err, text) && PutTicUInt16No(s, 'a', m_a, err, text) &&
           PutTicUInt16No(s, 'b', m_b, err, text) && PutTicUInt16No(s, 'c', m_c, err, text) &&
           PutTicUInt16No(s, '1', m_1, err, text) && PutTicUInt16No(s, '2', m_2, err, text) &&
           PutTicChar(s, 'w', err, text) && PutTicCStringA(s, m_sWriter, err, text) && PutTicChar(s, ']', err, text);
}

bool CXwStateTail::GetTic(ZotStream& s, ZotTermErr& err, CStringW& text)
{
    // A field missing from the file leaves its member as it was, so the caller should pass a fresh
    // object.
    return ReadRecord(s, err, text, [&](char tag) -> int {
        uint16_t* field = tag == 'a' ? &m_a : tag == 'b' ? &m_b : tag == 'c' ? &m_c : tag == '1' ? &m_1
                        : tag == '2' ? &m_2 : nullptr;
        if (field)
            return GetTicUInt16No(s, tag, *field, err, text) ? 1 : -1;
        if (tag == 'w')
            return GetTicCStringA(s, tag, m_sWriter, err, text) ? 1 : -1;
        return 0;
    });
}

bool XwPutTicFSize(ZotStream& s, char tag, uint16_t hi, uint32_t lo, ZotTermErr& err, CStringW& text)
{
    // The legacy folder mark 0xFFFFFFFD is written unsigned, unlike -1 and -2.
    const bool special = lo == 0xFFFFFFFFu || lo == 0xFFFFFFFEu;
    // The size travels as its upper 16 and lower 32 bits: 5368709120 bytes (5 GiB) go out as h 1
    // and l 1073741824, which the reader joins again with a shift by 32.
    return PutTicChar(s, uint8_t(tag), err, text) && PutTicChar(s, '[', err, text) &&
           PutTicUInt16No(s, 'h', hi, err, text) &&
           (special ? PutTicUInt32No(s, 'l', lo, err, text) : PutNumbered(s, "l=", lo, "|", err, text)) &&
           PutTicChar(s, ']', err, text);
}

bool XwGetTicFSize(ZotStream& s, char, uint16_t& hi, uint32_t& lo, ZotTermErr& err, CStringW& text)
{
    // Cleared first, because a half that is missing from the record must count as zero and not as
    // what the caller's variables held.
    hi = 0;
    lo = 0;
    return ReadRecord(s, err, text, [&](char tag) -> int {
        if (tag == 'h')
            return GetTicUInt16No(s, tag, hi, err, text) ? 1 : -1;
        if (tag == 'l')
            return GetTicUInt32No(s, tag, lo, err, text) ? 1 : -1;
        return 0;
    });
}

bool XwPutTicFTime(ZotStream& s, char tag, CFTime time, ZotTermErr& err, CStringW& text)
{
    return PutTicChar(s, uint8_t(tag), err, text) && PutTicChar(s, '[', err, text) &&
           PutNumbered(s, "t=", time, "|", err, text) && PutTicChar(s, ']', err, text);
}

bool XwGetTicFTime(ZotStream& s, char, CFTime& time, ZotTermErr& err, CStringW& text)
{
    // Two forms are read: t in seconds since 1970, or h and l as the halves of a count of
    // 100-nanosecond steps since 1601. When both are present t wins, even if it is 0, which is why
    // haveT is kept apart from the value.
    bool haveT = false;
    uint32_t t = 0, h = 0, l = 0;
    if (!ReadRecord(s, err, text, [&](char tag) -> int {
            if (tag == 't') {
                haveT = true;
                return GetTicUInt32No(s, tag, t, err, text) ? 1 : -1;
            }
            if (tag == 'h')
                return GetTicUInt32No(s, tag, h, err, text) ? 1 : -1;
            if (tag == 'l')
                return GetTicUInt32No(s, tag, l, err, text) ? 1 : -1;
            return 0;
        }))
        return false;
    if (haveT) {
        time = t;
    } else {
        // Ten million steps make a second. A count of 116444736010000000 gives 11644473601 seconds
        // and so time 1. Values up to the start of 1970 give 0, since the unsigned subtraction
        // would otherwise wrap to a very late time.
        const uint64_t secs = ((uint64_t(h) << 32) | l) / 10000000ull;
        time = secs > kSecsFrom1601To1970 ? CFTime(secs - kSecsFrom1601To1970) : 0;
    }
    return true;
}

namespace {

bool GetGenRecord(ZotStream& s, CGenerationTag& gen, ZotTermErr& err, CStringW& text)
{
    uint32_t y = 0;
    CFTime t = 0;
    if (!ReadRecord(s, err, text, [&](char tag) -> int {
            if (tag == 'y')
                return GetTicUInt32No(s, tag, y, err, text) ? 1 : -1;
            if (tag == 't')
                return XwGetTicFTime(s, tag, t, err, text) ? 1 : -1;
            return 0;
        }))
        return false;
    // A tag may come as the plain number y or as a nested time record t. A non-zero t wins; a
    // record with neither gives tag 0.
    gen.m_tag = t ? t : y;
    return true;
}

bool AddGen(CGenerationTagList& list, CGenerationTag gen, const char16_t* assertion, ZotTermErr& err,
            CStringW& text)
{
    // Tested before the add, so a full list stays intact and the read fails instead of silently
    // losing tags.
    if (list.GetSize() == CGenerationTagList::kMaxSize) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, assertion, 0);
        return Fail(err, text, u"generation list longer than 65535 tags");
    }
    list.Add(gen);
    return true;
}

} // namespace

bool XwPutTicGenList(ZotStream& s, char tag, const CGenerationTagList& list, ZotTermErr& err, CStringW& text)
{
    // Under g, the tags 5 and 9 come out as g[a{=2|[y=5|]|[y=9|]|}] and an empty list as
    // g[a{=0|}]. The reader relies on the | after each element and on a count that matches the
    // elements.
    if (!PutTicChar(s, uint8_t(tag), err, text) || !PutNumbered(s, "[a{=", unsigned(list.GetSize()), "|", err, text))
        return false;
    for (unsigned i = 0; i < list.GetSize(); ++i) {
        if (!PutNumbered(s, "[y=", list[i].m_tag, "|]|", err, text))
            return false;
    }
    return PutTicStr(s, "}]", err, text);
}

bool XwGetTicGenList(ZotStream& s, char, CGenerationTagList& list, ZotTermErr& err, CStringW& text)
{
    // Emptied once for the whole record, not once per form, so the elements of an a field and an l
    // field add up.
    list.RemoveAll();
    return ReadRecord(s, err, text, [&](char tag) -> int {
        if (tag == 'a') {
            int32_t count = 0;
            if (!GetTicObjPrefix(s, '{', err, text) || !GetTicInt32No(s, tag, '=', '|', count, err, text))
                return -1;
            // The count comes from the file and is refused before an element is read when it lies
            // outside 0 to kMaxSize.
            if (count < 0 || count > int32_t(CGenerationTagList::kMaxSize)) {
                ZotAssertFailedLine(__FILE__, __LINE__, count, u"count16 == count", 0);
                Fail(err, text, u"bad generation count");
                return -1;
            }
            // Elements are read one by one, so a count larger than the data
            // fails at the data's end without reserving anything.
            for (int32_t i = 0; i < count; ++i) {
                CGenerationTag gen;
                uint8_t ch = 0;
                if (!GetGenRecord(s, gen, err, text) || !AddGen(list, gen, u"count16 == count", err, text) ||
                    !NextByte(s, ch, true, err, text))
                    return -1;
                if (ch != '|') {
                    text.Format(u"bad char after array element: %c", ch);
                    err = ZotErrGeneral;
                    return -1;
                }
            }
            uint8_t ch = 0;
            if (!NextByte(s, ch, true, err, text))
                return -1;
            if (ch != '}') {
                text.Format(u"bad char after array: %c", ch);
                err = ZotErrGeneral;
                return -1;
            }
            return 1;
        }
        // The uncounted form runs from < to >, with line ends allowed between elements and no |
        // after them. The next byte is only looked at, because an element starts with the [ that
        // GetGenRecord has to read itself.
        if (tag == 'l') {
            if (!GetTicObjPrefix(s, '<', err, text))
                return -1;
            for (;;) {
                uint8_t ch = 0;
                if (!NextByte(s, ch, false, err, text))
                    return -1;
                if (ch == '\n' || ch == '\r') {
                    s.GetChar(ch, err, text);
                    continue;
                }
                if (ch == '>') {
                    s.GetChar(ch, err, text);
                    return 1;
                }
                CGenerationTag gen;
                if (!GetGenRecord(s, gen, err, text))
                    return -1;
                // A zero tag is dropped in this form, while the counted form keeps it.
                if (gen.m_tag && !AddGen(list, gen, u"count16 == gen_list.GetCount()", err, text))
                    return -1;
            }
        }
        return 0;
    });
}

CStringA XwDigestStrA(const CBinBlob16& digest)
{
    // A zero digest stands for "not set" and gets a short spelling of its own, which
    // XwDigestFromStr turns back into zeros.
    return digest.IsZero() ? CStringA("()") : ZotByteArrayToHexStrA(digest.m_b, 16, false);
}

bool XwDigestFromStr(const CStringA& text, CBinBlob16& digest, CStringW& errText)
{
    // Zeroed before anything can fail, so a refused text leaves an unset digest and not the
    // previous value.
    digest = CBinBlob16();
    if (text == "()")
        return true;
    ZOT::CZotArray<unsigned char> bytes;
    // Exactly 32 characters that give 16 bytes pass. The byte count is tested as well because the
    // copy below indexes 16 elements.
    if (text.GetLength() != 32 || !QvHexToByteArray(QvUtf8ToUnicode(text), bytes) || bytes.GetSize() != 16) {
        errText = CStringW(u"cannot scan hex str: ") + QvUtf8ToUnicode(text);
        return false;
    }
    for (int i = 0; i < 16; ++i)
        digest.m_b[i] = bytes[i];
    return true;
}

bool XwPutTicDigest(ZotStream& s, char tag, const CBinBlob16& digest, ZotTermErr& err, CStringW& text)
{
    return PutTicChar(s, uint8_t(tag), err, text) && PutTicStr(s, "[s", err, text) &&
           PutTicCStringA(s, XwDigestStrA(digest), err, text) && PutTicChar(s, ']', err, text);
}

bool XwGetTicDigest(ZotStream& s, char, CBinBlob16& digest, ZotTermErr& err, CStringW& text)
{
    CStringA hex;
    bool have = false;
    if (!ReadRecord(s, err, text, [&](char tag) -> int {
            if (tag != 's')
                return 0;
            have = true;
            return GetTicCStringA(s, tag, hex, err, text) ? 1 : -1;
        }))
        return false;
    // A record without s is an unset digest, not an error, so files written without one still
    // load.
    if (!have) {
        digest = CBinBlob16();
        return true;
    }
    if (!XwDigestFromStr(hex, digest, text)) {
        err = ZotErrGeneral;
        return false;
    }
    return true;
}

// ---- item records -------------------------------------------------------------------

namespace {

uint32_t LegacyAttr(const CFileState& st)
{
    // Packs kind and attributes into the older a field. XwGetTicState falls back on it when the
    // newer fields are missing; 0x400, for example, then reads back as a link.
    if (!st.Exists())
        return 0xFFFFFFFFu;
    // Bits 30 and 29 of m_attr are folded into 0x2 and 0x4 below, and a result of 0 becomes 0x80,
    // so an existing item does not go out as 0. With m_attr 0 a plain file gives 0x80 and a folder
    // 0x10.
    uint32_t m = st.m_attr & 0x20A7u;
    if (st.IsFolder())
        m |= 0x10;
    else if (st.IsLink())
        m |= 0x400;
    if (st.m_attr & (1u << 30))
        m |= 0x2;
    if (st.m_attr & (1u << 29))
        m |= 0x4;
    return m ? m : 0x80;
}

void LegacySize(const CFileState& st, uint16_t& hi, uint32_t& lo)
{
    // States that have no size are marked by hi 0xFFFF and a lo at the top of the range: ending in
    // E for not filled, F for filled without a kind, D for a folder. The filled test comes first,
    // since the later ones look at a kind that means nothing in an unfilled state. A link goes out
    // as 0; its m_size travels in the S field.
    if (!st.IsFilled()) {
        hi = 0xFFFF;
        lo = 0xFFFFFFFEu;
    } else if (!st.KindBits()) {
        hi = 0xFFFF;
        lo = 0xFFFFFFFFu;
    } else if (st.IsFolder()) {
        hi = 0xFFFF;
        lo = 0xFFFFFFFDu;
    } else if (st.IsLink()) {
        hi = 0;
        lo = 0;
    } else {
        const uint64_t v = uint64_t(st.m_size.Get());
        hi = uint16_t(v >> 32);
        lo = uint32_t(v);
    }
}

/** An item's name is stored as the bytes its file system gave, which need
 *  not be valid UTF-8 (see XwPathUtf8ToUnicode); valid names read as before. */
bool PutTicName(ZotStream& s, const CStringW& name, ZotTermErr& err, CStringW& text)
{
    return PutTicCStringA(s, XwPathUnicodeToUtf8(name), err, text);
}

bool GetTicName(ZotStream& s, char tag, CStringW& name, ZotTermErr& err, CStringW& text)
{
    CStringA bytes;
    if (!GetTicCStringA(s, tag, bytes, err, text))
        return false;
    // Reading and writing must use this matching pair of conversions. An ordinary UTF-8 conversion
    // in one direction would alter names with invalid bytes, and they would no longer match the
    // item listed on the side.
    name = XwPathUtf8ToUnicode(bytes);
    return true;
}

} // namespace

bool XwPutTicState(ZotStream& s, const CFileState& st, const CStringW& name, const CGenerationTagList& gens,
                   const CSyncExtraNodeInfo& extra, ZotTermErr& err, CStringW& text)
{
    uint16_t lhi = 0;
    uint32_t llo = 0;
    LegacySize(st, lhi, llo);
    const uint64_t size = uint64_t(st.m_size.Get());
    // The older fields l and a are written next to the newer S, A and kind flags. l has to come
    // before S: the reader puts both into one size variable, where the later one stays, and for a
    // link the two can differ.
    return PutTicChar(s, '[', err, text) && PutTicBool(s, 'f', st.m_nKind & FS_FOLDER, err, text) &&
           PutTicBool(s, 'L', st.m_nKind & FS_LINK, err, text) && PutTicBool(s, 'M', st.m_nKind & FS_FILE, err, text) &&
           PutTicChar(s, 'N', err, text) && PutTicName(s, name, err, text) &&
           XwPutTicFSize(s, 'l', lhi, llo, err, text) &&
           XwPutTicFSize(s, 'S', uint16_t(size >> 32), uint32_t(size), err, text) &&
           PutTicUInt32No(s, 'a', LegacyAttr(st), err, text) && PutTicUInt32No(s, 'A', st.m_attr, err, text) &&
           XwPutTicFTime(s, 'C', st.m_timeFile, err, text) && XwPutTicFTime(s, 't', st.m_timeAccu, err, text) &&
           PutTicChar(s, 'i', err, text) && PutTicName(s, st.m_sFsName, err, text) &&
           XwPutTicGenList(s, 'g', gens, err, text) && PutTicBool(s, 'z', st.IsFilled(), err, text) &&
           PutTicChar(s, '4', err, text) && PutTicCString(s, extra.m_sAcl, err, text) &&
           XwPutTicDigest(s, '5', extra.m_md5, err, text) && PutTicChar(s, '6', err, text) &&
           PutTicCStringA(s, extra.m_sXAttrHash, err, text) && PutTicChar(s, ']', err, text);
}

bool XwGetTicState(ZotStream& s, CFileState& st, CStringW& name, CGenerationTagList& gens, CSyncExtraNodeInfo& extra,
                   ZotTermErr& err, CStringW& text)
{
    // These flags tell an absent field from one that was read as false, because a missing f, L or
    // M falls back to the older l and a fields. filled starts as true, so a record without z
    // counts as filled.
    bool haveF = false, haveL = false, haveM = false, haveA = false, haveLegacy = false;
    bool f = false, link = false, file = false, filled = true;
    uint32_t a = 0, attr = 0;
    uint16_t lhi = 0, shi = 0;
    uint32_t llo = 0, slo = 0;
    int64_t size = 0;
    CFTime timeFile = 0, timeAccu = 0;
    CStringW oldName, fsName;
    // Reset first, as the lambda writes straight into these outputs and a field missing from this
    // record would otherwise keep an earlier record's value.
    name.Empty();
    gens.RemoveAll();
    extra = CSyncExtraNodeInfo();
    if (!ReadRecord(s, err, text, [&](char tag) -> int {
            bool ok = true;
            switch (tag) {
            case 'f': haveF = true; ok = GetTicBool(s, tag, f, err, text); break;
            case 'L': haveL = true; ok = GetTicBool(s, tag, link, err, text); break;
            case 'M': haveM = true; ok = GetTicBool(s, tag, file, err, text); break;
            case 'N': ok = GetTicName(s, tag, name, err, text); break;
            case 'n': ok = GetTicName(s, tag, oldName, err, text); break;
            case 'l':
                haveLegacy = true;
                ok = XwGetTicFSize(s, tag, lhi, llo, err, text);
                size = (int64_t(lhi) << 32) | llo;
                break;
            case 'S':
                ok = XwGetTicFSize(s, tag, shi, slo, err, text);
                size = (int64_t(shi) << 32) | slo;
                break;
            case 'a': haveA = true; ok = GetTicUInt32No(s, tag, a, err, text); break;
            case 'A': ok = GetTicUInt32No(s, tag, attr, err, text); break;
            case 'C': ok = XwGetTicFTime(s, tag, timeFile, err, text); break;
            case 't': ok = XwGetTicFTime(s, tag, timeAccu, err, text); break;
            case 'i': ok = GetTicName(s, tag, fsName, err, text); break;
            case 'g': ok = XwGetTicGenList(s, tag, gens, err, text); break;
            case 'z': ok = GetTicBool(s, tag, filled, err, text); break;
            case '4': ok = GetTicCString(s, tag, extra.m_sAcl, err, text); break;
            case '5': ok = XwGetTicDigest(s, tag, extra.m_md5, err, text); break;
            case '6': ok = GetTicCStringA(s, tag, extra.m_sXAttrHash, err, text); break;
            default: return 0;
            }
            return ok ? 1 : -1;
        }))
        return false;

    // n is an alternative tag for the name, used when N gave none.
    if (name.IsEmpty() && !oldName.IsEmpty())
        name = oldName;
    // Bits outside FS_KIND_MASK do not come from the record; they survive the reset and are joined
    // to the new kind below.
    const uint8_t high = st.m_nKind & uint8_t(~FS_KIND_MASK);
    st.m_nKind = high;
    st.m_sFsName = fsName;
    st.m_size.Set(0);
    st.m_timeFile = st.m_timeAccu = 0;
    st.m_attr = 0;
    // An unfilled record ends here: name, file system name, history and extras are set, while
    // kind, size, times and attributes stay zero.
    if (!filled)
        return true;
    uint8_t kind = FS_FILLED;
    const bool legacyFolder = haveLegacy && lhi == 0xFFFF && llo == 0xFFFFFFFDu;
    // A newer flag wins when present; otherwise the older marks decide. With none of the flags, a
    // size field of h 0 and l 500 and no 0x400 bit in a, the item becomes a plain file of 500
    // bytes.
    if (haveF ? f : legacyFolder)
        kind |= FS_FOLDER;
    if (haveL ? link : (haveA && (a & 0x400)))
        kind |= FS_LINK;
    if (haveM ? file : !(kind & (FS_FOLDER | FS_LINK)))
        kind |= FS_FILE;
    // Either mark gives a filled state without a kind, which is how an item that no longer exists
    // is stored. Flags, size, times and attributes read from the record are dropped.
    if (haveLegacy && lhi == 0xFFFF && (llo == 0xFFFFFFFFu || llo == 0xFFFFFFFEu)) {
        st.m_nKind = uint8_t(high | FS_FILLED);
        return true;
    }
    // The folder mark overrides link and file flags. The number in l is then a mark and not a
    // length, so the size becomes 0.
    if (legacyFolder)
        kind = uint8_t((kind | FS_FOLDER) & ~(FS_LINK | FS_FILE));
    st.m_nKind = uint8_t(high | kind);
    st.m_size.Set(legacyFolder ? 0 : size);
    st.m_timeFile = timeFile;
    st.m_timeAccu = timeAccu;
    st.m_attr = attr;
    // A zero A falls back to the older field with its top four bits cleared. A plain file saved
    // with attributes 0 had a written as 0x80 and therefore reads back as 0x80.
    if (st.Exists() && st.m_attr == 0 && haveA)
        st.m_attr = a & 0x0FFFFFFFu;
    return true;
}

// ---- the file content ------------------------------------------------------------------

bool XwPutStateTicLevel(ZotStream& s, int side, SyncTreeNode* node, bool isTop, ZotTermErr& err, CStringW& text)
{
    const CSyncPairAndAction& d = node->m_data;
    // An item without a stored state on this side is left out together with its whole subtree, so
    // stored children reach the file only while their parent is filled. The top node is written
    // regardless, since the file needs its outer record.
    if (!isTop && !d.m_fstatOld[side].IsFilled())
        return true;
    static const CSyncExtraNodeInfo kDefaults;
    // Nodes without extra information borrow one shared default object, so their records carry the
    // same fields as the others.
    const CSyncExtraNodeInfo& extra = d.m_pExtra ? d.m_pExtra[side] : kDefaults;
    if (!PutTicChar(s, '\n', err, text) ||
        !XwPutTicState(s, d.m_fstatOld[side], d.m_sName, d.m_generations[side], extra, err, text) ||
        !PutTicChar(s, '<', err, text))
        return false;
    // Children follow their parent's record between < and > in list order. That order is what lets
    // FindOrAddChild place them in a single walk when the file is read.
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        if (!XwPutStateTicLevel(s, side, c, false, err, text))
            return false;
    return PutTicChar(s, '>', err, text);
}

bool XwPutStateTic(CSyncJob& job, int side, SyncTreeNode* node, const CStringW&, ZotStream& s, ZotTermErr& err,
                   CStringW& text)
{
    CXwStateTail tail;
    tail.m_sWriter = job.m_sWriterStamp;
    // The layout is ^, the tail record, then the nested item records; XwGetStateTic expects
    // exactly this order.
    return PutTicChar(s, '^', err, text) && tail.PutTic(s, err, text) &&
           XwPutStateTicLevel(s, side, node, true, err, text);
}

bool XwGetStateTic(ZotStream& s, CSyncJob& job, int side, SyncTreeNode* node, bool keepAccuTimes, CXwStateTail& tail,
                   ZotTermErr& err, CStringW& text)
{
    uint8_t first = 0;
    if (!s.GetChar(first, err, text)) {
        err = ZotErrGeneral;
        text = u"empty state file";
        return false;
    }
    // The first byte tells the format: ^ starts the one read here, while < is refused with its own
    // message and not reported as a damaged file.
    if (first == '<')
        return Fail(err, text, u"cannot read old V3 state file format");
    if (first != '^') {
        text.Format(u"bad 1st char of state file: %c", first);
        err = ZotErrGeneral;
        return false;
    }
    if (!tail.GetTic(s, err, text))
        return false;
    // A month counts as 31 days, 31 x 86400 = 2678400 seconds, so a setting of 6 gives 16070400. A
    // setting of 0 switches expiry off in ParseLevel.
    const uint32_t maxAge = uint32_t(g_SynJobGlobalSettings.m_nStateMaxAgeMonths) * 2678400u;
    return XwGetStateTicLevel(s, job, side, node, 0, keepAccuTimes, maxAge, err, text);
}

namespace {

// Asked before an expired deletion is dropped, because XwPutStateTicLevel would leave out the
// stored children of an unfilled node along with it.
bool AnyChildFilled(const SyncTreeNode* node, int side)
{
    for (const SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        if (c->m_data.m_fstatOld[side].IsFilled())
            return true;
    return false;
}

/** Whether a record's history holds no tag younger than maxAge once old
 *  and stray tags are trimmed (an empty history is expired). */
bool Expired(const CGenerationTagList& gens, uint32_t maxAge)
{
    // Works on a copy, since the trimming removes tags and the node's own history has to stay as
    // it was read.
    CGenerationTagList trimmed = gens;
    return XwCleanupOldGenerations(trimmed, maxAge);
}

} // namespace

namespace {

/**
 * The child of node called name (the first one equal ignoring case, as
 * LookupByName finds it), added in its place when missing. A state file
 * lists children in the tree's order, so the search goes on from the child
 * found last (cursor) and a folder costs one walk over its children.
 */
SyncTreeNode* FindOrAddChild(SyncTreeNode* node, SyncTreeNode*& cursor, const CStringW& name)
{
    // link is the address of the pointer that leads to the candidate, so inserting at the head, in
    // the middle and at the end is the same assignment.
    SyncTreeNode** link = &node->m_pFirstChild;
    // The search resumes behind the cursor only if the cursor sorts before name; otherwise it
    // restarts at the head, so unsorted input costs time but still lands in order. With children
    // a, c, e and the cursor on c, the name d is compared with e and inserted before it, while b
    // starts again at a.
    if (cursor && cursor->m_data.m_sName.CompareNoCase(name) < 0)
        link = &cursor->m_pNext;
    while (*link && (*link)->m_data.m_sName.CompareNoCase(name) < 0)
        link = &(*link)->m_pNext;
    // An existing child keeps its own spelling of the name; a new one takes the record's.
    if (!*link || (*link)->m_data.m_sName.CompareNoCase(name) != 0) {
        auto* child = new SyncTreeNode();
        child->m_data.m_sName = name;
        child->m_pParent = node;
        child->m_pNext = *link;
        *link = child;
    }
    cursor = *link;
    return cursor;
}

/** What one state file's records share: the file as their source, and
 *  whether they join records already read (a folder's own state file below
 *  the side's root joins the root's). */
struct StateSource
{
    // One number per state file, handed to XwSetStateGenerations with each of its records.
    int64_t id;
    // When true, ParseLevel does not overwrite m_fstatOld itself and leaves the stored state to
    // XwSetStateGenerations.
    bool merge;
};

bool ParseLevel(ZotStream& s, CSyncJob& job, int side, SyncTreeNode* node, SyncTreeNode*& cursor, int level,
                bool keepAccuTimes, uint32_t maxAge, const StateSource& source, ZotTermErr& err, CStringW& text);

} // namespace

bool XwGetStateTicLevel(ZotStream& s, CSyncJob& job, int side, SyncTreeNode* node, int level, bool keepAccuTimes,
                        uint32_t maxAge, ZotTermErr& err, CStringW& text)
{
    // Atomic, so files read on different threads at the same time still get different ids.
    // Counting starts at 1 and runs on for the life of the process.
    static std::atomic<int64_t> s_lastSource{0};
    const StateSource source{++s_lastSource, node->m_pParent != nullptr};
    SyncTreeNode* cursor = nullptr;
    return ParseLevel(s, job, side, node, cursor, level, keepAccuTimes, maxAge, source, err, text);
}

namespace {

// Reads one record and, by recursion, the list of records below it. Nodes and stored states enter
// the tree as they are read, so a failure part way leaves the earlier records in place, and the
// caller must not carry on as if nothing had been loaded.
bool ParseLevel(ZotStream& s, CSyncJob& job, int side, SyncTreeNode* node, SyncTreeNode*& cursor, int level,
                bool keepAccuTimes, uint32_t maxAge, const StateSource& source, ZotTermErr& err, CStringW& text)
{
    // Bounds the recursion, and with it the stack, whatever the file holds. The top record is
    // level 0.
    if (level > kXwStateMaxDepth)
        return Fail(err, text, u"state file nested deeper than 31 levels");
    uint8_t ch = 0;
    if (!s.Peek(ch, err, text))
        return Fail(err, text, u"state file ends before a record");
    // The writer puts a line end before each record. In nested calls the loop further down has
    // already taken it, so this serves the top record.
    if (ch == '\n')
        s.GetChar(ch, err, text);
    CFileState st;
    CStringW name;
    CGenerationTagList gens;
    CSyncExtraNodeInfo extra;
    if (!XwGetTicState(s, st, name, gens, extra, err, text))
        return false;
    // Asked once per record, so a pause or stop request takes effect in the middle of a large
    // file.
    if (!job.GetProgress()->cbStopPause()) {
        err = ZotErrStopped;
        text = u"stopped";
        return false;
    }
    SyncTreeNode* target = node;
    // The top record stands for node itself. Its fields were read just to get past them, and the
    // tree takes nothing from them: the side's current state is set to a folder and its origin is
    // marked.
    if (level == 0) {
        node->m_data.m_fstat[side].SetFolderInit(0, 0);
        node->m_data.m_SideData[side].SetOrigin(SIDE_ROOT_STATE);
    } else {
        // Names come from a synchronised folder: each must be one plain path
        // component before it becomes part of a path.
        if (!XwIsValidItemName(name) || (!st.m_sFsName.IsEmpty() && !XwIsValidItemName(st.m_sFsName)))
            return Fail(err, text, CStringW(u"bad item name in state file: '") + name + u"'");
        bool sideBit = false;
        if (!keepAccuTimes && st.IsFile()) {
            // Widened to signed 64 bits so that the difference can be negative. A file time of
            // 1000 with an m_timeAccu of 1002 differs by -2 and both stay; with 1003 it is -3, so
            // m_timeAccu becomes 1000 and the item is flagged.
            const int64_t d = int64_t(st.m_timeFile) - int64_t(st.m_timeAccu);
            if (d >= 3 || d <= -3) {
                st.m_timeAccu = st.m_timeFile;
                sideBit = true;
            }
        }
        if (!st.m_sFsName.IsEmpty()) {
            bool c1 = false, c2 = false;
            // Compared in normalised form and without case, so the file system's spelling may
            // differ from the item's name in those respects. If it is really another name, the
            // item's name replaces it.
            if (XwNormalizePath(st.m_sFsName, c1).CompareNoCase(XwNormalizePath(name, c2).GetString()) != 0) {
                ZotAssertFailedLine(__FILE__, __LINE__, 0, u"false", 0);
                st.m_sFsName = name;
            }
        }
        {
            // The lock covers the change to the child list; reading from the stream stays outside
            // it.
            XwCritSecLock lock(job.m_csTree);
            target = FindOrAddChild(node, cursor, name);
        }
        if (!target)
            return Fail(err, text, CStringW(u"Cannot add tree node: /") + name);
        CSyncPairAndAction& d = target->m_data;
        // Bits outside the kind mask belong to the node and not to the record, so they are carried
        // over from the tree.
        const uint8_t high = d.m_fstatOld[side].m_nKind & uint8_t(~FS_KIND_MASK);
        CFileState record = st;
        record.m_nKind = uint8_t(high | (st.m_nKind & FS_KIND_MASK));
        if (!source.merge)
            d.m_fstatOld[side] = record;
        // Set or cleared with each record, so a mark left by an earlier record of the same item
        // does not linger.
        d.m_SideData[side].Set(CSyncSideData::kStateChanged, sideBit);
        XwSetStateGenerations(target, job, side, source.merge, source.id, record, gens);
        const CSyncExtraNodeInfo defaults;
        const bool nonDefault = !extra.m_md5.IsZero() || extra.m_sAcl != defaults.m_sAcl ||
                                extra.m_sXAttrHash != defaults.m_sXAttrHash;
        const CJobOptions& o = job.Opt();
        // Extras are stored where the record has some or a comparison option asks for them. Other
        // nodes can do without, as XwPutStateTicLevel writes defaults for them.
        if (nonDefault || o.m_bCompareMD5 || job.m_bRunCompareMD5 || o.m_bCompareACL || o.m_bCompareExtendedAttrs)
            d.Extra()[side] = extra;
    }
    if (!GetTicObjPrefix(s, '<', err, text))
        return false;
    // The cursor belongs to target's child list, so each level needs its own, starting from null.
    SyncTreeNode* childCursor = nullptr;
    for (;;) {
        if (!s.Peek(ch, err, text))
            return Fail(err, text, u"state file ends inside a folder's list");
        if (ch == '\n' || ch == '\r') {
            s.GetChar(ch, err, text);
            continue;
        }
        if (ch == '>') {
            s.GetChar(ch, err, text);
            break;
        }
        if (!ParseLevel(s, job, side, target, childCursor, level + 1, keepAccuTimes, maxAge, source, err, text))
            return false;
    }
    // Runs after the children were read, because a child with a stored state keeps its parent's
    // record alive. Just a stored deletion expires; an item that exists stays however old its
    // history is. Once unfilled, the item is left out of the next save.
    if (level > 0 && maxAge && !st.Exists() && Expired(gens, maxAge) && !AnyChildFilled(target, side)) {
        target->m_data.m_fstatOld[side].SetUnFilled();
        target->m_data.m_generations[side].RemoveAll();
    }
    return true;
}

} // namespace

// ---- where the files live --------------------------------------------------------------

bool XwGetMirrorStateFolderPath(const CStringW& address, CStringW& folder, ZotTermErr& err, CStringW& errText)
{
    CStringW name = address;
    if (name.Left(8) == u"file:///")
        name = name.Mid(8);
    name.Replace(u"://", u"-");
    for (const char16_t* c = u"/\\:|?*<>"; *c; ++c) {
        const char16_t from[2] = {*c, 0};
        name.Replace(from, u"-");
    }
    name.Replace(u"--", u"-");
    // Long names keep their last 200 characters plus the sum of the character codes of the uncut
    // name, which can tell apart addresses that differ only before the cut. A name of exactly 200
    // characters takes this path too.
    if (name.GetLength() >= 200) {
        uint64_t sum = 0;
        for (int i = 0; i < name.GetLength(); ++i)
            sum += name[i];
        CStringW tail;
        tail.Format(u"-%llu", static_cast<unsigned long long>(sum));
        name = name.Right(200) + tail;
    }
    // An empty name would make the common _mirrors_ folder itself the target.
    if (name.IsEmpty())
        name = u"_";
    const CStringW& root = g_SynJobGlobalSettings.m_sLocalDataFolder;
    // Without a data folder the path would start at the file system's root, so the call fails
    // instead.
    if (root.IsEmpty())
        return Fail(err, errText, u"haldro mirror folder root not defined");
    folder = root + u"/_mirrors_/" + name;
    return true;
}

CStringW XwGetMirrorRootStateFolderPath()
{
    const CStringW& root = g_SynJobGlobalSettings.m_sLocalDataFolder;
    // Empty when no data folder is set, which the caller has to test before using the path.
    return root.IsEmpty() ? CStringW() : root + u"/_mirrors_";
}

bool XwIsOurMd5TmpFileName(const CStringW& name, CStringW& errText)
{
    // This ending is enough by itself, in upper or lower case and whatever precedes it. The other
    // accepted form has exactly 36 characters: 32 lower-case letters or digits, then .tmp. errText
    // is set only when the name is refused.
    if (name.GetLength() >= 7 && name.Right(7).CompareNoCase(u"._xwtmp") == 0)
        return true;
    if (name.GetLength() < 32) {
        errText = u"bad name";
        return false;
    }
    for (int i = 0; i < 32; ++i) {
        const char16_t c = name[i];
        // Letters up to z pass, which is wider than hexadecimal; capitals do not.
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) {
            errText = u"bad name";
            return false;
        }
    }
    if (name.Mid(32) != u".tmp") {
        errText = u"bad suffix";
        return false;
    }
    return true;
}

// ---- reading ---------------------------------------------------------------------------

namespace {

CStringW SideLabel(int side)
{
    return side == 0 ? XwSyncText(u"IDS_Sync_10603", u"L") : XwSyncText(u"IDS_Sync_10604", u"R");
}

/** A mirror folder with its parents, each made 0700: what it holds names the
 *  synchronised items. */
bool MakeMirrorFolder(const CStringW& folder, ZotTermErr& err, CStringW& errText)
{
    return XwCreateFolderPath(folder, XwConnectInfo::kPermsSet | 0700, err, errText);
}

} // namespace

bool XwIsTempStateFileGoodContinuation(CSyncJob& job, int side, const CStringW& sidePath, const CStringW& displayPath,
                                       const CStringW& mirrorPath, const CStringW& folder, bool& good, ZotTermErr&,
                                       CStringW&)
{
    // The answer is in good. The function returns true either way and leaves the caller's err and
    // errText alone.
    good = false;
    XwFileSys* fs = job.m_fs[side];
    CFileInfo info;
    ZotTermErr e;
    CStringW t;
    const bool haveInfo = fs && fs->GetInfo(sidePath, info, e, t);
    if (haveInfo) {
        CStringW ignored;
        // The folder may have no node in the tree, in which case the lookup gives null and the
        // origin mark is left out.
        SyncTreeNode* node = folder.IsEmpty() ? job.GetTree() : job.GetTree()->LookupByPath(folder, nullptr, ignored);
        if (node)
            node->m_data.m_SideData[side].SetOrigin(SIDE_ROOT_STATE);
    }
    // A side file without readable info counts as an empty CFileInfo, the same text
    // XwSaveStateFileInFolder notes when it knew of no file. A mirror left by a first, unfinished
    // save can therefore still match.
    const CStringW current = haveInfo ? info.Str() : CFileInfo().Str();
    CStringA saved;
    const CStringW infoPath = XwFileChangeSuffix(mirrorPath, u".xwi");
    const bool read = XwReadFileIntoString(infoPath, 512, saved, e, t);
    const CStringW savedText = QvUtf8ToUnicode(saved);
    // The mirror builds on the side's file as it was when the note was written. If that file has
    // changed since, the mirror would hide the newer states, so it is deleted and the side's file
    // is read instead.
    if (!read || savedText != current) {
        CStringW line;
        line.Format(u"Not using/deleting cached state file, because remote state file has changed since last "
                    u"Sync:\nState file: %s\n%s != \n%s",
                    displayPath.GetString(), current.GetString(), savedText.GetString());
        XwJobLog(job, 2, line);
        XwDeleteFileNoRc(mirrorPath);
        return true;
    }
    uint32_t modTime = 0;
    const uint32_t now = uint32_t(time(nullptr));
    // modTime <= now is tested before the subtraction, which is unsigned and would wrap for a
    // mirror dated in the future. At or past the age limit good stays false, and XwReadStateFile
    // then deletes the mirror.
    if (XwGetFileModTime(mirrorPath, modTime, e, t) && modTime <= now && now - modTime < kXwMirrorMaxAgeSecs) {
        good = true;
        XwJobLog(job, 2,
                 CStringW(u"Found mirror state file (left by unfinished sync), use it instead of remote state file: ") +
                     mirrorPath);
    }
    return true;
}

bool XwReadStateFile(CSyncJob& job, int side, const CStringW& folder, int& readCounter, ZotTermErr& err,
                     CStringW& errText)
{
    XwFileSys* fs = job.m_fs[side];
    if (!fs || !fs->IsConnected())
        return Fail(err, errText, u"XwReadStateFile: file system is not connected");
    const CStringW label = SideLabel(side);
    // With this option the mirror is the permanent copy, so it is read directly and not compared
    // with a .xwi note.
    const bool noXwData = job.Opt().m_sideOpt[side].m_bNoXwData;
    CStringW mirrorFolder;
    if (!XwGetMirrorStateFolderPath(fs->GetURL(folder), mirrorFolder, err, errText)) {
        errText = CStringW(u"XwReadStateFile: ") + errText;
        return false;
    }
    const CStringW mirrorPath = mirrorFolder + kXwStateFileName;
    const CStringW sidePath = folder + kXwStateFileRel;

    CStringW localPath, displayPath, tempDownload;
    CFileInfo firstInfo;
    bool forceRemote = false;
    bool usedMirror = false;
    CZotHandle sideFile; // the side's own state file, opened through its file system
    // Runs at most twice. If the file cannot be opened on the first pass, the second downloads a
    // local side's file instead of opening it in place. The handle and temporary download of the
    // first pass are released at the top.
    for (int attempt = 0;; ++attempt) {
        localPath.Empty();
        sideFile.Close();
        if (!tempDownload.IsEmpty()) {
            XwDeleteFileNoRc(tempDownload);
            tempDownload.Empty();
        }
        usedMirror = false;
        if (!noXwData) {
            ZotTermErr e;
            CStringW t;
            const bool exists = fs->GetInfo(sidePath, firstInfo, e, t);
            // Only "not found" counts as a missing file. Taking another error for it would make
            // the run go on without the stored states.
            if (!exists && e != ZotErrNotFound) {
                err = e;
                errText = CStringW(u"Cannot determine state file status: ") + fs->GetURL(sidePath) + u": " + t;
                return false;
            }
            displayPath = fs->GetResolvedURL(sidePath);
            const CStringW progressText =
                folder.IsEmpty()
                    ? XwSyncText(u"IDS_Sync_10633", u"Reading State File %1", {displayPath})
                    : XwSyncText(u"IDS_Sync_10634", u"Reading State File %1 and merge it with the root state",
                                 {displayPath});
            job.AnalyzeProgress(0, progressText, true);
            XwJobLog(job, 3, label + u": " + progressText);
            if (!exists) {
                firstInfo = CFileInfo();
                bool good = false;
                // A mirror without a side file is what remains when a first save was cut off
                // before its transfer.
                if (ZotDoesItemExist(mirrorPath))
                    XwIsTempStateFileGoodContinuation(job, side, sidePath, displayPath, mirrorPath, folder, good, e, t);
                if (!good) {
                    XwDeleteFileNoRc(mirrorPath);
                    XwJobLog(job, 2, label + u": State file does not exist: " + displayPath);
                    // No state file and no usable mirror is the normal first run: success, with
                    // readCounter unchanged.
                    return true;
                }
                localPath = mirrorPath;
                usedMirror = true;
            } else if (fs->GetBool(XwFileSys::FSP_IS_LOCAL) && !forceRemote) {
                localPath = XwConvertFileUrlToFilePath(fs->GetResolvedURL(sidePath));
                if (localPath.IsEmpty())
                    localPath = fs->GetResolvedURL(sidePath);
                // Through the file system, which passes no link the scan did
                // not follow and refuses what is not a regular file.
                if (!fs->OpenLocalRead(sidePath, sideFile, e, t) ||
                    !XwCheckFileSizeCap(sideFile, displayPath, kXwMaxStateFileBytes, e, t)) {
                    err = e;
                    errText = CStringW(u"Cannot open state file: ") + displayPath + u": " + t;
                    return false;
                }
            } else {
                bool good = false;
                if (ZotDoesItemExist(mirrorPath))
                    XwIsTempStateFileGoodContinuation(job, side, sidePath, displayPath, mirrorPath, folder, good, e, t);
                if (good) {
                    localPath = mirrorPath;
                    usedMirror = true;
                } else {
                    XwDeleteFileNoRc(mirrorPath);
                    // Tested on the listed size, before data is transferred; the downloaded file
                    // is later opened under the same cap.
                    if (firstInfo.m_nSize > kXwMaxStateFileBytes) {
                        err = ZotErrGeneral;
                        errText.Format(u"Cannot download state file: %s: it holds more than %lld bytes",
                                       displayPath.GetString(), static_cast<long long>(kXwMaxStateFileBytes));
                        return false;
                    }
                    if (!MakeMirrorFolder(mirrorFolder, e, t) ||
                        !XwGetTempFilePath(mirrorFolder, u"state", tempDownload, e, t)) {
                        err = e;
                        errText = CStringW(u"Cannot get temp file while resding state file: ") + t;
                        return false;
                    }
                    if (!XwDownloadFileToFile(fs, sidePath, tempDownload, firstInfo.m_nSize, e, t)) {
                        XwDeleteFileNoRc(tempDownload);
                        err = e;
                        errText = CStringW(u"Cannot download state file: ") + displayPath + u": " + t;
                        return false;
                    }
                    localPath = tempDownload;
                }
            }
        } else {
            CFileInfo info;
            ZotTermErr e;
            CStringW t;
            displayPath = mirrorPath;
            if (!ZotGetFileInfo(mirrorPath, info, e, t)) {
                if (e != ZotErrNotFound) {
                    err = e;
                    errText = CStringW(u"Cannot determine state file status: ") + mirrorPath + u": " + t;
                    return false;
                }
                if (folder.IsEmpty())
                    XwJobLog(job, 2, label + u": State file does not exist in mirror: " + mirrorPath);
                // A missing mirror is likewise a success without stored states.
                return true;
            }
            XwJobLog(job, 3, label + u": Read state from mirror " + mirrorPath);
            localPath = mirrorPath;
        }

        CStringW lookupText;
        SyncTreeNode* node = job.GetTree();
        if (!folder.IsEmpty()) {
            bool changed = false;
            node = job.GetTree()->LookupByPath(XwNormalizePath(folder, changed), nullptr, lookupText);
        }
        if (!node) {
            if (!tempDownload.IsEmpty())
                XwDeleteFileNoRc(tempDownload);
            return Fail(err, errText, lookupText);
        }
        CFileInfo info = firstInfo;
        // The side's file is looked at a second time because it may have been replaced since the
        // first look. The newer info then goes into m_stateFileInfo. A mirror in use is not
        // compared again.
        if (!noXwData && !usedMirror) {
            CFileInfo again;
            ZotTermErr e;
            CStringW t;
            if (fs->GetInfo(sidePath, again, e, t) && !again.EqualSizeAndModTime(firstInfo)) {
                CStringW line;
                line.Format(u"State file has changed after the 1st reading:\nState file: %s\n[%s] != \n[%s]",
                            displayPath.GetString(), again.StrShort().GetString(), firstInfo.StrShort().GetString());
                XwJobLog(job, 2, line);
                info = again;
            }
        }

        ZOT::CZotAutoPtr<ZotStream> stream;
        ZotTermErr openErr;
        CStringW openText;
        bool opened;
        {
            XwCritSecLock lock(g_SaveStateFile_cs);
            // Keyed by the node's full path, the key XwSaveStateFileInFolder looks up when it
            // writes the .xwi note.
            job.m_side[side].m_stateFileInfo[node->GetFullPath()] = info;
            // A local side's own file is already open at this point; mirrors and downloads are
            // opened here.
            if (!sideFile.IsValid())
                XwOpenWholeFileForRead(localPath, true, kXwMaxStateFileBytes, sideFile, openErr, openText);
            opened = sideFile.IsValid() &&
                     XwOpenHandleRead(sideFile, localPath, true, CStringA(), stream, openErr, openText);
        }
        if (!opened) {
            if (attempt == 0) {
                forceRemote = true;
                continue;
            }
            if (!tempDownload.IsEmpty())
                XwDeleteFileNoRc(tempDownload);
            err = openErr;
            errText = CStringW(u"Cannot open state file: ") + displayPath + u": " + openText;
            return false;
        }

        // False lets ParseLevel pull m_timeAccu back to m_timeFile when they are 3 seconds or more
        // apart. That needs a file system that sets file times, without time translation and
        // without coarse times; in the other cases the gap is kept.
        bool keepAccuTimes = true;
        if (fs->GetBool(XwFileSys::FSP_SETS_FILE_TIME) && !fs->GetConnectInfo().m_bTimeTranslate)
            keepAccuTimes = fs->GetBool(XwFileSys::FSP_COARSE_TIMES);
        CXwStateTail tail;
        ZotTermErr pe;
        CStringW pt;
        bool parsed;
        {
            XwCritSecLock lock(g_SaveStateFile_cs);
            // The records end before the compressed data does; its check
            // value and length are compared only at its end, and a damaged
            // file must not pass for stored state that was never written.
            parsed = XwGetStateTic(*stream, job, side, node, keepAccuTimes, tail, pe, pt) &&
                     stream->ReadToCheckedEnd(pe, pt);
            // Errors on closing are dropped: the data was read to its checked end, or the parse
            // already has an error to report.
            ZotTermErr ce;
            CStringW ct;
            stream->Close(ce, ct);
        }
        if (!tempDownload.IsEmpty())
            XwDeleteFileNoRc(tempDownload);
        if (!parsed) {
            err = pe;
            // A stop request keeps its own text, so the user is not told to delete a file that is
            // in order.
            errText = ZotIsJobStopErr(pe.m_kind)
                          ? pt
                          : CStringW(u"Cannot parse state file, delete it if it became corrupted: ") + displayPath +
                                u": " + pt;
            return false;
        }
        if (!tail.m_sWriter.IsEmpty()) {
            CStringW line;
            line.Format(u"%s: %s: created %s", label.GetString(), displayPath.GetString(),
                        QvUtf8ToUnicode(tail.m_sWriter).GetString());
            XwJobLog(job, 3, line);
        }
        ++readCounter;
        break;
    }
    return job.GetProgress()->cbStopPause();
}

// ---- saving ------------------------------------------------------------------------------

bool XwSaveStateFileInFolder(CSyncJob& job, int side, SyncTreeNode* node, const CStringW& folder, ZotTermErr& err,
                             CStringW& errText)
{
    XwFileSys* fs = job.m_fs[side];
    if (!fs)
        return Fail(err, errText, u"file system not connected");
    const bool noXwData = job.Opt().m_sideOpt[side].m_bNoXwData;
    const CStringW key = node->GetFullPath();
    CStringW mirrorFolder;
    if (!XwGetMirrorStateFolderPath(fs->GetURL(folder), mirrorFolder, err, errText)) {
        errText = CStringW(u"creating mirror folder: ") + errText;
        return false;
    }
    const CStringW mirrorPath = mirrorFolder + kXwStateFileName;
    const CStringW infoPath = XwFileChangeSuffix(mirrorPath, u".xwi");
    const CStringW sidePath = folder + kXwStateFileRel;
    {
        // Held while the mirror and its note are written and released before the transfer, so a
        // slow upload does not hold up others that need the lock.
        XwCritSecLock lock(g_SaveStateFile_cs);
        if (!MakeMirrorFolder(mirrorFolder, err, errText)) {
            errText = CStringW(u"creating mirror folder: ") + errText;
            return false;
        }
        // The stream writes a temporary file and renames it over the mirror
        // on Close, so a crash never leaves a truncated mirror behind.
        ZOT::CZotAutoPtr<ZotStream> stream;
        if (!XwOpenFileWrite(mirrorPath, true, CStringA(), stream, err, errText)) {
            errText = CStringW(u"opening state mirror file: ") + errText;
            return false;
        }
        if (!XwPutStateTic(job, side, node, folder, *stream, err, errText)) {
            errText = CStringW(u"writing state mirror file: ") + errText;
            return false;
        }
        if (!stream->Close(err, errText)) {
            errText = CStringW(u"closing state mirror file: ") + errText;
            return false;
        }
        if (!noXwData) {
            // The note describes the side's file that this state builds on, not the one about to
            // be written. An unknown key gives the text of an empty CFileInfo.
            auto it = job.m_side[side].m_stateFileInfo.find(key);
            const CStringA infoText =
                QvUnicodeToUtf8(it == job.m_side[side].m_stateFileInfo.end() ? CFileInfo().Str() : it->second.Str());
            if (!XwWriteFileAtomic(infoPath, infoText.GetString(), size_t(infoText.GetLength()), 0600, err,
                                   errText)) {
                errText = CStringW(u"cannot write state file info: ") + errText;
                return false;
            }
        } else {
            CFileInfo info;
            ZotTermErr e;
            CStringW t;
            // Here the mirror is the final place: there is no note and no transfer, and the mirror
            // is not deleted.
            ZotGetFileInfo(mirrorPath, info, e, t);
            job.m_side[side].m_stateFileInfo[key] = info;
            XwJobLog(job, 3, XwSyncText(u"IDS_Sync_10636", u"Save State File %1", {mirrorPath}));
            return true;
        }
    }
    if (g_pXwStateMirrorWrittenHook)
        g_pXwStateMirrorWrittenHook(mirrorPath);

    // Used in messages and the log, so for a disconnected side the job's address appears with its
    // password removed.
    const CStringW display =
        fs->IsConnected() ? fs->GetResolvedURL(sidePath) : ZotUrlWithoutPassword(job.GetDir(side)) + sidePath;
    // A failure from here until the transfer succeeds does not delete the mirror and its note, so
    // the next XwReadStateFile can continue from them.
    if (job.Opt().m_bFastStop && !job.GetProgress()->cbStopPause()) {
        err = ZotErrStopped;
        errText = u"stopped";
        return false;
    }
    // A connection that broke is not reopened here and the save ends; one that is merely closed is
    // reopened by the next step.
    if (fs->IsConnectionLost() && !fs->IsConnected()) {
        err = ZotErrJobStop14;
        errText = CStringW(u"Do not save state file on disconnected file system: ") + display;
        return false;
    }
    if (!fs->IsConnected()) {
        if (!XwConnectAndSetRoot(job, side, true, job.GetProgress(), job.m_fs, err, errText)) {
            errText = CStringW(u"Cannot reconnect on closing: ") + errText;
            return false;
        }
        // The reconnect was handed job.m_fs, so the pointer is fetched again; the one taken at the
        // top may no longer be the side's file system.
        fs = job.m_fs[side];
    }
    if (fs->GetBool(XwFileSys::FSP_IS_LOCAL)) {
        if (!fs->MoveFileFromLocal(mirrorPath, sidePath, err, errText)) {
            errText = CStringW(u"moving state file into place: ") + errText;
            return false;
        }
    } else {
        bool byOption = false;
        if (job.UseTempFiles(side, byOption)) {
            // The upload goes to a name of its own and is then moved onto the state file, so a
            // transfer that breaks off leaves the previous state file whole. Without temporary
            // files the upload writes straight to the final name.
            const CStringW upload = folder + u"/_xwdata_/_file_state_upload" + XwGetTempFileExt(*fs);
            if (!XwUploadFileFromFile(fs, upload, mirrorPath, err, errText)) {
                errText = CStringW(u"Cannot upload temp state file: ") + errText;
                return false;
            }
            if (!fs->MoveFile(upload, sidePath, err, errText)) {
                errText = CStringW(u"Cannot move state file temp to perm: ") + errText;
                return false;
            }
        } else if (!XwUploadFileFromFile(fs, sidePath, mirrorPath, err, errText)) {
            errText = CStringW(u"Cannot upload state file: ") + errText;
            return false;
        }
    }
    XwJobLog(job, 3, XwSyncText(u"IDS_Sync_10636", u"Save State File %1", {display}));
    {
        XwCritSecLock lock(g_SaveStateFile_cs);
        CFileInfo info;
        ZotTermErr e;
        CStringW t;
        // Read back because the side now holds a new file, and another save in the same run must
        // note that one. If the info cannot be read, the old entry stays and the save still counts
        // as done.
        if (fs->GetInfo(sidePath, info, e, t))
            job.m_side[side].m_stateFileInfo[key] = info;
        // Deleted last, when the side holds the new file. A mirror that is still there tells the
        // next read of an unfinished save.
        XwDeleteFileNoRc(mirrorPath);
        XwDeleteFileNoRc(infoPath);
    }
    return true;
}
