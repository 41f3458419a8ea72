// Interface language files (Languages/*.VLG): the lookup of every shown text
// with the English text as key, the list of language files, switching at run
// time (every registered window re-captions itself) and the program-wide font.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace kvarn {

// The text to show for an English text (the key itself when no language is
// chosen or no line matches).
QString TranslateText(const QString &key);

class TLanguages {
  public:
    static TLanguages &Instance();

    // Finds the *.VLG files in the folder (file names in name order without
    // regard to case, as the Windows file system lists them); answers their
    // language names (TranslateText of "LanguageName" in each file; a file
    // without one or that cannot be read is named "LanguageName"), in the
    // same order as Files(). Afterwards the language is English.
    QStringList Scan(const QString &languagesDir);
    const QStringList &Files() const { return files_; }
    const QStringList &Names() const { return names_; }
    int Current() const { return current_; } // -1: English
    // Loads a file's lines (comments and lines without '=' removed); false
    // when it cannot be read (the lines stay as they were).
    bool Load(const QString &path);
    // Chooses a language by its index in Files() (-1: English) and re-captions
    // every registered window. False when nothing changed: the index is the
    // current one, or the file cannot be read (a message says so and the
    // language stays as it was). Saving the choice is the caller's business.
    bool Choose(int index);
    // Restores the saved choice (a path, empty for English) without
    // re-captioning: the file's lines are loaded and the index is its place in
    // Files() (-1 when it is not there). A file that cannot be read leaves
    // English, with a message. Answers whether a language is now chosen.
    bool Restore(const QString &languageFile);
    QString CurrentFile() const;
    QString Lookup(const QString &key) const;
    // Whether a window being created must run its re-caption routine.
    bool RecaptionOnCreate() const { return current_ >= 0 || FontMode != 0; }

    // Windows register their re-caption routine; ApplyLanguage runs them all.
    int RegisterWindow(std::function<void()> recaption);
    void UnregisterWindow(int id);
    void ApplyLanguage();

    // The global font and the font mode (0 nothing, 1 font only, 2 font and texts).
    // "System" stands for the desktop's default family.
    QFont GlobalFont() const;
    QString GlobalFontName() const { return fontName_; }
    int GlobalFontSize() const { return fontSize_; }
    void SetGlobalFont(const QString &name, int pointSize);
    int FontMode = 0;

  private:
    QStringList lines_;
    QStringList files_;
    QStringList names_;
    int current_ = -1;
    QString fontName_ = "System";
    int fontSize_ = 9;
    std::vector<std::pair<int, std::function<void()>>> windows_;
    int nextId_ = 0;
};

} // namespace kvarn
