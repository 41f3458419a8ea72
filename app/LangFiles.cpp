// Interface language files.
//
// A language file is kept as the list of its "key=value" lines and searched
// linearly for every shown text: the files are small, comment lines are
// dropped at load, and the lookup must match keys case-insensitively as a
// prefix followed by '=', which a hash of exact keys could not do without
// changing which line wins when two lines differ only in case.
#include "app/LangFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <mutex>

#include "platform/win32/Win32Hooks.h"

namespace kvarn {

namespace {

// Guards lines_ and current_: a text may be looked up from the reading thread.
std::mutex lookupMutex;

const QString kLanguageName = QStringLiteral("LanguageName");

// The value of the first line that is the key (any case) followed by '='.
QString FindIn(const QStringList &lines, const QString &key) {
    for (const QString &line : lines) {
        if (line.size() > key.size() && line.at(key.size()) == QLatin1Char('=') &&
            line.startsWith(key, Qt::CaseInsensitive))
            return line.mid(line.indexOf(QLatin1Char('=')) + 1);
    }
    return key;
}

// Reads a language file as UTF-8 lines (LF or CR LF), keeping only the lines
// that can translate something.
bool ReadLines(const QString &path, QStringList &lines) {
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    QStringList kept;
    for (QString line : QString::fromUtf8(data).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char(';')) || !line.contains(QLatin1Char('=')))
            continue;
        kept.append(line);
    }
    lines = std::move(kept);
    return true;
}

void ReportUnreadable(const QString &path) {
    QString text = TranslateText(QStringLiteral("Cannot read the language file \"%s\"."));
    text.replace(text.indexOf(QLatin1String("%s")), 2, QDir::toNativeSeparators(path));
    win32::MessageBox(text.toStdString(), win32::ApplicationTitle(),
                      win32::MB_OK | win32::MB_ICONWARNING);
}

} // namespace

QString TranslateText(const QString &key) {
    return TLanguages::Instance().Lookup(key);
}

TLanguages &TLanguages::Instance() {
    static TLanguages instance;
    return instance;
}

QString TLanguages::Lookup(const QString &key) const {
    std::lock_guard<std::mutex> lock(lookupMutex);
    if (current_ < 0 || key.isEmpty())
        return key;
    return FindIn(lines_, key);
}

QStringList TLanguages::Scan(const QString &languagesDir) {
    QDir dir(languagesDir);
    const QFileInfoList found =
        languagesDir.isEmpty()
            ? QFileInfoList()
            : dir.entryInfoList({QStringLiteral("*.VLG")}, QDir::Files | QDir::Hidden,
                                QDir::Name | QDir::IgnoreCase);
    QStringList files, names;
    for (const QFileInfo &fi : found) {
        QStringList lines;
        ReadLines(fi.absoluteFilePath(), lines);
        files.append(fi.absoluteFilePath());
        names.append(FindIn(lines, kLanguageName));
    }
    std::lock_guard<std::mutex> lock(lookupMutex);
    files_ = files;
    names_ = names;
    lines_.clear();
    current_ = -1;
    return names;
}

bool TLanguages::Load(const QString &path) {
    QStringList lines;
    if (!ReadLines(path, lines))
        return false;
    std::lock_guard<std::mutex> lock(lookupMutex);
    lines_ = std::move(lines);
    return true;
}

bool TLanguages::Choose(int index) {
    if (index < -1 || index >= files_.size() || index == current_)
        return false;
    if (index >= 0) {
        QStringList lines;
        if (!ReadLines(files_[index], lines)) {
            ReportUnreadable(files_[index]);
            return false;
        }
        std::lock_guard<std::mutex> lock(lookupMutex);
        lines_ = std::move(lines);
        current_ = index;
    } else {
        std::lock_guard<std::mutex> lock(lookupMutex);
        lines_.clear();
        current_ = -1;
    }
    // Every change is shown, also to a file without lines: the windows would
    // otherwise keep the texts of the language that was active before.
    ApplyLanguage();
    return true;
}

bool TLanguages::Restore(const QString &languageFile) {
    QStringList lines;
    const bool read = !languageFile.isEmpty() && ReadLines(languageFile, lines);
    if (!languageFile.isEmpty() && !read)
        ReportUnreadable(languageFile);
    const QString wanted = QFileInfo(languageFile).absoluteFilePath();
    int index = -1;
    for (int i = 0; read && i < files_.size(); ++i)
        if (QFileInfo(files_[i]).absoluteFilePath() == wanted)
            index = i;
    std::lock_guard<std::mutex> lock(lookupMutex);
    lines_ = std::move(lines);
    current_ = index;
    return index >= 0;
}

QString TLanguages::CurrentFile() const {
    return current_ >= 0 ? files_[current_] : QString();
}

int TLanguages::RegisterWindow(std::function<void()> recaption) {
    windows_.emplace_back(++nextId_, std::move(recaption));
    return nextId_;
}

void TLanguages::UnregisterWindow(int id) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [id](const auto &w) { return w.first == id; }),
                   windows_.end());
}

void TLanguages::ApplyLanguage() {
    // A routine may create or close a window, which changes the list.
    const auto windows = windows_;
    for (const auto &[id, recaption] : windows)
        if (std::any_of(windows_.begin(), windows_.end(),
                        [id = id](const auto &w) { return w.first == id; }))
            recaption();
}

QFont TLanguages::GlobalFont() const {
    QFont font = QGuiApplication::font();
    if (fontName_.compare(QLatin1String("System"), Qt::CaseInsensitive) != 0)
        font.setFamily(fontName_);
    if (fontSize_ > 0)
        font.setPointSize(fontSize_);
    return font;
}

void TLanguages::SetGlobalFont(const QString &name, int pointSize) {
    fontName_ = name.isEmpty() ? QStringLiteral("System") : name;
    fontSize_ = pointSize > 0 ? pointSize : 9;
}

} // namespace kvarn
