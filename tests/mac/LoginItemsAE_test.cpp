#include "LoginItemsAE.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LoginItemsSupport.h"
#include "support/FifoGuard.h"
#include "support/ScratchDir.h"
#include "sysevents/SystemEvents.h"

namespace {

using namespace platform;

// Each case keeps its login items in its own folder, with the service not
// running at the start.
class LoginItemsTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        kvtest::ScratchDirTest::SetUp();
        std::filesystem::create_directories(Path("apps/Folder App"));
        WriteFile("apps/tray", "");
        SystemEvents::Instance().SetLoginItemsFolderForTest(Path("state"));
        SystemEvents::Instance().QuitForTest();
        SystemEvents::Instance().ClearSentEventsForTest();
        SystemEvents::Instance().SetRecordingForTest(true);
    }
    void TearDown() override
    {
        SystemEvents::Instance().SetLoginItemsFolderForTest("");
        SystemEvents::Instance().SetRecordingForTest(false);
        SystemEvents::Instance().ClearSentEventsForTest();
        kvtest::ScratchDirTest::TearDown();
    }

    static PlatformStringRef S(const std::string& s) { return PlatformString::WithUtf8String(s.c_str()); }
    static const std::vector<AppleEvent>& Sent() { return SystemEvents::Instance().SentEventsForTest(); }

    std::vector<std::string> ListedUrls()
    {
        LoginItemArrayRef items;
        EXPECT_EQ(LIAECopyLoginItems(items), kStatusNoErr);
        std::vector<std::string> urls;
        if (items) {
            for (const LoginItem& item : *items)
                urls.push_back(item.URL.Text() + (item.Hidden ? " hidden" : ""));
        }
        return urls;
    }
};

std::string Code(const AEDesc& desc)
{
    OSType code = 0;
    if (desc.data.size() == sizeof code)
        std::memcpy(&code, desc.data.data(), sizeof code);
    return FourCharText(code);
}

TEST_F(LoginItemsTest, ListingStartsTheServiceAndAsksForAllProperties)
{
    const int launches = SystemEvents::Instance().LaunchCountForTest();
    LoginItemArrayRef items;
    EXPECT_EQ(LIAECopyLoginItems(items), kStatusNoErr);
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->empty());
    EXPECT_EQ(SystemEvents::Instance().LaunchCountForTest(), launches + 1);

    // Once running it is found, not started again.
    EXPECT_EQ(LIAECopyLoginItems(items), kStatusNoErr);
    EXPECT_EQ(SystemEvents::Instance().LaunchCountForTest(), launches + 1);

    ASSERT_EQ(Sent().size(), 2u);
    const AppleEvent& event = Sent()[0];
    EXPECT_EQ(FourCharText(event.eventClass), "core");
    EXPECT_EQ(FourCharText(event.eventID), "getd");
    EXPECT_EQ(event.target.descriptorType, typeProcessSerialNumber);
    AEDesc specifier, want, form, seld, from, innerWant, innerForm, innerSeld, innerFrom;
    ASSERT_EQ(GetKeyDesc(event.parameters, keyDirectObject, specifier), kStatusNoErr);
    ASSERT_EQ(GetKeyDesc(specifier, keyAEDesiredClass, want), kStatusNoErr);
    ASSERT_EQ(GetKeyDesc(specifier, keyAEKeyForm, form), kStatusNoErr);
    ASSERT_EQ(GetKeyDesc(specifier, keyAEKeyData, seld), kStatusNoErr);
    ASSERT_EQ(GetKeyDesc(specifier, keyAEContainer, from), kStatusNoErr);
    EXPECT_EQ(Code(want), "prop");
    EXPECT_EQ(Code(form), "prop");
    EXPECT_EQ(FourCharText(seld.descriptorType) + Code(seld), "typepALL");
    ASSERT_EQ(GetKeyDesc(from, keyAEDesiredClass, innerWant), kStatusNoErr);
    ASSERT_EQ(GetKeyDesc(from, keyAEKeyForm, innerForm), kStatusNoErr);
    ASSERT_EQ(GetKeyDesc(from, keyAEKeyData, innerSeld), kStatusNoErr);
    ASSERT_EQ(GetKeyDesc(from, keyAEContainer, innerFrom), kStatusNoErr);
    EXPECT_EQ(Code(innerWant), "logi");
    EXPECT_EQ(Code(innerForm), "indx");
    EXPECT_EQ(FourCharText(innerSeld.descriptorType) + Code(innerSeld), "absoall ");
    EXPECT_EQ(innerFrom.descriptorType, typeNull);
}

