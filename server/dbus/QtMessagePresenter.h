#pragma once
// Message boxes as Qt dialogs, for the program started by hand with a display.

#include "platform/host.h"

class TQtMessagePresenter : public IMessagePresenter {
public:
    int Show(const TMessageBox& box) override;
};
