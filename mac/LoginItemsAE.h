#pragma once
// The user's login items through events to the session's "system events"
// service: list them, add one at the end, remove one by its index. Every
// function answers a status: 0 on success, otherwise the first failing
// step's (kStatusCoreFoundation when the result array cannot be made,
// kStatusFileNotFound when a URL names no existing item, kStatusProcessNotFound
// when the service can neither be found nor started).

#include <initializer_list>
#include <memory>
#include <vector>

#include "sysevents/AppleEvents.h"
#include "sysevents/FileURL.h"

/** A login item as the list gives it: the "URL" and "Hidden" entries. */
struct LoginItem
{
    platform::FileURL URL;
    bool Hidden = false; // the system hides the application after opening it
};
using LoginItemArray = std::vector<LoginItem>;
using LoginItemArrayRef = std::shared_ptr<const LoginItemArray>;

/** The login items in the user's order; items is null on failure. */
platform::OSStatus LIAECopyLoginItems(LoginItemArrayRef& items);
/** Adds the referenced application at the end of the list (twice when
 *  called twice). */
platform::OSStatus LIAEAddRefAtEnd(const platform::FileRef& item, bool hideIt);
/** The same from a file URL; kStatusFileNotFound when it names nothing. */
platform::OSStatus LIAEAddURLAtEnd(const platform::FileURL& item, bool hideIt);
/** Removes the item at the zero-based index. */
platform::OSStatus LIAERemove(long itemIndex);

/** One parameter of an event: a keyword and its descriptor. A keyword 0
 *  ends the parameters (anything after it is ignored). */
struct AEParam
{
    platform::AEKeyword keyword = 0;
    const platform::AEDesc* desc = nullptr;
};

/**
 * Sends an event of the class and id to the system events service (found
 * or started) with the parameters in order, and waits at most 5 seconds for
 * its reply.
 * @param reply when not null, receives the reply on success (null
 *        descriptor otherwise)
 */
platform::OSStatus SendEventToSystemEventsWithParameters(platform::OSType eventClass, platform::OSType eventID,
                                                         platform::AEDesc* reply,
                                                         std::initializer_list<AEParam> params);

/** Finds the running service, starting it when it is not running. */
platform::OSStatus FindSystemEvents(platform::ProcessSerialNumber& psn);
/** Starts the service found by its signature. */
platform::OSStatus LaunchSystemEvents(platform::ProcessSerialNumber& psn);
/** Sends and waits for the reply; a reply's "errn" is the status (none
 *  there is success). */
platform::OSStatus SendAppleEvent(const platform::AppleEvent& event, platform::AEDesc& reply);
/** Turns a list of login-item records into the array; the first element
 *  that cannot be read makes the result null. */
platform::OSStatus CreateCFArrayFromAEDescList(const platform::AEDesc& list, LoginItemArrayRef& items);
/** Disposes of the descriptor, leaving the null descriptor. */
void AEDisposeDescQ(platform::AEDesc& desc);
/** Releases a shared object when there is one. */
template <class T>
void CFQRelease(std::shared_ptr<T>& ref)
{
    ref.reset();
}
