/*
 * Gives a millisecond clock that follows the sound output: a silent two-second buffer plays in a
 * loop, and GetTime returns timeGetTime less an offset that a poll thread nudges towards the
 * buffer's play position. Create makes the buffer, Start plays it and launches the thread, and
 * Stop stores the time reached and rewinds. The thread holds the state jointly with the channel,
 * so the state outlives the channel if the thread does.
 */
#include "media/winTimerChannel.h"

#include "base/zpExceptions.h"
#include "media/MusicTypes.h"
#include "media/winWaveOutDevice.h"
#include "platform/winClock.h"

#include <atomic>
#include <cstring>
#include <mutex>

using namespace win;
using namespace win::ds;

namespace {

// Get-current-position-2, global focus, software mixing (0x18008).
constexpr uint32_t kClockFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCSOFTWARE;
constexpr const char* kUnit = "TimerChannel";
constexpr uint32_t kBytesPerSecond = kDefaultWaveFormat.nAvgBytesPerSec;
constexpr uint32_t kPollInterval = 10;
constexpr uint32_t kRetryInterval = 10;

} // namespace

struct TwinTimerChannel::TState {
    TRef<IDirectSoundBuffer> SoundBuffer;
    uint32_t BufferSize = 2 * kBytesPerSecond;
    // Recursive because Start holds it while calling SetTime and Poll, which lock it again.
    std::recursive_mutex Lock;
    // Under Lock:
    uint32_t LastCursorTime = 0;
    int64_t LastCursor = -1;
    int32_t AudioBase = 0;
    // Audio time less StoredTime at the first reading, so that Poll compares the two clocks from a
    // common start.
    int32_t Drift = 0;
    int32_t PollCount = 0;
    // Read by GetTime without the lock:
    std::atomic<bool> Running{false};
    std::atomic<int32_t> StoredTime{0};
    std::atomic<uint32_t> ClockOffset{0};
    std::atomic<bool> FirstReadingPending{true};

    bool ReadCursor(uint32_t& cursor) {
        return !Failed(TraceDS("FDirectSoundBuffer.GetCurrentPosition", kUnit, __LINE__,
                               [&] { return SoundBuffer->GetCurrentPosition(&cursor, nullptr); }));
    }

    // Stays 0 until the buffer is seen to move. The unsigned subtraction stays right when
    // timeGetTime wraps around.
    int32_t GetTime() { return FirstReadingPending ? 0 : int32_t(timeGetTime() - ClockOffset); }

    void SetTime(int32_t ms) {
        std::lock_guard lock(Lock);
        AudioBase = ms;
        StoredTime = ms;
        ClockOffset = timeGetTime() - uint32_t(ms);
    }

    int32_t GetAudioTime() {
        if (!Running)
            return StoredTime;
        std::lock_guard lock(Lock);
        if (LastCursor == -1)
            return AudioBase;
        // A millisecond is 176.4 bytes, so the full 352800 bytes give 2000 ms. The time since the
        // last reading bridges the gap between readings.
        return AudioBase + int32_t(timeGetTime() - LastCursorTime) + int32_t(LastCursor * 10 / 1764);
    }

    void Poll() {
        std::lock_guard lock(Lock);
        if (FirstReadingPending && !FirstReading())
            return;
        // Lowering the offset raises the clock. At audio 1005 and clock 1000, about five polls, or
        // 50 ms, close the gap without a jump.
        int32_t audio = GetAudioTime() - Drift;
        int32_t clock = GetTime();
        if (audio > clock)
            ClockOffset -= 1;
        else if (clock > audio)
            ClockOffset += 1;
        if (++PollCount < 10)
            return;
        PollCount = 0;
        uint32_t cursor = 0;
        if (!ReadCursor(cursor))
            return;
        LastCursorTime = timeGetTime();
        // A cursor behind the last one means the loop began again: 350000 and then 10000 is 1984
        // ms, then 2000 + 56. Readings must come more often than once per two-second pass, or a
        // pass is lost.
        if (LastCursor != -1 && uint32_t(LastCursor) > cursor)
            AudioBase += 2000;
        LastCursor = cursor;
    }

    // False while the buffer has not left position 0 yet.
    bool FirstReading() {
        uint32_t cursor = 0;
        if (!ReadCursor(cursor) || cursor == 0)
            return false;
        FirstReadingPending = false;
        LastCursor = cursor;
        LastCursorTime = timeGetTime();
        ClockOffset = timeGetTime() - uint32_t(int32_t(StoredTime));
        Drift = GetAudioTime() - StoredTime;
        return true;
    }

