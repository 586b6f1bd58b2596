// Identity field sequences: the field-recognition rules judge each page field
// alone, so "Name" followed by "First Name" only shows from the sequence that
// the first was the last name. FillField fills one page field with an
// identity value, remembers the field it filled, and corrects the previous or
// the current field by two rule tables.
#include <iterator>

#include "FFIdentity.h"
#include "FormFiller.h"

namespace {

/** The previous field's name becomes newName once this field is known. */
struct PrevFieldMatch
{
    const char16_t* prev;
    const char16_t* current;
    const char16_t* newName;
    /** 1: only for identities of the countries in kCountryRuleCountries. */
    int32_t countryRule;
};

/** This field's name becomes newName after the previous field. */
struct ThisFieldMatch
{
    const char16_t* prev;
    const char16_t* current;
    const char16_t* newName;
};

// Constant tables: initialised before any code runs, so that fills on
// several threads never see them half built.
constexpr PrevFieldMatch qv_prev_field_matches[] = {
    {u"Address Lines", u"Address Lines", u"Address Line 1", 0},
    {u"Address Lines", u"Address Line 2", u"Address Line 1", 0},
    {u"Address Lines", u"House Number", u"Street Name", 0},
    {u"Address Lines", u"Generic Number", u"Street Name", 0},
    {u"Address Line 1", u"Generic Number", u"Street Name", 0},
    {u"Address Line 1", u"House Number", u"Street Name", 0},
    {u"Line 1", u"City", u"Address Line 1", 0},
    {u"Line 1", u"Address Line 2", u"Address Line 1", 0},
    {u"Line 2", u"City", u"Address Line 2", 0},
    {u"Generic Number", u"Street Name", u"House Number", 0},
    {u"Generic Number", u"Address Line 1", u"House Number", 0},
    {u"Generic Number", u"Card Type", u"Card Number", 0},
    {u"Generic Number", u"Card Type Text", u"Card Number", 0},
    {u"Generic Number", u"Card Validation Code", u"Card Number", 0},
    {u"Generic Number", u"Card Expires", u"Card Number", 0},
    {u"Generic Number", u"Card Expires Month", u"Card Number", 0},
    {u"Generic Number", u"Card Expires MM YY", u"Card Number", 0},
    {u"Generic Number", u"Card Expires MMYY", u"Card Number", 0},
    {u"Generic Number", u"CardHolder Name", u"Card Number", 0},
    {u"Generic Number", u"Bank Account Type", u"Bank Account Number", 0},
    {u"Generic Number", u"Bank Routing Number", u"Bank Account Number", 0},
    {u"Address City State Zip", u"City", u"Address Lines", 0},
    {u"Address City State Zip", u"State Or Province", u"Address Lines", 0},
    {u"Address City State Zip", u"Address Line 2", u"Address Line 1", 0},
    {u"Address City State Zip", u"Address Lines", u"Address Line 1", 0},
    {u"Address Line 4", u"State Or Province", u"City", 0},
    {u"Address Line 4", u"Zip Or PostCode", u"City", 0},
    {u"City Address", u"Address Line 2", u"City Street", 0},
    {u"City Address", u"State City Address", u"City", 0},
    {u"Alphabet", u"Address Line 2", u"Alphabet Address Line 2", 0},
    {u"Alphabet", u"Address Line 1", u"Alphabet Address Line 1", 0},
    {u"Alphabet", u"Alphabet First Name", u"Alphabet Last Name", 0},
    {u"Alphabet", u"Name", u"Alphabet Name", 0},
    {u"Card Expires", u"Year", u"Card Expires Month", 0},
    {u"Card Expires", u"Card Expires Year", u"Card Expires Month", 0},
    {u"Card Expires", u"YY", u"Card Expires Month", 0},
    {u"Name", u"First Name", u"Last Name", 0},
    {u"Name", u"Middle Initial", u"First Name", 0},
    {u"Name", u"Last Name", u"First Name", 0},
    {u"Name", u"Last Names", u"First Name", 0},
    {u"Name", u"First Name Middle", u"Last Name", 0},
    {u"Name", u"Password", u"User ID", 1},
    {u"Alphabet Name", u"First Name", u"Alphabet Last Name", 0},
    {u"Last Name", u"Alphabet First Name", u"Alphabet Last Name", 0},
    {u"Roman Name", u"First Name", u"Roman Last Name", 0},
    {u"Roman Name", u"Roman Last Name", u"Roman First Name", 0},
    {u"Roman", u"Roman First Name", u"Roman Last Name", 0},
    {u"Title", u"Company", u"Position", 0},
    {u"Title", u"Company Department", u"Position", 0},
    {u"Country", u"Phone Area", u"Country Code", 0},
    {u"Phone Area", u"Work Phone", u"Work Phone Area", 0},
    {u"Phone Area", u"Home Phone", u"Home Phone Area", 0},
    {u"Phone Area", u"Cell Phone", u"Cell Phone Area", 0},
    {u"Phone Area", u"Fax Phone", u"Fax Phone Area", 0},
    {u"Phone", u"Phone Ext", u"Phone Base", 0},
    {u"Home Phone", u"Phone Ext", u"Home Phone Base", 0},
    {u"Phone Ext", u"Phone Ext", u"Phone Base", 0},
    {u"Work Phone", u"Phone Ext", u"Work Phone Base", 0},
    {u"Zip Or PostCode", u"Zip Or PostCode", u"Zip Or PostCode 1", 0},
    {u"Zip City", u"City", u"Zip Or PostCode 1", 0},
    {u"Email", u"Email Domain", u"Email UserID", 0},
    {u"Mobile Email", u"Email Domain", u"Mobile Email UserID", 0},
    {u"Mobile Email", u"Mobile Email Domain", u"Mobile Email UserID", 0},
    {u"Card Number", u"Bank Routing Number", u"Bank Account Number", 0},
    {u"Card Number", u"Bank Account Type", u"Bank Account Number", 0},
    {u"User ID", u"Card Number", u"CardHolder Name", 0},
    {u"User ID", u"Bank Routing Number", u"Bank Account Owner", 0},
    {u"User ID", u"Bank Account Type", u"Bank Account Owner", 0},
    {u"Password", u"SSN Last 7 Digits", u"Card Password", 0},
    {u"First Name", u"Bank Type", u"Bank Name", 0},
    {u"First Name", u"Bank Branch Type", u"Bank Branch Name", 0},
    {u"CardHolder Name", u"CardHolder Last Name", u"CardHolder First Name", 0},
    {u"Month", u"Birth Year", u"Birth Month", 0},
    {u"Day", u"Birth Month", u"Birth Day", 0},
    {u"Year", u"Vehicle Identification Number", u"Car Year", 0},
    {u"Year", u"Car Plate Number", u"Car Year", 0},
    {u"Year", u"Car Make", u"Car Year", 0},
    {u"Year", u"Car Make Model", u"Car Year", 0},
    {u"Model", u"Vehicle Identification Number", u"Car Model", 0},
    {u"Model", u"Car Plate Number", u"Car Model", 0},
    {u"Model", u"Car Year", u"Car Model", 0},
    {u"Make", u"Car Model", u"Car Make", 0},
    {u"State Or Province", u"Car Plate Number", u"Car Plate State", 0},
};
static_assert(std::size(qv_prev_field_matches) == 83);

constexpr ThisFieldMatch qv_this_field_matches[] = {
    {u"Address Lines", u"Address Lines", u"Address Line 2"},
    {u"Address Lines", u"Alphabet", u"Alphabet Address Lines"},
    {u"Address Line 1", u"Address Lines", u"Address Line 2"},
    {u"Address Line 1", u"Address Line 1", u"Address Line 2"},
    {u"Address Line 1", u"Line 2", u"Address Line 2"},
    {u"Address Line 1", u"Zip Address", u"Address Line 2"},
    {u"Address Line 1", u"Alphabet", u"Alphabet Address Line 1"},
    {u"Address Line 2", u"Address Lines", u"Address Line 3"},
    {u"Address Line 2", u"Line 3", u"Address Line 3"},
    {u"Address Line 2", u"House Number", u"Generic Number"},
    {u"Address Line 2", u"Address Lines", u"City"},
    {u"Address Line 2", u"Phone Area", u"Address Line 3"},
    {u"Address Line 2", u"Alphabet", u"Alphabet Address Line 2"},
    {u"Address Line 3", u"Address Lines", u"Address Line 4"},
    {u"Address Line 4", u"Address Lines", u"Address Line 5"},
    {u"Address Line 5", u"Address Lines", u"Address Line 6"},
    {u"Street Name", u"Generic Number", u"House Number"},
    {u"Street Name", u"Phone Area", u"Address Line 3"},
    {u"House Number", u"Address Lines", u"Address Line 2"},
    {u"Zip Or PostCode", u"Zip Address", u"Address Lines"},
    {u"Zip Or PostCode", u"Zip City", u"City"},
    {u"Zip Or PostCode", u"Line 2", u"Address Line 2"},
    {u"Zip Or PostCode", u"Line 1", u"Address Line 1"},
    {u"Zip Or PostCode 2", u"Zip Address", u"Address Lines"},
    {u"State Or Province", u"Address Line 2", u"City Address"},
    {u"State Or Province", u"State City Address", u"City Address"},
    {u"City", u"State City Address", u"Address Lines"},
    {u"City", u"Alphabet", u"Alphabet City"},
    {u"Bank Routing Number", u"Card Number", u"Bank Account Number"},
    {u"Bank Routing Number", u"Generic Number", u"Bank Account Number"},
    {u"First Name", u"Name", u"Last Name"},
    {u"First Name", u"First Name Middle", u"Middle Initial"},
    {u"First Name", u"First Name Initial", u"Middle Initial"},
    {u"First Name", u"Line 1", u"Address Line 1"},
    {u"First Name", u"Alphabet", u"Alphabet Last Name"},
    {u"Last Name", u"Name", u"First Name"},
    {u"Last Name", u"Line 1", u"Address Line 1"},
    {u"Last Names", u"Name", u"First Name"},
    {u"Zip Or PostCode 1", u"Zip Or PostCode", u"Zip Or PostCode 2"},
    {u"Name", u"Line 1", u"Address Line 1"},
    {u"Name", u"Alphabet", u"Alphabet Name"},
    {u"First Name Middle Last Name", u"Line 1", u"Address Line 1"},
    {u"Full Name", u"Line 1", u"Address Line 1"},
    {u"Phone Area", u"Phone", u"Phone Number"},
    {u"Phone Area", u"Generic Number", u"Phone Number"},
    {u"Home Phone Area", u"Phone Number", u"Home Phone Number"},
    {u"Home Phone Area", u"Generic Number", u"Home Phone Number"},
    {u"Home Phone Area", u"Home Phone", u"Home Phone Number"},
    {u"Home Phone", u"Phone Ext", u"Home Phone Ext"},
    {u"Home Phone", u"Home Phone", u"Work Phone"},
    {u"Home Phone Base", u"Phone Ext", u"Home Phone Ext"},
    {u"Work Phone Area", u"Phone Number", u"Work Phone Number"},
    {u"Work Phone Area", u"Generic Number", u"Work Phone Number"},
    {u"Work Phone", u"Phone Ext", u"Work Phone Ext"},
    {u"Work Phone Base", u"Phone Ext", u"Work Phone Ext"},
    {u"Cell Phone Area", u"Cell Phone", u"Cell Phone Number"},
    {u"Cell Phone Area", u"Generic Number", u"Cell Phone Number"},
    {u"Cell Phone Area", u"Phone Number", u"Cell Phone Number"},
    {u"Fax Phone Area", u"Fax Phone", u"Fax Phone Number"},
    {u"Fax Phone Area", u"Phone Number", u"Fax Phone Number"},
    {u"Fax Phone Area", u"Generic Number", u"Fax Phone Number"},
    {u"Birth Month", u"Day", u"Birth Day"},
    {u"Birth Month", u"Year", u"Birth Year"},
    {u"Birth Month", u"YY", u"Birth YY"},
    {u"Birth Day", u"Year", u"Birth Year"},
    {u"Birth Day", u"YY", u"Birth YY"},
    {u"Birth Day", u"Month", u"Birth Month"},
    {u"Birth Year", u"Day", u"Birth Day"},
    {u"Birth Year", u"Month", u"Birth Month"},
    {u"Birth YY", u"Day", u"Birth Day"},
    {u"Birth YY", u"Month", u"Birth Month"},
    {u"Date Of Birth", u"YY", u"Birth YY"},
    {u"Date Of Birth", u"Month", u"Birth Month"},
    {u"Card Number", u"Year", u"Card Expires Year"},
    {u"Card Number", u"Month", u"Card Expires Month"},
    {u"Card Validation Code", u"Year", u"Card Expires Year"},
    {u"Card Validation Code", u"Month", u"Card Expires Month"},
    {u"Card Validation Code", u"Bank Phone", u"Card Customer Service Phone"},
    {u"Card Expires Month", u"Year", u"Card Expires Year"},
    {u"Card Expires Month", u"YY", u"Card Expires YY"},
    {u"Card Expires Month", u"Password", u"Card Password"},
    {u"Card Expires Year", u"Month", u"Card Expires Month"},
    {u"Card Expires Year", u"Bank Phone", u"Card Customer Service Phone"},
    {u"CardHolder Name", u"Month", u"Card Expires Month"},
    {u"CardHolder Name", u"Bank Account Type", u"Card Type"},
    {u"CardHolder Name", u"Generic Number", u"Card Number"},
    {u"CardHolder Name", u"Alphabet", u"Alphabet CardHolder Name"},
    {u"CardHolder First Name", u"Last Name", u"CardHolder Last Name"},
    {u"CardHolder First Name", u"Middle Initial", u"CardHolder MI"},
    {u"CardHolder MI", u"Last Name", u"CardHolder Last Name"},
    {u"Card Type", u"Generic Number", u"Card Number"},
    {u"Card Type Text", u"Generic Number", u"Card Number"},
    {u"Card Type Text", u"Name", u"CardHolder Name"},
    {u"CardHolder Last Name", u"Generic Number", u"Card Number"},
    {u"Card ValidFrom Month", u"Year", u"Card ValidFrom Year"},
    {u"Card ValidFrom Month", u"YY", u"Card ValidFrom YY"},
    {u"Card ValidFrom Year", u"Month", u"Card ValidFrom Month"},
    {u"Card Expires", u"Password", u"Card Password"},
    {u"Card Expires", u"Bank Phone", u"Card Customer Service Phone"},
    {u"Card Issuing Bank", u"Bank Account Owner", u"CardHolder Name"},
    {u"Social Security Number", u"Password", u"Card Password"},
    {u"SSN Last 7 Digits", u"Password", u"Card Password"},
    {u"Alphabet Name", u"First Name", u"Alphabet First Name"},
    {u"Alphabet Name", u"Roman", u"Roman Name"},
    {u"Alphabet Last Name", u"First Name", u"Alphabet First Name"},
    {u"Alphabet Last Name", u"Alphabet", u"Alphabet First Name"},
    {u"Alphabet Last Name", u"Alphabet Name", u"Alphabet First Name"},
    {u"Roman Name", u"First Name", u"Roman First Name"},
    {u"Roman Last Name", u"First Name", u"Roman First Name"},
    {u"Company", u"Alphabet", u"Alphabet Company"},
    {u"Company", u"Roman", u"Roman Company"},
    {u"Company", u"Roman Name", u"Roman Company"},
    {u"Company", u"Tax ID", u"Employer Identitification Number"},
    {u"Alphabet CardHolder Last Name", u"Alphabet CardHolder Name", u"Alphabet CardHolder First Name"},
    {u"Bank Account Owner", u"Alphabet", u"Alphabet Bank Account Owner"},
    {u"Bank Account Owner", u"Alphabet Name", u"Alphabet Bank Account Owner"},
    {u"Bank Account Owner", u"Address Lines", u"Bank Address"},
    {u"Bank Account Owner", u"Card Number", u"Bank Account Number"},
    {u"Bank Account Owner Last", u"First Name", u"Bank Account Owner First"},
    {u"Bank Account Owner First", u"Alphabet Name", u"Alphabet Bank Account Owner"},
    {u"Bank Account Owner First", u"Alphabet Last Name", u"Alphabet Bank Account Owner Last"},
    {u"Alphabet Bank Account Owner Last", u"First Name", u"Alphabet Bank Account Owner First"},
    {u"Bank Name", u"Generic Branch", u"Bank Branch"},
    {u"Bank Name", u"Phone", u"Bank Phone"},
    {u"Bank Name", u"Address Lines", u"Bank Address"},
    {u"Bank Name", u"User ID", u"Bank Account Owner"},
    {u"Bank Branch", u"Phone", u"Bank Phone"},
    {u"Bank Branch", u"Address Lines", u"Bank Address"},
    {u"Bank Branch", u"User ID", u"Bank Account Owner"},
    {u"Bank Phone", u"Address Lines", u"Bank Address"},
    {u"Bank Swift Code", u"User ID", u"Bank Account Owner"},
    {u"Bank Account Number", u"User ID", u"Bank Account Owner"},
    {u"Bank Account Number", u"Generic PIN", u"Bank PIN Code"},
    {u"Bank Account Type", u"Card Number", u"Bank Account Number"},
    {u"Bank Address", u"Phone", u"Bank Phone"},
    {u"Mobile Email", u"Email Domain", u"Mobile Email Domain"},
    {u"Mobile Email", u"Confirmation", u"Mobile Email"},
    {u"Email", u"Confirmation", u"Email"},
    {u"Email Domain", u"Confirmation", u"Email"},
    {u"Mobile Email UserID", u"Email Domain", u"Mobile Email Domain"},
    {u"Mobile Email Domain", u"Confirmation", u"Mobile Email"},
    {u"Password", u"Confirmation", u"Password"},
    {u"Password Answer", u"Confirmation", u"Password Answer"},
    {u"Card PIN Number", u"Confirmation", u"Card PIN Number"},
    {u"Company Registration Number", u"Tax ID", u"Employer Identitification Number"},
    {u"Driver License Number", u"Card Expires", u"Driver License Expires"},
    {u"Driver License Number", u"State Or Province", u"Driver License State"},
    {u"Driver License Expires", u"State Or Province", u"Driver License State"},
    {u"Driver License State", u"Card Expires", u"Driver License Expires"},
    {u"Car Make", u"Model", u"Car Model"},
    {u"Car Make", u"Year", u"Car Year"},
    {u"Car Make Model", u"Year", u"Car Year"},
    {u"Car Model", u"Year", u"Car Year"},
    {u"Car Plate Number", u"Year", u"Car Year"},
    {u"Car Plate Number", u"Card Expires", u"Car Plate Year"},
    {u"Car Plate Number", u"State Or Province", u"Car Plate State"},
    {u"Vehicle Identification Number", u"Year", u"Car Year"},
    {u"Car Year", u"Make", u"Car Make"},
    {u"Passport Number", u"Card Expires", u"Passport Expiration Date"},
    {u"Passport Number", u"Card Expires MM DD YY", u"Passport Expiration Date"},
    {u"Passport Number", u"Issue Date", u"Passport Issue Date"},
    {u"Passport Number", u"Issue Place", u"Passport Issue Place"},
    {u"Passport Issue Date", u"Card Expires", u"Passport Expiration Date"},
    {u"Passport Issue Date", u"Card Expires MM DD YY", u"Passport Expiration Date"},
    {u"Passport Issue Date", u"Issue Place", u"Passport Issue Place"},
    {u"Passport Issue Place", u"Card Expires", u"Passport Expiration Date"},
    {u"Passport Issue Place", u"Card Expires MM DD YY", u"Passport Expiration Date"},
    {u"Passport Type", u"Card Expires", u"Passport Expiration Date"},
    {u"Passport Type", u"Card Expires MM DD YY", u"Passport Expiration Date"},
};
static_assert(std::size(qv_this_field_matches) == 169);

// Where a page's "Name" followed by "Password" asks for a user id.
constexpr const char16_t* kCountryRuleCountries[] = {u"Russia", u"France", u"Korea", u"Czech Republic", u"Hungary"};

bool CountryRuleApplies(const CIdentity& identity)
{
    const CStringW country = identity.GetCountry();
    for (const char16_t* name : kCountryRuleCountries)
        if (country == name)
            return true;
    return false;
}

} // namespace

