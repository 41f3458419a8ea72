// Helpers of the adding-workflow tests: driving a modal dialog from a timer
// (the dialog is found by its object name once it is the active modal
// widget), and running the real tools on the archives made.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "support/TestSupport.h"

namespace addtest {

// Runs `f` on the modal dialog named `name` as soon as it shows. When it
// does not show within 10 s, whatever modal dialog is up is rejected (so
// the test ends instead of waiting) and the test fails.
inline void OnModal(const QString &name, std::function<void(QDialog &)> f) {
    auto *timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, name, f] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (dlg && dlg->objectName() == name) {
            timer->stop();
            timer->deleteLater();
            f(*dlg);
        } else if (clock->elapsed() > 10000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the dialog " << name.toStdString() << " did not show";
            if (dlg) dlg->reject();
        }
    });
    timer->start(20);
}

inline void Click(QDialog &dlg, const char *button) {
    auto *b = dlg.findChild<QAbstractButton *>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

inline void Type(QDialog &dlg, const char *edit, const QString &text) {
    auto *e = dlg.findChild<QLineEdit *>(QString::fromLatin1(edit));
    ASSERT_NE(e, nullptr) << edit;
    e->setText(text);
}

// Answers the password dialog with `password`, then (when `confirm` is
// given) the confirming one.
inline void AnswerPasswords(const QString &password, const QString &confirm) {
    OnModal("DlgPassword", [password, confirm](QDialog &d) {
        Type(d, "Edit1", password);
        if (!confirm.isNull())
            OnModal("DlgPassword", [confirm](QDialog &d2) {
                Type(d2, "Edit1", confirm);
                Click(d2, "btnOK");
            });
        Click(d, "btnOK");
    });
}

// The output of a command, which must succeed.
inline std::string Output(const std::string &command) {
    std::string out;
    const int rc = testsupport::Run(command, &out);
    EXPECT_EQ(rc, 0) << command << "\n" << out;
    return out;
}

inline std::string Q(const std::string &s) { return testsupport::ShellQuote(s); }

// Bytes of a file as text, for byte-for-byte comparisons.
inline std::string Bytes(const std::string &path) {
    const auto b = testsupport::ReadBytes(path);
    return std::string(b.begin(), b.end());
}

} // namespace addtest
