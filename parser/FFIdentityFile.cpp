#include "FFIdentityFile.h"

#include "QVParser.h"
#include "zot-base.h"
#include "zot-fileio.h"
#include "zot-stream.h"
#include "zot-string-util.h"
#include "zot-textstream.h"
#include "zot-trace.h"

#define IDF_REPORT(text) ZotAssertFailedLine(__FILE__, __LINE__, 0, text, 0)

const char16_t* const QV_USERDEF_MARKER = u"_-UserDef-_";

namespace {

const char16_t kStatementEnd[] = u";\r\n";

bool IsNameChar(char16_t c)
{
    return IsWCharAlphaNumeric(c) || c == u'#' || c == u'-' || c == u'_';
}

/** Whether a bare statement name reads back as it is: the tokenizer joins
 *  its words with single blanks and the statement must begin with a letter. */
bool StatementNameFits(const CStringW& name)
{
    const int n = name.GetLength();
    if (n == 0 || !IsWCharAlpha(name[0]) || name[n - 1] == u' ')
        return false;
    for (int i = 0; i < n; ++i) {
        const char16_t c = name[i];
        if (c == u' ') {
            if (name[i - 1] == u' ')
                return false;
        } else if (!IsNameChar(c)) {
            return false;
        }
    }
    return true;
}

bool HasLineBreak(const CStringW& text) { return text.FindOneOf(u"\r\n") >= 0; }

bool Write(CDataOutput& out, const CStringW& text, CStringW& error) { return out.WriteString(text, error); }

bool RefuseName(const char16_t* what, const CStringW& name, CStringW& error)
{
    error.Format(u"Cannot store the identity: the %s \"%s\" cannot be written so that it reads back (use letters, "
                 u"digits, single blanks, \"-\" and \"_\")",
                 what, name.GetString());
    return false;
}

bool RefuseLineBreak(const char16_t* what, const CStringW& name, CStringW& error)
{
    error.Format(u"Cannot store the identity: the %s \"%s\" holds a line break", what, name.GetString());
    return false;
}

/** Writes a protected identity's secret block anew from its values. */
bool WriteSecretBlock(const CIdentity& identity, const CStringW& password, int keyScheme, CZotStringWriter& writer,
                      CStringW& error)
{
    CStringW secret;
    if (!identity.StoreValuesToString(secret, false, error))
        return false;
    return QvWriteEncryptedFile(CStringW(), password, secret, writer, false, CStringW(), identity.m_nCipherType,
                                keyScheme, error);
}

} // namespace

bool QvIsStorableInstanceName(const CStringW& name)
{
    if (name.IsEmpty())
        return true;
    if (name.Find(u'#') >= 0)
        return false;
    // Framed by a group and a field name, as the file holds it.
    return StatementNameFits(u"G#" + name + u"#F");
}

CStringW QvQuoteIdentityText(const CStringW& text)
{
    CStringW quoted = u"\"";
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == u'"')
            quoted.AppendChar(u'"');
        quoted.AppendChar(text[i]);
    }
    quoted.AppendChar(u'"');
    return quoted;
}

// ---- writing the values -------------------------------------------------------------------

bool CIdentity::StoreValuesToString(CStringW& output, bool headerOnly, CStringW& error) const
{
    output.Empty();
    output.Preallocate(32768);
    CStringOutput out(output);
    return StoreValues(out, headerOnly, error);
}

