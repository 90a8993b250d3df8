// An audio player without sound: its clock is set by the test, its channels record what they
// were told, and files named "bad*" (or all files, with FailAll) cannot be played.
#pragma once

#include "media/MusicClasses.h"

#include <string>
#include <vector>

// Replaces sound output with bookkeeping: CreateChannel logs each request in Channels and, unless
// the file counts as unplayable, hands out a TFakeChannel that tracks whether it plays and how
// often it was stopped. Nothing advances alone: Time moves when the test writes it, and a started
// channel goes on playing until it is stopped. The stream hooks are stored and returned, not
// called.
class TFakeChannel : public TChannel {
public:
    void Create(TMusicPlayer* player, const WideString& fileName, int32_t duration) {
        FPlayer = player;
        FFileName = fileName;
        FDuration = duration;
    }
    TMusicPlayer* GetPlayer() override { return FPlayer; }
    WideString GetFileName() override { return FFileName; }
    float GetVolume() override { return 1; }
    void SetVolume(float) override {}
    int32_t GetDuration() override { return FDuration; }
    int32_t GetPosition() override { return 0; }
    void SetPosition(int32_t) override {}
    bool Play(int32_t) override { return Playing = true; }
    bool Stop(int32_t) override {
        Playing = false;
        // Counts calls, not changes: stopping a channel that is not playing adds one as well.
        ++Stops;
        return true;
    }
    bool IsPlaying() override { return Playing; }

    bool Playing = false;
    int Stops = 0;

private:
    TMusicPlayer* FPlayer = nullptr;
    WideString FFileName;
    int32_t FDuration = 0;
};

class TFakeMusicPlayer : public TMusicPlayer {
public:
    struct Opened {
        WideString FileName;
        int32_t Start;
        TFakeChannel* Channel; // nil when it could not be played; kept alive by Held
    };

    bool IsDeviceReady() override { return true; }
    void SetReleaseStreamHook(const TReleaseStreamHook& hook) override { FRelease = hook; }
    void SetOpenStreamHook(const TOpenStreamHook& hook) override { FOpen = hook; }
    TOpenStreamHook GetOpenStreamHook() override { return FOpen; }
    TReleaseStreamHook GetReleaseStreamHook() override { return FRelease; }
    double GetTime() override { return Time; }
    [[nodiscard]] TRef<TChannel> CreateChannel(const WideString& fileName, int32_t startMs) override {
        // The test looks at the start of the whole name as passed, so "bad.mp3" fails but
        // "music/bad.mp3" plays.
        if (FailAll || fileName.starts_with(u"bad")) {
            // Failures are logged too, so the size of Channels is the number of requests, not of
            // channels made.
            Channels.push_back({fileName, startMs, nullptr});
            return {};
        }
        TRef<TFakeChannel> channel = MakeRef<TFakeChannel>(this, fileName, FileDuration);
        Channels.push_back({fileName, startMs, channel.get()});
        // This second reference keeps the raw pointer in Opened valid after the caller drops its
        // own.
        Held.push_back(channel);
        return channel;
    }

    double Time = 0;
    // Read when a channel is created; a later change leaves existing channels alone.
    int32_t FileDuration = 600000;
    bool FailAll = false;
    std::vector<Opened> Channels;
    std::vector<TRef<TFakeChannel>> Held;

private:
    TOpenStreamHook FOpen;
    TReleaseStreamHook FRelease;
};
