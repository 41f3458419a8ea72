// Scoped changes of environment variables for the platform tests; the zone
// information is rebuilt on entry and exit when TZ or TZDIR changes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/win32/Win32TimeZone.h"

class TEnvGuard {
  public:
    // value nullopt: the variable is removed for the guard's lifetime.
    TEnvGuard(std::string name, const std::optional<std::string> &value) : name_(std::move(name)) {
        if (const char *old = std::getenv(name_.c_str()))
            old_ = old;
        Set(value);
    }
    ~TEnvGuard() { Set(old_); }
    TEnvGuard(const TEnvGuard &) = delete;
    TEnvGuard &operator=(const TEnvGuard &) = delete;

  private:
    void Set(const std::optional<std::string> &value) {
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
        if (name_ == "TZ" || name_ == "TZDIR")
            win32::ResetTimeZoneInformation();
    }
    std::string name_;
    std::optional<std::string> old_;
};
