#include "notify/LocalNotifications.h"

#include <algorithm>

namespace platform {

struct NotificationCenter::Observer
{
    ObserverToken token;
    std::string name;
    const void* object;
    NotificationCallback fn;
    bool active = true; // guarded by the center's mutex
    int inFlight = 0;   // deliveries running now, on any thread; guarded likewise
};

namespace {
// The observers whose callbacks this thread is running, innermost last, so
// that an observer removing itself does not wait for its own delivery.
thread_local std::vector<const void*> t_delivering;
} // namespace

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
    bySender_[object].push_back(observer);
    senderOf_.emplace(observer->token, object);
    return observer->token;
}

bool NotificationCenter::RemoveObserver(ObserverToken token)
{
    std::unique_lock lock(mutex_);
    const auto sender = senderOf_.find(token);
    if (sender == senderOf_.end())
        return false;
    const auto list = bySender_.find(sender->second);
    senderOf_.erase(sender);
    auto it = std::find_if(list->second.begin(), list->second.end(),
                           [token](const auto& o) { return o->token == token; });
    const std::shared_ptr<Observer> removed = *it;
    removed->active = false;
    list->second.erase(it);
    if (list->second.empty())
        bySender_.erase(list);
    const int own = static_cast<int>(std::count(t_delivering.begin(), t_delivering.end(), removed.get()));
    delivered_.wait(lock, [&] { return removed->inFlight == own; });
    return true;
}

void NotificationCenter::Post(const std::string& name, const void* object, const UserInfo& userInfo)
{
    // Deliver from a snapshot: callbacks may change the list while we walk it.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mutex_);
        static const ObserverList none;
        const auto listOf = [this](const void* sender) -> const ObserverList& {
            const auto it = bySender_.find(sender);
            return it == bySender_.end() ? none : it->second;
        };
        const ObserverList& anySender = listOf(kAnyObject);
        const ObserverList& thisSender = object == kAnyObject ? none : listOf(object);
        // Both lists are in registration order (rising tokens): merged, the
        // observers hear the post in the order they registered.
        auto a = anySender.begin();
        auto b = thisSender.begin();
        while (a != anySender.end() || b != thisSender.end()) {
            const bool takeAny = b == thisSender.end() || (a != anySender.end() && (*a)->token < (*b)->token);
            const std::shared_ptr<Observer>& o = takeAny ? *a++ : *b++;
            if (o->name.empty() || o->name == name)
                matching.push_back(o);
        }
    }
    const Notification note{name, object, userInfo};
    for (const auto& o : matching)
    {
        {
            std::lock_guard lock(mutex_);
            if (!o->active || !o->fn)
                continue;
            ++o->inFlight;
        }
        t_delivering.push_back(o.get());
        struct EndDelivery
        {
            NotificationCenter& center;
            Observer& observer;
            ~EndDelivery()
            {
                t_delivering.pop_back();
                std::lock_guard lock(center.mutex_);
                --observer.inFlight;
                center.delivered_.notify_all();
            }
        } end{*this, *o};
        o->fn(note);
    }
}

} // namespace platform
