/*
 * Keeps the process-wide application pointer between Create and Dispose, and an atomic exit code.
 */
#include "app/zvApplication.h"

#include "base/zpAssertions.h"

#include <atomic>

namespace {

TApplication* gApplication = nullptr;
std::atomic<int> gExitCode{0};

} // namespace

void TApplication::Create() {
    ZV_ASSERT_MSG(!gApplication, "A second application object");
    gApplication = this;
}

void TApplication::Dispose() {
    // An object that never became the current one leaves the pointer alone.
    if (gApplication == this)
        gApplication = nullptr;
    TPostEventList::Dispose();
}

TApplication* Application() {
    return gApplication;
}

int GetExitCode() {
    return gExitCode;
}

void SetExitCode(int code) {
    gExitCode = code;
}
