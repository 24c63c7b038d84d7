/*
 * Turns a message box described by Win32-style flags into a modal Qt dialog and its outcome back
 * into an ID code. One list of button and code pairs drives the buttons shown, the default, the
 * escape button and the translation of the result.
 */
#include "server/dbus/QtMessagePresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

int TQtMessagePresenter::Show(const TMessageBox& box) {
    QMessageBox dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QString::fromStdString(box.Caption));
    dialog.setText(QString::fromStdString(box.Text));
    switch (box.Flags & 0xF0) {
        case MB_ICONERROR: dialog.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: dialog.setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: dialog.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: dialog.setIcon(QMessageBox::Information); break;
        default: break;
    }
    // The order counts: the default button is picked by index and the last entry answers Escape,
    // so MB_YESNO returns IDNO on Escape.
    std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;
    switch (box.Flags & MB_TYPEMASK) {
        case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
        case MB_YESNOCANCEL:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
        default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons set;
    for (const auto& [b, id] : buttons) set |= b;
    dialog.setStandardButtons(set);
    // MB_DEFBUTTON3 with MB_YESNO gives index 2, but there are two buttons, so the first one, Yes,
    // becomes the default.
    const size_t def = (box.Flags & MB_DEFMASK) == MB_DEFBUTTON3 ? 2 : (box.Flags & MB_DEFMASK) == MB_DEFBUTTON2 ? 1 : 0;
    dialog.setDefaultButton(buttons[def < buttons.size() ? def : 0].first);
    dialog.setEscapeButton(buttons.back().first);
    const int chosen = dialog.exec();
    for (const auto& [b, id] : buttons)
        if (chosen == b) return id;
    return DefaultAnswer(box.Flags);
}
