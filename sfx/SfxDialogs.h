// The stub's modal dialogs: the overwrite prompt, the rename dialog, the
// interrupt confirmation, the About box and the message boxes. Each runs on
// the dialog's thread and returns the user's answer.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "SfxPasses.h"

class Fl_Window;

// The window the dialogs open centred over.
void SetSfxDialogOwner(Fl_Window *owner);

// Pixels per dialog unit, so that the sizes of the resource layout carry over.
constexpr double kDluX = 1.5;
constexpr double kDluY = 1.625;
inline int DluX(int v) { return int(v * kDluX + 0.5); }
inline int DluY(int v) { return int(v * kDluY + 0.5); }

// The answer of the overwrite prompt (dialog 130) alone; Rename and
// Terminate lead on to their own dialogs in the extraction pass.
EOverwriteAnswer COverwriteDlg_DoModal(const COverwriteInfo &info);
std::optional<std::string> CRenameDlg_DoModal(const std::string &original);
// The interrupt confirmation of the Cancel command (dialog 131): true on Yes.
bool CInterruptDlg_DoModal();
// "Are you sure to INTERRUPT extracting?" after Terminate: true on Yes.
bool ConfirmInterruptMessage();
void CAboutDlg_DoModal();

// The platform's "Open" (xdg-open) on a folder, a file or an address.
void SfxShellOpen(const std::string &path);

void SfxWarning(const std::string &text, const std::string &caption);
bool SfxQuestion(const std::string &text, const std::string &caption);

// "%04d-%02d-%02d %02d:%02d" in local time.
std::string FormatLocalTime(std::time_t t);
