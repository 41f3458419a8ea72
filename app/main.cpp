// Kvarn, the archiver: the program entry.
//
// The steps keep the order the program was designed with: the uninstall
// switch ends before anything else is touched; the first-run font step must
// see the store before the program key is created, so it comes before the
// registration switch and before the main window reads the settings. A mode
// switch runs its one operation once the window is shown, and the window
// never appears on screen meanwhile.
#include <QApplication>
#include <QTimer>

#include "app/CommandModes.h"
#include "app/KvarnSrc.h"
#include "app/LangFiles.h"
#include "app/MainWnd.h"
#include "app/QtHooks.h"
#include "app/ShellRegistration.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SorvaneZIP"));
    kvarn::SetProgramDir(QCoreApplication::applicationDirPath());
    kvarn::InstallQtHooks();

    const kvarn::TCommandLine cmd = kvarn::ParseCommandLine(QCoreApplication::arguments().mid(1));
    if (cmd.Uninstall)
        return kvarn::UninstallRegistration();

    kvarn::FirstRunFontStep();

    if (cmd.Register) {
        kvarn::OpenSettingsKey();
        return kvarn::AssociateArchives() ? 0 : 1;
    }

    TMainWnd mainWnd(cmd);
    if (cmd.SwitchGiven) {
        mainWnd.setAttribute(Qt::WA_DontShowOnScreen);
        QTimer::singleShot(0, &mainWnd, [&mainWnd, &cmd] {
            QCoreApplication::exit(kvarn::RunCommandMode(mainWnd, cmd));
        });
    }
    mainWnd.show();
    return QApplication::exec();
}
