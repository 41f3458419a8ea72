/*
 * Builds three buttons as children of the dialog and places them after a stretch that pushes them
 * right. They have no text until the dialog calls Retext, which it can repeat after a language
 * change.
 */
#include "app/ButtonRow.h"

#include <QDialog>
#include <QPushButton>

#include "app/HelpPage.h"
#include "app/UiHelpers.h"

namespace {
QPushButton *Named(QDialog *dlg, const char *name) {
    auto *b = new QPushButton(dlg);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
} // namespace

TButtonRow::TButtonRow(QDialog *dlg, const char *okName)
    : OK(Named(dlg, okName)), Cancel(Named(dlg, "btnCancel")), Help(Named(dlg, "btnHelp")) {
    OK->setDefault(true);
    // Push buttons in a dialog are auto-default, so Help would otherwise take Enter while focused.
    Help->setAutoDefault(false);
    QObject::connect(Cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    QObject::connect(Help, &QPushButton::clicked, dlg, [dlg] { kvarn::ShowHelp(dlg); });
    addStretch(1);
    addWidget(OK);
    addWidget(Cancel);
    addWidget(Help);
}

void TButtonRow::Retext() {
    OK->setText(ui::Tr("&OK"));
    Cancel->setText(ui::Tr("&Cancel"));
    Help->setText(ui::Tr("&Help"));
}
