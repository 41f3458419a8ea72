// The engine's thin layer over the platform's file calls. Opening reports a
// failure through the component (error 25235, no exception) and returns the
// invalid handle; the others answer false or 0 on failure.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/duvGbls.h"

// What every component offers the file calls: a way to report an error
// without raising (TRegisterVovOR and all components derive from it).
class TErrorReporter : public TObject {
public:
    virtual void RaiseErrorStr(const std::string &FileName, const std::string &ExtendedMsg,
                               const std::string &VolumeID, std::int32_t ECode) = 0;
};

// comp may be null: nothing is reported then.
THandle duvOpenFile(TErrorReporter *comp, const std::string &name, std::uint32_t access,
                    std::uint32_t attributes, std::uint32_t disposition, std::uint32_t share);
THandle duvOpenFileRead(TErrorReporter *comp, const std::string &name);
THandle duvOpenFileWrite(TErrorReporter *comp, const std::string &name, bool overwrite);
THandle duvOpenFileReadWrite(TErrorReporter *comp, const std::string &name);
THandle duvOpenFileAppend(TErrorReporter *comp, const std::string &name);
bool duvCloseFile(THandle h);

// Bytes read or written (0 on failure or at the end of the file).
std::uint32_t duvReadFile(THandle h, void *buf, std::uint32_t count);
std::uint32_t duvWriteFile(THandle h, const void *buf, std::uint32_t count);

std::int64_t duvGetFilePos(THandle h);
bool duvSetFilePointer(THandle h, std::int64_t distance, std::uint32_t origin);
std::uint32_t duvGetFileSize(THandle h);
// The creation, last-write or last-access time as a DOS date-time, from the file
// time without a change of time zone; 0 when it cannot be read.
std::uint32_t duvGetFileDate(THandle h, TDateMethod method);
