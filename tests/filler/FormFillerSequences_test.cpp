// Identity field sequences: every row of the two sequence tables, with an
// identity that has the row's new field and one that lacks it; the country
// rule; split values; a fill stopped while the previous field is refilled.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FFIdentity.h"
#include "FormFiller.h"
#include "FormFillerTestRecords.h"
#include "support/InMemoryPage.h"
#include "zot-utf.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::Record;

std::string Narrow(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

struct PrevRow
{
    const char16_t* prev;
    const char16_t* current;
    const char16_t* newName;
    int countryRule;
};

struct ThisRow
{
    const char16_t* prev;
    const char16_t* current;
    const char16_t* newName;
};

// The tables as the field sequences are specified, typed apart from the
// engine's copy so that a slip in either shows.
const PrevRow kPrevRows[] = {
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

const ThisRow kThisRows[] = {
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

struct Pump
{
    int calls = 0;
    int stopAt = -1;
    static int8_t Run(void* data, const char16_t*)
    {
        auto* self = static_cast<Pump*>(data);
        return ++self->calls == self->stopAt ? 0 : 1;
    }
};


class FieldSequence : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_page.AddFrame(u"https://a.example/",
                                  "<html><body><form><input id=\"a\" name=\"a\"/><input id=\"b\" name=\"b\"/>"
                                  "</form></body></html>"),
                  0);
        // Every field named by either table, each holding its own name.
        std::set<std::u16string> names;
        for (const PrevRow& r : kPrevRows)
            names.insert({r.prev, r.current, r.newName});
        for (const ThisRow& r : kThisRows)
            names.insert({r.prev, r.current, r.newName});
        for (const std::u16string& name : names)
            kvtest::AddIdentityField(m_identity, name.c_str(), name.c_str());
        m_identity.SetCountry(u"France");
    }

    /** A fresh engine whose last fill was field a under lastName. */
    void Start(CFormFiller& filler, const CStringW& lastName, int lastIndex)
    {
        CQvComQIPtr<IHTMLInputElement>(m_page.ElementById(u"a"))->put_value(u"");
        CQvComQIPtr<IHTMLInputElement>(m_page.ElementById(u"b"))->put_value(u"");
        filler.m_pIdentity = &m_identity;
        filler.SetProcessMessagesCallback(&Pump::Run, &m_pump);
        filler.m_sLastFieldName = lastName;
        filler.m_LastFieldInfo = Record(m_page, u"a");
        filler.m_nLastFieldIndex = lastIndex;
        filler.m_bLastFieldMore = 0;
    }

    /** Fills field b with "typed" as the identity field current. */
    void FillB(CFormFiller& filler, const CStringW& current, CFormFiller::CFieldType kind = CFormFiller::FieldIdentity,
               int parts = 0)
    {
        CInputFieldInfo b = Record(m_page, u"b");
        bool restart = false;
        filler.FillField(b, u"typed", CStringW(), nullptr, kind, current, 0, parts, true, restart);
        EXPECT_FALSE(restart);
    }

    bool Has(const CStringW& name) const { return m_identity.m_FieldSet.m_mapStandard.Lookup(name) != nullptr; }

    /** The this-field row's new name for (prev, current), first row whose field exists; empty when none. */
    CStringW ThisRule(const CStringW& prev, const CStringW& current) const
    {
        for (const ThisRow& r : kThisRows)
            if (prev == r.prev && current == r.current && Has(r.newName))
                return r.newName;
        return CStringW();
    }

    /** Takes the field out of the identity while the object lives. */
    struct Without
    {
        Without(CIdentity& identity, const CStringW& name) : m_set(identity.m_FieldSet), m_name(name)
        {
            m_set.LookupStandard(name, m_field);
            m_set.m_mapStandard.RemoveKey(name);
        }
        ~Without() { m_set.m_mapStandard.SetAt(m_name, m_field); }
        CIdentityFieldSet& m_set;
        CStringW m_name;
        CIdentityField* m_field = nullptr;
    };

    CStringW A() const { return m_page.ValueOf(u"a"); }
    CStringW B() const { return m_page.ValueOf(u"b"); }

    InMemoryPage m_page;
    CIdentity m_identity;
    Pump m_pump;
};

