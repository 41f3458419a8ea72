// Finding and starting Kvarn. The program is named by the registry value
// InstallDir (the default value of the key InstallDir under Kvarn's program
// key in HKEY_CURRENT_USER, written by Kvarn); when that is missing or names
// nothing runnable, Kvarn beside this library is used. It is started with an
// argument vector through posix_spawn: no shell ever sees a file name.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kvarnext {

// The registry value, or "" when absent.
std::string ReadInstallDir();

// The program to start: `installDir` when it names an executable file (a
// folder holding Kvarn counts too), else `ownFolder` + "/Kvarn".
std::string ResolveKvarn(const std::string &installDir, const std::string &ownFolder);

// Starts `program` with `args` (argv[0] is the program itself), signals
// unblocked and at their defaults. False with `error` naming the program and
// the cause when it cannot start.
bool StartProgram(const std::string &program, const std::vector<std::string> &args,
                  std::string &error, pid_t *pid = nullptr);

} // namespace kvarnext
