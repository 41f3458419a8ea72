// The Qt side of the platform hooks.
//
// A box may be asked for from a worker thread (the reading thread's disk
// prompts); Qt widgets live on the UI thread only, so such a call is handed
// over there and the worker waits for the answer.
#include "app/QtHooks.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "app/LangFiles.h"
#include "platform/win32/Win32Hooks.h"

namespace kvarn {

namespace {

// Turns message-box requests made with Windows flags into Qt message boxes, and the button that
// closed the box back into a Windows answer code. The installed hook ends in ShowBox, which builds
// the box, runs it, translates the outcome and deletes it. The button table serves both the
// captions and the answers, so a button added to the flag switch needs a row there too, or it
// keeps Qt's caption and answers IDCANCEL.
struct TButtonAnswer {
    QMessageBox::StandardButton button;
    const char *caption;
    int answer;
};

const TButtonAnswer kButtons[] = {
    {QMessageBox::Ok, "OK", win32::IDOK},
    {QMessageBox::Cancel, "Cancel", win32::IDCANCEL},
    {QMessageBox::Abort, "&Abort", win32::IDABORT},
    {QMessageBox::Retry, "&Retry", win32::IDRETRY},
    {QMessageBox::Ignore, "&Ignore", win32::IDIGNORE},
    {QMessageBox::Yes, "&Yes", win32::IDYES},
    {QMessageBox::No, "&No", win32::IDNO},
};

int ShowBox(const std::string &text, const std::string &caption, std::uint32_t flags) {
    QMessageBox *box = CreateMessageBox(text, caption, flags);
    const int result = box->exec();
    const int answer = AnswerOf(*box, result);
    delete box;
    return answer;
}

} // namespace

QMessageBox *CreateMessageBox(const std::string &text, const std::string &caption,
                              std::uint32_t flags) {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton escape = QMessageBox::Cancel;
    // The low four bits pick the button set and the next four the icon. With the usual Windows
    // values, MB_YESNO with MB_ICONQUESTION is 0x24, which splits into 4 and 0x20.
    switch (flags & 0x0F) {
    case win32::MB_OKCANCEL:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case win32::MB_ABORTRETRYIGNORE:
        buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        escape = QMessageBox::Abort;
        break;
    case win32::MB_YESNOCANCEL:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case win32::MB_YESNO:
        buttons = QMessageBox::Yes | QMessageBox::No;
        escape = QMessageBox::No;
        break;
    case win32::MB_RETRYCANCEL:
        buttons = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    default:
        buttons = QMessageBox::Ok;
        escape = QMessageBox::Ok;
        break;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case win32::MB_ICONERROR:
        icon = QMessageBox::Critical;
        break;
    case win32::MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case win32::MB_ICONWARNING:
        icon = QMessageBox::Warning;
        break;
    case win32::MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    auto *box = new QMessageBox(icon, QString::fromStdString(caption), QString::fromStdString(text),
                                buttons, QApplication::activeWindow());
    // Qt's default guesses the format, so text that looks like markup would be rendered instead of
    // shown as written.
    box->setTextFormat(Qt::PlainText);
    // Esc and the window's close button count as this button, so each set needs one it really
    // contains; Abort stands in where there is no Cancel.
    box->setEscapeButton(escape);
    // button() gives null for a button the box does not have, so the rows outside the chosen set
    // are passed over.
    for (const auto &b : kButtons)
        if (QAbstractButton *button = box->button(b.button))
            button->setText(TranslateText(QString::fromLatin1(b.caption)));
    return box;
}

// The clicked button decides; the result code counts only when no click was recorded. Whatever
// matches no row answers IDCANCEL.
int AnswerOf(const QMessageBox &box, int result) {
    const auto *clicked = box.clickedButton();
    for (const auto &b : kButtons)
        if ((clicked && clicked == box.button(b.button)) || (!clicked && result == b.button))
            return b.answer;
    return win32::IDCANCEL;
}

void InstallQtHooks() {
    win32::SetMessageBoxHook(
        [](const std::string &text, const std::string &caption, std::uint32_t flags) -> int {
            QCoreApplication *app = QCoreApplication::instance();
            if (!app)
                return win32::IDCANCEL;
            if (QThread::currentThread() == app->thread())
                return ShowBox(text, caption, flags);
            int answer = win32::IDCANCEL;
            // The blocking call keeps the captured references alive until the box is closed. On
            // the application's own thread it would deadlock, which is why that case returns
            // above.
            QMetaObject::invokeMethod(
                app, [&] { answer = ShowBox(text, caption, flags); }, Qt::BlockingQueuedConnection);
            return answer;
        });
    win32::SetProcessMessagesHook([] {
        QCoreApplication *app = QCoreApplication::instance();
        // Calls from other threads do nothing. On the UI thread pending slots run inside this
        // call, so the caller's state can change before it returns.
        if (app && QThread::currentThread() == app->thread())
            QCoreApplication::processEvents();
    });
}

} // namespace kvarn
