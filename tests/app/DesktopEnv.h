// A private desktop for a test: HOME and the XDG folders inside a scratch
// folder and no desktop session, so that xdg-mime takes its generic way
// through the user's mimeapps.list; the system's data folders stay as they
// are. The environment is put back when the object goes.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>

#include "support/TestSupport.h"

namespace apptest {

class TDesktopEnv {
public:
    TDesktopEnv() {
        const std::string home = dir_.file("home");
        Set("HOME", home);
        Set("XDG_CONFIG_HOME", home + "/.config");
        Set("XDG_DATA_HOME", home + "/.local/share");
        Set("XDG_CACHE_HOME", home + "/.cache");
        Set("XDG_RUNTIME_DIR", dir_.file("run"));
        Set("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
        for (const char *session : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                    "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "XDG_MENU_PREFIX"})
            Set(session, nullptr);
        ::mkdir(home.c_str(), 0700);
        ::mkdir(dir_.file("run").c_str(), 0700);
    }
    ~TDesktopEnv() {
        for (const auto &[name, value] : saved_) {
            if (value.first)
                ::setenv(name.c_str(), value.second.c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    TDesktopEnv(const TDesktopEnv &) = delete;
    TDesktopEnv &operator=(const TDesktopEnv &) = delete;

    std::string Home() const { return dir_.file("home"); }
    std::string Scratch(const std::string &name) const { return dir_.file(name); }
    std::string Applications() const { return Home() + "/.local/share/applications"; }
    std::string MimeAppsList() const { return Home() + "/.config/mimeapps.list"; }

    // Another program of the user's that can open files, as the desktop sees it.
    void AddOtherApp(const std::string &id) {
        testsupport::Run("mkdir -p " + testsupport::ShellQuote(Applications()));
        testsupport::WriteText(Applications() + "/" + id,
                               "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %F\n");
    }
    // What the desktop opens a type with (`xdg-mime query default`).
    static std::string Query(const std::string &type) {
        std::string out;
        testsupport::Run("xdg-mime query default " + testsupport::ShellQuote(type), &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    static int SetDefault(const std::string &id, const std::string &type) {
        return testsupport::Run("xdg-mime default " + testsupport::ShellQuote(id) + " " +
                                testsupport::ShellQuote(type));
    }

private:
    void Set(const char *name, const char *value) {
        if (!saved_.count(name)) {
            const char *old = std::getenv(name);
            saved_[name] = {old != nullptr, old ? old : ""};
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    void Set(const char *name, const std::string &value) { Set(name, value.c_str()); }

    testsupport::TempDir dir_;
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

} // namespace apptest