bool CIdentity::StoreValues(CDataOutput& out, bool headerOnly, CStringW& error) const
{
    for (POSITION pos = m_mapOptions.GetStartPosition(); pos;) {
        const auto* pair = m_mapOptions.GetNext(pos);
        if (HasLineBreak(pair->m_key))
            return RefuseLineBreak(u"option name", pair->m_key, error);
        if (HasLineBreak(pair->m_value))
            return RefuseLineBreak(u"value of the option", pair->m_key, error);
        if (!Write(out,
                   u"=OPTION= " + QvQuoteIdentityText(pair->m_key) + u" = " + QvQuoteIdentityText(pair->m_value) +
                       kStatementEnd,
                   error))
            return false;
    }

    if (!StoreStandardFieldValues(out, headerOnly ? 1 : 0, error))
        return false;

    const ZOT::CZotArray<CIdentityField>& custom = m_FieldSet.m_aCustomFields;
    for (size_t i = 0; i < custom.GetCount(); ++i) {
        const CFieldFormat& format = custom[i].m_Format;
        if (!format.m_bIsCustom)
            IDF_REPORT(u"field.m_Format.m_bIsCustom");
        const CStringW caption = format.m_Caption.GetStringRepresentation();
        if (caption.IsEmpty())
            continue;
        CStringW statement = QvQuoteIdentityText(caption) + u" ";
        const CStringW matches = format.GetMatchesString();
        if (!matches.IsEmpty())
            statement += u": " + QvQuoteIdentityText(matches) + u" ";
        statement += u"= \"";
        if (!headerOnly)
            statement += CIdentityField::GetValueScriptRepresentation(m_FieldSet.GetCustomFieldValue(i));
        statement += u"\"";
        if (format.m_VType == CFieldFormat::valueMultiline)
            statement += u" MULTILINE";
        statement += kStatementEnd;
        if (!Write(out, statement, error))
            return false;
    }
    return true;
}

bool CIdentity::StoreStandardFieldValues(CDataOutput& out, signed char bHeaderOnly, CStringW& error) const
{
    const CIdentityFieldSet& fs = m_FieldSet;
    for (POSITION g = fs.m_lsStandardGroups.GetHeadPosition(); g;) {
        const CIdentityFieldSet::CStandardGroup& group = fs.m_lsStandardGroups.GetNext(g);
        const CIdentityFieldSet::CGroupInstances* instances = fs.GetGroupInstances(group.m_sName);
        if (!instances) {
            IDF_REPORT(u"pInstances");
            continue;
        }
        if (group.m_sName.Find(u'#') >= 0 || !StatementNameFits(group.m_sName + u"##"))
            return RefuseName(u"group name", group.m_sName, error);
        if (HasLineBreak(instances->m_sDefaultName))
            return RefuseLineBreak(u"default instance name", instances->m_sDefaultName, error);
        if (!Write(out, group.m_sName + u"## = " + QvQuoteIdentityText(instances->m_sDefaultName) + kStatementEnd,
                   error))
            return false;
    }

    CStringW unnamed; // A: the unnamed instances and the user-defined names
    CStringW named;   // B: the named instances
    unnamed.Preallocate(16384);
    named.Preallocate(4096);
    for (POSITION g = fs.m_lsStandardGroups.GetHeadPosition(); g;) {
        const CIdentityFieldSet::CStandardGroup& group = fs.m_lsStandardGroups.GetNext(g);
        const CIdentityFieldSet::CGroupInstances* instances = fs.GetGroupInstances(group.m_sName);
        if (!instances)
            continue;
        for (POSITION i = instances->m_mapInstances.GetStartPosition(); i;) {
            const CStringW& instance = instances->m_mapInstances.GetNextKey(i);
            if (bHeaderOnly && instance.IsEmpty())
                continue;
            if (!QvIsStorableInstanceName(instance)) {
                error.Format(u"Cannot store the identity: the name \"%s\" of a \"%s\" entry cannot be written so "
                             u"that it reads back (use letters, digits, single blanks, \"-\" and \"_\")",
                             instance.GetString(), group.m_sName.GetString());
                return false;
            }
            for (POSITION f = group.m_lsFields.GetHeadPosition(); f;) {
                const CStringW& fieldName = group.m_lsFields.GetNext(f);
                CIdentityField* field = nullptr;
                if (!fs.LookupStandard(fieldName, field) || !field) {
                    IDF_REPORT(u"pField");
                    continue;
                }
                const CFieldFormat& format = field->m_Format;
                if (field->IsComputed() && format.m_lsMatches.IsEmpty())
                    continue;
                if (format.IsInfoField(field->m_sName))
                    continue;
                if (fieldName.Find(u'#') >= 0 || !StatementNameFits(fieldName))
                    return RefuseName(u"field name", fieldName, error);
                CStringW statement = instance.IsEmpty() ? fieldName : group.m_sName + u"#" + instance + u"#" + fieldName;
                if (bHeaderOnly) {
                    named += statement + u" = \"\"" + kStatementEnd;
                    break;
                }
                statement += u" = \"";
                if (!field->IsComputed())
                    statement += CIdentityField::GetValueScriptRepresentation(field->GetValue(fs, instance));
                statement += u"\"";
                const CStringW matches = format.GetMatchesString();
                if (!matches.IsEmpty())
                    statement += u" : " + QvQuoteIdentityText(matches);
                statement += kStatementEnd;
                (instance.IsEmpty() ? unnamed : named) += statement;
            }
        }
    }
    if (!bHeaderOnly) {
        for (POSITION pos = fs.m_lsUserDefNames.GetHeadPosition(); pos;) {
            const CStringW& name = fs.m_lsUserDefNames.GetNext(pos);
            if (!StatementNameFits(name))
                return RefuseName(u"field name", name, error);
            unnamed += name + u" = \"\"" + kStatementEnd;
        }
    }
    return Write(out, unnamed, error) && Write(out, named, error);
}

