/*
 * Operates the check-list dialog without a user and checks the clipboard. Execute blocks until the
 * dialog closes, so the answer is queued as a timer beforehand and runs inside the dialog's own
 * event loop.
 */
#include "bus_fixture.h"

#include "server/dbus/QtHostDialogs.h"

#include <QClipboard>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

// Once the modal dialog is up: checks the entries `toCheck`, then presses the button `button`.
void AnswerDialog(std::vector<int> toCheck, QString button, QStringList* seen, QString* title) {
    // The entries and the button are captured by value, but `seen` and `title` must outlive the
    // timer.
    QTimer::singleShot(0, [toCheck, button, seen, title] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            AnswerDialog(toCheck, button, seen, title);  // not shown yet
            return;
        }
        *title = dialog->windowTitle();
        auto* list = dialog->findChild<QListWidget*>();
        for (int i = 0; i < list->count(); ++i) {
            *seen << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? "+" : "");
        }
        // Ticking comes after the recording, so `seen` holds the initial state; an entry ticked
        // from the start would read "Alpha+".
        for (int i : toCheck) list->item(i)->setCheckState(Qt::Checked);
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->text() == button) b->click();
    });
}

TEST(QtHostDialogs, CheckListDialogGivesTheCheckedEntriesOnOk) {
    TestApp();
    TQtCheckListPresenter presenter;
    const TCheckListDialog dialog{"Enable", {"Alpha", "Beta", "Gamma"}, "OK", "Abbrechen"};
    struct Case {
        std::vector<int> Check;
        QString Button;
        bool Ok;
        std::vector<bool> Checked;
    };
    // In the last case Alpha is ticked and then cancelled, so the caller's flags must stay false.
    const Case cases[] = {
        {{1, 2}, "OK", true, {false, true, true}},
        {{}, "OK", true, {false, false, false}},
        {{0}, "Abbrechen", false, {false, false, false}},
    };
    for (const Case& c : cases) {
        QStringList seen;
        QString title;
        AnswerDialog(c.Check, c.Button, &seen, &title);
        std::vector<bool> checked(3, false);
        EXPECT_EQ(presenter.Execute(dialog, checked), c.Ok);
        EXPECT_EQ(checked, c.Checked);
        EXPECT_EQ(title, "Enable");
        EXPECT_EQ(seen, (QStringList{"Alpha", "Beta", "Gamma"}));  // all unchecked at first
    }
}

TEST(QtHostDialogs, ClipboardTakesTheText) {
    TestApp();
    TQtClipboard clipboard;
    // The literal is split before "e", which would otherwise be read as a further hex digit of
    // \x9F.
    clipboard.SetText("Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e"));
}

}  // namespace
