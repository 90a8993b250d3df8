// The sound tests' set-up: the manual sound backend, a manual clock and an open device; and a
// recorder of a streaming buffer's callbacks.
#pragma once

#include "media/MusicClasses.h"
#include "media/winWaveOutDevice.h"
#include "platform/winClock.h"
#include "platform/winDSound.h"
#include "platform/winSoundBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class SoundTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::ds::SetSoundBackend(win::ds::ManualSoundBackend()));
        FDevice = CreateWaveOutDevice();
        ASSERT_TRUE(FDevice->IsReady());
    }
    void TearDown() override {
        FDevice.Reset();
        win::ds::ClearSoundFaults();
        win::ds::ResetSoundBackend();
    }

    // Output for ms milliseconds of the clock: the sound card and the timer in step.
    void Play(uint32_t ms) {
        for (uint32_t i = 0; i < ms / 10; ++i) {
            win::ds::PumpSound(441);
            FClock.Advance(10);
        }
    }

    // Frees a channel on another thread while the card and the clock run, as the killer needs them
    // to. The clock steps only once that thread waits for the killer, its fade-outs asked for.
    template <class T> void FreeWhilePlaying(TRef<T>& channel) {
        std::atomic<bool> done{false};
        std::thread freer = win::StartClockThread([&] {
            channel.Reset();
            done = true;
        });
        for (int step = 0; !done && step < 1000; ++step) {
            win::ds::PumpSound(441);
            FClock.Advance(10);
        }
        freer.join();
    }

    win::TManualClock FClock{1000};
    TRef<TWaveOutDevice> FDevice;
};

// Holds the thread that passes it until the test opens it.
class Gate {
public:
    void Arm() {
        std::lock_guard lock(FLock);
        FArmed = true;
    }
    // In a callback: when armed, waits (at most ten seconds) until opened.
    void Pass() {
        std::unique_lock lock(FLock);
        if (!FArmed)
            return;
        FArmed = false;
        FEntered = true;
        FChanged.notify_all();
        FChanged.wait_for(lock, std::chrono::seconds(10), [this] { return FOpen; });
    }
    bool WaitEntered() {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(10), [this] { return FEntered; });
    }
    void Open() {
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FArmed = false;
    bool FEntered = false;
    bool FOpen = false;
};

// Records each callback of a 16-bit buffer (kind, ring offset, bytes, queued bytes during the
// call) and fills what it is given with one sample value: Value for new data, RewriteValue for
// rewritten data.
class BufferRecorder {
public:
    struct Call {
        char Kind; // 'I' initial fill, 'D' data, 'R' rewrite
        uint32_t Offset;
        uint32_t Bytes;
        int32_t Queued;
        bool operator==(const Call&) const = default;
    };

    int16_t Value = 1000;
    int16_t RewriteValue = 2000;
    Gate DataGate;

    void Attach(TWaveOutBuffer* buffer) {
        buffer->InitialFillProc = [this](TWaveOutBuffer* sender, uint8_t* data, int32_t, uint32_t bytes) {
            FBase = data;
            Note('I', sender, data, bytes, Value);
        };
        buffer->DataProc = [this](TWaveOutBuffer* sender, uint8_t* data, int32_t, uint32_t bytes) {
            Note('D', sender, data, bytes, Value);
            DataGate.Pass();
        };
        buffer->RewriteProc = [this](TWaveOutBuffer* sender, uint8_t* data, int32_t, uint32_t bytes) {
            Note('R', sender, data, bytes, RewriteValue);
        };
    }

    std::vector<Call> Take() {
        std::lock_guard lock(FLock);
        return std::exchange(FCalls, {});
    }

private:
    void Note(char kind, TWaveOutBuffer* sender, uint8_t* data, uint32_t bytes, int16_t value) {
        for (uint32_t i = 0; i + 1 < bytes; i += 2)
            std::memcpy(data + i, &value, 2);
        std::lock_guard lock(FLock);
        FCalls.push_back({kind, uint32_t(data - FBase), bytes, sender->GetQueuedBytes()});
    }

    std::mutex FLock;
    std::vector<Call> FCalls;
    uint8_t* FBase = nullptr;
};

inline std::ostream& operator<<(std::ostream& out, const BufferRecorder::Call& call) {
    return out << call.Kind << "(" << call.Offset << ", " << call.Bytes << ", queued " << call.Queued << ")";
}

// A 16-bit RIFF/WAVE file whose samples are valueOf(frame).
template <class F> std::string WaveOf(const win::WAVEFORMATEX& format, uint32_t frames, F valueOf) {
    const uint32_t dataBytes = frames * format.nBlockAlign;
    std::string file;
    auto put32 = [&](uint32_t v) { file.append(reinterpret_cast<const char*>(&v), 4); };
    file += "RIFF";
    put32(36 + dataBytes);
    file += "WAVEfmt ";
    put32(16);
    file.append(reinterpret_cast<const char*>(&format), 16);
    file += "data";
    put32(dataBytes);
    for (uint32_t i = 0; i < dataBytes / 2; ++i) {
        const int16_t value = int16_t(valueOf(i / format.nChannels));
        file.append(reinterpret_cast<const char*>(&value), 2);
    }
    return file;
}

// A 16-bit RIFF/WAVE file of frames that all hold one sample value.
inline std::string ConstantWave(const win::WAVEFORMATEX& format, uint32_t frames, int16_t value) {
    return WaveOf(format, frames, [value](uint32_t) { return value; });
}

// Files by name, handed to the audio player through its open and release hooks.
class MemoryFiles {
public:
    void Add(const WideString& name, std::string bytes) { FFiles[name] = std::move(bytes); }

    void Install(TMusicPlayer* player) {
        player->SetOpenStreamHook({&Open, this});
        player->SetReleaseStreamHook({&Release, this});
    }

private:
    static TStream* Open(void* data, TRefObject*, const WideString& name) {
        auto* self = static_cast<MemoryFiles*>(data);
        auto it = self->FFiles.find(name);
        if (it == self->FFiles.end())
            return nullptr;
        auto* stream = New<TMemoryStream>();
        stream->WriteData(it->second.data(), int32_t(it->second.size()));
        stream->SetPosition(0);
        return stream;
    }
    static void Release(void*, TRefObject*, TStream* stream) { Free(stream); }

    std::map<WideString, std::string> FFiles;
};
