/*
 * Shows the help text in a single window that is reused while it is open. HelpFile looks for the
 * guide, HelpText reads it or falls back to a short built-in page, and ShowHelp renders the result
 * as Markdown.
 */
#include "app/HelpPage.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/KvarnSrc.h"
#include "app/UiHelpers.h"

namespace kvarn {

namespace {

QString BuiltInPage() {
    return QStringLiteral("# ") + ui::Tr("Help") + QStringLiteral("\n\n") +
           ui::Tr("Open an archive with Archive > Open or by dropping it on the window. Select entries with "
                  "a click (Shift-click for a range), then Extract them to a folder of your choice. Add "
                  "files with Add; Find searches archives in a folder for entries.") +
           QStringLiteral("\n\n") +
           ui::Tr("The full user's guide is the file guide.md in the help folder beside the program.");
}

} // namespace

// The first candidate that is an existing file wins; an empty string means that neither was found.
QString HelpFile() {
    // Beside the program in a build; the package puts the guide in its doc folder.
    const QDir dir(ProgramDir());
    for (const char *rel : {"help/guide.md", "../../share/doc/SorvaneZIP/guide.md"}) {
        const QString file = dir.filePath(QString::fromLatin1(rel));
        if (QFileInfo(file).isFile()) return QDir::cleanPath(file);
    }
    return QString();
}

QString HelpText() {
    QFile f(HelpFile());
    // A guide that is missing or cannot be opened leads to the built-in page, so there is always
    // text to show.
    if (!f.fileName().isEmpty() && f.open(QIODevice::ReadOnly)) return QString::fromUtf8(f.readAll());
    return BuiltInPage();
}

void ShowHelp(QWidget *parent) {
    // Closing deletes the dialog, which sets this QPointer to null, and the next call builds a new
    // window; a plain pointer would dangle.
    static QPointer<QDialog> window;
    if (!window) {
        window = new QDialog(parent ? parent->window() : nullptr);
        window->setObjectName(QStringLiteral("HelpWindow"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto *text = new QTextBrowser(window);
        text->setObjectName(QStringLiteral("HelpText"));
        text->setOpenExternalLinks(true);
        const QString file = HelpFile();
        // The guide's pictures are named relative to it.
        if (!file.isEmpty()) text->setSearchPaths({QFileInfo(file).absolutePath()});
        text->setMarkdown(HelpText());
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(text);
        window->resize(760, 600);
    }
    // Set on each call, so a window that is reused also gets the current title.
    window->setWindowTitle(ui::Tr("Help") + QStringLiteral(" - ") + ui::AppTitle());
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace kvarn