// ---- writing the file ---------------------------------------------------------------------

bool CIdentity::CanMakeDualPasswordProtected() const
{
    if (!m_bEncrypted)
        return false;
    const CStringW password = GetPassword();
    const int separator = password.Find(u'\\');
    return separator >= 0 && separator < password.GetLength() - 1;
}

bool CIdentity::StoreIdentity(CZotStringWriter& writer, bool keepSecretBlock, CStringW& error) const
{
    if (!m_bEncrypted) {
        CStringW values;
        if (!StoreValuesToString(values, false, error))
            return false;
        return QvWriteGarbledFile(QV_MARKER_GARBLED, values, writer, false, CStringW(), error);
    }

    const int cipherType = m_nCipherType;
    const char16_t* marker = QvMarkerForCipherType(cipherType);
    if (!marker) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"nCipherType >= 0 && nCipherType < enCipherType_Max", cipherType);
        error.Format(u"Cannot encrypt a file: unknown cipher type %d", cipherType);
        return false;
    }

    const CStringW password = GetPassword();
    const bool valuesAtHand = m_bDecryptedOK && m_bValuesParsed;
    bool keep = keepSecretBlock;
    if (keep) {
        // A block of the old forms (no password verifier, or the layered
        // triple DES) would never decrypt again behind the marker written
        // now; it is encrypted anew when its values are at hand.
        const bool oldForm = cipherType < enCipherType_AES && (!m_bVerifier || cipherType == enCipherType_3DES_Old);
        CStringW current;
        bool changed = false;
        if (valuesAtHand) {
            if (!StoreValuesToString(current, false, error))
                return false;
            changed = current != m_sDecryptedText;
        }
        const bool canEncrypt = valuesAtHand && !password.IsEmpty() && !m_bReadOnly;
        if (oldForm && !canEncrypt) {
            error = u"Cannot store an item of an old protected form without opening it with its password first";
            return false;
        }
        if (changed && !canEncrypt) {
            // Writing the old block would drop the change while the store
            // reports success.
            IDF_REPORT(u"sText == m_sDecryptedText");
            error = u"Cannot store the protected item: its values changed and the item password needed to "
                    u"encrypt them is not at hand";
            return false;
        }
        if (canEncrypt && (oldForm || changed)) {
            // Keeping the old block would drop the changed values (or leave
            // a block nobody can open) while the store reports success.
            keep = false;
        } else if (m_sEncryptedText.IsEmpty()) {
            error = u"Cannot store the protected item: its secret values were not read from the file";
            return false;
        }
    }

    int keyScheme = m_nKeyScheme;
    if (!keep) {
        // Secret values under an empty password would be protected by nothing
        // while the file claims they are.
        if (password.IsEmpty()) {
            IDF_REPORT(u"!m_sPassword.IsEmpty()");
            error = u"Cannot encrypt a file: the item password is empty";
            return false;
        }
        if (keyScheme == enCipherKeyScheme_Dual && cipherType > enCipherType_3DES && !CanMakeDualPasswordProtected())
            keyScheme = enCipherKeyScheme_Single;
    }

    CStringW header;
    if (cipherType > enCipherType_3DES)
        header.Format(u"%d,%d\u0001", cipherType, keyScheme);
    CStringW values;
    if (!StoreValuesToString(values, true, error))
        return false;
    header += values;
    if (!QvWriteEncryptedFile(marker, QV_HEADER_KEY, header, writer, false, CStringW(), enCipherType_DES,
                              enCipherKeyScheme_Single, error))
        return false;
    if (keep)
        return QvWriteEncryptedFile(CStringW(), password, m_sEncryptedText, writer, false, CStringW(),
                                    enCipherType_None, keyScheme, error);
    return WriteSecretBlock(*this, password, keyScheme, writer, error);
}

