#pragma once
// A per-user broadcast bus for notifications between the programs of one
// user. Each peer binds its own datagram socket in the user's private runtime
// folder; posting sends one datagram to every other peer's socket found there.
// A message carries a notification name and a map of strings. Receivers keep
// only messages sent by their own user (the kernel attaches the sender's
// credentials) and drop anything malformed or larger than kMaxBusMessage.
//
// Delivery is explicit: Receive() reads what is pending and calls the
// observers on the calling thread. A run loop that wants to be woken watches
// Descriptor() for input and calls Receive() with a zero timeout.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/** The user info of a notification: string keys to string values (UTF-8). */
using BusUserInfo = std::map<std::string, std::string>;

struct BusNotification
{
    std::string name;
    BusUserInfo userInfo;
};

using BusObserver = std::function<void(const BusNotification&)>;

/** Largest encoded message the bus sends or accepts, in bytes. */
constexpr std::size_t kMaxBusMessage = 64 * 1024;

/**
 * Encodes a notification for the wire: "KVB1", then the name, the number of
 * entries and each key and value, every length and count a 32-bit
 * little-endian number before its bytes.
 * @return false (EMSGSIZE) when the result would exceed kMaxBusMessage, or
 *         EINVAL for an empty name
 */
bool EncodeBusMessage(const BusNotification& notification, std::string& bytes, int& errorNumber);

/**
 * Decodes one message. Lengths and counts are checked against the bytes
 * present; an empty name, a repeated key, trailing bytes or a message over
 * kMaxBusMessage are refused.
 * @return false when the message is malformed; notification is then empty
 */
bool DecodeBusMessage(std::string_view bytes, BusNotification& notification);

/**
 * The interface the rest of the system posts and observes through; the
 * socket bus in programs, the in-process bus in unit tests.
 */
class NotificationBus
{
public:
    virtual ~NotificationBus() = default;

    /**
     * Calls observer for every received notification named name (every
     * notification when name is empty).
     * @return a token for RemoveObserver, never 0
     */
    int AddObserver(const std::string& name, BusObserver observer);
    void RemoveObserver(int token);

    /**
     * Sends the notification to every other peer of the bus; the poster's own
     * observers do not see it.
     * @param reached when not null, receives the number of peers it was handed to
     * @return false with the system error number when it cannot be sent at
     *         all (not open, EMSGSIZE, EINVAL for an empty name); a peer that
     *         is gone or whose queue is full is skipped, not an error
     */
    virtual bool Post(const BusNotification& notification, int& errorNumber, std::size_t* reached = nullptr) = 0;

    /**
     * Waits up to timeout for a message, then delivers every pending one to
     * the observers. A zero timeout only takes what is already there.
     * @return the number of notifications delivered
     */
    virtual std::size_t Receive(std::chrono::milliseconds timeout) = 0;

    /** A descriptor that becomes readable when messages wait, or -1. */
    virtual int Descriptor() const = 0;

protected:
    void Deliver(const BusNotification& notification);

private:
    struct Observer
    {
        int token;
        std::string name;
        BusObserver callback;
    };
    std::vector<Observer> m_observers;
    int m_nextToken = 1;
};

/**
 * The per-user runtime folder: $XDG_RUNTIME_DIR/kelvanor when that variable
 * names a folder owned by the user, otherwise /tmp/kelvanor-<uid>-run. The
 * folder is created with mode 0700 when missing and must then be a real
 * folder (not a link), owned by the user, with mode exactly 0700.
 * @return false with the system error number (EPERM when the check fails)
 */
bool GetRuntimeFolder(std::string& path, int& errorNumber);

/** Checks the runtime folder rules above on an existing path (EPERM, or lstat's error). */
bool CheckPrivateFolder(const std::string& path, int& errorNumber);

/**
 * Creates path with mode 0700 when missing, then applies CheckPrivateFolder:
 * a folder that already exists, possibly planted by someone else in /tmp,
 * is used only when it passes every check.
 */
bool MakePrivateFolder(const std::string& path, int& errorNumber);

/**
 * Makes GetRuntimeFolder return path unchecked (empty restores the normal
 * rule). For tests, which use a private folder each.
 */
void SetRuntimeFolderForTest(const std::string& path);

/**
 * Changes each time SetRuntimeFolderForTest is called: with it and the
 * XDG_RUNTIME_DIR variable unchanged, GetRuntimeFolder names the same
 * folder as before, so a caller that still finds its own file there need
 * not ask again.
 */
std::uint64_t RuntimeFolderGeneration();

/** The bus over Unix-domain datagram sockets in the runtime folder. */
class DistributedBus final : public NotificationBus
{
public:
    DistributedBus() = default;
    ~DistributedBus() override;
    DistributedBus(const DistributedBus&) = delete;
    DistributedBus& operator=(const DistributedBus&) = delete;

    /**
     * Binds this peer's socket ("bus-<pid>-<random>.sock") in the runtime folder.
     * @return false with the system error number
     */
    bool Open(int& errorNumber);

    /** Closes the socket and removes its file. */
    void Close();

    bool Post(const BusNotification& notification, int& errorNumber, std::size_t* reached = nullptr) override;
    std::size_t Receive(std::chrono::milliseconds timeout) override;
    int Descriptor() const override { return m_fd; }

    /** Path of this peer's socket file; empty when not open. */
    const std::string& SocketPath() const { return m_path; }

    /** Messages refused so far: another user's, malformed or oversized. */
    std::size_t DroppedCount() const { return m_dropped; }

private:
    int m_fd = -1;
    std::string m_folder;
    std::string m_path;
    std::string m_fileName;
    std::size_t m_dropped = 0;
};

/**
 * A bus within one process for unit tests. Peers joined to the same hub see
 * each other's posts, queued until the receiving peer calls Receive().
 */
class InProcessBus final : public NotificationBus
{
public:
    class Hub;

    /** Joins hub (a new private hub when null). */
    explicit InProcessBus(std::shared_ptr<Hub> hub = nullptr);
    ~InProcessBus() override;
    InProcessBus(const InProcessBus&) = delete;
    InProcessBus& operator=(const InProcessBus&) = delete;

    static std::shared_ptr<Hub> NewHub();
    const std::shared_ptr<Hub>& GetHub() const { return m_hub; }

    bool Post(const BusNotification& notification, int& errorNumber, std::size_t* reached = nullptr) override;
    /** Never waits: there is no other thread that could post meanwhile in a unit test. */
    std::size_t Receive(std::chrono::milliseconds timeout) override;
    int Descriptor() const override { return -1; }

private:
    friend class Hub;
    std::shared_ptr<Hub> m_hub;
    std::mutex m_queueMutex;
    std::deque<BusNotification> m_queue; // guarded by m_queueMutex
};

} // namespace platform
