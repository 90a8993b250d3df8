/*
 * Creates, hands out and frees one log; the getter answers null outside that span.
 */
#include "app/winDiagnostics.h"

namespace {

TLog* gDiagnosticsLog = nullptr;

} // namespace

TLog* GetDiagnosticsLog() {
    return gDiagnosticsLog;
}

void InitDiagnosticsLog() {
    gDiagnosticsLog = New<TLog>();
}

void DoneDiagnosticsLog() {
    FreeAndNil(gDiagnosticsLog);
}
