#include "zpUnits.h"

#include "SysLock.h"
#include "zpAssertions.h"
#include "zpExceptions.h"
#include "zpLibrary.h"
#include "zpSysInfo.h"
#include "zpThreads2.h"
#include "zpTime.h"
#include "zvAnsiReader.h"
#include "zvCaseFolding.h"
#include "zvCommandLine.h"
#include "zvFileAPI.h"
#include "zvFileStream.h"
#include "zvFileUtils.h"
#include "zvLog.h"
#include "zvMonitors.h"
#include "zvRegistry.h"
#include "zvTempFolders.h"
#include "zvTextReader.h"

namespace {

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

TUnitRunner::TUnitRunner(std::initializer_list<std::span<const TUnit>> lists) {
    try {
        for (auto list : lists)
            for (const TUnit& unit : list) {
                if (unit.Initialize)
                    unit.Initialize();
                FStarted.push_back(&unit);
            }
    } catch (...) {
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
        FStarted.pop_back();
        if (unit->Finalize)
            unit->Finalize();
    }
}