TEST_F(LoginItemsTest, AddSendsClassPropertiesAndEndLocation)
{
    FileRef ref;
    ASSERT_EQ(MakeFileRef(Path("apps/tray"), ref), kStatusNoErr);
    EXPECT_EQ(LIAEAddRefAtEnd(ref, true), kStatusNoErr);
    ASSERT_EQ(Sent().size(), 1u);
    const AppleEvent& event = Sent()[0];
    EXPECT_EQ(FourCharText(event.eventID), "crel");
    EXPECT_EQ(event.parameters.keys, (std::vector<AEKeyword>{keyAEObjectClass, keyAEPropData, keyAEInsertHere}));

    AEDesc objectClass, properties, location, path, hidden, object, position;
    ASSERT_EQ(GetKeyDesc(event.parameters, keyAEObjectClass, objectClass), kStatusNoErr);
    EXPECT_EQ(FourCharText(objectClass.descriptorType) + Code(objectClass), "typelogi");
    ASSERT_EQ(GetKeyDesc(event.parameters, keyAEPropData, properties), kStatusNoErr);
    EXPECT_EQ(properties.descriptorType, typeAERecord);
    ASSERT_EQ(GetKeyDesc(properties, propPath, path), kStatusNoErr);
    EXPECT_EQ(path.descriptorType, typeUnicodeText);
    EXPECT_EQ(Utf16BytesToUtf8(path.data), ref.path);
    ASSERT_EQ(GetKeyDesc(properties, propHidden, hidden), kStatusNoErr);
    EXPECT_EQ(hidden.descriptorType, typeBoolean);
    EXPECT_EQ(hidden.data, std::string(1, '\1'));
    ASSERT_EQ(GetKeyDesc(event.parameters, keyAEInsertHere, location), kStatusNoErr);
    EXPECT_EQ(location.descriptorType, typeInsertionLoc);
    ASSERT_EQ(GetKeyDesc(location, keyAEObject, object), kStatusNoErr);
    EXPECT_EQ(object.descriptorType, typeNull);
    ASSERT_EQ(GetKeyDesc(location, keyAEPosition, position), kStatusNoErr);
    EXPECT_EQ(FourCharText(position.descriptorType) + Code(position), "enumend ");
}

