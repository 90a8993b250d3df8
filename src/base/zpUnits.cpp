/*
 * Starts units in list order and finalizes them in the opposite order. The constructor records
 * each unit once it has started, and StopAll empties that record from the back, both in the
 * destructor and after a failed start. The record points into the callers' unit arrays, so these
 * must outlive the runner.
 */
#include "base/zpUnits.h"

#include "base/SysLock.h"
#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zpLibrary.h"
#include "base/zpSysInfo.h"
#include "base/zpThreads2.h"
#include "base/zpTime.h"
#include "base/zvAnsiReader.h"
#include "base/zvCaseFolding.h"
#include "base/zvCommandLine.h"
#include "base/zvFileAPI.h"
#include "base/zvFileStream.h"
#include "base/zvFileUtils.h"
#include "base/zvLog.h"
#include "base/zvMonitors.h"
#include "base/zvRegistry.h"
#include "base/zvTempFolders.h"
#include "base/zvTextReader.h"

namespace {

// The order of the rows is the start order, so a unit must stand below those its Initialize relies
// on. A nullptr means that the unit has no such step.
const TUnit kBaseUnits[] = {
    {"zpExceptions", InitExceptions, DoneExceptions},
    {"zpAssertions", InitAssertions, DoneAssertions},
    {"zpTime", InitTime, nullptr},
    {"zpThreads2", nullptr, DoneThreads},
    {"SysLock", InitSysLock, DoneSysLock},
    {"zvMonitors", InitMonitors, DoneMonitors},
    {"zpSysInfo", InitSysInfo, nullptr},
    {"zvCaseFolding", InitCaseFolding, DoneCaseFolding},
    {"zpLibrary", nullptr, DoneLibrary},
    {"zvFileAPI", InitFileAPI, DoneFileAPI},
    {"zvFileUtils", InitFileUtils, nullptr},
    {"zvFileStream", InitFileStreams, DoneFileStreams},
    {"zvTempFolders", nullptr, DoneTempFolders},
    {"zvLog", InitLog, DoneLog},
    {"zvCommandLine", InitCommandLine, DoneCommandLine},
    {"zvRegistry", nullptr, DoneRegistry},
    {"zvTextReader", InitTextReaders, DoneTextReaders},
    {"zvAnsiReader", InitAnsiReader, DoneAnsiReader},
};

} // namespace

std::span<const TUnit> BaseUnits() {
    return kBaseUnits;
}

TUnitRunner::TUnitRunner(std::span<const std::span<const TUnit>> lists) {
    try {
        for (auto list : lists)
            for (const TUnit& unit : list) {
                if (unit.Initialize)
                    unit.Initialize();
                // Recorded only after Initialize has returned, so a unit that throws is not
                // finalized. Units without Initialize are recorded too, or their Finalize would be
                // missed.
                FStarted.push_back(&unit);
            }
    } catch (...) {
        // C++ runs no destructor for an object whose constructor throws, so the units already
        // started must be stopped here.
        StopAll();
        throw;
    }
}

TUnitRunner::~TUnitRunner() {
    StopAll();
}

void TUnitRunner::StopAll() {
    while (!FStarted.empty()) {
        const TUnit* unit = FStarted.back();
        // The unit leaves the record before its Finalize runs, so it cannot be picked a second
        // time.
        FStarted.pop_back();
        if (unit->Finalize)
            unit->Finalize();
    }
}
