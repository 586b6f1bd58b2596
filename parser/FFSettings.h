#pragma once
// The login model: one login-kind item in memory (a web or program login, a
// bookmark, a query item, a blocked-site item or a safenote), its ordered
// form fields, the special fields that say what kind of login it is, the
// members its file's special records fill, its protection settings and the
// load state of its item file. Also the submit-control record stored in a
// login's "Submit$" field, the binary non-secret summary kept by the item
// data cache and the address score used by login matching.
//
// A CPasscard has no lock; it belongs to one thread at a time.

#include <cstdint>

#include "Encryption.h"
#include "zot-list.h"
#include "zot-map.h"
#include "zot-string.h"
#include "zot-traits.h"

class CDataOutput;
class CQVParserBuffer;
class CZotStringWriter;

/** Kind of a page field, as stored in a login's name lines. */
enum QvFieldType : int {
    QvFieldUnknown = 0,
    QvFieldText = 1,
    QvFieldPassword = 2,
    QvFieldCheckbox = 3,
    QvFieldRadioCheckbox = 4,
    QvFieldRadio = 5,
    QvFieldTextArea = 6,
    QvFieldSelect = 7,
};

/** Item passwords must stay shorter than this many UTF-16 units. */
constexpr int QV_PASSWORD_CHARS = 50;

// ---- submit control ----------------------------------------------------------------

/**
 * The control that submits a login's form: a button, image or link, or the
 * Enter key in a text or password field. Only the position numbers, the
 * button key, the images, the flag and the caption survive the string form
 * "pos1:pos2:key:images:flag:caption" (the caption with "%" as "%25" and ":"
 * as "%3A").
 */
class CSubmitFormInfo
{
public:
    CSubmitFormInfo() = default;
    /** Reads the string form; the unstored members stay empty. */
    explicit CSubmitFormInfo(const CStringW& text);

    /** Empties out and writes the string form; always true. */
    bool ToString(CStringW& out) const;

    CStringW m_sTagName;
    CStringW m_sType;
    CStringW m_sTagInfo;
    CStringW m_sLinkURL;
    uint8_t m_bFlag = 0;
    uint8_t m_bCheck = 0;
    int32_t m_nPos2 = -1;
    int32_t m_nPos1 = -1;
    CStringW m_sButtonKey;
    CStringW m_sButtonCaption;
    CStringW m_sImages;
};

/**
 * Reads an unsigned decimal number at position and steps over the separator
 * behind it. At the end of the text the position moves one past the end.
 * @return the number, or def (position unchanged) when another character
 *         follows the digits or the position was already past the end
 */
int QvReadIntFromString(const CStringW& text, int& position, char16_t separator, int def);
/**
 * The text from position up to the next separator (position moves past it),
 * or the rest of the text (position moves to the end); empty when the
 * position is not inside the text.
 */
CStringW QvReadStringFromString(const CStringW& text, int& position, char16_t separator);

// ---- login -------------------------------------------------------------------------

class CPasscard
{
public:
    /** One form field; fields of one name are told apart by their order index. */
    class CField
    {
    public:
        CField() = default;

        CStringW m_sName;
        CStringW m_sCaption;
        CStringW m_sId;
        CStringW m_sValue;
        int16_t m_nOrderIndex = 0;
        int16_t m_field_type = 0;  // QvFieldType
        int16_t m_bUsed = 0;
        int16_t m_bDefaultValue = 0;
    };

    using CFieldList = ZOT::CZotList<CField>;
    using CStringMap = ZOT::CZotMap<CStringW, CStringW>;
    using CNameList = ZOT::CZotList<CStringW>;
    // Item names compare ignoring case, as the item store does.
    using CNamePosMap = ZOT::CZotMap<CStringW, POSITION, ZOT::CStringElementTraitsI<CStringW>>;

    CPasscard();
    CPasscard(const CPasscard& other);
    CPasscard& operator=(const CPasscard& other);
    virtual ~CPasscard();

    // ---- fields

    /** Appends a field with the next order index of its name. */
    void AddField(const CStringW& name, const CStringW& value, QvFieldType type, signed char flag);
    /** Appends a field with everything given (capture of a page form, file reader). */
    void AddField(const CStringW& name, const CStringW& caption, const CStringW& id, int orderIndex,
                  const CStringW& value, QvFieldType type, signed char flag);
    /** Appends a field with order index 0, whether or not one of that name exists. */
    void AddSpecialField(const CStringW& name, const CStringW& value, QvFieldType type, signed char flag);
    /** The order index the next field of that name gets; advances the counter. */
    int GetNextOrderIndex(const CStringW& name);

