// The login model and its submit-control record. Reading and writing a
// login's item file (values text, URL line, load, decrypt, store) is in
// FFSettingsFile.cpp; the binary summary and the address score are in
// FFSettingsSummary.cpp.

#include "FFSettings.h"

#include "zot-string-util.h"
#include "zot-trace.h"

namespace {

// Either of these two strings may fill a field's value in place of text the user typed.
// NoPasswords (with realOnly), HasDuplicatePassword and UpdateFieldCounters all tell them apart
// from real values through the helpers below.
constexpr const char16_t* kDefaultValue = u"$DefaultValue$";
constexpr const char16_t* kAnyValueHere = u"$AnyValueHere$";

// An empty value is not a placeholder. IsRealValue therefore tests for emptiness itself, while
// UpdateFieldCounters, which calls this directly, counts an empty field as changed.
bool IsPlaceholder(const CStringW& value)
{
    return value == kDefaultValue || value == kAnyValueHere;
}

// A value the user actually gave: not empty and not a placeholder.
bool IsRealValue(const CStringW& value)
{
    return !value.IsEmpty() && !IsPlaceholder(value);
}

// Both spellings mark a note field. FindNoteField goes through this test, so notes of either
// spelling share one numbering.
bool IsNoteName(const CStringW& name)
{
    return name == u"Note$" || name == u"$Note$";
}

} // namespace

// ---- construction ----------------------------------------------------------------

CPasscard::CPasscard() = default;

CPasscard::CPasscard(const CPasscard& other)
{
    CopyFrom(other);
}

