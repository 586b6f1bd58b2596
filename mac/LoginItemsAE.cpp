#include "LoginItemsAE.h"

#include <climits>
#include <cstring>

#include "sysevents/SystemEvents.h"

using namespace platform;

namespace {

// The longest path the file system names, terminating zero included.
constexpr std::size_t kPathBuffer = PATH_MAX;
// How long a sent event waits for its reply, in sixtieths of a second.
constexpr long kReplyTimeoutTicks = 300;

} // namespace

void AEDisposeDescQ(AEDesc& desc)
{
    desc = AEDesc();
}

OSStatus LaunchSystemEvents(ProcessSerialNumber& psn)
{
    return SystemEvents::Instance().Launch(psn);
}

OSStatus FindSystemEvents(ProcessSerialNumber& psn)
{
    OSStatus status = SystemEvents::Instance().FindProcess(psn);
    if (status == kStatusProcessNotFound)
        status = LaunchSystemEvents(psn);
    return status;
}

OSStatus SendAppleEvent(const AppleEvent& event, AEDesc& reply)
{
    OSStatus status = SystemEvents::Instance().Send(event, reply, kReplyTimeoutTicks);
    if (status == kStatusNoErr && !reply.IsNull()) {
        std::int16_t errorNumber = 0;
        std::size_t size = 0;
        status = GetKeyPtr(reply, keyErrorNumber, typeSInt16, &errorNumber, sizeof errorNumber, size);
        if (status == kStatusDescNotFound)
            status = kStatusNoErr;
        else if (status == kStatusNoErr)
            status = errorNumber;
    }
    return status;
}

OSStatus SendEventToSystemEventsWithParameters(OSType eventClass, OSType eventID, AEDesc* reply,
                                               std::initializer_list<AEParam> params)
{
    if (reply)
        AEDisposeDescQ(*reply);
    ProcessSerialNumber psn;
    OSStatus status = FindSystemEvents(psn);
    if (status != kStatusNoErr)
        return status;

    AppleEvent event;
    event.eventClass = eventClass;
    event.eventID = eventID;
    event.target = MakeValueDesc(typeProcessSerialNumber, psn);
    for (const AEParam& param : params) {
        if (param.keyword == 0)
            break;
        if (!param.desc)
            return kStatusParamErr;
        PutKeyDesc(event.parameters, param.keyword, *param.desc);
    }

    AEDesc answer;
    status = SendAppleEvent(event, answer);
    if (status == kStatusNoErr && reply)
        *reply = answer;
    else
        AEDisposeDescQ(answer);
    return status;
}

OSStatus CreateCFArrayFromAEDescList(const AEDesc& list, LoginItemArrayRef& items)
{
    items.reset();
    auto array = std::make_shared<LoginItemArray>();
    const long count = CountItems(list);
    for (long i = 1; i <= count; ++i) {
        AEDesc element, record;
        OSStatus status = GetNthDesc(list, i, element);
        if (status == kStatusNoErr)
            status = CoerceDesc(element, typeAERecord, record);
        char path[kPathBuffer];
        std::size_t size = 0;
        if (status == kStatusNoErr)
            status = GetKeyPtr(record, propPath, typeUTF8Text, path, sizeof path - 1, size);
        if (status != kStatusNoErr)
            return status;
        const std::string itemPath(path, size < sizeof path - 1 ? size : sizeof path - 1);

        LoginItem item;
        FileRef ref;
        // An item that is gone still keeps its place, under the stored path.
        if (MakeFileRef(itemPath, ref) == kStatusNoErr)
            item.URL = FileURL::FromFileRef(ref);
        else
            item.URL = FileURL::FromPath(itemPath, false);
        if (item.URL.Empty())
            return kStatusCoreFoundation;
        std::uint8_t hidden = 0;
        if (GetKeyPtr(record, propHidden, typeBoolean, &hidden, sizeof hidden, size) != kStatusNoErr)
            hidden = 0;
        item.Hidden = hidden != 0;
        array->push_back(item);
    }
    items = std::move(array);
    return kStatusNoErr;
}

OSStatus LIAECopyLoginItems(LoginItemArrayRef& items)
{
    items.reset();
    const AEDesc every = MakeObjSpecifier(cLoginItem, AEDesc(), formAbsolutePosition,
                                          MakeValueDesc(typeAbsoluteOrdinal, kAEAll));
    const AEDesc properties = MakeObjSpecifier(cProperty, every, formPropertyID, MakeValueDesc(typeType, pAllProperties));
    AEDesc reply;
    OSStatus status = SendEventToSystemEventsWithParameters(kCoreEventClass, kAEGetData, &reply,
                                                            {{keyDirectObject, &properties}, {0, nullptr}});
    AEDesc direct, list;
    if (status == kStatusNoErr)
        status = GetKeyDesc(reply, keyDirectObject, direct);
    if (status == kStatusNoErr)
        status = CoerceDesc(direct, typeAEList, list);
    if (status == kStatusNoErr)
        status = CreateCFArrayFromAEDescList(list, items);
    AEDisposeDescQ(reply);
    return status;
}

OSStatus LIAEAddRefAtEnd(const FileRef& item, bool hideIt)
{
    const AEDesc objectClass = MakeValueDesc(typeType, cLoginItem);

    if (item.path.empty() || item.path.size() >= kPathBuffer)
        return kStatusParamErr;
    AEDesc path;
    OSStatus status = CoerceDesc(MakeDesc(typeUTF8Text, item.path.data(), item.path.size()), typeUnicodeText, path);
    if (status != kStatusNoErr)
        return status;
    AEDesc properties = MakeRecord();
    PutKeyDesc(properties, propPath, path);
    PutKeyDesc(properties, propHidden, MakeValueDesc(typeBoolean, std::uint8_t(hideIt ? 1 : 0)));

    AEDesc end = MakeRecord();
    PutKeyDesc(end, keyAEObject, AEDesc());
    PutKeyDesc(end, keyAEPosition, MakeValueDesc(typeEnumerated, kAEEnd));
    AEDesc location;
    status = CoerceDesc(end, typeInsertionLoc, location);
    if (status != kStatusNoErr)
        return status;

    return SendEventToSystemEventsWithParameters(
        kCoreEventClass, kAECreateElement, nullptr,
        {{keyAEObjectClass, &objectClass}, {keyAEPropData, &properties}, {keyAEInsertHere, &location}, {0, nullptr}});
}

OSStatus LIAEAddURLAtEnd(const FileURL& item, bool hideIt)
{
    FileRef ref;
    if (item.GetFileRef(ref) != kStatusNoErr)
        return kStatusFileNotFound;
    return LIAEAddRefAtEnd(ref, hideIt);
}

OSStatus LIAERemove(long itemIndex)
{
    const std::int64_t position = std::int64_t(itemIndex) + 1;
    const AEDesc key = MakeValueDesc(typeSInt32, position);
    const AEDesc item = MakeObjSpecifier(cLoginItem, AEDesc(), formAbsolutePosition, key);
    return SendEventToSystemEventsWithParameters(kCoreEventClass, kAEDelete, nullptr,
                                                 {{keyDirectObject, &item}, {0, nullptr}});
}
