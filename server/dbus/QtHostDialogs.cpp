/*
 * Shows a modal list of checkable entries and puts text on the desktop clipboard, both through Qt
 * Widgets. Execute builds its dialog anew for each call, runs it until the user ends it and copies
 * the check marks out only after OK. SetText either hands the text over or throws.
 */
#include "server/dbus/QtHostDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

bool TQtCheckListPresenter::Execute(const TCheckListDialog& dialog, std::vector<bool>& checked) {
    QDialog form(QApplication::activeWindow());
    form.setWindowTitle(QString::fromStdString(dialog.Caption));
    auto* list = new QListWidget(&form);
    for (const std::string& entry : dialog.Items) {
        auto* item = new QListWidgetItem(QString::fromStdString(entry), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    auto* ok = new QPushButton(QString::fromStdString(dialog.OkCaption), &form);
    auto* cancel = new QPushButton(QString::fromStdString(dialog.CancelCaption), &form);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(list);
    layout->addLayout(buttons);
    // Escape or closing the window also ends as a rejection, and the caller's vector then stays as
    // it was.
    if (form.exec() != QDialog::Accepted) return false;
    // Rows were added in the order of Items, so row i answers for entry i: three entries with the
    // second ticked give false, true, false.
    checked.assign(dialog.Items.size(), false);
    for (int i = 0; i < list->count() && i < static_cast<int>(checked.size()); ++i)
        checked[static_cast<size_t>(i)] = list->item(i)->checkState() == Qt::Checked;
    return true;
}

void TQtClipboard::SetText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) throw EClipboardException("Cannot open clipboard");
    clipboard->setText(QString::fromStdString(text));
}
