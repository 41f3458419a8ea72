// The Qt message box behind the platform hook: each Windows button set gives
// the right buttons, each button the right answer, in the current language;
// a box asked for from a worker thread is shown on the UI thread.
#include "app/QtHooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "app/LangFiles.h"
#include "platform/win32/Win32Hooks.h"
#include "support/TestSupport.h"

using namespace kvarn;

namespace {

// Each row pairs a set of flags with the buttons it must give and the Windows answer each button
// stands for. A row without an icon flag expects no icon.
TEST(QtHooks, ButtonSetsAndAnswersFollowTheWindowsFlags) {
    using B = QMessageBox::StandardButton;
    const struct {
        std::uint32_t flags;
        std::vector<std::pair<B, int>> buttons;
        QMessageBox::Icon icon;
    } cases[] = {
        {win32::MB_OK, {{B::Ok, win32::IDOK}}, QMessageBox::NoIcon},
        {win32::MB_OKCANCEL | win32::MB_ICONWARNING,
         {{B::Ok, win32::IDOK}, {B::Cancel, win32::IDCANCEL}},
         QMessageBox::Warning},
        {win32::MB_ABORTRETRYIGNORE | win32::MB_ICONERROR,
         {{B::Abort, win32::IDABORT}, {B::Retry, win32::IDRETRY}, {B::Ignore, win32::IDIGNORE}},
         QMessageBox::Critical},
        {win32::MB_YESNOCANCEL | win32::MB_ICONQUESTION,
         {{B::Yes, win32::IDYES}, {B::No, win32::IDNO}, {B::Cancel, win32::IDCANCEL}},
         QMessageBox::Question},
        {win32::MB_YESNO | win32::MB_ICONINFORMATION,
         {{B::Yes, win32::IDYES}, {B::No, win32::IDNO}},
         QMessageBox::Information},
        {win32::MB_RETRYCANCEL,
         {{B::Retry, win32::IDRETRY}, {B::Cancel, win32::IDCANCEL}},
         QMessageBox::NoIcon},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        for (const auto &[button, answer] : c.buttons) {
            // A click finishes the box, so each button is tried on a box of its own.
            std::unique_ptr<QMessageBox> box(
                CreateMessageBox("Text <b>as is</b>", "Caption", c.flags));
            // The count catches extra buttons, which looking up the expected ones would miss.
            EXPECT_EQ(box->buttons().size(), static_cast<qsizetype>(c.buttons.size()));
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->windowTitle(), "Caption");
            EXPECT_EQ(box->text(), "Text <b>as is</b>");
            // As plain text the "<b>" is shown as typed; a file name that looks like markup keeps
            // its characters.
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            QAbstractButton *b = box->button(button);
            ASSERT_NE(b, nullptr);
            b->click();
            // Qt's result has its own numbers and must be translated: QMessageBox::Yes is 0x4000,
            // IDYES is 6.
            EXPECT_EQ(AnswerOf(*box, box->result()), answer);
        }
    }
}

TEST(QtHooks, ButtonsCarryTheCurrentLanguage) {
    testsupport::TempDir dir;
    // The keys are the English button texts with their ampersand; the values bring their own, so
    // the shortcut letter changes with the language.
    testsupport::WriteText(dir.file("De.VLG"), "LanguageName=De\n&Yes=&Ja\n&No=&Nein\n");
    auto &lang = TLanguages::Instance();
    lang.Scan(QString::fromStdString(dir.path()));
    ASSERT_TRUE(lang.Choose(0));
    // Made after the language is chosen, so that the buttons are built with its texts.
    std::unique_ptr<QMessageBox> box(CreateMessageBox("?", "c", win32::MB_YESNO));
    EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "&Ja");
    EXPECT_EQ(box->button(QMessageBox::No)->text(), "&Nein");
    // The language list is shared by the process and was read from the temporary folder, so it is
    // scanned anew before that folder goes.
    lang.Scan(QString());
}

TEST(QtHooks, ABoxAskedForFromAWorkerIsShownOnTheUiThread) {
    // Keeps the hook that was set before, to put it back at the end.
    const win32::TMessageBoxHook saved = win32::SetMessageBoxHook(nullptr);
    InstallQtHooks();
    // Answer the box as soon as it is up: press "Retry".
    bool shownOnUiThread = false;
    QTimer poll;
    // The timer lives on the UI thread, so this runs there too. It looks again every 10 ms because
    // nobody can say when the worker's box will be up.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                shownOnUiThread = box->thread() == QThread::currentThread();
                // The click ends the box, and with that the worker's call returns.
                box->button(QMessageBox::Retry)->click();
            }
    });
    poll.start(10);
    // launch::async makes a real second thread. A deferred call would not start by itself, and the
    // loop below would wait for it without end.
    auto answer = std::async(std::launch::async, [] {
        return win32::MessageBox("A:\\ is not accessible.", "SorvaneZIP", win32::MB_RETRYCANCEL);
    });
    // The UI thread has to keep handling events while it waits. A plain get() would block it,
    // while the worker waits for a box that needs this very thread.
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_EQ(answer.get(), win32::IDRETRY);
    EXPECT_TRUE(shownOnUiThread);
    // The hooks belong to the process; left in place they would act in later tests.
    win32::SetMessageBoxHook(saved);
    win32::SetProcessMessagesHook(nullptr);
}

} // namespace