CPasscard& CPasscard::operator=(const CPasscard& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CPasscard::~CPasscard() = default;

// Copies member by member for both the copy constructor and the assignment. A member added to the
// class must be added here too: otherwise a copy-constructed login gets its default and an
// assigned one keeps its old value.
void CPasscard::CopyFrom(const CPasscard& other)
{
    m_sMatchURL = other.m_sMatchURL;
    m_sGotoURL = other.m_sGotoURL;
    m_lFields = other.m_lFields;
    m_mapFrameIndexByName = other.m_mapFrameIndexByName;
    m_mapFrameUrlByIndex = other.m_mapFrameUrlByIndex;
    m_nScriptsCount = other.m_nScriptsCount;
    m_nPriority = other.m_nPriority;
    m_nMostPopular = other.m_nMostPopular;
    m_sPrompt = other.m_sPrompt;
    m_sHash = other.m_sHash;
    m_aIcon = other.m_aIcon;
    m_sPasscardID = other.m_sPasscardID;
    // The lookup maps hold list positions, which must point into our own lists.
    m_lsPasscardsBefore = other.m_lsPasscardsBefore;
    RebuildLinkMap(m_lsPasscardsBefore, m_mapPasscardsBefore);
    m_lsPasscardsAfter = other.m_lsPasscardsAfter;
    RebuildLinkMap(m_lsPasscardsAfter, m_mapPasscardsAfter);
    m_nNonemptyTextFields = other.m_nNonemptyTextFields;
    m_nChangedTextFields = other.m_nChangedTextFields;
    m_nPasswordFields = other.m_nPasswordFields;
    m_nNonemptyPasswordFields = other.m_nNonemptyPasswordFields;
    m_bPasswordFirst = other.m_bPasswordFirst;
    // The counters travel with the fields, so AddField on the copy continues the numbering of each
    // name instead of handing out an index that a copied field already has.
    m_mapOrderCounters = other.m_mapOrderCounters;
    m_bEncrypted = other.m_bEncrypted;
    m_nCipherType = other.m_nCipherType;
    m_nKeyScheme = other.m_nKeyScheme;
    m_bCipherTypeSet = other.m_bCipherTypeSet;
    m_bInMemory = other.m_bInMemory;
    m_bHasVerifier = other.m_bHasVerifier;
    m_bDecryptedOK = other.m_bDecryptedOK;
    m_bNonSecretLoaded = other.m_bNonSecretLoaded;
    m_bNamesLoaded = other.m_bNamesLoaded;
    m_bValuesLoaded = other.m_bValuesLoaded;
    m_bLoaded = other.m_bLoaded;
    m_bExecuteOnly = other.m_bExecuteOnly;
    m_bMarkerIsData = other.m_bMarkerIsData;
    // The password is copied in its scrambled form, and GetPassword on the copy unscrambles it
    // there.
    m_sPassword = other.m_sPassword;
    m_sNonSecretText = other.m_sNonSecretText;
    m_sSecretBlock = other.m_sSecretBlock;
    m_sPlainValues = other.m_sPlainValues;
}

// ---- fields ------------------------------------------------------------------------

void CPasscard::AddField(const CStringW& name, const CStringW& value, QvFieldType type, signed char flag)
{
    const int order = GetNextOrderIndex(name);
    AddField(name, CStringW(), CStringW(), order, value, type, flag);
}

// The order index is stored as given and the counter of the name is not advanced. A caller that
// wants the next free number takes it from GetNextOrderIndex first, as the shorter overload does.
void CPasscard::AddField(const CStringW& name, const CStringW& caption, const CStringW& id, int orderIndex,
                         const CStringW& value, QvFieldType type, signed char flag)
{
    CField field;
    field.m_sName = name;
    field.m_sCaption = caption;
    field.m_sId = id;
    field.m_sValue = value;
    // The index and the type are narrowed to 16 bits, so an index must stay at or below 32767 to
    // be found again by Filling.
    field.m_nOrderIndex = static_cast<int16_t>(orderIndex);
    field.m_field_type = static_cast<int16_t>(type);
    field.m_bDefaultValue = flag;
    m_lFields.AddTail(field);
}

// The fixed index 0 is what lets IsBasicAuth, IsNewAccount and GetButtonToClick look a special
// field up by name with index 0.
void CPasscard::AddSpecialField(const CStringW& name, const CStringW& value, QvFieldType type, signed char flag)
{
    AddField(name, CStringW(), CStringW(), 0, value, type, flag);
}

int CPasscard::GetNextOrderIndex(const CStringW& name)
{
    // The reference points into the map, so the increment is kept there while the old number is
    // returned. A number is used up even if the caller then adds no field.
    int32_t& counter = m_mapOrderCounters[name];
    return counter++;
}

// Searches from the head and stops at the first match. When nothing matches, value keeps what the
// caller had in it.
bool CPasscard::Filling(const CStringW& name, int orderIndex, QvFieldType type, CStringW& value) const
{
    ZOTASSERT(HasFieldNames() || GetExecuteOnly());
    // Unnamed fields cannot be told apart by name, so a text field and a password field could both
    // be unnamed with index 0; the type then decides. For other names the type argument is
    // ignored, which is why callers can pass QvFieldUnknown.
    const bool matchType = name.IsEmpty() || name == u"-no-name-";
    for (POSITION pos = m_lFields.GetHeadPosition(); pos;) {
        const CField& f = m_lFields.GetNext(pos);
        if (f.m_sName == name && f.m_nOrderIndex == orderIndex && (!matchType || f.m_field_type == type)) {
            value = f.m_sValue;
            return true;
        }
    }
    return false;
}

bool CPasscard::FillingSetUsed(const CStringW& name, int orderIndex, QvFieldType type, CStringW& value)
{
    ZOTASSERT(HasFieldNames() || GetExecuteOnly());
    const bool matchType = name.IsEmpty() || name == u"-no-name-";
    for (POSITION pos = m_lFields.GetHeadPosition(); pos;) {
        CField& f = m_lFields.GetNext(pos);
        if (f.m_sName == name && f.m_nOrderIndex == orderIndex && (!matchType || f.m_field_type == type)) {
            f.m_bUsed = 1;
            value = f.m_sValue;
            return true;
        }
    }
    return false;
}

// The counters are not kept up to date by AddField. They are right only after this has run on the
// current list, and ClearFields sets them to zero.
void CPasscard::UpdateFieldCounters()
{
    int nonemptyText = 0, changedText = 0, passwords = 0, nonemptyPasswords = 0;
    for (POSITION pos = m_lFields.GetHeadPosition(); pos;) {
        const CField& f = m_lFields.GetNext(pos);
        const bool nonEmpty = !f.m_sValue.IsEmpty();
        switch (f.m_field_type) {
        case QvFieldText:
        case QvFieldTextArea:
            if (nonEmpty)
                ++nonemptyText;
            break;
        case QvFieldPassword:
            ++passwords;
            if (nonEmpty) {
                ++nonemptyPasswords;
                // A filled password also counts as a nonempty text field. One filled text field
                // and one filled password give 2 nonempty text fields, 1 password field and 1
                // nonempty password field.
                ++nonemptyText;
            }
            break;
        default:
            // Continues the loop rather than leaving the switch, so checkboxes, radios, selects
            // and untyped special fields never reach the changed count below.
            continue;
        }
        if (!IsPlaceholder(f.m_sValue))
            ++changedText;
    }
    m_nNonemptyTextFields = static_cast<int16_t>(nonemptyText);
    m_nChangedTextFields = static_cast<int16_t>(changedText);
    m_nPasswordFields = static_cast<int16_t>(passwords);
    m_nNonemptyPasswordFields = static_cast<int16_t>(nonemptyPasswords);
}

// For an encrypted item the values count only once decryption succeeded or SetEncrypted has set
// m_bDecryptedOK. An execute-only login answers false even with its values loaded, which is why
// the asserts in this class accept GetExecuteOnly as an alternative.
bool CPasscard::HasFieldValues() const
{
    return m_bLoaded && (!m_bEncrypted || m_bDecryptedOK) && m_bValuesLoaded && !m_bExecuteOnly;
}

// Names can be known without values, for instance while an encrypted item is still locked, so this
// is the weaker of the two conditions.
bool CPasscard::HasFieldNames() const
{
    return m_bLoaded && (m_bNamesLoaded || HasFieldValues());
}

int CPasscard::NoPasswords(signed char realOnly) const
{
    int count = 0;
    for (POSITION pos = m_lFields.GetHeadPosition(); pos;) {
        const CField& f = m_lFields.GetNext(pos);
        // The name test catches a "Password$" field stored without a type, the same form that
        // GetTwoField accepts.
        if (f.m_field_type != QvFieldPassword && f.m_sName != u"Password$")
            continue;
        if (realOnly && !IsRealValue(f.m_sValue))
            continue;
        ++count;
    }
    return count;
}

// Compares neighbours only, skipping empty and placeholder values: "a", "", "a" is a duplicate,
// but "a", "b", "a" is not. Passing the same previous to a second login carries the comparison
// across both; an empty previous starts afresh.
bool CPasscard::HasDuplicatePassword(CStringW& previous, signed char& unmarked) const
{
    unmarked = 0;
    for (POSITION pos = m_lFields.GetHeadPosition(); pos;) {
        const CField& f = m_lFields.GetNext(pos);
        if (f.m_field_type != QvFieldPassword || !IsRealValue(f.m_sValue))
            continue;
        // Done before the comparison, so the field that completes a duplicate is taken into
        // account as well. Password fields behind it are not looked at, because the function
        // returns there.
        if (!unmarked && !f.m_bDefaultValue)
            unmarked = 1;
        if (!previous.IsEmpty() && previous == f.m_sValue)
            return true;
        previous = f.m_sValue;
    }
    return false;
}

// ---- special fields ----------------------------------------------------------------

void CPasscard::SetTwoField(const CStringW& userId, const CStringW& password)
{
    AddSpecialField(u"User ID$", userId, QvFieldText, 0);
    AddSpecialField(u"Password$", password, QvFieldPassword, 0);
}

void CPasscard::SetPasswordOnly(const CStringW& password)
{
    AddSpecialField(u"Password$", password, QvFieldPassword, 0);
}

// Takes the first field that qualifies as a password and then searches backwards for the user. The
// flags are reset on entry but the strings are not, so user and password mean something only when
// their flag is set.
bool CPasscard::GetTwoField(signed char& hasUser, CStringW& user, signed char& hasPassword, CStringW& password,
                            signed char realOnly)
{
    hasUser = 0;
    hasPassword = 0;
    for (POSITION pos = m_lFields.GetHeadPosition(); pos;) {
        // GetNext moves pos on to the following field, so the position of the current one is kept
        // as the start of the backward search.
        const POSITION here = pos;
        CField& f = m_lFields.GetNext(pos);
        // In this untyped form the user is matched by name, not by type, and realOnly is not
        // applied: an empty password is reported too.
        if (f.m_field_type == QvFieldUnknown && f.m_sName == u"Password$") {
            // Older programs wrote the two-field login without field types.
            hasPassword = 1;
            f.m_bUsed = 1;
            password = f.m_sValue;
            POSITION back = here;
            // Steps back over the password field itself, so the loop starts at the field before
            // it. If the password is the head, back becomes null and no user is reported.
            m_lFields.GetPrev(back);
            while (back) {
                CField& u = m_lFields.GetPrev(back);
                if (u.m_sName == u"User ID$") {
                    hasUser = 1;
                    u.m_bUsed = 1;
                    user = u.m_sValue;
                    break;
                }
            }
            return true;
        }
        if (f.m_field_type == QvFieldPassword) {
            // A skipped password does not end the search; a later password field with a real value
            // can still be taken.
            if (realOnly && !IsRealValue(f.m_sValue))
                continue;
            f.m_bUsed = 1;
            hasPassword = 1;
            password = f.m_sValue;
            POSITION back = here;
            m_lFields.GetPrev(back);
            while (back) {
                CField& u = m_lFields.GetPrev(back);
                if (u.m_field_type != QvFieldText)
                    continue;
                // The nearest text field decides: without a real value there is no user.
                if (IsRealValue(u.m_sValue)) {
                    hasUser = 1;
                    u.m_bUsed = 1;
                    user = u.m_sValue;
                }
                // Leaves after the nearest text field whatever its value. With the fields "name" =
                // "joe", "code" = "" and then a password, "code" decides and hasUser stays 0,
                // although "joe" stands further up.
                break;
            }
            return true;
        }
    }
    return false;
}

bool CPasscard::IsTwoField() const
{
    for (POSITION pos = m_lFields.GetHeadPosition(); pos;) {
        const CField& f = m_lFields.GetNext(pos);
        if (f.m_sName == u"Password$" || f.m_sName == u"User ID$")
            return true;
    }
    return false;
}

// Only the presence of the marker field counts; its value is read and dropped.
bool CPasscard::IsBasicAuth() const
{
    CStringW value;
    return Filling(u"Basic Auth$", 0, QvFieldUnknown, value);
}

bool CPasscard::IsNewAccount() const
{
    CStringW value;
    return Filling(u"New Account$", 0, QvFieldUnknown, value);
}

void CPasscard::SetNewAccount()
{
    AddSpecialField(u"New Account$", u"*", QvFieldUnknown, 0);
}

void CPasscard::SetLoginTip(const CStringW& tip)
{
    AddField(u"LoginTip$", tip, QvFieldText, 0);
}

const CPasscard::CField* CPasscard::FindNoteField(int n) const
{
    for (POSITION pos = m_lFields.GetHeadPosition(); pos;) {
        const CField& f = m_lFields.GetNext(pos);
        // The name is tested first, so n goes down only on note fields. With n = 1 the first note
        // lowers it to 0 and the second is returned. A negative n finds nothing.
        if (IsNoteName(f.m_sName) && n-- == 0)
            return &f;
    }
    return nullptr;
}

// Reuses the const search. Casting the const away is allowed because this overload is called on a
// login that is itself not const.
CPasscard::CField* CPasscard::FindNoteField(int n)
{
    return const_cast<CField*>(static_cast<const CPasscard*>(this)->FindNoteField(n));
}

bool CPasscard::GetNoteText(CStringW& text) const
{
    ZOTASSERT(HasFieldValues() || GetExecuteOnly());
    const CField* note = FindNoteField(0);
    // Only the first note is considered. If it is empty the result is false, even when a later
    // note has text, and the caller's text is left alone.
    if (!note || note->m_sValue.IsEmpty())
        return false;
    text = note->m_sValue;
    return true;
}

void CPasscard::SetNoteText(const CStringW& text)
{
    // Overwrites the first note of either spelling in place, keeping its name and position.
    // Without one, a new "Note$" field goes to the head of the list, in front of the form fields.
    if (CField* note = FindNoteField(0)) {
        note->m_sValue = text;
        return;
    }
    CField field;
    field.m_sName = u"Note$";
    field.m_sValue = text;
    m_lFields.AddHead(field);
}

void CPasscard::SetBookmark(const CStringW& address)
{
    m_sMatchURL = u"{Bookmark}";
    // Level 0 drops the old fields but keeps the addresses, so the marker set above survives. It
    // must run before SetNoteText, or the new note would be dropped with the rest.
    ClearPC(0);
    SetNoteText(address);
}

void CPasscard::SetSafenote(const CStringW& text)
{
    m_sMatchURL = u"{Offline}";
    m_sGotoURL = u"{Offline}";
    ClearPC(0);
    // The text is kept in an unnamed text field, not in a note field, so GetNoteText does not
    // return it. Through Filling it is found with an empty name, index 0 and type QvFieldText.
    AddSpecialField(CStringW(), text, QvFieldText, 0);
}

bool CPasscard::IsSafenote() const
{
    // An item without a match address also qualifies, and the field limit separates it from a
    // login: two fields are still a safenote, three are not.
    return (m_sMatchURL.IsEmpty() || m_sMatchURL == u"{Offline}") && m_lFields.GetCount() < 3;
}

bool CPasscard::IsNewWin32() const
{
    return m_sMatchURL.Left(6) == u"exe://";
}

bool CPasscard::IsHtml() const
{
    // GetBlocking comes last because it asserts that the values are loaded; the address tests
    // before it settle the other kinds without needing them. Its result must be exactly 0, so a
    // blocking field with an empty value is enough to say no.
    return !IsSafenote() && m_sMatchURL != u"{Bookmark}" && m_sMatchURL != u"{Win32Dlg}" && !IsNewWin32() &&
           GetBlocking() == 0;
}

int CPasscard::GetBlocking() const
{
    ZOTASSERT(HasFieldValues() || GetExecuteOnly());
    // With five or more fields the item is not taken for a blocked-site item, even if a blocking
    // name is among them.
    if (m_lFields.GetCount() > 4)
        return 0;
    struct Blocker
    {
        const char16_t* name;
        int bits;
    };
    static const Blocker blockers[] = {{u"-NoAutoFill-", 3},
                                       {u"-NoAutoFillFromIdentity-", 2},
                                       {u"-NoAutoFillFromPasscard-", 1},
                                       {u"-NoAutoSave-", 4}};
    int flags = 0;
    for (POSITION pos = m_lFields.GetHeadPosition(); pos;) {
        const CField& f = m_lFields.GetNext(pos);
        for (const Blocker& b : blockers) {
            if (f.m_sName == b.name) {
                // Bit 16 records that the field exists, the lower bits that it is switched on.
                // "-NoAutoSave-" with an empty value gives 16, with "*" it gives 20. Bits of
                // several fields are combined.
                flags |= 16;
                if (!f.m_sValue.IsEmpty())
                    flags |= b.bits;
            }
        }
    }
    return flags;
}

// Writes a field for each of the three bits even when the bit is off, so GetBlocking can still
// recognise the item. SetBlocking(5) on an item without fields stores "", "*" and "*", which reads
// back as 16 + 1 + 4 = 21.
void CPasscard::SetBlocking(int flags)
{
    AddSpecialField(u"-NoAutoFillFromIdentity-", (flags & 2) ? u"*" : u"", QvFieldUnknown, 0);
    AddSpecialField(u"-NoAutoFillFromPasscard-", (flags & 1) ? u"*" : u"", QvFieldUnknown, 0);
    AddSpecialField(u"-NoAutoSave-", (flags & 4) ? u"*" : u"", QvFieldUnknown, 0);
}

bool CPasscard::SetButtonToClick(const CSubmitFormInfo& info)
{
    CStringW text;
    info.ToString(text);
    AddSpecialField(u"Submit$", text, QvFieldUnknown, 0);
    return true;
}

// Filling returns the first "Submit$" field with index 0, and SetButtonToClick appends at the
// tail, so a record already in the list goes on deciding.
bool CPasscard::GetButtonToClick(CSubmitFormInfo& info) const
{
    ZOTASSERT(HasFieldValues() || GetExecuteOnly());
    CStringW text;
    if (Filling(u"Submit$", 0, QvFieldUnknown, text)) {
        info = CSubmitFormInfo(text);
        return true;
    }
    // Resets the caller's record, so it holds no button from an earlier login and both positions
    // are -1.
    info = CSubmitFormInfo();
    return false;
}

// ---- links, frames, protection ----------------------------------------------------------

void CPasscard::AddLink(CNameList& list, CNamePosMap& map, const CStringW& name)
{
    if (map.Lookup(name))
        return;
    map.SetAt(name, list.AddTail(name));
}

void CPasscard::RebuildLinkMap(const CNameList& list, CNamePosMap& map)
{
    map.RemoveAll();
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        // The position is saved before GetNext moves pos on; the map must hold the position of the
        // name itself, not of the one behind it.
        const POSITION here = pos;
        map.SetAt(list.GetNext(pos), here);
    }
}

