// A stand-in for KvarnExt in the registration tests: its two registration
// functions return the number in KVARN_FAKE_EXT_RESULT (0, S_OK, when unset;
// "0x80004005" style or decimal) and append their name to the file named by
// KVARN_FAKE_EXT_LOG, so that a test sees which was called and how often.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::int32_t Answer(const char *function) {
    if (const char *log = std::getenv("KVARN_FAKE_EXT_LOG")) {
        if (std::FILE *f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", function);
            std::fclose(f);
        }
    }
    const char *result = std::getenv("KVARN_FAKE_EXT_RESULT");
    return result ? static_cast<std::int32_t>(std::strtoul(result, nullptr, 0)) : 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t DllRegisterServer() {
    return Answer("DllRegisterServer");
}

extern "C" __attribute__((visibility("default"))) std::int32_t DllUnregisterServer() {
    return Answer("DllUnregisterServer");
}
