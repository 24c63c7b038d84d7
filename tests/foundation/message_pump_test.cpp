/*
 * Posts messages to a window whose procedure records what reaches it, and so checks which ones the
 * pumps dispatch, drop or leave in the queue. Queue, window procedure and host hook outlive a
 * single test, so the fixture clears them after each one.
 */
#include "foundation/MessagePump.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr HWND kWindow = 42;
constexpr uint32_t kPaint = 15;  // WM_PAINT
constexpr uint32_t kUser = 0x400;

class MessagePumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The procedure captures the fixture, so TearDown has to remove it before the fixture is
        // gone.
        SetWindowProc(kWindow, [this](const TMsg& m) { Seen.push_back(m.message); });
    }
    void TearDown() override {
        SetWindowProc(kWindow, nullptr);
        SetHostEventPump(nullptr);
        TMsg m;
        // Empties the queue, including a quit request left behind, so that the next test starts
        // without old messages.
        while (PeekMessage(m, PM_REMOVE)) {
        }
    }
    std::vector<uint32_t> Seen;
};

TEST_F(MessagePumpTest, InputIsDroppedAndEverythingElseDispatchedInOrder) {
    // Both ends of the keyboard and mouse ranges are dropped, while their direct neighbours, such
    // as WM_KEYFIRST - 1, must get through.
    const uint32_t posted[] = {kPaint, WM_KEYFIRST, WM_KEYLAST, kUser, WM_MOUSEFIRST, WM_MOUSELAST, WM_NCLBUTTONDOWN,
                               WM_KEYFIRST - 1, WM_KEYLAST + 1, WM_MOUSEFIRST - 1, WM_MOUSELAST + 1};
    for (uint32_t m : posted) PostMessage(kWindow, m, 0, 0);
    ProcessMessagesNoInput();
    EXPECT_EQ(Seen, (std::vector<uint32_t>{kPaint, kUser, WM_KEYFIRST - 1, WM_KEYLAST + 1, WM_MOUSEFIRST - 1,
                                           WM_MOUSELAST + 1}));
    TMsg m;
    // Dropped input has left the queue too; it is not merely skipped.
    EXPECT_FALSE(PeekMessage(m, PM_NOREMOVE));
}

TEST_F(MessagePumpTest, QuitRequestedDuringThePumpIsKeptForTheProgramLoop) {
    SetWindowProc(kWindow, [this](const TMsg& m) {
        Seen.push_back(m.message);
        if (m.message == kUser) PostQuitMessage(7);
    });
    PostMessage(kWindow, kUser, 0, 0);
    PostMessage(kWindow, kPaint, 0, 0);
    ProcessMessagesNoInput();
    // The message behind the request still ran; the request waits last in the queue.
    EXPECT_EQ(Seen, (std::vector<uint32_t>{kUser, kPaint}));
    TMsg m;
    // With only the quit request left, the call reports nothing to do and leaves the request for
    // the peek below.
    EXPECT_FALSE(ProcessPendingMessages(m));
    ASSERT_TRUE(PeekMessage(m, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7);
    EXPECT_FALSE(PeekMessage(m, PM_REMOVE));
}

TEST_F(MessagePumpTest, ProcessPendingMessagesRemovesOneMessage) {
    TMsg m;
    EXPECT_FALSE(ProcessPendingMessages(m));
    PostMessage(kWindow, WM_KEYFIRST, 1, 2);
    PostMessage(kWindow, kPaint, 3, 4);
    EXPECT_TRUE(ProcessPendingMessages(m));  // removed, though dropped
    // The caller receives the message even when it was dropped before reaching the window.
    EXPECT_EQ(m.message, WM_KEYFIRST);
    EXPECT_TRUE(Seen.empty());
    EXPECT_TRUE(ProcessPendingMessages(m));
    EXPECT_EQ(m.wParam, 3);
    EXPECT_EQ(Seen, (std::vector<uint32_t>{kPaint}));
}

TEST_F(MessagePumpTest, TheHostProcessesItsEventsFirstAndOnlyTheFullPumpTakesInput) {
    std::vector<std::string> order;
    SetHostEventPump([&](bool withInput) { order.push_back(withInput ? "host with input" : "host"); });
    SetWindowProc(kWindow, [&](const TMsg& m) { order.push_back("queue " + std::to_string(m.message)); });
    PostMessage(kWindow, kPaint, 0, 0);
    PostMessage(kWindow, WM_KEYFIRST, 0, 0);
    ProcessMessagesNoInput();
    PostMessage(kWindow, WM_KEYFIRST, 0, 0);
    PostQuitMessage(0);
    ProcessMessages();
    EXPECT_TRUE(QuitRequested());
    // The first key message is missing because the pump without input dropped it; only the second
    // one, number 256, arrives through the full pump.
    EXPECT_EQ(order, (std::vector<std::string>{"host", "queue 15", "host with input", "queue 256"}));
}

}  // namespace