TEST_F(LoginItemsTest, AddingTwiceGivesTwoItemsInOrder)
{
    const std::string tray = FileURL::FromPath(Path("apps/tray"), false).Text();
    const std::string folder = FileURL::FromPath(Path("apps/Folder App"), true).Text();
    EXPECT_EQ(folder.substr(folder.size() - 13), "Folder%20App/");
    EXPECT_EQ(LIAEAddURLAtEnd(FileURL::FromPathOnDisk(Path("apps/tray")), false), kStatusNoErr);
    EXPECT_EQ(LIAEAddURLAtEnd(FileURL::FromPathOnDisk(Path("apps/Folder App")), true), kStatusNoErr);
    EXPECT_EQ(LIAEAddURLAtEnd(FileURL::FromPathOnDisk(Path("apps/tray")), false), kStatusNoErr);
    EXPECT_EQ(ListedUrls(), (std::vector<std::string>{tray, folder + " hidden", tray}));

    // A URL that names nothing is refused before any event goes out.
    SystemEvents::Instance().ClearSentEventsForTest();
    EXPECT_EQ(LIAEAddURLAtEnd(FileURL::FromPath(Path("apps/gone"), false), false), kStatusFileNotFound);
    EXPECT_EQ(LIAEAddURLAtEnd(FileURL::FromText("https://example.com/app"), false), kStatusFileNotFound);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(LoginItemsTest, ItemWhoseFileIsGoneIsStillListed)
{
    WriteFile("apps/old", "");
    EXPECT_EQ(LIAEAddURLAtEnd(FileURL::FromPathOnDisk(Path("apps/old")), true), kStatusNoErr);
    std::filesystem::remove(Path("apps/old"));
    EXPECT_EQ(ListedUrls(), (std::vector<std::string>{FileURL::FromPath(Path("apps/old"), false).Text() + " hidden"}));
}

TEST_F(LoginItemsTest, RemoveSendsOneBasedPosition)
{
    ASSERT_EQ(LIAEAddURLAtEnd(FileURL::FromPathOnDisk(Path("apps/tray")), false), kStatusNoErr);
    ASSERT_EQ(LIAEAddURLAtEnd(FileURL::FromPathOnDisk(Path("apps/Folder App")), false), kStatusNoErr);
    SystemEvents::Instance().ClearSentEventsForTest();

    EXPECT_EQ(LIAERemove(0), kStatusNoErr);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(FourCharText(Sent()[0].eventID), "delo");
    AEDesc specifier, want, form, seld;
    ASSERT_EQ(GetKeyDesc(Sent()[0].parameters, keyDirectObject, specifier), kStatusNoErr);
    ASSERT_EQ(GetKeyDesc(specifier, keyAEDesiredClass, want), kStatusNoErr);
    ASSERT_EQ(GetKeyDesc(specifier, keyAEKeyForm, form), kStatusNoErr);
    ASSERT_EQ(GetKeyDesc(specifier, keyAEKeyData, seld), kStatusNoErr);
    EXPECT_EQ(Code(want) + Code(form), "logiindx");
    EXPECT_EQ(seld.descriptorType, typeSInt32);
    ASSERT_EQ(seld.data.size(), 8u);
    std::int64_t position = 0;
    std::memcpy(&position, seld.data.data(), sizeof position);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(ListedUrls(), (std::vector<std::string>{FileURL::FromPath(Path("apps/Folder App"), true).Text()}));

    // The service's refusal comes back as the status.
    EXPECT_EQ(LIAERemove(5), kStatusIllegalIndex);
    EXPECT_EQ(LIAERemove(-1), kStatusIllegalIndex);
    EXPECT_EQ(ListedUrls().size(), 1u);
}

TEST_F(LoginItemsTest, DamagedListIsAFailureNotAnEmptyList)
{
    std::filesystem::create_directories(Path("state"));
    WriteFile("state/login-items", "something else\n");
    LoginItemArrayRef items;
    EXPECT_NE(LIAECopyLoginItems(items), kStatusNoErr);
    EXPECT_FALSE(items);
    EXPECT_FALSE(LoginItemsSupport::allLoginItems());
    EXPECT_EQ(LoginItemsSupport::indexForLoginItemWithPath(S(Path("apps/tray"))), -1);
    FileRef ref;
    ASSERT_EQ(MakeFileRef(Path("apps/tray"), ref), kStatusNoErr);
    EXPECT_NE(LIAEAddRefAtEnd(ref, false), kStatusNoErr);
    EXPECT_EQ(ReadFile("state/login-items"), "something else\n");
}

TEST_F(LoginItemsTest, APipeOrADeviceAsTheListIsAFailureNotAWait)
{
    std::filesystem::create_directories(Path("state"));
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "/dev/zero");
        std::filesystem::remove(Path("state/login-items"));
        ASSERT_EQ(fifo ? ::mkfifo(Path("state/login-items").c_str(), 0600)
                       : ::symlink("/dev/zero", Path("state/login-items").c_str()),
                  0);
        LoginItemArrayRef items;
        EXPECT_NE(kvtest::ReadWithoutWaitingOnFifo(Path("state/login-items"), [&] { return LIAECopyLoginItems(items); }),
                  kStatusNoErr);
        EXPECT_FALSE(items);
        FileRef ref;
        ASSERT_EQ(MakeFileRef(Path("apps/tray"), ref), kStatusNoErr);
        EXPECT_NE(kvtest::ReadWithoutWaitingOnFifo(Path("state/login-items"), [&] { return LIAEAddRefAtEnd(ref, false); }),
                  kStatusNoErr);
        struct stat st;
        ASSERT_EQ(::lstat(Path("state/login-items").c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced";
    }
}

TEST_F(LoginItemsTest, ReplyErrorNumbers)
{
    // An event the service does not know is answered with an error number;
    // a reply without one is success.
    AEDesc reply;
    EXPECT_EQ(SendEventToSystemEventsWithParameters(kCoreEventClass, FourCharCode("xxxx"), &reply, {}),
              kStatusEventNotHandled);
    EXPECT_TRUE(reply.IsNull());
    EXPECT_EQ(SendEventToSystemEventsWithParameters(kCoreEventClass, kAEDelete, nullptr,
                                                    {{keyDirectObject, nullptr}}),
              kStatusParamErr);
}

} // namespace
