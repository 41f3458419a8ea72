/*
 * Carries a window's Qt geometry to and from one registry string; Base64 is needed because the
 * record is binary and the value is text.
 */
#include "app/WindowPlace.h"

#include <QByteArray>
#include <QWidget>
#include <string>

#include "app/KvarnSrc.h"
#include "platform/win32/Win32Registry.h"

namespace kvarn {

namespace {
const char *const kValue = "WindowGeometry";
std::string SettingsKey() { return std::string(kProgramKey) + "\\Settings"; }
} // namespace

void SaveWindowPlace(const QWidget &window) {
    win32::TRegistry reg(win32::HKEY_CURRENT_USER);
    // Tries the existing key first; only when that fails does OpenSettingsKey run, before a second
    // try.
    if (!reg.OpenKey(SettingsKey(), false)) {
        OpenSettingsKey();
        if (!reg.OpenKey(SettingsKey(), true)) return;
    }
    reg.WriteString(kValue, window.saveGeometry().toBase64().toStdString());
}

bool RestoreWindowPlace(QWidget &window) {
    win32::TRegistry reg(win32::HKEY_CURRENT_USER);
    if (!reg.OpenKey(SettingsKey(), false)) return false;
    const QByteArray record = QByteArray::fromBase64(QByteArray::fromStdString(reg.ReadString(kValue)));
    // A missing value decodes to an empty record and counts as nothing saved.
    return !record.isEmpty() && window.restoreGeometry(record);
}

} // namespace kvarn
