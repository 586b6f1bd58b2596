// Two threads find and drop the browser object of one frame object while a
// third forgets its registry entry: a lookup must never hand out an object
// that another thread is destroying. Built into the ThreadSanitizer program.
#include "QVMacDocument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BrowserController.h"

namespace {

TEST(QVMacDocumentStress, LookupsNeverHandOutADyingObject)
{
    CRefCountingPtr<BrowserFrameObject> frame(new BrowserFrameObject);
    frame->initFrame(u"f", true, QvReportedText(u"https://a.example/"), QvReportedText(u"complete"), nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    auto worker = [&] {
        for (int i = 0; i < 20000; ++i) {
            CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(frame);
            // A live object answers its frame; a dying one would not be handed out.
            if (!app || app->frameObject() != frame)
                ++bad;
            CQvComQIPtr<IWebBrowserApp> wb(app);
            if (!wb)
                ++bad;
        }
    };
    std::thread remover([&] {
        while (!stop.load())
            QVMacWebBrowserApp::removeFromMap(frame);
    });
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    stop = true;
    remover.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(QVMacWebBrowserApp::LiveCount(), 0);
    EXPECT_FALSE(QVMacWebBrowserApp::getInstanceIfExists(frame));
}

} // namespace