    /**
     * The value of the first field with that name and order index; an empty
     * name or "-no-name-" also requires the type to match.
     */
    bool Filling(const CStringW& name, int orderIndex, QvFieldType type, CStringW& value) const;
    /** As Filling, and marks the field used. */
    bool FillingSetUsed(const CStringW& name, int orderIndex, QvFieldType type, CStringW& value);

    /** Recounts the four field counters. */
    void UpdateFieldCounters();
    bool HasFieldNames() const;
    bool HasFieldValues() const;
    bool GetExecuteOnly() const { return m_bExecuteOnly != 0; }
    /** Fields of type password or named "Password$"; realOnly skips empty and placeholder values. */
    int NoPasswords(signed char realOnly) const;
    /**
     * Whether a real password value equals the one before it (previous seeds
     * the comparison and ends as the last value seen); unmarked tells whether
     * any of them was entered by the user rather than a page default.
     */
    bool HasDuplicatePassword(CStringW& previous, signed char& unmarked) const;

    // ---- special fields

    void SetTwoField(const CStringW& userId, const CStringW& password);
    void SetPasswordOnly(const CStringW& password);
    /**
     * Finds the password of a login and the user name before it; marks the
     * fields it reports as used.
     * @return false when no field qualifies as the password
     */
    bool GetTwoField(signed char& hasUser, CStringW& user, signed char& hasPassword, CStringW& password,
                     signed char realOnly);
    /** True when the login keeps its user id or password under "User ID$" or "Password$". */
    bool IsTwoField() const;
    bool IsBasicAuth() const;
    /** Makes the login one for HTTP authentication: appends "User ID$", "Password$"
     *  and the marker "Basic Auth$" = "*", in that order (defined with the form filler). */
    void SetBasicAuth(const CStringW& userId, const CStringW& password);
    bool IsNewAccount() const;
    void SetNewAccount();
    void SetLoginTip(const CStringW& tip);
    /** Note field number n (from 0) among "Note$" and "$Note$", or null. */
    const CField* FindNoteField(int n) const;
    CField* FindNoteField(int n);
    bool GetNoteText(CStringW& text) const;
    void SetNoteText(const CStringW& text);
    void SetBookmark(const CStringW& address);
    void SetSafenote(const CStringW& text);
    bool IsSafenote() const;
    bool IsNewWin32() const;
    /** A login of a web page: not a safenote, bookmark, dialog or program login, and not blocking. */
    bool IsHtml() const;
    /** Blocking bits: 1 no fill from logins, 2 no fill from identities, 4 no save offer, 16 any blocking field. */
    int GetBlocking() const;
    /** Adds the blocking fields of a new blocked-site item. */
    void SetBlocking(int flags);
    bool SetButtonToClick(const CSubmitFormInfo& info);
    /** False (and a default record) when the login has no "Submit$" field. */
    bool GetButtonToClick(CSubmitFormInfo& info) const;

    // ---- other members

    const CStringW& GetPrompt() const { return m_sPrompt; }
    const CStringW& GetHash() const { return m_sHash; }
    void SetHash(const CStringW& hash) { m_sHash = hash; }
    const ZOT::CZotArray<unsigned char>& GetIcon() const { return m_aIcon; }
    void SetIcon(const ZOT::CZotArray<unsigned char>& icon) { m_aIcon = icon; }
    const CStringW& GetPasscardID() const { return m_sPasscardID; }
    void SetPasscardID(const CStringW& id) { m_sPasscardID = id; }

    void AddPasscardAfter(const CStringW& name);
    void AddPasscardBefore(const CStringW& name);
    /** Removes the id from the list; false (nothing changed) when it was not there. */
    bool RemovePasscardAfter(const CStringW& id);
    bool RemovePasscardBefore(const CStringW& id);
    void SetPasscardsAfter(const CNameList& names);
    void SetPasscardsBefore(const CNameList& names);
    void ClearPasscardLinks();
    void AddFrameURL(const CStringW& frameIndex, const CStringW& frameName, const CStringW& frameAddress);

    void SetCipherType(EnCipherType type, EnCipherKeyScheme scheme);
    void SetEncrypted(signed char protect);
    /** Keeps the item password scrambled. */
    void SetPassword(const CStringW& password);
    CStringW GetPassword() const;
    bool CanMakeDualPasswordProtected() const;

    /** Level 0 drops the fields; above 0 also the addresses, protection, load state and texts. */
    void ClearPC(int level);

    // ---- item file values (written and read with the envelope)