bool CPasscard::RemoveLink(CNameList& list, CNamePosMap& map, const CStringW& name)
{
    POSITION pos = nullptr;
    if (!map.Lookup(name, pos))
        return false;
    // The map supplies the position, so no search through the list is needed. Both entries go,
    // because a map entry left behind would hold the position of a removed node.
    list.RemoveAt(pos);
    map.RemoveKey(name);
    return true;
}

void CPasscard::AddPasscardAfter(const CStringW& name)
{
    AddLink(m_lsPasscardsAfter, m_mapPasscardsAfter, name);
}

void CPasscard::AddPasscardBefore(const CStringW& name)
{
    AddLink(m_lsPasscardsBefore, m_mapPasscardsBefore, name);
}

bool CPasscard::RemovePasscardAfter(const CStringW& id)
{
    return RemoveLink(m_lsPasscardsAfter, m_mapPasscardsAfter, id);
}

bool CPasscard::RemovePasscardBefore(const CStringW& id)
{
    return RemoveLink(m_lsPasscardsBefore, m_mapPasscardsBefore, id);
}

// The old links are emptied before names is read, so names must not be this login's own
// m_lsPasscardsAfter. Duplicates in names are dropped by AddLink.
void CPasscard::SetPasscardsAfter(const CNameList& names)
{
    m_lsPasscardsAfter.RemoveAll();
    m_mapPasscardsAfter.RemoveAll();
    for (POSITION pos = names.GetHeadPosition(); pos;)
        AddPasscardAfter(names.GetNext(pos));
}