bool CIdentity::StoreIdentity(const CStringW& path, bool keepSecretBlock, CStringW& error) const
{
    // Written beside the old file and renamed over it: a failed store leaves
    // the stored identity as it was.
    CZotAtomicTextFile file(path, ZotTextEncodings::enAscii);
    if (!StoreIdentity(file, keepSecretBlock, error))
        return false;
    ZotTermErr termErr;
    CStringW why;
    if (!file.Commit(ZOT_NEW_FILE_MODE, termErr, why)) {
        error = why;
        return false;
    }
    return true;
}

// ---- reading the file ---------------------------------------------------------------------

bool CIdentity::Load(CQVParserBuffer& in, bool headerOnly, const CStringW& path, CStringW& error)
{
    if (m_bInMemory)
        IDF_REPORT(u"!m_bInMemory");
    m_bLoaded = 0;
    m_bInMemory = 0;
    CStringW marker;
    if (!in.ReadString(marker, error))
        return false;
    CQvFileFormat format;
    const bool ok = QvReadFileFormat(in, path, marker, !headerOnly, format, error);
    m_bEncrypted = format.bProtected;
    m_nCipherType = format.nCipherType;
    m_nKeyScheme = format.nKeyScheme;
    m_bDecryptedOK = format.bValuesAvailable;
    m_bVerifier = format.bHasVerifier;
    m_sEncryptedText = format.sSecretBlock;
    m_sDecryptedText = format.sPlainValues;
    m_sHeaderText = format.sNonSecretValues;
    if (!ok || headerOnly)
        return ok;
    // Every statement this system writes ends with a line end: a scramble
    // cut short must not read as an identity with its last values missing.
    if (marker == QV_MARKER_GARBLED && !m_sDecryptedText.IsEmpty() && !StrRightEq(m_sDecryptedText, u"\r\n")) {
        m_bDecryptedOK = 0;
        m_sDecryptedText.Empty();
        error.Format(u"Damaged item file %s: the values end early", path.GetString());
        return false;
    }
    m_bCipherChosen = m_bEncrypted;
    m_bInMemory = 1;
    return true;
}

bool CIdentity::Load(const CStringW& path, bool decrypt, const CStringW& password, const CStringW& currentPassword,
                     const CStringW& masterPassword, CStringW& error)
{
    if (!m_bInMemory) {
        // The item reader refuses a pipe or a device in the file's place.
        CQVItemFileReader file;
        if (!file.Open(path, error))
            return false;
        CQVParserFileBuffer in(&file);
        if (!Load(in, false, path, error))
            return false;
    }
    return Decrypt(decrypt, password, currentPassword, masterPassword, path, error);
}

