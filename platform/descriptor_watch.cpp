/*
 * Keeps a process-wide table of descriptor watches by id and runs a watch's handler when its
 * descriptor reports. Starting or stopping a watch changes the table under one mutex and then
 * tells the installed loop, if there is one. Reports come in through DispatchDescriptorWatch,
 * called by that loop or, without one, by ServeDescriptorWatches after a poll. Loop calls and
 * handlers run with the mutex released, so they can start, stop or dispatch watches themselves.
 */
#include "platform/descriptor_watch.h"

#include <poll.h>

#include <cerrno>
#include <tuple>

#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct TWatch {
    int Fd = -1;
    TWatchCondition Condition = TWatchCondition::Readable;
    std::function<void()> Handler;
    std::thread::id Owner;
    bool Running = false;  // its handler runs
    bool Again = false;    // reported while it ran
};

struct TWatches {
    std::mutex Mutex;
    std::map<int, TWatch> Watches;
    int LastId = 0;
    std::shared_ptr<IDescriptorLoop> Loop;
};

// Never destroyed: objects that static destructors free (the system information) stop their
// watches after this unit's statics would be gone.
TWatches& Registry() {
    static TWatches* registry = new TWatches;
    return *registry;
}

short PollEvents(TWatchCondition condition) { return condition == TWatchCondition::Readable ? POLLIN : POLLPRI; }

bool Reported(TWatchCondition condition, short revents) {
    if (revents & POLLNVAL) return false;  // closed under the watch: nothing to tell
    // poll sets POLLHUP and POLLERR without being asked. A pipe whose writer has closed may report
    // POLLHUP alone, and the handler must still run to see the end of the data.
    const short reports = condition == TWatchCondition::Readable ? (POLLIN | POLLHUP | POLLERR) : (POLLPRI | POLLERR);
    return (revents & reports) != 0;
}

// Ends a run of a handler: the watch (when it still exists) may run again.
void EndRun(int id) {
    TWatches& r = Registry();
    std::lock_guard lock(r.Mutex);
    // Clearing Again as well drops a repeat noted during the run that threw, so the next dispatch
    // starts afresh.
    if (auto it = r.Watches.find(id); it != r.Watches.end()) it->second.Running = it->second.Again = false;
}

}  // namespace

std::shared_ptr<IDescriptorLoop> SetDescriptorLoop(std::shared_ptr<IDescriptorLoop> loop) {
    TWatches& r = Registry();
    std::shared_ptr<IDescriptorLoop> previous;
    std::vector<std::tuple<int, int, TWatchCondition>> moved;
    {
        std::lock_guard lock(r.Mutex);
        previous = std::exchange(r.Loop, loop);
        // Copied so that the loops can be called after the mutex is released.
        for (const auto& [id, watch] : r.Watches) moved.emplace_back(id, watch.Fd, watch.Condition);
    }
    for (const auto& [id, fd, condition] : moved) {
        if (previous) previous->Unwatch(id);
        if (loop) loop->Watch(id, fd, condition);
    }
    return previous;
}

int StartDescriptorWatch(int fd, TWatchCondition condition, std::function<void()> handler) {
    TWatches& r = Registry();
    std::shared_ptr<IDescriptorLoop> loop;
    int id = 0;
    {
        std::lock_guard lock(r.Mutex);
        // Counting starts at 1, which leaves 0 free to mean no watch.
        id = ++r.LastId;
        TWatch& watch = r.Watches[id];
        watch.Fd = fd;
        watch.Condition = condition;
        watch.Handler = std::move(handler);
        watch.Owner = std::this_thread::get_id();
        loop = r.Loop;
    }
    if (loop) loop->Watch(id, fd, condition);
    return id;
}

void StopDescriptorWatch(int id) {
    if (id == 0) return;
    TWatches& r = Registry();
    std::shared_ptr<IDescriptorLoop> loop;
    {
        std::lock_guard lock(r.Mutex);
        // A second stop of the same id ends here, so the loop is not told twice.
        if (r.Watches.erase(id) == 0) return;
        loop = r.Loop;
    }
    if (loop) loop->Unwatch(id);
}

void DispatchDescriptorWatch(int id) {
    TWatches& r = Registry();
    std::function<void()> handler;
    {
        std::lock_guard lock(r.Mutex);
        auto it = r.Watches.find(id);
        if (it == r.Watches.end()) return;
        if (it->second.Running) {
            it->second.Again = true;
            return;
        }
        it->second.Running = true;
        // A copy: the handler may stop its own watch.
        handler = it->second.Handler;
    }
    for (;;) {
        try {
            handler();
        } catch (...) {
            EndRun(id);
            throw;
        }
        std::lock_guard lock(r.Mutex);
        auto it = r.Watches.find(id);
        if (it == r.Watches.end()) return;
        // Again is a flag, not a count: three reports during one run lead to a single further run,
        // and Running then falls back to false.
        if (!it->second.Again) {
            it->second.Running = false;
            return;
        }
        it->second.Again = false;
    }
}

void ServeDescriptorWatches() {
    TWatches& r = Registry();
    std::vector<pollfd> fds;
    std::vector<std::pair<int, TWatchCondition>> watches;
    {
        std::lock_guard lock(r.Mutex);
        if (r.Loop || r.Watches.empty()) return;
        const std::thread::id self = std::this_thread::get_id();
        for (const auto& [id, watch] : r.Watches) {
            // Handlers belong to the thread that started the watch, so another thread's pump
            // passes them over.
            if (watch.Owner != self) continue;
            fds.push_back({watch.Fd, PollEvents(watch.Condition), 0});
            watches.emplace_back(id, watch.Condition);
        }
    }
    if (fds.empty()) return;
    int n;
    do {
        // Timeout 0 returns at once; a signal only repeats the call.
        n = ::poll(fds.data(), fds.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return;
    for (size_t i = 0; i < fds.size(); ++i)
        if (Reported(watches[i].second, fds[i].revents)) DispatchDescriptorWatch(watches[i].first);
}
