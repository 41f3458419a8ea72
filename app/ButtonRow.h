// The OK / Cancel / Help row at the foot of a dialog, right-aligned: OK is
// the default button, Cancel rejects the dialog, Help opens the help file and
// is never the default. What OK does is the dialog's to connect.
#pragma once

#include <QHBoxLayout>

class QDialog;
class QPushButton;

class TButtonRow : public QHBoxLayout {
public:
    // okName: OK's objectName, which tests and language files know it by.
    explicit TButtonRow(QDialog *dlg, const char *okName = "btnOK");
    QPushButton *const OK;
    QPushButton *const Cancel;
    QPushButton *const Help;
    // "&OK", "&Cancel", "&Help" in the interface language.
    void Retext();
};
