// Kvarn, the archiver: the program entry.
//
// The steps keep the order the program was designed with: the uninstall
// switch ends before anything else is touched; the first-run font step must
// see the store before the program key is created, so it comes before the
// registration switch and before the main window reads the settings.
#include <QApplication>

#include "app/KvarnSrc.h"
#include "app/LangFiles.h"
#include "app/MainWnd.h"
#include "app/QtHooks.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SorvaneZIP"));
    kvarn::SetProgramDir(QCoreApplication::applicationDirPath());
    kvarn::InstallQtHooks();

    const kvarn::TCommandLine cmd = kvarn::ParseCommandLine(QCoreApplication::arguments().mid(1));
    if (cmd.Uninstall)
        return 0;

    kvarn::FirstRunFontStep();

    if (cmd.Register) {
        kvarn::OpenSettingsKey();
        return 0;
    }

    TMainWnd mainWnd(cmd);
    mainWnd.show();
    return QApplication::exec();
}
