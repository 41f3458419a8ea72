// Shell services: moving a file to the recycle bin and the type name of a
// file extension. The desktop here is freedesktop.org: the trash under
// $XDG_DATA_HOME/Trash (or a volume's own .Trash-<uid>) and the shared MIME
// database, both reached through GIO. Callers pass inside paths ('\'); GIO's
// headers stay in Shell.cpp so that nothing else sees them.
#pragma once

#include <string>

namespace shell {

// Moves a file or folder to the trash without asking; a name that is already
// in the trash gets a new one there (GIO does this). False when the file does
// not exist or the trash cannot take it.
bool MoveToTrash(const std::string &insidePath);

// The type's description for an extension (".txt" or "txt", any case), e.g.
// "plain text document"; empty for an empty extension or when the MIME
// database knows nothing better than a generic binary type. The file itself
// is never touched: the name alone decides.
std::string FileTypeName(const std::string &extension);

} // namespace shell