void CPasscard::SetPasscardsBefore(const CNameList& names)
{
    m_lsPasscardsBefore.RemoveAll();
    m_mapPasscardsBefore.RemoveAll();
    for (POSITION pos = names.GetHeadPosition(); pos;)
        AddPasscardBefore(names.GetNext(pos));
}

void CPasscard::ClearPasscardLinks()
{
    m_sPasscardID.Empty();
    m_lsPasscardsBefore.RemoveAll();
    m_mapPasscardsBefore.RemoveAll();
    m_lsPasscardsAfter.RemoveAll();
    m_mapPasscardsAfter.RemoveAll();
}

// A frame without an index is ignored. One without a name gets only its address stored, and a
// repeated index or name replaces the earlier entry. The address of a named frame takes two
// lookups: name to index, then index to address.
void CPasscard::AddFrameURL(const CStringW& frameIndex, const CStringW& frameName, const CStringW& frameAddress)
{
    if (frameIndex.IsEmpty())
        return;
    m_mapFrameUrlByIndex[frameIndex] = frameAddress;
    if (!frameName.IsEmpty())
        m_mapFrameIndexByName[frameName] = frameIndex;
}

void CPasscard::SetCipherType(EnCipherType type, EnCipherKeyScheme scheme)
{
    m_nCipherType = static_cast<int16_t>(type);
    m_nKeyScheme = static_cast<int16_t>(scheme);
    m_bCipherTypeSet = 1;
    ZOTASSERT(m_nCipherType>=0 && m_nCipherType<enCipherType_Max);
    ZOTASSERT(m_nKeyScheme>=0 && m_nKeyScheme<enCipherKeyScheme_Max);
}

