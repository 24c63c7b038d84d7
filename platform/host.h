#pragma once
// Message boxes and message dialogs. The program fills in a presenter (the server shows dialogs
// when a display is there); the default one writes the box to stderr and takes its default
// answer. Tests install a presenter that records the boxes and answers as scripted.

#include <cstdint>
#include <memory>
#include <string>

using HWND = intptr_t;

// MessageBox flags and answers, with the Windows values.
enum : uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_TYPEMASK = 0xF,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFMASK = 0xF00,
    MB_SYSTEMMODAL = 0x1000,
    MB_TASKMODAL = 0x2000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct TMessageBox {
    HWND Owner = 0;
    std::string Caption;
    std::string Text;
    uint32_t Flags = MB_OK;
};

class IMessagePresenter {
public:
    virtual ~IMessagePresenter() = default;
    // Shows the box modally and returns the button chosen (IDOK, IDYES, ...).
    virtual int Show(const TMessageBox& box) = 0;
};

// The answer a box gives when nobody chooses: its default button.
int DefaultAnswer(uint32_t flags);

// Installs `presenter`; nullptr restores the stderr presenter. Returns the previous one.
std::shared_ptr<IMessagePresenter> SetMessagePresenter(std::shared_ptr<IMessagePresenter> presenter);

// MessageBox(owner, text, caption, flags) through the installed presenter.
int MessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t flags);
// Whether one of the last kRememberedBoxTexts boxes showed `text` (a fatal state that a box has
// shown already is not written again).
inline constexpr int kRememberedBoxTexts = 4;
bool MessageBoxShowed(const std::string& text);
// ShowMessage: a modal message dialog with an OK button, captioned with the application title.
void ShowMessage(const std::string& text);
