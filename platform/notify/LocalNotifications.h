#pragma once
// An in-process notification registry: observers subscribe to a name (and
// optionally one sender object); posting delivers to each matching observer
// synchronously on the posting thread, in registration order.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

using UserInfo = std::map<std::string, std::string>;

/** What an observer receives. `object` is the sender, compared by address only. */
struct Notification
{
    std::string name;
    const void* object;
    UserInfo userInfo;
};

using ObserverToken = std::uint64_t; // 0 is never a valid token
using NotificationCallback = std::function<void(const Notification&)>;

/** Passed as the object filter: observe every sender. */
inline constexpr const void* kAnyObject = nullptr;

/**
 * The registry. All members may be called from any thread, and from inside an
 * observer's callback (which runs without the registry's lock held).
 *
 * A post delivers to the observers registered when it starts; an observer
 * removed during a delivery (itself or another) is not called afterwards,
 * and one added during a delivery first hears the next post. RemoveObserver
 * waits for deliveries of that observer running on other threads, so once it
 * returns the callback is never running nor called again and may capture
 * what the caller is about to destroy; an observer may remove itself from
 * within its own callback.
 */
class NotificationCenter
{
public:
    /** The process-wide registry. */
    static NotificationCenter& Default();

    /**
     * Registers fn for posts named `name` (empty: every name) whose object is
     * `object` (kAnyObject: every object).
     */
    ObserverToken AddObserver(std::string name, const void* object, NotificationCallback fn);
    /** @return false if the token was not registered. */
    bool RemoveObserver(ObserverToken token);

    void Post(const std::string& name, const void* object = nullptr, const UserInfo& userInfo = {});

private:
    struct Observer;

    using ObserverList = std::vector<std::shared_ptr<Observer>>; // in registration order

    std::mutex mutex_;
    std::condition_variable delivered_; // an observer's delivery has ended
    ObserverToken nextToken_ = 1;
    // Observers by the sender they watch (kAnyObject: every sender): a post
    // looks at its sender's observers and the catch-all ones only, so a
    // window of thousands of views that each watch their own frame posts
    // in constant time, not in the number of views.
    std::unordered_map<const void*, ObserverList> bySender_;
    std::unordered_map<ObserverToken, const void*> senderOf_;
};

} // namespace platform
