// The import sheet's rows: how providers sum up their sources' states, which
// rows stand beside a single-source provider, and what the Safari provider
// finds in the keychain.

#include "QVImportProvider.h"

#include <gtest/gtest.h>

#include <string>

#include "keychain/Keychain.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

// A global because the trace hook is a plain function pointer and has nowhere to carry a
// destination for the text.
std::string g_importTrace;

void CollectImportTrace(const char16_t* text)
{
    g_importTrace += QvUnicodeToUtf8(CStringW(text)).GetString();
}

TEST(QVImportProvider, SourcesSumUpToTheProvidersState)
{
    QVImportProvider provider;
    auto a = QVImportSource::sourceNamed(u"A");
    auto b = QVImportSource::sourceNamed(u"B");
    // Two parameters on one source, to tell them apart in the rows: the first shares the row of
    // its source, the second gets a row of its own. Two sources and one extra parameter make the
    // three rows checked below.
    b->parameters = {QVImportSourceParameter::sourceParameterOfType(0, u"first"),
                     QVImportSourceParameter::sourceParameterOfType(0, u"second")};
    provider.setImportSources({a, b});
    EXPECT_FALSE(provider.isSingleSource());
    EXPECT_EQ(provider.parameter(), nullptr) << "several sources show no parameter";

    struct Case
    {
        int a, b, provider;
    };
    // Equal states are passed on and differing ones give -1, the mixed state: a on and b off gives
    // -1, both on gives 1.
    const Case cases[] = {{0, 0, 0}, {1, 0, -1}, {0, 1, -1}, {1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + std::to_string(c.b));
        a->setSourceIncluded(c.a);
        b->setSourceIncluded(c.b);
        EXPECT_EQ(provider.sourceIncluded(), c.provider);
    }
    // Leaves the loop's last case, where both sources are on, and sets the mixed value from
    // outside. It is stored as on for the sources, so the sum reads 1 and not -1.
    provider.setSourceIncluded(-1);
    EXPECT_EQ(provider.sourceIncluded(), 1) << "mixed counts as on";

    // Each source, then its parameters after the first.
    const auto& all = provider.allParameters();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], a);
    EXPECT_EQ(all[1], b);
    EXPECT_EQ(all[2], b->parameters[1]);

    auto& p = *b->parameters[0];
    EXPECT_FALSE(p.validate()) << "no value";
    p.setValue(u"");
    EXPECT_TRUE(p.validate()) << "an empty value is a value";
}

TEST(QVImportProvider, TheOnePasswordProviderShowsItsFileAndStandsItsDestinationBesideIt)
{
    QV1PasswordImportProvider provider;
    EXPECT_EQ(provider.title(), CStringW(u"1Password text file"));
    ASSERT_TRUE(provider.isSingleSource());
    auto* source = dynamic_cast<QV1PasswordImportSource*>(provider.singleSource());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(provider.parameter(), source->sourceFile.get());
    EXPECT_EQ(source->sourceFile->name(), CStringW(u"Select file:"));
    EXPECT_EQ(source->destFolder->name(), CStringW(u"Destination folder:"));
    ASSERT_EQ(provider.allParameters().size(), 2u);
    EXPECT_EQ(provider.allParameters()[1], source->destFolder);

    // The value is kept but fails validation because no such file exists, so sourceFilePath gives
    // an empty path instead of the typed one.
    source->sourceFile->setValue(u"/nonexistent/export.txt");
    EXPECT_FALSE(source->sourceFile->validate());
    EXPECT_TRUE(source->sourceFilePath().IsEmpty()) << "only a validated file is read";
}

TEST(QVImportProvider, SafariCountsTheKeychainsInternetPasswords)
{
    // The backend is a setting of the whole process. The memory one keeps the user's own keychain
    // out of the test, and the former one is put back at the end.
    const platform::KeychainBackend was = platform::ActiveKeychainBackend();
    platform::SetKeychainBackend(platform::KeychainBackend::Memory);
    int error = 0;
    std::size_t before = 0;
    // The memory keychain may already hold entries, so the test expects two more than this count
    // and not exactly two.
    ASSERT_TRUE(platform::CountInternetPasswords(before, error));
    for (const char* account : {"ann", "ben"})
        platform::AddInternetPassword({"safari-count.example", account, 0, 443, ""}, "pw", error);
    g_importTrace.clear();
    // The hook is set around the constructor alone, because the provider counts the passwords and
    // traces the number while it is being built.
    ZotTraceSetTestHook(&CollectImportTrace);
    QVSafariImportProvider safari;
    ZotTraceSetTestHook(nullptr);
    EXPECT_EQ(safari.loggedCount(), int(before) + 2);
    EXPECT_NE(g_importTrace.find("Found " + std::to_string(before + 2) + " items."), std::string::npos)
        << g_importTrace;
    ASSERT_EQ(safari.importSources().size(), 2u);
    EXPECT_EQ(safari.importSources()[0]->title(), CStringW(u"Saved passwords"));
    EXPECT_EQ(safari.importSources()[1]->title(), CStringW(u"Bookmarks"));
    EXPECT_EQ(safari.parameter(), nullptr);
    for (const char* account : {"ann", "ben"})
        platform::DeleteInternetPassword({"safari-count.example", account, 0, 443, ""}, error);
    platform::SetKeychainBackend(was);
}

} // namespace
