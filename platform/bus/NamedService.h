#pragma once
// Named services: a program claims a name for the user's session so that a
// second copy can see it is already running. The claim is a listening socket
// in the abstract namespace named "kelvanor-<uid>-<session>-<name>", where
// <session> is a tag of the runtime folder (see bus/DistributedBus.h): the
// programs of one desktop session share it, while another session of the
// user, or a test's private home, has a folder and so names of its own. The
// kernel releases the name when the owner closes it or dies, so a crash
// leaves nothing stale behind. Presence only: nothing is ever read from or
// written to the socket.

#include <string>

namespace platform {

/**
 * The abstract address (without its leading NUL) that name stands for in
 * this session.
 * @return false with EINVAL for an empty name or one with NUL, or the error
 *         of GetRuntimeFolder
 */
bool NamedServiceAddress(const std::string& name, std::string& address, int& errorNumber);

class NamedService
{
public:
    NamedService() = default;
    ~NamedService();
    NamedService(const NamedService&) = delete;
    NamedService& operator=(const NamedService&) = delete;

    /**
     * Claims name for this user.
     * @return false with EADDRINUSE when a live process holds it (of any
     *         user: the abstract namespace is shared), EINVAL for an empty
     *         name or one with NUL, ENAMETOOLONG when it does not fit, EBUSY
     *         when this object already holds a name, the error of finding the
 *         runtime folder, or the system error
     */
    bool Register(const std::string& name, int& errorNumber);

    /** Gives the name up; nothing when none is held. */
    void Release();

    bool IsHeld() const { return m_fd >= 0; }

    /**
     * @return true when a live process of this user holds name; a holder of
     *         another user does not count. The holder's uid comes from the
     *         peer credentials of a probe connection or, when its queue is
     *         full, from the kernel's socket table (a kernel that cannot
     *         tell the uid there gives false)
     */
    static bool IsRegistered(const std::string& name);

private:
    int m_fd = -1;
};

} // namespace platform