void CPasscard::SetEncrypted(signed char protect)
{
    // Protection may be changed only while the values are readable, that is, when the item is
    // unprotected or already decrypted.
    ZOTASSERT(m_bDecryptedOK || !m_bEncrypted);
    m_bEncrypted = protect;
    // The values in memory are plain at this point. Without this flag, HasFieldValues would answer
    // false as soon as protection is switched on.
    m_bDecryptedOK = 1;
}

// SetEncrypted must have switched protection on first. The length is checked before scrambling: 49
// characters pass, 50 do not.
void CPasscard::SetPassword(const CStringW& password)
{
    ZOTASSERT(m_bEncrypted);
    m_sPassword = password;
    ZOTASSERT(m_sPassword.GetLength()<QV_PASSWORD_CHARS);
    QvSimpleGarbleW(m_sPassword);
}

CStringW CPasscard::GetPassword() const
{
    CStringW plain = m_sPassword;
    // Applying the same routine again undoes the scrambling. It works in place, so it runs on a
    // copy and the member stays scrambled.
    QvSimpleGarbleW(plain);
    return plain;
}

void CPasscard::ClearFields()
{
    m_lFields.RemoveAll();
    // The numbering restarts together with the list; otherwise new fields would continue the order
    // indexes of the dropped ones.
    m_mapOrderCounters.RemoveAll();
    m_bPasswordFirst = 0;
    m_nNonemptyTextFields = 0;
    m_nChangedTextFields = 0;
    m_nPasswordFields = 0;
    m_nNonemptyPasswordFields = 0;
}

