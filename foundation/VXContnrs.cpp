#include "foundation/VXContnrs.h"

void TVXNotifyList::Remove(const TNotifyEvent& event) {
    if (!event.Code) return;
    for (size_t i = FItems.size(); i-- > 0;)
        if (FItems[i] == event) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
}

void TVXNotifyList::Trigger(void* sender) const {
    // By index: a handler may change the list while it runs.
    for (size_t i = 0; i < FItems.size(); ++i) {
        TNotifyEvent e = FItems[i];
        if (e.Code) e.Code(e.Data, sender);
    }
}
