#include "notify/LocalNotifications.h"

#include <algorithm>
#include <atomic>

namespace platform {

struct NotificationCenter::Observer
{
    ObserverToken token;
    std::string name;
    const void* object;
    NotificationCallback fn;
    std::atomic<bool> active{true};
};

NotificationCenter& NotificationCenter::Default()
{
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::AddObserver(std::string name, const void* object, NotificationCallback fn)
{
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->object = object;
    observer->fn = std::move(fn);
    std::lock_guard lock(mutex_);
    observer->token = nextToken_++;
    observers_.push_back(observer);
    return observer->token;
}

bool NotificationCenter::RemoveObserver(ObserverToken token)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(),
                           [token](const auto& o) { return o->token == token; });
    if (it == observers_.end())
        return false;
    (*it)->active = false;
    observers_.erase(it);
    return true;
}

void NotificationCenter::Post(const std::string& name, const void* object, const UserInfo& userInfo)
{
    // Deliver from a snapshot: callbacks may change the list while we walk it.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& o : observers_)
            if ((o->name.empty() || o->name == name) && (o->object == kAnyObject || o->object == object))
                matching.push_back(o);
    }
    const Notification note{name, object, userInfo};
    for (const auto& o : matching)
        if (o->active && o->fn)
            o->fn(note);
}

} // namespace platform
