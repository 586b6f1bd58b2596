/*
 * Runs NotificationCenter through its public calls: an observer is added with a name and a sender
 * to filter on, Post runs the callbacks that match, and RemoveObserver ends a registration by its
 * token. The first tests pin down matching, order and payload on one thread. Later ones let
 * callbacks change the registry while it delivers, and let several threads add, post and remove at
 * once. Callbacks write to locals captured by reference, and checks placed right after Post rely
 * on delivery having finished when it returns.
 */
#include "notify/LocalNotifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using platform::kAnyObject;
using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverToken;

TEST(LocalNotificationsTest, DeliversByNameAndObjectInRegistrationOrder)
{
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    std::vector<std::string> log;
    struct Reg { const char* label; const char* name; const void* object; };
    // An empty name matches any name and kAnyObject matches any sender. A post of "changed" by
    // senderB therefore reaches the first, second and fifth entries, in that order.
    const Reg regs[] = {
        {"anyName-anyObject", "", kAnyObject},
        {"changed-anyObject", "changed", kAnyObject},
        {"changed-A", "changed", &senderA},
        {"closed-A", "closed", &senderA},
        {"anyName-B", "", &senderB},
        // A catch-all registered after a sender's own observers still hears
        // after them.
        {"closed-anyObject", "closed", kAnyObject},
    };
    // The lambda copies r, so the callback keeps its own label after the loop has moved on.
    for (const Reg& r : regs)
        center.AddObserver(r.name, r.object, [&log, r](const Notification& n) {
            log.push_back(std::string(r.label) + ":" + n.name);
        });

    struct Case { const char* name; const void* object; std::vector<std::string> expected; };
    // A post with a null sender reaches only the kAnyObject entries, and "Changed" finds just the
    // catch-all because names are compared with case.
    const Case cases[] = {
        {"changed", &senderA, {"anyName-anyObject:changed", "changed-anyObject:changed", "changed-A:changed"}},
        {"changed", &senderB, {"anyName-anyObject:changed", "changed-anyObject:changed", "anyName-B:changed"}},
        {"changed", nullptr, {"anyName-anyObject:changed", "changed-anyObject:changed"}},
        {"closed", &senderA, {"anyName-anyObject:closed", "closed-A:closed", "closed-anyObject:closed"}},
        {"closed", &senderB, {"anyName-anyObject:closed", "anyName-B:closed", "closed-anyObject:closed"}},
        {"Changed", &senderA, {"anyName-anyObject:Changed"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.clear();
        center.Post(c.name, c.object);
        EXPECT_EQ(log, c.expected);
    }
}

TEST(LocalNotificationsTest, PassesUserInfoAndObject)
{
    NotificationCenter center;
    int sender = 0;
    Notification seen{};
    center.AddObserver("saved", kAnyObject, [&](const Notification& n) { seen = n; });
    center.Post("saved", &sender, {{"path", "/tmp/a b"}, {"count", "3"}});
    EXPECT_EQ(seen.name, "saved");
    EXPECT_EQ(seen.object, &sender);
    // The pairs stand here in another order than they were posted, so the comparison also requires
    // that UserInfo does not depend on insertion order.
    EXPECT_EQ(seen.userInfo, (platform::UserInfo{{"count", "3"}, {"path", "/tmp/a b"}}));
}

TEST(LocalNotificationsTest, ObserversMayChangeTheRegistryDuringDelivery)
{
    NotificationCenter center;
    std::vector<std::string> log;
    // The tokens are declared ahead of the callbacks, which capture them by reference and read
    // them only during Post, after AddObserver has filled them in.
    ObserverToken self = 0, later = 0, added = 0;
    self = center.AddObserver("n", kAnyObject, [&](const Notification&) {
        log.push_back("self");
        EXPECT_TRUE(center.RemoveObserver(self));
        // The later observer has not had its turn in the running delivery, so this removal must
        // silence it there too, not just in future posts.
        EXPECT_TRUE(center.RemoveObserver(later));
        // This observer joins after the outer post began, so only the nested post reaches it.
        added = center.AddObserver("n", kAnyObject, [&](const Notification&) { log.push_back("added"); });
        // Posting from inside a delivery nests; the removed ones stay silent.
        center.Post("n");
    });
    later = center.AddObserver("n", kAnyObject, [&](const Notification&) { log.push_back("later"); });
    center.AddObserver("n", kAnyObject, [&](const Notification&) { log.push_back("last"); });

    center.Post("n");
    // Nested post: "last" and the new observer; then the outer post goes on with "last".
    EXPECT_EQ(log, (std::vector<std::string>{"self", "last", "added", "last"}));

    log.clear();
    center.Post("n");
    EXPECT_EQ(log, (std::vector<std::string>{"last", "added"}));

    EXPECT_FALSE(center.RemoveObserver(self));
    // Zero is the value the tokens start with here, and removing it must report that nothing was
    // found.
    EXPECT_FALSE(center.RemoveObserver(0));
    EXPECT_TRUE(center.RemoveObserver(added));
    EXPECT_FALSE(center.RemoveObserver(added));
}

TEST(LocalNotificationsTest, RegistrationAndPostingAreThreadSafe)
{
    NotificationCenter center;
    // Callbacks run on whichever thread posts, so several threads may raise this counter at once.
    std::atomic<int> permanentCalls{0};
    center.AddObserver("tick", kAnyObject, [&](const Notification&) { ++permanentCalls; });

    constexpr int kThreads = 4, kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
            {
                // The counter dies at the end of the round while other threads may still be
                // posting "tick". That works only because RemoveObserver waits for deliveries in
                // progress on those threads.
                std::atomic<int> mine{0};
                const ObserverToken token = center.AddObserver("tick", kAnyObject, [&](const Notification&) { ++mine; });
                center.Post("tick");
                EXPECT_TRUE(center.RemoveObserver(token));
                // The count may exceed 1, since posts from other threads can arrive between
                // registration and removal.
                EXPECT_GE(mine.load(), 1); // its own post always reaches it
            }
        });
    for (auto& t : threads)
        t.join();
    // Each post reaches the permanent observer exactly once, so 4 threads with 200 rounds give 800
    // calls.
    EXPECT_EQ(permanentCalls.load(), kThreads * kRounds);
}

