// The program's help: the user's guide (guide.md, copied beside the program
// with its pictures at build time) shown in a window of our own. Without the
// guide, a short built-in page says what the window does and where the guide
// lives, so Help never ends in a missing-file message.
#pragma once

#include <QString>

class QWidget;

namespace kvarn {

// The guide beside the program ("<program dir>/help/guide.md") or in the
// installed package's doc folder; empty when absent.
QString HelpFile();
// Shows the help window (one, reused), raised over `parent`.
void ShowHelp(QWidget *parent);
// The text the help window shows: the guide, else the built-in page (Markdown).
QString HelpText();

} // namespace kvarn