namespace {

/** Tries one password on the held secret block without changing it (the
 *  oldest forms empty the block they decrypt). */
bool TrySecretBlock(const CIdentity& identity, const CStringW& password, const CStringW& path, CStringW& values,
                    bool& readOnly)
{
    CStringW block = identity.m_sEncryptedText;
    readOnly = false;
    return QvDecryptString(password, block, values, identity.m_nCipherType, identity.m_nKeyScheme,
                           identity.m_bVerifier != 0, path, readOnly);
}

} // namespace

bool CIdentity::Decrypt(bool decrypt, const CStringW& password, const CStringW& currentPassword,
                        const CStringW& masterPassword, const CStringW& path, CStringW& error)
{
    if (!m_bInMemory)
        IDF_REPORT(u"m_bInMemory");
    if (!decrypt) {
        m_bLoaded = 1;
        return true;
    }

    if (m_bEncrypted && (!m_bDecryptedOK || m_bReadOnly)) {
        // An identity opened read-only keeps what it has when a later try
        // fails.
        const bool wasDecrypted = m_bDecryptedOK != 0;
        const CStringW& first = password.IsEmpty() ? currentPassword : password;
        CStringW values;
        bool readOnly = false;
        if (!first.IsEmpty() || m_nKeyScheme == enCipherKeyScheme_Dual) {
            if (TrySecretBlock(*this, first, path, values, readOnly) && (!wasDecrypted || !readOnly)) {
                SetPassword(first);
                m_sDecryptedText = values;
                m_bDecryptedOK = 1;
                m_bReadOnly = readOnly ? 1 : 0;
            }
        }
        if (m_bDecryptedOK && m_bReadOnly && !masterPassword.IsEmpty() &&
            TrySecretBlock(*this, masterPassword, path, values, readOnly) && !readOnly) {
            SetPassword(masterPassword);
            m_sDecryptedText = values;
            m_bReadOnly = 0;
        }
        if (!m_bDecryptedOK && !masterPassword.IsEmpty() &&
            TrySecretBlock(*this, masterPassword, path, values, readOnly)) {
            SetPassword(masterPassword);
            m_sDecryptedText = values;
            m_bDecryptedOK = 1;
            m_bReadOnly = readOnly ? 1 : 0;
        }
        if (!m_bDecryptedOK)
            m_sPassword.Empty();
    }

    if (!m_bValuesParsed) {
        if (m_bDecryptedOK || !m_bEncrypted) {
            ClearID(0);
            if (!ParseIdentity(m_sDecryptedText, path, error))
                return false;
            FixupAmbiguousValues();
            m_bNamesParsed = 1;
            m_bValuesParsed = 1;
        } else if (!m_bNamesParsed) {
            if (!ParseIdentity(m_sHeaderText, path, error))
                return false;
            m_bNamesParsed = 1;
        }
    }
    m_bLoaded = 1;
    return true;
}

bool CIdentity::ParseTablesFromString(const CStringW& text, const CStringW& path, bool templateMode, CStringW& error)
{
    return QvParseIdentityText(text, path, *this, templateMode, error);
}

bool CIdentity::ParseIdentity(CStringW text, const CStringW& path, CStringW& error)
{
    // The leading option lines decide which fields the identity has, so
    // they are applied before the field set is built.
    CStringW options;
    for (;;) {
        const int end = text.Find(u'\n');
        if (end < 0)
            break;
        const CStringW line = text.Left(end);
        if (line.Left(9) != u"=OPTION= ")
            break;
        options += line;
        options.AppendChar(u'\n');
        text.Delete(0, end + 1);
    }
    if (!ParseTablesFromString(options, path, false, error))
        return false;
    if (!m_mapOptions.Lookup(QV_OPTION_FORM_FILLING))
        SetForFormFilling(true);
    if (!InitIdentityStruct(error))
        return false;
    return ParseTablesFromString(text, path, false, error);
}