TEST(LocalNotificationsTest, DefaultIsOneRegistry)
{
    EXPECT_EQ(&NotificationCenter::Default(), &NotificationCenter::Default());
}

namespace {

// RemoveObserver on one thread waits for a delivery running on another, so
// what the callback captured may be destroyed as soon as it returns.
TEST(LocalNotificationsTest, RemovalWaitsForADeliveryOnAnotherThread)
{
    NotificationCenter center;
    std::mutex m;
    std::condition_variable cv;
    // The three flags are read and written only with m held, and changes are announced through cv.
    bool inCallback = false, release = false, removed = false;
    const ObserverToken token = center.AddObserver("slow", kAnyObject, [&](const Notification&) {
        std::unique_lock lock(m);
        inCallback = true;
        cv.notify_all();
        // Waiting gives up m, which lets the other threads look at the flags while this delivery
        // stays open.
        cv.wait(lock, [&] { return release; });
    });
    std::thread poster([&] { center.Post("slow"); });
    {
        // The remover may start only once the callback is running. Otherwise the removal could
        // come first and return at once, with no delivery to wait for.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return inCallback; });
    }
    std::thread remover([&] {
        // This call is made before m is locked. Holding m here would keep the callback from waking
        // up, and both threads would wait forever.
        center.RemoveObserver(token);
        std::lock_guard lock(m);
        removed = true;
        cv.notify_all();
    });
    {
        // The remover cannot finish while the callback runs.
        std::unique_lock lock(m);
        // A removal that did not wait would normally set the flag within these 50 milliseconds; a
        // correct one makes the test spend the whole time.
        EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return removed; }));
        release = true;
        cv.notify_all();
        cv.wait(lock, [&] { return removed; });
    }
    poster.join();
    remover.join();
}

TEST(LocalNotificationsTest, AnObserverMayRemoveItselfWhileDelivering)
{
    NotificationCenter center;
    int calls = 0;
    ObserverToken token = 0;
    // Here the removal comes from the delivering thread itself, so it must not wait for the
    // delivery to end, or it would wait for itself. The first post raises calls to 1 and the
    // second finds no observer.
    token = center.AddObserver("once", kAnyObject, [&](const Notification&) {
        ++calls;
        EXPECT_TRUE(center.RemoveObserver(token));
    });
    center.Post("once");
    center.Post("once");
    EXPECT_EQ(calls, 1);
}

} // namespace
