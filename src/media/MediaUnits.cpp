/*
 * Lists the media units with their start and stop functions in one fixed table. The table is
 * static, so the returned span stays valid after the call. A null start function, as for DllDec,
 * marks a unit that has only shutdown work.
 */
#include "media/MediaUnits.h"

#include "media/ChannelKiller.h"
#include "media/ChannelList.h"
#include "media/DllDec.h"
#include "media/FFMpegVideoSource.h"
#include "media/MediaInfoExtractor3.h"
#include "media/MusicClasses.h"
#include "media/MusicTypes.h"
#include "media/winWavConverters.h"
#include "media/winWaveOutDevice.h"

std::span<const TUnit> MediaUnits() {
    static const TUnit kUnits[] = {
        {"MusicTypes", InitMusicTypes, DoneMusicTypes},
        {"DllDec", nullptr, DoneDllDec},
        {"MediaInfoExtractor3", InitMediaInfoExtractor, DoneMediaInfoExtractor},
        {"winWavConverters", InitWavConverters, DoneWavConverters},
        {"winWaveOutDevice", InitWaveOutDevice, DoneWaveOutDevice},
        {"ChannelKiller", InitChannelKiller, DoneChannelKiller},
        {"MusicClasses", InitMusicClasses, DoneMusicClasses},
        {"ChannelList", InitChannelList, DoneChannelList},
        {"FFMpegVideoSource", InitFFMpegVideoSource, DoneFFMpegVideoSource},
    };
    return kUnits;
}
