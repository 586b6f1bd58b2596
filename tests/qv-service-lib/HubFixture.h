#pragma once
// Programs of one user on a private bus: each peer is a hub over its own
// socket in a runtime folder of the test's own, on a run loop of its own.
// The process-wide settings of the hub (this program's identifier, the
// services, the directory, the window side) start empty in every test.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QVExternalAppController.h"
#include "QVNotification.h"
#include "bus/DistributedBus.h"
#include "runloop/RunLoop.h"
#include "ui/Application.h"

namespace kvtest {

struct HubPeer
{
    platform::RunLoop loop;
    std::shared_ptr<platform::DistributedBus> bus = std::make_shared<platform::DistributedBus>();
    std::unique_ptr<QVNotification> hub;
};

class HubTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-hub-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        platform::SetRuntimeFolderForTest(m_folder);
        platform::ui::Application::ResetShared();
        QvSetBundleIdentifier("");
        QvHubServices() = {};
        QvHubServices().terminate = [this] { ++m_terminated; };
        QvSetProgramDirectory(nullptr);
        QvSetWindowSide(nullptr);
        QvSetBrowserEmbedProxy(nullptr);
        QVExternalAppController::ResetProcessState();
    }
    void TearDown() override
    {
        QVExternalAppController::ResetProcessState();
        m_peers.clear();
        QvHubServices() = {};
        QvSetProgramDirectory(nullptr);
        QvSetWindowSide(nullptr);
        QvSetBrowserEmbedProxy(nullptr);
        QvSetBundleIdentifier("");
        platform::ui::Application::ResetShared();
        platform::SetRuntimeFolderForTest("");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    /** A new program on the bus; with manualClock, its loop reads m_clock. */
    QVNotification& AddPeer(bool manualClock = false)
    {
        auto peer = std::make_unique<HubPeer>();
        if (manualClock)
            peer->loop.SetClock(m_clock);
        int errorNumber = 0;
        EXPECT_TRUE(peer->bus->Open(errorNumber)) << errorNumber;
        peer->hub = std::make_unique<QVNotification>(peer->bus, peer->loop);
        m_peers.push_back(std::move(peer));
        return *m_peers.back()->hub;
    }

    HubPeer& Peer(std::size_t index) { return *m_peers.at(index); }

    /** Runs every peer's ready work once. */
    void RunReady()
    {
        for (auto& peer : m_peers)
            peer->loop.RunInMode(platform::kDefaultMode, peer->loop.GetClock().Now());
    }

    /** Runs the peers until done() or five seconds have passed. */
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            RunReady();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    /** Runs the peers for a while, for checking that something does not arrive. */
    void Settle(std::chrono::milliseconds span = std::chrono::milliseconds(200))
    {
        RunUntil([] { return false; }, span);
    }

    std::string m_folder;
    int m_terminated = 0;
    platform::ManualClock m_clock; // outlives the peers' loops
    std::vector<std::unique_ptr<HubPeer>> m_peers;
};

/** Records what reaches a local listener. */
struct RecordingListener : QVNotificationDelegate
{
    void SettingsChanged(const std::string& reason) override { reasons.push_back(reason); }
    void StartSync(bool byUser) override { starts.push_back(byUser); }
    void SyncComplete(int result, const std::string& error, std::uint64_t local, std::uint64_t remote,
                      const QVUserInfo& extra) override
    {
        completes.push_back({result, error, local, remote, extra});
    }
    void SyncProgress(double fraction) override { progress.push_back(fraction); }
    void SelectObject(const QVItemName& name, bool create) override { selected.push_back({name, create}); }

    struct Complete
    {
        int result;
        std::string error;
        std::uint64_t local, remote;
        QVUserInfo extra;
    };
    std::vector<std::string> reasons;
    std::vector<bool> starts;
    std::vector<Complete> completes;
    std::vector<double> progress;
    std::vector<std::pair<QVItemName, bool>> selected;
};

} // namespace kvtest
