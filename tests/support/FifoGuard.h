#pragma once
// Runs a reader that must not wait on a named pipe (FIFO) at its path: when
// the reader is still busy after a few seconds, the test fails and the pipe
// is opened for writing and closed, so that a reader blocked in open() or
// read() sees the end of the pipe and the test goes on instead of hanging.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace kvtest {

template <class Reader>
auto ReadWithoutWaitingOnFifo(const std::string& fifo, Reader reader) -> decltype(reader())
{
    auto result = std::async(std::launch::async, reader);
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "waited 5 s for the reader of the pipe " << fifo << ": it blocks on it";
        for (int i = 0; i < 100 && result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready;
             ++i) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return result.get();
}

} // namespace kvtest
