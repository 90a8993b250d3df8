// The diagnostics log: a second process-wide log beside the global one, written from any
// thread. It discards every line; nothing replaces it.
#pragma once

#include "base/zvLog.h"

TLog* GetDiagnosticsLog();

void InitDiagnosticsLog();
void DoneDiagnosticsLog();
