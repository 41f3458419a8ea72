// Associations, shell-extension registration and uninstallation (see the header).
#include "app/ShellRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "app/KvarnSrc.h"
#include "app/UiHelpers.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Modules.h"
#include "platform/win32/Win32Registry.h"

using namespace ui;

// The resources of a static library are linked in only when named.
static void InitDesktopResources() { Q_INIT_RESOURCE(Desktop); }

namespace kvarn {

// Associates archive extensions with the program in both the registry store and the desktop's MIME
// defaults, and can undo it. Each takeover first saves the earlier choice, and each restore acts
// only where the current choice is still ours. ApplyAssociations drives the helpers for chosen
// extensions, while UninstallRegistration walks the whole store. The shell extension registers
// itself through CallExtension, which reloads the store afterwards, so handler keys are written or
// deleted only after that call.
const char *const kFileTypeId = "Tessam";
const char *const kDesktopId = "sorvanezip.desktop";

namespace {

using win32::TRegistry;

const char *const kBefore = "SorvaneZIP.Before";             // value in an extension's key
const char *const kMimeMemory = "SorvaneZIP.MimeDefaults";   // key: MIME type -> earlier choice
const char *const kClassId = "{5B3E2F70-8C41-4D9A-B6E2-0F7A91C3D258}";
// Each parent is joined with kHandlerPath, as in Directory\ShellEx\ContextMenuHandlers\SorvaneZIP.
// Registering and uninstalling share this list, so a parent dropped from it would leave its key
// behind on uninstall.
const char *const kHandlerParents[] = {"*", "Directory", "Folder"};
const char *const kHandlerPath = "\\ShellEx\\ContextMenuHandlers\\SorvaneZIP";

QString ProgramFile() { return QDir(ProgramDir()).filePath(QStringLiteral("Kvarn")); }
QString ExtensionFile() { return QDir(ProgramDir()).filePath(QStringLiteral("KvarnExt.so")); }

bool IsOurType(const std::string &value) {
    return QString::fromStdString(value).compare(QLatin1String(kFileTypeId), Qt::CaseInsensitive) == 0;
}

void ShowError(const QString &text) { Box(text, AppTitle(), win32::MB_OK | win32::MB_ICONERROR); }

// --- the registry side ----------------------------------------------------------

void AssociateKey(const std::string &ext) {
    TRegistry reg(win32::HKEY_CLASSES_ROOT);
    if (!reg.OpenKey(ext, true)) return;
    const std::string old = reg.ReadString("");
    // Saves the earlier type before it is overwritten, and only once. A key naming OtherZip gets
    // OtherZip in kBefore and our type as default; associating again finds our own type and saves
    // nothing, so the restore cannot lead back to ourselves.
    if (reg.ValueExists("") && !old.empty() && !IsOurType(old) && !reg.ValueExists(kBefore))
        reg.WriteString(kBefore, old);
    reg.WriteString("", kFileTypeId);
}

// An extension that names our type gets back what it named before, or
// nothing; a key we made and left empty goes.
void RestoreKey(const std::string &ext) {
    TRegistry reg(win32::HKEY_CLASSES_ROOT);
    // A key that names another type by now is left alone, since someone chose that type after us.
    if (!reg.OpenKey(ext, false) || !IsOurType(reg.ReadString(""))) return;
    if (reg.ValueExists(kBefore)) {
        reg.WriteString("", reg.ReadString(kBefore));
        reg.DeleteValue(kBefore);
    } else {
        reg.DeleteValue("");
    }
    const bool empty = reg.GetValueNames().empty() && reg.GetKeyNames().empty();
    reg.CloseKey();
    if (empty) reg.DeleteKey(ext);
}

// --- the desktop side -----------------------------------------------------------

// Remembers the user's own choice for a type the first time we take it over.
void RememberDesktop(const std::string &type) {
    TRegistry reg(win32::HKEY_CLASSES_ROOT);
    if (!reg.OpenKey(kMimeMemory, true) || reg.ValueExists(type)) return;
    std::string value;
    const bool present = shell::UserDefault(type, value);
    // Only the start is compared, so a value that lists further programs after ours also counts as
    // ours.
    if (present && value.rfind(kDesktopId, 0) == 0) return;   // ours already: nothing to give back
    // The first character tells a stored choice from none: viewer.desktop becomes =viewer.desktop,
    // and a type without a user choice becomes a single dash.
    reg.WriteString(type, present ? "=" + value : "-");
}

// Gives a type back when it still opens with us; the memory goes either way.
bool RestoreDesktop(const std::string &type, std::string &error) {
    TRegistry reg(win32::HKEY_CLASSES_ROOT);
    if (!reg.OpenKey(kMimeMemory, false) || !reg.ValueExists(type)) return true;
    const std::string memory = reg.ReadString(type);
    std::string current;
    bool ok = true;
    // A memory of =viewer.desktop is restored as a present value viewer.desktop, and a dash as no
    // value. If the user has since picked another program, nothing is restored and ok stays true.
    if (shell::UserDefault(type, current) && current.rfind(kDesktopId, 0) == 0)
        ok = shell::RestoreUserDefault(type, !memory.empty() && memory[0] == '=',
                                       memory.empty() ? std::string() : memory.substr(1), error);
    // A failed restore keeps its memory, so a later attempt still knows the earlier choice.
    if (ok) reg.DeleteValue(type);
    return ok;
}

// The index is not checked here; it must be below the size of ArchiveExtensions().
std::vector<std::string> TypesOf(std::size_t index) {
    return shell::MimeTypesOfExtension(ArchiveExtensions()[index]);
}

void WriteFileType() {
    const std::string program = ProgramFile().toStdString();
    TRegistry reg(win32::HKEY_CLASSES_ROOT);
    if (reg.OpenKey(kFileTypeId, true)) reg.WriteString("", "SorvaneZIP File");
    if (reg.OpenKey(std::string(kFileTypeId) + "\\DefaultIcon", true)) reg.WriteString("", program + ",0");
    if (reg.OpenKey(std::string(kFileTypeId) + "\\Shell\\Open\\Command", true))
        reg.WriteString("", program + " %1");
    if (reg.OpenKey(".VLG", true)) reg.WriteString("", "txtfile");
    TRegistry user(win32::HKEY_CURRENT_USER);
    // Despite the key's name, the value is the full path of the program file, not its folder. It
    // is rewritten only when it differs by more than case.
    if (user.OpenKey(std::string(kProgramKey) + "\\InstallDir", true) &&
        QString::fromStdString(user.ReadString("")).compare(ProgramFile(), Qt::CaseInsensitive) != 0)
        user.WriteString("", program);
}

// --- the shell extension --------------------------------------------------------

// Loads KvarnExt and calls one of its registration functions. The texts are
// the messages of each failure (the first names the library, the second the
// file and the cause); both empty on success.
bool CallExtension(const char *function, const char *functionError, QString &text) {
    const QString file = ExtensionFile();
    if (!QFileInfo::exists(file)) {
        text = Tr("KvarnExt.dll not found!") + QStringLiteral("\n\n") + file;
        return false;
    }
    // The library is requested under its .dll name, while the existence check and the messages use
    // the .so file.
    win32::HMODULE module =
        win32::LoadLibrary(win32::ToInsidePath(QDir(ProgramDir()).filePath("KvarnExt.dll").toStdString()));
    if (!module) {
        text = Tr("KvarnExt.dll load error!") + QStringLiteral("\n\n") + file + QStringLiteral(": ") +
               QString::fromStdString(win32::SysErrorMessage(win32::GetLastError()));
        return false;
    }
    using TRegisterFn = std::int32_t (*)();
    auto fn = reinterpret_cast<TRegisterFn>(win32::GetProcAddress(module, function));
    if (!fn) {
        win32::FreeLibrary(module);
        text = Tr(functionError) + QStringLiteral("\n\n") + file + QStringLiteral(": ") +
               QString::fromLatin1(function) + QStringLiteral(" is missing");
        return false;
    }
    const std::int32_t result = fn();
    // The function pointer is dead once the library is unloaded, so the result is taken first.
    win32::FreeLibrary(module);
    // The extension wrote the store through its own copy of it: what this
    // process holds in memory is stale and would write the old keys back.
    win32::RegReloadStore();
    // Tested only after the reload, because a call that failed may have changed the store before
    // it gave up.
    if (result != 0) {   // S_OK
        // The unsigned cast shows the code in its usual form: -2147467259 reads as 0x80004005.
        text = Tr(functionError) + QStringLiteral("\n\n") + file + QStringLiteral(": ") +
               QString::fromLatin1(function) +
               QStringLiteral(" failed (0x%1)").arg(static_cast<std::uint32_t>(result), 8, 16, QLatin1Char('0'));
        return false;
    }
    return true;
}

} // namespace

shell::TDesktopFiles DesktopFiles() {
    shell::TDesktopFiles files;
    files.DesktopId = kDesktopId;
    files.MimeName = "sorvanezip.xml";
    // Has to come before the files are opened, or the :/desktop paths may not exist yet. A
    // resource that cannot be opened leaves its text empty.
    InitDesktopResources();
    QFile entry(QStringLiteral(":/desktop/sorvanezip.desktop"));
    QFile mime(QStringLiteral(":/desktop/sorvanezip.xml"));
    if (entry.open(QIODevice::ReadOnly)) {
        // The user copy starts this very program, wherever it is.
        QString program = ProgramFile();
        // Only a path with blanks or special characters is quoted. Backslashes are doubled first;
        // done later, that step would also double the ones added before quotes, backticks and
        // dollar signs.
        if (program.contains(QRegularExpression(QStringLiteral("[\\s\"'\\\\`$]"))))
            program = QLatin1Char('"') + program.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                                                  .replace(QLatin1Char('"'), QStringLiteral("\\\""))
                                                  .replace(QLatin1Char('`'), QStringLiteral("\\`"))
                                                  .replace(QLatin1Char('$'), QStringLiteral("\\$")) +
                      QLatin1Char('"');
        QString text = QString::fromUtf8(entry.readAll());
        // Multiline mode lets ^ match at every line, so each Exec line that starts Kvarn is
        // changed, while the arguments after the space stay. With the program in /opt/k,
        // Exec=Kvarn %F becomes Exec=/opt/k/Kvarn %F.
        text.replace(QRegularExpression(QStringLiteral("^Exec=Kvarn "), QRegularExpression::MultilineOption),
                     QStringLiteral("Exec=") + program + QLatin1Char(' '));
        files.DesktopEntry = text.toStdString();
    }
    if (mime.open(QIODevice::ReadOnly)) files.MimePackage = mime.readAll().toStdString();
    return files;
}

std::vector<bool> ReadAssociationState() {
    const auto &exts = ArchiveExtensions();
    std::vector<bool> state(exts.size(), false);
    std::map<std::string, bool> ours;   // each type asked once
    for (std::size_t i = 0; i < exts.size(); ++i) {
        TRegistry reg(win32::HKEY_CLASSES_ROOT);
        if (!reg.OpenKey(exts[i], false) || !IsOurType(reg.ReadString(""))) continue;
        // Starts as true, so for an extension without MIME types the registry key alone decides.
        bool all = true;
        for (const std::string &t : TypesOf(i)) {
            auto it = ours.find(t);
            // Extensions can share a type, so the desktop's answer is kept in the map for the rest
            // of the loop.
            if (it == ours.end()) it = ours.emplace(t, shell::QueryDefault(t) == kDesktopId).first;
            all = all && it->second;
        }
        state[i] = all;
    }
    ShowStoreProblems();
    return state;
}

bool ApplyAssociations(const std::vector<bool> &on, const std::vector<bool> &off, std::string &error) {
    // The desktop's tools take a few seconds for every type together.
    struct TWaitCursor {
        // A cursor can be set only with a GUI application object. The flag is read once, so the
        // destructor undoes exactly what the constructor did, on the early return as well.
        const bool on = QGuiApplication::instance() != nullptr;
        TWaitCursor() {
            if (on) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        }
        ~TWaitCursor() {
            if (on) QGuiApplication::restoreOverrideCursor();
        }
    } waitCursor;
    const auto &exts = ArchiveExtensions();
    // An index past the end counts as unmarked, so a short or empty list is valid;
    // AssociateArchives passes an empty one for off.
    auto marked = [](const std::vector<bool> &v, std::size_t i) { return i < v.size() && v[i]; };
    bool any = false;
    for (std::size_t i = 0; i < exts.size(); ++i) any = any || marked(on, i);
    // The desktop needs our entry before it can be made a default. A failure here returns before
    // any association has changed.
    if (any && !shell::InstallUserFiles(DesktopFiles(), error)) return false;
    std::set<std::string> kept;
    bool ok = true;
    for (std::size_t i = 0; i < exts.size(); ++i) {
        if (!marked(on, i)) continue;
        AssociateKey(exts[i]);
        for (const std::string &t : TypesOf(i)) {
            if (!kept.insert(t).second) continue;   // shared with an extension done already
            // Must precede SetDefault, or the value remembered would be our own entry.
            RememberDesktop(t);
            // The call stands before ok so that it still runs after an earlier failure; the other
            // way round, && would skip the remaining types.
            ok = shell::SetDefault(kDesktopId, t, error) && ok;
        }
    }
    for (std::size_t i = 0; i < exts.size(); ++i) {
        // An extension marked in both lists stays associated.
        if (!marked(off, i) || marked(on, i)) continue;
        RestoreKey(exts[i]);
        // If two extensions share a type and one is marked on and the other off, the type is in
        // kept and stays ours. Only extensions in on protect a type this way, so a caller must
        // also list there those that are to remain associated.
        for (const std::string &t : TypesOf(i))
            if (!kept.count(t)) ok = RestoreDesktop(t, error) && ok;
    }
    ShowStoreProblems();
    return ok;
}

bool RegisterShellExtension() {
    QString text;
    if (!CallExtension("DllRegisterServer", "Register Shell Extension error!", text)) {
        ShowError(text);
        return false;
    }
    // Written after CallExtension has reloaded the store, so these keys are added to what the
    // extension itself wrote.
    for (const char *parent : kHandlerParents) {
        TRegistry reg(win32::HKEY_CLASSES_ROOT);
        if (reg.OpenKey(std::string(parent) + kHandlerPath, true)) reg.WriteString("", kClassId);
    }
    ShowStoreProblems();
    return true;
}

bool AssociateArchives() {
    if (Box(Tr("Will you associate all the archive types with SorvaneZIP?"), Tr("Confirm association"),
            win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES)
        return false;
    std::string error;
    const std::vector<bool> all(ArchiveExtensions().size(), true);
    // On failure neither the file type nor the shell extension is written, but the associations
    // already made remain.
    if (!ApplyAssociations(all, {}, error)) {
        ShowError(Format("Cannot associate the archive types: %s", QString::fromStdString(error)));
        return false;
    }
    WriteFileType();
    ShowStoreProblems();
    return RegisterShellExtension();
}

void FileAssociationSet1Click() {
    // A failure has already shown its own message, and a No needs none, so only success is
    // reported here.
    if (AssociateArchives())
        Box(Tr("Successful! Now all archives are associated with SorvaneZIP.") + QStringLiteral("\n\n") +
                Tr("Now SorvaneZIP will automatically open an archive when you double click it."),
            AppTitle(), win32::MB_OK | win32::MB_ICONINFORMATION);
}

int UninstallRegistration() {
    if (!QFileInfo::exists(ExtensionFile())) {
        ShowError(Tr("KvarnExt.dll not found!") + QStringLiteral("\n\n") + ExtensionFile());
        return 1;
    }
    Box(Tr("Please close all the \"Explorer\" windows, or the uninstallation will fail."), AppTitle(),
        win32::MB_OK | win32::MB_ICONINFORMATION);
    QString text;
    // Up to this call nothing has been changed by this process, so a failure stops here with the
    // associations still in place. Later failures only clear ok, and the removal runs on to the
    // end.
    if (!CallExtension("DllUnregisterServer", "Unregister Shell Extension error!", text)) {
        ShowError(text);
        return 1;
    }
    TRegistry reg(win32::HKEY_CLASSES_ROOT);
    for (const char *parent : kHandlerParents) reg.DeleteKey(std::string(parent) + kHandlerPath);
    std::string error;
    bool ok = true;
    // Every extension that names our type, whether in the list or not.
    std::vector<std::string> keys;
    // The empty name opens the classes root itself. The names are collected before the loop
    // because RestoreKey may delete the very keys being walked.
    if (reg.OpenKey("", false)) keys = reg.GetKeyNames();
    reg.CloseKey();
    for (const std::string &key : keys)
        if (!key.empty() && key[0] == '.') RestoreKey(key);
    if (reg.OpenKey(kMimeMemory, false)) {
        // Copied out and closed first, since RestoreDesktop opens the same key and deletes values
        // from it.
        const std::vector<std::string> types = reg.GetValueNames();
        reg.CloseKey();
        for (const std::string &t : types) ok = RestoreDesktop(t, error) && ok;
    }
    // If a type could not be restored, the memory stays for another run.
    if (ok) reg.DeleteKey(kMimeMemory);
    reg.DeleteKey(kFileTypeId);
    ok = shell::RemoveUserFiles(DesktopFiles(), error) && ok;
    TRegistry user(win32::HKEY_CURRENT_USER);
    user.DeleteKey(kProgramKey);
    // The vendor key may hold keys or values of others, so it goes only when both lists are empty
    // after our program key is deleted.
    if (user.OpenKey("Software\\Qorvel", false) && user.GetKeyNames().empty() &&
        user.GetValueNames().empty()) {
        user.CloseKey();
        user.DeleteKey("Software\\Qorvel");
    }
    ShowStoreProblems();
    if (!ok) {
        ShowError(Format("Cannot restore the earlier associations: %s", QString::fromStdString(error)));
        return 1;
    }
    return 0;
}

} // namespace kvarn