void CIdentity::FixupAmbiguousValues()
{
    if (GetCountry() != u"Australia")
        return;
    for (POSITION g = m_FieldSet.m_lsStandardGroups.GetHeadPosition(); g;) {
        const CIdentityFieldSet::CStandardGroup& group = m_FieldSet.m_lsStandardGroups.GetNext(g);
        const CIdentityFieldSet::CGroupInstances* instances = m_FieldSet.GetGroupInstances(group.m_sName);
        if (!instances)
            continue;
        ZOT::CZotArray<CStringW> names;
        instances->GetInstancesList(names);
        for (POSITION f = group.m_lsFields.GetHeadPosition(); f;) {
            const CStringW& fieldName = group.m_lsFields.GetNext(f);
            CIdentityField* field = nullptr;
            if (!m_FieldSet.LookupStandard(fieldName, field) || !field) {
                IDF_REPORT(u"pField");
                continue;
            }
            const bool plainOrInfo = !field->IsComputed() || field->m_Format.IsInfoField(field->m_sName);
            if (!plainOrInfo || field->m_sName != u"State Or Province" ||
                field->m_Format.m_VType != CFieldFormat::valueSelect)
                continue;
            for (size_t i = 0; i < names.GetCount(); ++i) {
                const CIdentityField::CFieldValue* value = field->GetFieldValue(names[i]);
                if (value && (value->m_sValue == u"WA" || value->m_sValue == u"Washington"))
                    field->SetFieldValue(names[i], u"Western Australia", false);
            }
        }
    }
}

// ---- reading one value line -----------------------------------------------------------------

void CIdentityFieldSet::AddStandardFieldValue(const CStringW& fullName, const CStringW& value)
{
    CStringW group, instance, fieldName;
    QvParseFieldName(fullName, group, instance, fieldName);
    const bool fieldAlone = group.IsEmpty() && instance.IsEmpty() && !fieldName.IsEmpty();
    const bool defaultName = !group.IsEmpty() && instance.IsEmpty() && fieldName.IsEmpty();
    const bool ofInstance = !group.IsEmpty() && !instance.IsEmpty();
    if (!fieldAlone && !defaultName && !ofInstance)
        return;

    CStringW text = value;
    if (fieldName == u"Birth Day" && text.GetLength() == 1 && text[0] >= u'0' && text[0] <= u'9')
        text.Insert(0, u'0');

    if (fieldName.IsEmpty() && !group.IsEmpty()) {
        SetDefaultInstanceName(group, value);
        return;
    }

    CIdentityField* field = nullptr;
    if (!LookupStandard(fieldName, field) || !field) {
        if (fullName.Find(QV_USERDEF_MARKER) >= 0)
            m_lsUserDefNames.AddTail(fullName);
        return;
    }
    if (field->m_Format.IsInfoField(field->m_sName) || field->IsComputed())
        return;
    if (fieldName.CompareNoCase(u"Home Phone") == 0) {
        CIdentityField* phone = nullptr;
        if (LookupStandard(u"Phone", phone) && phone) {
            const CIdentityField::CFieldValue* present = phone->GetFieldValue(instance);
            if (!present || !present->m_bSet)
                phone->SetFieldValue(instance, text, true);
        }
    }
    if (group.IsEmpty())
        group = field->m_sGroupName;
    if (group != field->m_sGroupName)
        return;
    CGroupInstances* instances = GetGroupInstances(group);
    if (!instances)
        return;
    field->SetFieldValue(instance, text, true);
    if (!instances->m_mapInstances.Lookup(instance))
        instances->m_mapInstances.SetAt(instance, 0);
}