TEST_F(FieldSequence, TheTablesHaveTheirRows)
{
    EXPECT_EQ(std::size(kPrevRows), 83u);
    EXPECT_EQ(std::size(kThisRows), 169u);
}

TEST_F(FieldSequence, EveryPreviousFieldRowRefillsThePreviousField)
{
    for (const PrevRow& row : kPrevRows) {
        SCOPED_TRACE(Narrow(row.prev) + " / " + Narrow(row.current) + " -> " + Narrow(row.newName));
        {
            CFormFiller filler;
            Start(filler, row.prev, 0);
            FillB(filler, row.current);
            EXPECT_EQ(Narrow(A()), Narrow(row.newName));
            // This field is then judged after the previous field's new name.
            const CStringW chained = ThisRule(row.newName, row.current);
            EXPECT_EQ(Narrow(B()), chained.IsEmpty() ? "typed" : Narrow(chained));
            EXPECT_EQ(Narrow(filler.m_sLastFieldName), Narrow(chained.IsEmpty() ? CStringW(row.current) : chained));
        }
        {
            // Without the new field the row is passed over: no later row
            // has the same pair, so the previous field stays as it was.
            Without without(m_identity, row.newName);
            CFormFiller filler;
            Start(filler, row.prev, 0);
            FillB(filler, row.current);
            EXPECT_EQ(Narrow(A()), "");
            const CStringW rule = ThisRule(row.prev, row.current);
            EXPECT_EQ(Narrow(B()), rule.IsEmpty() ? "typed" : Narrow(rule));
        }
    }
}

TEST_F(FieldSequence, EveryThisFieldRowRenamesThisField)
{
    for (const ThisRow& row : kThisRows) {
        SCOPED_TRACE(Narrow(row.prev) + " / " + Narrow(row.current) + " -> " + Narrow(row.newName));
        // A previous value split over two fields keeps the previous-field
        // rules out, so that only this table speaks.
        {
            CFormFiller filler;
            Start(filler, row.prev, 2);
            FillB(filler, row.current);
            const CStringW expected = ThisRule(row.prev, row.current);
            EXPECT_EQ(Narrow(B()), Narrow(expected));
            EXPECT_EQ(Narrow(filler.m_sLastFieldName), Narrow(expected));
            EXPECT_EQ(filler.m_nLastFieldIndex, 0);
            EXPECT_EQ(Narrow(A()), "");
        }
        {
            Without without(m_identity, row.newName);
            CFormFiller filler;
            Start(filler, row.prev, 2);
            FillB(filler, row.current);
            // Another row of the same pair whose field exists, else the
            // plain value.
            const CStringW next = ThisRule(row.prev, row.current);
            EXPECT_EQ(Narrow(B()), next.IsEmpty() ? "typed" : Narrow(next));
            EXPECT_EQ(Narrow(filler.m_sLastFieldName), Narrow(next.IsEmpty() ? CStringW(row.current) : next));
        }
    }
}

TEST_F(FieldSequence, AddressLinesAfterTheSecondLineFallBackToTheCity)
{
    CFormFiller filler;
    Start(filler, u"Address Line 2", 0);
    FillB(filler, u"Address Lines");
    EXPECT_EQ(B(), u"Address Line 3");
    Without without(m_identity, u"Address Line 3");
    CFormFiller second;
    Start(second, u"Address Line 2", 0);
    FillB(second, u"Address Lines");
    EXPECT_EQ(B(), u"City");
}

