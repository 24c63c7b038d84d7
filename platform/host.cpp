/*
 * Sends message boxes to an exchangeable presenter and remembers their latest texts. MessageBox
 * records a text before showing it, so MessageBoxShowed finds it even while the box is open.
 * ShowMessage takes the same path with the application's handle and title.
 */
#include "platform/host.h"

#include "platform/application.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

class StderrPresenter : public IMessagePresenter {
public:
    int Show(const TMessageBox& box) override {
        std::fprintf(stderr, "[%s] %s\n", box.Caption.c_str(), box.Text.c_str());
        return DefaultAnswer(box.Flags);
    }
};

std::shared_ptr<IMessagePresenter>& Presenter() {
    static std::shared_ptr<IMessagePresenter> presenter = std::make_shared<StderrPresenter>();
    return presenter;
}

// The texts of the last boxes shown, the oldest first.
struct TShownTexts {
    std::mutex Mutex;
    std::deque<std::string> Texts;
};
TShownTexts& ShownTexts() {
    static TShownTexts shown;
    return shown;
}

}  // namespace

int DefaultAnswer(uint32_t flags) {
    // Short rows repeat a button, so a default beyond the last one still gives an answer: MB_YESNO
    // with MB_DEFBUTTON2 is 0x104, type 4 and def 1, hence IDNO; with MB_DEFBUTTON3 it is IDNO
    // too.
    static const int buttons[][3] = {
        {IDOK, IDOK, IDOK},          // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},  // MB_OKCANCEL
        {IDOK, IDOK, IDOK},          // (abort/retry/ignore: not used)
        {IDYES, IDNO, IDCANCEL},     // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},         // MB_YESNO
    };
    uint32_t type = flags & MB_TYPEMASK;
    uint32_t def = (flags & MB_DEFMASK) >> 8;
    if (type > 4) type = 0;
    if (def > 2) def = 0;
    return buttons[type][def];
}

std::shared_ptr<IMessagePresenter> SetMessagePresenter(std::shared_ptr<IMessagePresenter> presenter) {
    auto previous = Presenter();
    // Null is never stored, so MessageBox can call the presenter unchecked.
    Presenter() = presenter ? std::move(presenter) : std::make_shared<StderrPresenter>();
    return previous;
}

int MessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t flags) {
    {
        TShownTexts& shown = ShownTexts();
        // Held only for this block: a presenter may open another box or call MessageBoxShowed from
        // Show without deadlock.
        const std::lock_guard lock(shown.Mutex);
        // Drops the oldest text to make room; a repeated text takes a place of its own.
        if (shown.Texts.size() == static_cast<size_t>(kRememberedBoxTexts)) shown.Texts.pop_front();
        shown.Texts.push_back(text);
    }
    auto presenter = Presenter();  // kept alive across a presenter swap during the box
    return presenter->Show(TMessageBox{owner, caption, text, flags});
}

bool MessageBoxShowed(const std::string& text) {
    TShownTexts& shown = ShownTexts();
    const std::lock_guard lock(shown.Mutex);
    // Only the whole text counts, not the caption.
    return std::find(shown.Texts.begin(), shown.Texts.end(), text) != shown.Texts.end();
}

void ShowMessage(const std::string& text) {
    MessageBox(Application().Handle(), text, Application().Title(), MB_OK);
}