void CPasscard::ClearPC(int level)
{
    if (level < 0)
        return;
    if (level > 0) {
        m_sMatchURL.Empty();
        m_sGotoURL.Empty();
        m_nPriority = 0;
        m_nMostPopular = 0;
        m_bMarkerIsData = false;
        m_bEncrypted = 0;
        m_nCipherType = 0;
        m_nKeyScheme = 0;
        m_bCipherTypeSet = 0;
        m_bInMemory = 0;
        m_bHasVerifier = 0;
        m_bDecryptedOK = 0;
        m_bNonSecretLoaded = 0;
        m_bNamesLoaded = 0;
        m_bValuesLoaded = 0;
        m_bLoaded = 0;
        m_bExecuteOnly = 0;
        m_sPassword.Empty();
        m_sNonSecretText.Empty();
        m_sSecretBlock.Empty();
        m_sPlainValues.Empty();
        m_sPrompt.Empty();
        m_sHash.Empty();
        m_aIcon.RemoveAll();
        m_sPasscardID.Empty();
        m_mapFrameIndexByName.RemoveAll();
        m_mapFrameUrlByIndex.RemoveAll();
    }
    ClearFields();
}

// ---- submit control ----------------------------------------------------------------

int QvReadIntFromString(const CStringW& text, int& position, char16_t separator, int def)
{
    const int length = text.GetLength();
    int pos = position;
    if (pos < 0 || pos > length)
        return def;
    // A leading minus is accepted so that the unknown position (-1) that the
    // string form writes reads back as itself instead of derailing the fields
    // behind it.
    bool negative = false;
    if (pos < length && text[pos] == u'-' && pos + 1 < length && text[pos + 1] >= u'0' && text[pos + 1] <= u'9') {
        negative = true;
        ++pos;
    }
    uint32_t number = 0;
    while (pos < length && text[pos] >= u'0' && text[pos] <= u'9') {
        // Unsigned arithmetic makes a number that is too long wrap around instead of overflowing a
        // signed int: 4294967297 comes out as 1.
        number = number * 10u + static_cast<uint32_t>(text[pos] - u'0');
        ++pos;
    }
    const int value = static_cast<int>(negative ? 0u - number : number);
    if (pos == length) {
        // One past the end marks the text as used up. For "5" the first call returns 5 and moves
        // the position to 2, and the next call then returns def.
        position = pos + 1;
        return value;
    }
    if (text[pos] == separator) {
        position = pos + 1;
        return value;
    }
    return def;
}