TEST_F(FieldSequence, TheCountryRuleHoldsForFiveCountriesOnly)
{
    struct Case
    {
        const char16_t* country;
        bool applies;
    };
    const Case cases[] = {{u"Russia", true},         {u"France", true},  {u"Korea", true},
                          {u"Czech Republic", true}, {u"Hungary", true}, {u"Germany", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.country));
        m_identity.SetCountry(c.country);
        CFormFiller filler;
        Start(filler, u"Name", 0);
        FillB(filler, u"Password");
        EXPECT_EQ(A(), c.applies ? u"User ID" : u"");
        EXPECT_EQ(B(), u"typed");
    }
}

TEST_F(FieldSequence, APreviousFieldThisFillWroteIsOverwritten)
{
    // "Name" then "First Name" with non-empty fields left alone: the first
    // field is refilled all the same, because this fill wrote it.
    CFormFiller filler;
    Start(filler, u"Name", 0);
    filler.m_bFillNonemptyFields = false;
    CQvComQIPtr<IHTMLInputElement>(m_page.ElementById(u"a"))->put_value(u"Full Name Value");
    filler.m_bLastFieldMore = 1;
    FillB(filler, u"First Name");
    EXPECT_EQ(A(), u"Last Name");
    EXPECT_EQ(B(), u"typed");

    // A value the user typed is not this fill's: it stays.
    CFormFiller other;
    Start(other, u"Name", 0);
    other.m_bFillNonemptyFields = false;
    CQvComQIPtr<IHTMLInputElement>(m_page.ElementById(u"a"))->put_value(u"mine");
    FillB(other, u"First Name");
    EXPECT_EQ(A(), u"mine");
    EXPECT_EQ(other.m_frc, 7);
}

TEST_F(FieldSequence, SplitValuesSkipThePreviousFieldRules)
{
    // A value split over three fields is filled plainly...
    CFormFiller filler;
    Start(filler, u"Name", 0);
    FillB(filler, u"First Name", CFormFiller::FieldIdentityPart, 3);
    EXPECT_EQ(A(), u"");
    EXPECT_EQ(B(), u"typed");
    EXPECT_EQ(filler.m_sLastFieldName, u"First Name");
    EXPECT_EQ(filler.m_nLastFieldIndex, 3);

    // ...and the field after it sees index 3: "Card Expires" then "Year"
    // would rename the previous field, but only the this-field rules run.
    filler.m_sLastFieldName = u"Card Expires";
    filler.m_LastFieldInfo = Record(m_page, u"a");
    FillB(filler, u"Year");
    EXPECT_EQ(A(), u"");
    EXPECT_EQ(B(), u"typed");
    EXPECT_EQ(filler.m_nLastFieldIndex, 0);

    // A part of a value in one field is no split.
    CFormFiller one;
    Start(one, u"Name", 0);
    FillB(one, u"First Name", CFormFiller::FieldIdentityPart, 1);
    EXPECT_EQ(A(), u"Last Name");
}

TEST_F(FieldSequence, AStoppedRefillLeavesThisFieldUnfilled)
{
    CFormFiller filler;
    Start(filler, u"Name", 0);
    m_pump.stopAt = 1; // the refill's first event
    FillB(filler, u"First Name");
    EXPECT_TRUE(filler.m_bFillingStopped);
    EXPECT_EQ(B(), u"");
    EXPECT_EQ(filler.m_sLastFieldName, u"Name");
}

TEST_F(FieldSequence, LoginsAndAFirstFieldFillPlainly)
{
    CFormFiller filler;
    Start(filler, CStringW(), 0);
    FillB(filler, u"First Name");
    EXPECT_EQ(B(), u"typed");
    EXPECT_EQ(filler.m_sLastFieldName, u"First Name");
    EXPECT_EQ(filler.m_nLastFieldIndex, 0);

    CPasscard login;
    CFormFiller withLogin;
    Start(withLogin, u"Name", 0);
    withLogin.m_pPasscard = &login;
    FillB(withLogin, u"First Name");
    EXPECT_EQ(A(), u"");
}

} // namespace
