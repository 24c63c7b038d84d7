#pragma once
// Watches of file descriptors, served on the thread of the program's loop, as Windows hands a
// hidden window its notifications through the thread's message loop. A program with an event loop
// of its own (the server's Qt loop) installs it as the loop that carries the watches; otherwise the
// platform serves them itself whenever the message pump runs (ServeDescriptorWatches). Either way a
// watch costs nothing while its descriptor is quiet: nothing polls it at an interval.

#include <cstdint>
#include <functional>
#include <memory>

enum class TWatchCondition : uint8_t {
    Readable,     // POLLIN: something to read (a pipe, an eventfd)
    Exceptional,  // POLLPRI | POLLERR: how /proc/self/mountinfo reports a change of the mounts
};

// The program's event loop, as far as it carries descriptor watches. Called on the loop's thread.
class IDescriptorLoop {
public:
    virtual ~IDescriptorLoop() = default;
    // From now on, calls DispatchDescriptorWatch(id) on the loop's thread whenever `fd` reports
    // `condition`.
    virtual void Watch(int id, int fd, TWatchCondition condition) = 0;
    // Stops watch `id`; its descriptor may be closed once this returns.
    virtual void Unwatch(int id) = 0;
};

// Installs `loop` (nullptr: the platform serves the watches itself); the running watches move to
// it. Returns the previous one.
std::shared_ptr<IDescriptorLoop> SetDescriptorLoop(std::shared_ptr<IDescriptorLoop> loop);

// Starts a watch on the calling thread, which must be the thread of the program's loop: `handler`
// runs there after `fd` reported `condition`. The id for StopDescriptorWatch (never 0).
int StartDescriptorWatch(int fd, TWatchCondition condition, std::function<void()> handler);
// Stops it (nothing for 0 or a stopped one); its handler does not run again.
void StopDescriptorWatch(int id);

// Runs the handler of watch `id`: what a loop calls when the descriptor reported. Nothing for a
// stopped watch. A report that comes while the handler runs (it may run a nested loop) runs it once
// more after it returned, never inside it.
void DispatchDescriptorWatch(int id);

// The platform's own service of the watches no loop carries: asks the descriptors of the calling
// thread's watches without waiting and dispatches those that reported. Nothing, and no system
// call, when there are none. The message pump calls it.
void ServeDescriptorWatches();

// A watch for the life of the object.
class TDescriptorWatch {
public:
    TDescriptorWatch(int fd, TWatchCondition condition, std::function<void()> handler)
        : FId(StartDescriptorWatch(fd, condition, std::move(handler))) {}
    ~TDescriptorWatch() { StopDescriptorWatch(FId); }
    TDescriptorWatch(const TDescriptorWatch&) = delete;
    TDescriptorWatch& operator=(const TDescriptorWatch&) = delete;
    int Id() const { return FId; }

private:
    int FId;
};
