/*
 * Fills a table of function pointers from libcups at run time and hands out the one copy the
 * process shares. The table is published only when every name was found, so a caller gets all the
 * functions or null. A failure is not remembered: the next call tries again.
 */
#include "CupsLibrary.h"

#include <dlfcn.h>
#include <mutex>
#include <optional>

namespace korvel::cupsclient {

namespace {

constexpr const char* CupsSoname = "libcups.so.2";

// Function is deduced from the member passed in, which gives dlsym's untyped address the type
// cups.h declares.
template <typename Function>
[[nodiscard]] bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

} // namespace

const CupsLibrary* loadCups() {
    static std::mutex mutex;
    static std::optional<CupsLibrary> loaded;
    const std::lock_guard lock{mutex};
    if (loaded) {
        return &*loaded;
    }
    void* library = dlopen(CupsSoname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    CupsLibrary functions{};
#define KORVEL_RESOLVE(name) resolve(library, #name, functions.name)
    // The chain stops at the first missing name and leaves later members null; no caller sees
    // them, as the table is still local.
    const bool complete =
        KORVEL_RESOLVE(cupsCancelJob2) && KORVEL_RESOLVE(cupsCopyDestInfo) &&
        KORVEL_RESOLVE(cupsCreateJob) && KORVEL_RESOLVE(cupsEncryption) &&
        KORVEL_RESOLVE(cupsFinishDocument) && KORVEL_RESOLVE(cupsFreeDestInfo) &&
        KORVEL_RESOLVE(cupsFreeDests) && KORVEL_RESOLVE(cupsGetDestMediaDefault) &&
        KORVEL_RESOLVE(cupsGetNamedDest) && KORVEL_RESOLVE(cupsLastError) &&
        KORVEL_RESOLVE(cupsLastErrorString) && KORVEL_RESOLVE(cupsServer) &&
        KORVEL_RESOLVE(cupsSetPasswordCB2) && KORVEL_RESOLVE(cupsStartDocument) &&
        KORVEL_RESOLVE(cupsWriteRequestData) && KORVEL_RESOLVE(httpClose) &&
        KORVEL_RESOLVE(httpConnect2) && KORVEL_RESOLVE(httpError) && KORVEL_RESOLVE(httpGetFd) &&
        KORVEL_RESOLVE(httpGetStatus) && KORVEL_RESOLVE(httpSetTimeout) &&
        KORVEL_RESOLVE(ippErrorString) && KORVEL_RESOLVE(ippPort) && KORVEL_RESOLVE(httpStatus) &&
        KORVEL_RESOLVE(cupsGetOption) && KORVEL_RESOLVE(pwgMediaForPWG) &&
        KORVEL_RESOLVE(cupsDoRequest) && KORVEL_RESOLVE(ippAddString) &&
        KORVEL_RESOLVE(ippDelete) && KORVEL_RESOLVE(ippFindAttribute) &&
        KORVEL_RESOLVE(ippGetInteger) && KORVEL_RESOLVE(ippNewRequest) &&
        KORVEL_RESOLVE(cupsSetServer);
#undef KORVEL_RESOLVE
    if (!complete) {
        dlclose(library);
        return nullptr;
    }
    // The library stays open from here on, because the stored pointers lead into it.
    loaded = functions;
    return &*loaded;
}

// Dereferences without a check, so a loadCups() that returned non-null must come first.
const CupsLibrary& cups() {
    return *loadCups();
}

} // namespace korvel::cupsclient
