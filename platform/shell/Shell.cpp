// GIO calls behind Shell.h. Every GLib object is freed on every path; GLib's
// own errors are answered as failures, never as exceptions.
#include "platform/shell/Shell.h"

#include <gio/gio.h>

#include "platform/win32/Win32Files.h"

namespace shell {

bool MoveToTrash(const std::string &insidePath) {
    if (insidePath.empty()) return false;
    const std::string outside = win32::ToOutsidePath(insidePath);
    GFile *file = g_file_new_for_path(outside.c_str());
    GError *error = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &error);
    if (error) g_error_free(error);
    g_object_unref(file);
    return ok != FALSE;
}

std::string FileTypeName(const std::string &extension) {
    std::string ext = extension;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.empty()) return {};
    // Guessing by a made-up name keeps the file out of it; the MIME database
    // matches globs without regard to case for most types, lower case is the
    // common form of the rest.
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string name = "file." + ext;
    gboolean uncertain = FALSE;
    gchar *type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    if (!type) return {};
    std::string result;
    if (!uncertain && !g_content_type_is_unknown(type)) {
        gchar *description = g_content_type_get_description(type);
        if (description) {
            result = description;
            g_free(description);
        }
    }
    g_free(type);
    return result;
}

} // namespace shell