CStringW QvReadStringFromString(const CStringW& text, int& position, char16_t separator)
{
    const int length = text.GetLength();
    if (position < 0 || position >= length)
        return CStringW();
    const int end = text.Find(separator, position);
    if (end >= 0) {
        CStringW piece = text.Mid(position, end - position);
        position = end + 1;
        return piece;
    }
    CStringW rest = text.Mid(position);
    // Stops at the end, not one past it as the integer reader does. After "3:-1:key" the images
    // are therefore empty, the flag reads as 0 and the caption is empty.
    position = length;
    return rest;
}

// The reads share one position and must follow the order in which ToString writes the pieces.
CSubmitFormInfo::CSubmitFormInfo(const CStringW& text)
{
    int pos = 0;
    m_nPos1 = QvReadIntFromString(text, pos, u':', -1);
    m_nPos2 = QvReadIntFromString(text, pos, u':', -1);
    m_sButtonKey = QvReadStringFromString(text, pos, u':');
    m_sImages = QvReadStringFromString(text, pos, u':');
    m_bFlag = static_cast<uint8_t>(QvReadIntFromString(text, pos, u':', 0) & 0xff);
    m_sButtonCaption = QvReadStringFromString(text, pos, u':');
    // "%3A" must be replaced before "%25". A caption that is literally "%3A" is stored as "%253A";
    // this order gives back "%3A", while the reverse would turn it into ":".
    m_sButtonCaption.Replace(u"%3A", u":");
    m_sButtonCaption.Replace(u"%25", u"%");
}

bool CSubmitFormInfo::ToString(CStringW& out) const
{
    CStringW caption = m_sButtonCaption;
    // The percent sign goes first, so that the ones brought in by "%3A" are not escaped again:
    // "50%: go" becomes "50%25: go" and then "50%25%3A go".
    caption.Replace(u"%", u"%25");
    caption.Replace(u":", u"%3A");
    out.Empty();
    // A default record comes out as "-1:-1:::0:", and the constructor reads both -1 positions back
    // from it.
    out.Format(u"%d:%d:%s:%s:%d:%s", m_nPos1, m_nPos2, m_sButtonKey.GetString(), m_sImages.GetString(),
               int(m_bFlag), caption.GetString());
    return true;
}