    // Looping play; a lost buffer is restored and played again every 10 ms.
    void PlayLooping() {
        // Nothing signals this event, so the wait is a plain pause; Start blocks as long as the
        // buffer stays lost.
        TClockEvent never;
        while (TraceDS("FDirectSoundBuffer.Play", kUnit, __LINE__,
                       [&] { return SoundBuffer->Play(0, 0, DSBPLAY_LOOPING); }) == DSERR_BUFFERLOST) {
            TraceDS("FDirectSoundBuffer.Restore", kUnit, __LINE__, [&] { return SoundBuffer->Restore(); });
            WaitForClockEvents({&never}, kRetryInterval);
        }
    }
};

void TwinTimerChannel::Create(TWaveOutDevice* device) {
    FState = std::make_shared<TState>();
    auto* winDevice = dynamic_cast<TwinWaveOutDevice*>(device);
    if (!winDevice)
        throw Exception("WaveOutDevice is not TwinWaveOutDevice");
    FState->ClockOffset = timeGetTime();
    const WAVEFORMATEX format = kDefaultWaveFormat;
    if (IDirectSound* sound = winDevice->DirectSound()) {
        DSBUFFERDESC desc;
        desc.dwFlags = kClockFlags;
        desc.dwBufferBytes = FState->BufferSize;
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = nullptr;
        TraceDS("FDirectSound.CreateSoundBuffer", kUnit, __LINE__,
                [&] { return sound->CreateSoundBuffer(&desc, &buffer, nullptr); });
        FState->SoundBuffer.Reset(buffer);
    }
    if (!FState->SoundBuffer) {
        TraceDSFailure("SoundBuffer = nil", kUnit, __LINE__);
        throw Exception("SoundBuffer = nil");
    }
    void* data = nullptr;
    uint32_t bytes = 0;
    // Locking the whole buffer from offset 0 yields one piece, so no second pointer is needed;
    // zeros are silence in 16-bit PCM.
    if (!Failed(TraceDS("FDirectSoundBuffer.Lock", kUnit, __LINE__, [&] {
            return FState->SoundBuffer->Lock(0, FState->BufferSize, &data, &bytes, nullptr, nullptr, 0);
        }))) {
        std::memset(data, 0, bytes);
        TraceDS("FDirectSoundBuffer.Unlock", kUnit, __LINE__,
                [&] { return FState->SoundBuffer->Unlock(data, bytes, nullptr, 0); });
    }
}

void TwinTimerChannel::Dispose() {
    if (FState && FState->SoundBuffer)
        TraceDS("FDirectSoundBuffer.Stop", kUnit, __LINE__, [&] { return FState->SoundBuffer->Stop(); });
    FPollThread.reset();
    FState.reset();
    TTimerChannel::Dispose();
}

int32_t TwinTimerChannel::GetTime() {
    return FState->GetTime();
}

void TwinTimerChannel::SetTime(int32_t ms) {
    FState->SetTime(ms);
}

bool TwinTimerChannel::IsRunning() {
    return FState->Running;
}

void TwinTimerChannel::Start() {
    FState->Running = true;
    FState->PlayLooping();
    {
        std::lock_guard lock(FState->Lock);
        FState->PollCount = 0;
        // Cleared for this one Poll, so that it skips FirstReading. Set again, it lets the poll
        // thread restart the clock from StoredTime once the cursor has left 0.
        FState->FirstReadingPending = false;
        FState->SetTime(FState->StoredTime);
        FState->Poll();
        FState->FirstReadingPending = true;
    }
    std::shared_ptr<TState> state = FState;
    FPollThread = std::make_unique<TDSEventThread>(
        nullptr, [state] { state->Poll(); }, kPollInterval);
    FPollThread->Resume();
}

void TwinTimerChannel::Stop() {
    // Must come before Running is cleared, because GetAudioTime then answers the old StoredTime.
    FState->StoredTime = FState->GetAudioTime();
    FState->Running = false;
    // The thread has to end before Lock is taken: Poll needs the lock, and holding it here could
    // stall the thread until the destructor's timeout.
    FPollThread.reset();
    std::lock_guard lock(FState->Lock);
    TraceDS("FDirectSoundBuffer.Stop", kUnit, __LINE__, [&] { return FState->SoundBuffer->Stop(); });
    TraceDS("FDirectSoundBuffer.SetCurrentPosition", kUnit, __LINE__,
            [&] { return FState->SoundBuffer->SetCurrentPosition(0); });
    // Marks that there is no reading yet, so the rewound cursor is not taken for a new loop at the
    // next start.
    FState->LastCursor = -1;
}
