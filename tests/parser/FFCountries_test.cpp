// The built-in country table against Debian's lists: the three-letter codes
// and English names of iso-codes, the calling codes of python3-phonenumbers.
// Only the table's kept deviations may differ; they stay because identities
// store these names and codes.

#include "FFCountries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/Peer.h"

namespace {

// Each input row is a name, a code and a calling code with tabs between, and a row that agrees
// with both lists prints nothing. An aliased code is reported, then swapped, so the row's other
// two values are still compared: ROM prints its line and goes on as ROU. An unknown code ends its
// row at once, so "Other" gives a single line.
const char* const kComparison = R"(
import json, sys, phonenumbers
iso = {c['alpha_3']: c for c in json.load(open(sys.argv[1]))['3166-1']}
aliases = {'ROM': 'ROU'}
for line in sys.stdin.read().splitlines():
    name, code, calling = line.split('\t')
    if code in aliases:
        print(f'code {name}: {code} for {aliases[code]}')
        code = aliases[code]
    c = iso.get(code)
    if c is None:
        print(f'code {name}: {code} unknown')
        continue
    names = [c[k] for k in ('name', 'common_name', 'official_name') if k in c]
    if name not in names:
        print(f'name {code}: {name} != {names[0]}')
    real = phonenumbers.country_code_for_region(c['alpha_2'])
    if str(real) != calling:
        print(f'calling {name}: {calling} != {real}')
)";

TEST(FFCountries, TableAgreesWithIsoCodesAndPhonenumbersSaveItsKeptDeviations)
{
    const std::string isoFile = "/usr/share/iso-codes/json/iso_3166-1.json";
    ASSERT_FALSE(std::ifstream(isoFile).fail()) << "iso-codes is not installed";
    KV_REQUIRE_PYTHON_MODULE(python, "phonenumbers");

    // A new row that agrees with both lists would print nothing below, so a changed row count has
    // to be caught here.
    ASSERT_EQ(QVB_COUNTRIES_SIZE, 91);
    std::string rows;
    for (int i = 0; i < QVB_COUNTRIES_SIZE; ++i) {
        const QvCountryRow& row = QVB_COUNTRIES[i];
        rows += std::string(row.name) + "\t" + row.code + "\t" + row.callingCode + "\n";
        // The script never sees this column, so its three permitted texts are checked here.
        const std::string mode = row.countryClass;
        EXPECT_TRUE(mode == "0" || mode == "1" || mode == "2") << row.name;
    }
    // Any other result stops the test and shows the output, before an incomplete list could be
    // compared.
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({python, "-c", kComparison, isoFile}, rows, out), 0) << out;

    // Sets make the order of the rows irrelevant and the comparison work both ways: a new
    // deviation fails, and so does a kept one that is no longer reported.
    std::set<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        found.insert(line);
    const std::set<std::string> kept = {
        "code Romania: ROM for ROU",
        "code Other: --- unknown",
        "name AFG: Afganistan != Afghanistan",
        // Short and older names.
        "name BIH: Bosnia And Herzegovina != Bosnia and Herzegovina",
        "name KOR: Korea != Korea, Republic of",
        "name MKD: Macedonia != North Macedonia",
        "name RUS: Russia != Russian Federation",
        "name TUR: Turkey != T\xC3\xBCrkiye",
        "calling Haiti: 506 != 509",
        "calling Liechtenstein: 41 != 423",
        "calling Montenegro: 381 != 382",
        "calling San Marino: 39 != 378",
    };
    EXPECT_EQ(found, kept);

    // The placeholder row is expected at the last index.
    const QvCountryRow& other = QVB_COUNTRIES[QVB_COUNTRIES_SIZE - 1];
    EXPECT_STREQ(other.name, "Other");
    EXPECT_STREQ(other.code, "---");
    EXPECT_STREQ(other.callingCode, "0");
}

} // namespace
