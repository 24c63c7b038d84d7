// Descriptor watches served by the platform's pump or by an installed loop, and the watch of the
// mount table, on a pipe and on the kernel's own mount table.
#include "platform/descriptor_watch.h"
#include "platform/mount_table.h"
#include "support/ChildMounts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A pipe whose read end is watched; Tell makes it readable.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(Fd, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe() {
        ::close(Fd[0]);
        ::close(Fd[1]);
    }
    void Tell() const { EXPECT_EQ(::write(Fd[1], "x", 1), 1); }
    void Drain() const {
        char buffer[16];
        while (::read(Fd[0], buffer, sizeof buffer) > 0) {
        }
    }
    int Fd[2] = {-1, -1};
};

// A loop that carries the watches as Qt's does, its reports given by the test.
class RecordingLoop : public IDescriptorLoop {
public:
    void Watch(int id, int fd, TWatchCondition condition) override {
        Calls.push_back("watch " + std::to_string(id) + " " + std::to_string(fd) +
                        (condition == TWatchCondition::Readable ? " readable" : " exceptional"));
    }
    void Unwatch(int id) override { Calls.push_back("unwatch " + std::to_string(id)); }
    std::vector<std::string> Calls;
};

}  // namespace

TEST(DescriptorWatch, TheHandlerRunsOnlyAfterItsDescriptorReported) {
    Pipe pipe;
    int runs = 0;
    {
        TDescriptorWatch watch(pipe.Fd[0], TWatchCondition::Readable, [&] {
            ++runs;
            pipe.Drain();
        });
        ServeDescriptorWatches();
        EXPECT_EQ(runs, 0);
        pipe.Tell();
        ServeDescriptorWatches();
        EXPECT_EQ(runs, 1);
        ServeDescriptorWatches();  // read empty: quiet again
        EXPECT_EQ(runs, 1);
        // Another thread's pump does not serve it: the handler belongs to the loop's thread.
        pipe.Tell();
        std::thread([] { ServeDescriptorWatches(); }).join();
        EXPECT_EQ(runs, 1);
        ServeDescriptorWatches();
        EXPECT_EQ(runs, 2);
    }
    pipe.Tell();
    ServeDescriptorWatches();  // stopped with the object
    EXPECT_EQ(runs, 2);
}

TEST(DescriptorWatch, AReportDuringTheHandlerRunsItOnceMoreAfterwards) {
    Pipe pipe;
    int runs = 0, depth = 0, deepest = 0;
    TDescriptorWatch watch(pipe.Fd[0], TWatchCondition::Readable, [&] {
        ++runs;
        deepest = std::max(deepest, ++depth);
        pipe.Drain();
        if (runs == 1) {
            // A nested loop while the first run shows its dialog: a new report waits for the run.
            pipe.Tell();
            ServeDescriptorWatches();
            DispatchDescriptorWatch(watch.Id());
        }
        --depth;
    });
    pipe.Tell();
    ServeDescriptorWatches();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(deepest, 1);
    // A handler that raises leaves its watch able to run again.
    TDescriptorWatch raising(pipe.Fd[0], TWatchCondition::Readable, [] { throw std::runtime_error("raised"); });
    EXPECT_THROW(DispatchDescriptorWatch(raising.Id()), std::runtime_error);
    EXPECT_THROW(DispatchDescriptorWatch(raising.Id()), std::runtime_error);
}

TEST(DescriptorWatch, AnInstalledLoopCarriesTheWatches) {
    Pipe pipe;
    int runs = 0;
    auto watch = std::make_unique<TDescriptorWatch>(pipe.Fd[0], TWatchCondition::Readable, [&] { ++runs; });
    const std::string id = std::to_string(watch->Id());
    const std::string fd = std::to_string(pipe.Fd[0]);
    auto loop = std::make_shared<RecordingLoop>();
    EXPECT_EQ(SetDescriptorLoop(loop), nullptr);
    EXPECT_EQ(loop->Calls, (std::vector<std::string>{"watch " + id + " " + fd + " readable"}));
    pipe.Tell();
    ServeDescriptorWatches();  // the loop's to serve
    EXPECT_EQ(runs, 0);
    DispatchDescriptorWatch(watch->Id());
    EXPECT_EQ(runs, 1);
    // Back to the pump: the loop lets go of it.
    EXPECT_EQ(SetDescriptorLoop(nullptr), loop);
    EXPECT_EQ(loop->Calls.back(), "unwatch " + id);
    ServeDescriptorWatches();
    EXPECT_EQ(runs, 2);
    SetDescriptorLoop(loop);
    watch.reset();
    EXPECT_EQ(loop->Calls.back(), "unwatch " + id);
    DispatchDescriptorWatch(std::stoi(id));  // a report the loop still had queued
    EXPECT_EQ(runs, 2);
    SetDescriptorLoop(nullptr);
}

TEST(MountTable, AGivenTableAndItsNoticeStandInForTheProcesssOwn) {
    EXPECT_EQ(MountTablePath(), kProcessMountTable);
    Pipe notice;
    SetMountTableSource({"/elsewhere/mountinfo", notice.Fd[0]});
    EXPECT_EQ(MountTablePath(), "/elsewhere/mountinfo");
    int changes = 0;
    {
        TMountTableWatch watch([&] { ++changes; });
        EXPECT_TRUE(watch.Active());
        notice.Tell();
        notice.Tell();
        ServeDescriptorWatches();
        ServeDescriptorWatches();  // the watch read the notice empty
        EXPECT_EQ(changes, 1);
    }
    SetMountTableSource({"/no/such/mountinfo", -1});
    EXPECT_FALSE(TMountTableWatch([] {}).Active());  // nothing to watch: no watch
    SetMountTableSource({});
    EXPECT_EQ(MountTablePath(), kProcessMountTable);
}

// The kernel's own report: a child with a mount table of its own mounts a file system in a folder
// of the test; its table reports the change once.
TEST(MountTable, TheKernelsTableReportsAMountOnce) {
    TChildMounts child;
    if (!child.Started()) GTEST_SKIP() << "no mount table of its own for a child (needs root)";
    SetMountTableSource({child.Table(), -1});
    int changes = 0;
    TMountTableWatch watch([&] { ++changes; });
    SetMountTableSource({});
    ASSERT_TRUE(watch.Active());
    ServeDescriptorWatches();
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(child.Mount());
    ServeDescriptorWatches();
    EXPECT_EQ(changes, 1);
    ServeDescriptorWatches();
    EXPECT_EQ(changes, 1);
}