void CFormFiller::FillField(CInputFieldInfo& info, const CStringW& value, const CStringW& value2,
                            const CQVList<CStringW>* alternatives, CFieldType kind, const CStringW& fieldName,
                            int partIndex, int parts, bool actuallyFill, bool& restart)
{
    auto remember = [&](const CStringW& name) {
        if (m_bFillingStopped || restart)
            return;
        m_sLastFieldName = name;
        m_LastFieldInfo = info;
        m_nLastFieldIndex = parts;
    };
    // Fills record with the identity's field newName through the sequence rules.
    auto fillAs = [&](CInputFieldInfo& record, CIdentityField* field, const CStringW& newName, bool skipEmpty,
                      bool noCount, bool overwrite) {
        CStringW newValue, newValue2;
        const CQVList<CStringW>* newAlternatives = nullptr;
        int8_t computed = 0;
        GetValueWithAlts(newValue, newValue2, newAlternatives, computed, field, newName, &record);
        AddPhonePrefix(field, newName, newValue);
        DoFillField(record, newValue, newValue2, newAlternatives, skipEmpty, noCount,
                    computed ? FieldIdentityComputed : FieldIdentity, newName, 0, actuallyFill, overwrite,
                    m_bLastFieldMore, restart);
    };

    CIdentity* identity = m_pPasscard ? nullptr : m_pIdentity;
    const bool sequence = identity && (kind != FieldIdentityPart || parts <= 1) && !m_sLastFieldName.IsEmpty();
    if (sequence) {
        CIdentityFieldSet& fieldSet = identity->m_FieldSet;
        if (m_nLastFieldIndex <= 1) {
            const bool countryRule = CountryRuleApplies(*identity);
            for (const PrevFieldMatch& row : qv_prev_field_matches) {
                if (row.countryRule && !countryRule)
                    continue;
                if (m_sLastFieldName != row.prev || fieldName != row.current)
                    continue;
                CIdentityField* field = nullptr;
                if (!fieldSet.LookupStandard(row.newName, field) || !field)
                    continue;
                // A field that this fill wrote itself is overwritten.
                fillAs(m_LastFieldInfo, field, row.newName, false, true, m_bLastFieldMore != 0);
                if (m_bFillingStopped || restart)
                    return;
                m_sLastFieldName = row.newName;
                break;
            }
        }
        for (const ThisFieldMatch& row : qv_this_field_matches) {
            if (m_sLastFieldName != row.prev || fieldName != row.current)
                continue;
            CIdentityField* field = nullptr;
            if (!fieldSet.LookupStandard(row.newName, field) || !field)
                continue;
            fillAs(info, field, row.newName, true, false, false);
            remember(row.newName);
            return;
        }
    }
    DoFillField(info, value, value2, alternatives, true, false, kind, fieldName, partIndex, actuallyFill, false,
                m_bLastFieldMore, restart);
    remember(fieldName);
}