    bool StoreValues(CDataOutput& out, signed char noValues, signed char nonSecret, signed char withFlags,
                     CStringW& err) const;
    bool StoreValuesToString(CStringW& out, signed char noValues, signed char nonSecret, signed char withFlags,
                             CStringW& err) const;
    bool LoadValues(CQVParserBuffer& in, signed char ordinary, signed char nonSecret, signed char withFlags,
                    CStringW& err);
    static CStringW EncodeFieldName(const CStringW& name, const CStringW& caption, const CStringW& id);
    static bool ParseEncodedFieldName(const CStringW& text, CStringW& name, CStringW& caption, CStringW& id);
    static bool ParseWin32FieldName(const CStringW& text, CStringW& name, CStringW& id, CStringW& caption);
    CStringW UrlString() const;
    bool ParseUrlString(const CStringW& line);
    bool Load(CQVParserBuffer& in, bool headerOnly, const CStringW& path, CStringW& err);
    bool Load(const CStringW& path, signed char decrypt, signed char tryEmpty, const CStringW& password,
              const CStringW& currentPassword, const CStringW& masterPassword, CStringW& err);
    bool Decrypt(signed char decrypt, signed char tryEmpty, const CStringW& password, const CStringW& currentPassword,
                 const CStringW& masterPassword, const CStringW& path, CStringW& err);
    bool ParseNonSecret(CStringW& err);
    bool LoadNonSecret(CQVParserBuffer& in, const CStringW& path, CStringW& err);
    bool LoadNonSecret(const CStringW& path, CStringW& err);
    /**
     * Writes the login file. With keepSecretBlock the secret block read from
     * the file is written again as it was, unless the values changed since
     * (or the block is of an old form): then it is encrypted anew with the
     * item password, and without the full password the store fails rather
     * than drop the change.
     */
    bool StorePasscard(CZotStringWriter& writer, signed char keepSecretBlock, CStringW& err) const;
    bool StorePasscard(const CStringW& path, signed char keepSecretBlock, CStringW& err) const;

    // ---- binary non-secret summary

    /** Writes the summary of the non-secret values; always true. */
    bool StoreNonSecret(ZOT::CZotArray<unsigned char>& out) const;
    /**
     * Fills the login from a summary. Nothing is read while the login is in
     * memory. False when the bytes are cut short, a length is negative or
     * runs past the end, an integer record has the wrong length, a text is
     * not UTF-8 or an address is missing.
     */
    bool LoadNonSecret(const unsigned char* bytes, int count);

    // ---- members, in declaration order

    CStringW m_sMatchURL;
    CStringW m_sGotoURL;
    CFieldList m_lFields;
    CStringMap m_mapFrameIndexByName;
    CStringMap m_mapFrameUrlByIndex;
    int16_t m_nScriptsCount = -1;
    int32_t m_nPriority = 0;
    int32_t m_nMostPopular = 0;
    CStringW m_sPrompt;
    CStringW m_sHash;
    ZOT::CZotArray<unsigned char> m_aIcon;
    CStringW m_sPasscardID;
    CNameList m_lsPasscardsBefore;
    CNamePosMap m_mapPasscardsBefore;
    CNameList m_lsPasscardsAfter;
    CNamePosMap m_mapPasscardsAfter;
    int16_t m_nNonemptyTextFields = 0;
    int16_t m_nChangedTextFields = 0;
    int16_t m_nPasswordFields = 0;
    int16_t m_nNonemptyPasswordFields = 0;
    int16_t m_bPasswordFirst = 0;
    ZOT::CZotMap<CStringW, int32_t> m_mapOrderCounters;
    int16_t m_bEncrypted = 0;
    int16_t m_nCipherType = 0;
    int16_t m_nKeyScheme = 0;
    int16_t m_bCipherTypeSet = 0;
    int16_t m_bInMemory = 0;
    int16_t m_bHasVerifier = 0;
    int16_t m_bDecryptedOK = 0;
    int16_t m_bNonSecretLoaded = 0;
    int16_t m_bNamesLoaded = 0;
    int16_t m_bValuesLoaded = 0;
    int16_t m_bLoaded = 0;
    int16_t m_bExecuteOnly = 0;
    bool m_bMarkerIsData = false;
    CStringW m_sPassword;
    CStringW m_sNonSecretText;
    CStringW m_sSecretBlock;
    CStringW m_sPlainValues;

private:
    void CopyFrom(const CPasscard& other);
    static void AddLink(CNameList& list, CNamePosMap& map, const CStringW& name);
    static void RebuildLinkMap(const CNameList& list, CNamePosMap& map);
    static bool RemoveLink(CNameList& list, CNamePosMap& map, const CStringW& name);
    void ClearFields();
};

/**
 * How closely a login's address a matches a page or window address b:
 * 0 no match, 1 other host, 4 same program or host but window or port
 * differs, 5..19 same host and port with a shared path prefix, 20 same page
 * or window, 21 equal addresses or a program login without a window part.
 */
int QvCompareUrls(const CStringW& a, const CStringW& b);
