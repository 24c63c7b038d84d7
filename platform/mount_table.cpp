#include "platform/mount_table.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <utility>

namespace {

std::mutex gMutex;
TMountTableSource gSource;

TMountTableSource Source() {
    std::lock_guard lock(gMutex);
    return gSource;
}

std::string PathOf(const TMountTableSource& source) { return source.Path.empty() ? kProcessMountTable : source.Path; }

// Reads what the notice holds, so that it is quiet until the next change.
void ReadNoticeEmpty(int fd) {
    char buffer[64];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) && ::read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

void SetMountTableSource(TMountTableSource source) {
    std::lock_guard lock(gMutex);
    gSource = std::move(source);
}

std::string MountTablePath() { return PathOf(Source()); }

TMountTableWatch::TMountTableWatch(std::function<void()> onChange) {
    const TMountTableSource source = Source();
    if (source.ChangeNotice >= 0) {
        const int notice = source.ChangeNotice;
        FWatch = StartDescriptorWatch(notice, TWatchCondition::Readable, [notice, onChange = std::move(onChange)] {
            ReadNoticeEmpty(notice);
            onChange();
        });
        return;
    }
    // The table's descriptor reports each change once to the next poll after it; it is never read.
    FTable = ::open(PathOf(source).c_str(), O_RDONLY | O_CLOEXEC);
    if (FTable < 0) return;
    FWatch = StartDescriptorWatch(FTable, TWatchCondition::Exceptional, std::move(onChange));
}

TMountTableWatch::~TMountTableWatch() {
    StopDescriptorWatch(FWatch);
    if (FTable >= 0) ::close(FTable);
}
