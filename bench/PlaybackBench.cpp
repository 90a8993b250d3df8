// The demo show played headless on the real clock by the real main form (null window backend, GL
// through EGL, no sound device), as the end-to-end test runs it. Prints the time between presented
// frames (median, 99th percentile, longest) against the display's frame period, the frames later
// than 1.5 periods (and, apart, those within a few periods of a slide change), and the time from a
// Right key to the next slide's first frame.
//
//   PlaybackBench [--seconds N] [--rights N]   N s of playback (60), then N Right keys (10)
//   PlaybackBench --soak [--seconds N]         N s of playback (600) with resident memory sampled
//
// Only a frame presented by the pass right after another presented frame gives a frame time: a
// pass whose picture did not change presents nothing, so the still parts of a slide leave gaps
// that are no late frames.
#include "app/AppUnits.h"
#include "app/winApplication.h"
#include "app/winForms.h"
#include "base/zpUnits.h"
#include "imaging/ImagingUnits.h"
#include "media/MediaUnits.h"
#include "platform/PlatformUnits.h"
#include "platform/winBackend.h"
#include "platform/winDisplay.h"
#include "player/MainUnit.h"
#include "player/PlayerUnits.h"
#include "player/VrxStartup.h"
#include "player/zvVrxEngine2.h"
#include "player/zvVrxShowViewer.h"
#include "render/RenderUnits.h"
#include "show/ShowUnits.h"
#include "show/zvVrxLoader2.h"
#include "show/zvVrxSource2.h"
#include "tests/player/HeadlessPlayer.h"
#include "tests/player/PlayerTestKit.h"
#include "text/TextUnits.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double MsBetween(TClock::time_point from, TClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct TOptions {
    double Seconds = 60;
    int32_t Rights = 10;
    bool Soak = false;
};

std::optional<TOptions> ParseOptions(int argc, char** argv) {
    TOptions options;
    bool secondsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--soak") == 0) {
            options.Soak = true;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
            options.Seconds = std::atof(argv[++i]);
            secondsGiven = true;
        } else if (std::strcmp(argv[i], "--rights") == 0 && hasValue) {
            options.Rights = std::atoi(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    if (options.Soak && !secondsGiven)
        options.Seconds = 600;
    if (options.Soak)
        options.Rights = 0;
    if (options.Seconds <= 0 || options.Rights < 0)
        return std::nullopt;
    return options;
}

// A presented frame.
struct TFrame {
    TClock::time_point At;
    double ShowTime; // ms
    bool AfterStill; // passes that presented nothing came between this frame and the one before
};

// Collects the presented frames; the engine thread adds, the GUI thread reads. Kept small, since
// it lives in the memory the soak samples.
class TFrameLog {
public:
    explicit TFrameLog(double seconds) { FFrames.reserve(size_t(seconds * kMostFramesPerSecond)); }
    void Add(double showTime, bool presented) {
        std::lock_guard lock(FLock);
        if (presented)
            FFrames.push_back({TClock::now(), showTime, std::exchange(FStill, false)});
        else
            FStill = true;
    }
    std::vector<TFrame> Since(TClock::time_point from) {
        std::lock_guard lock(FLock);
        return {First(from), FFrames.end()};
    }
    // The first frame at or after from whose show time lies in [time, time + span).
    std::optional<TFrame> FirstShowing(TClock::time_point from, double time, double span) {
        std::lock_guard lock(FLock);
        auto found = std::find_if(First(from), FFrames.end(),
                                  [&](const TFrame& f) { return f.ShowTime >= time && f.ShowTime < time + span; });
        return found == FFrames.end() ? std::nullopt : std::optional<TFrame>(*found);
    }

private:
    static constexpr double kMostFramesPerSecond = 100;

    std::vector<TFrame>::iterator First(TClock::time_point from) {
        return std::lower_bound(FFrames.begin(), FFrames.end(), from,
                                [](const TFrame& f, TClock::time_point t) { return f.At < t; });
    }

    std::mutex FLock;
    std::vector<TFrame> FFrames;
    bool FStill = false;
};

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[index];
}

// Whether the show time lies within margin of a slide's start or of the end of its transition-in.
bool NearSlideChange(const TVrxSource* source, double time, double margin) {
    const int32_t index = source->SlideIndexAtTime(time);
    for (int32_t i = std::max(index - 1, 0); i <= index + 2; ++i) {
        TSlideTiming timing;
        source->GetSlideTiming(i, timing);
        if (std::abs(time - timing.Start) <= margin || std::abs(time - timing.Start - timing.TransitionIn) <= margin)
            return true;
    }
    return false;
}

void PrintFrameTimes(const std::vector<TFrame>& frames, const TVrxSource* source, double period) {
    std::vector<double> times;
    int32_t late = 0, lateAtChanges = 0, atChanges = 0;
    double longestLate = 0, longestLateAt = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].AfterStill)
            continue;
        const double ms = MsBetween(frames[i - 1].At, frames[i].At);
        times.push_back(ms);
        const bool atChange = NearSlideChange(source, frames[i].ShowTime, 4 * period);
        atChanges += atChange;
        if (ms <= 1.5 * period)
            continue;
        ++late;
        lateAtChanges += atChange;
        if (ms > longestLate) {
            longestLate = ms;
            longestLateAt = frames[i].ShowTime;
        }
    }
    std::printf("frames timed       %zu (%d within 4 periods of a slide change)\n", times.size(), atChanges);
    std::printf("frame period       %.2f ms\n", period);
    std::printf("frame time         median %.2f ms, 99th percentile %.2f ms, longest %.2f ms\n", Percentile(times, 0.5),
                Percentile(times, 0.99), Percentile(times, 1.0));
    std::printf("ratio              median / period %.3f\n", Percentile(times, 0.5) / period);
    std::printf("late (> %.1f ms)   %d, at slide changes %d", 1.5 * period, late, lateAtChanges);
    if (late > 0)
        std::printf(" (longest at show time %.0f ms)", longestLateAt);
    std::printf("\n");
}

double ResidentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct TMemorySample {
    double Seconds;
    double ShowTime;
    double Megabytes;
};

// The growth from the sample to the last one, in MB and MB per minute.
void PrintGrowth(const char* after, const TMemorySample& from, const TMemorySample& last) {
    const double minutes = (last.Seconds - from.Seconds) / 60;
    const double growth = last.Megabytes - from.Megabytes;
    std::printf("growth             %+.1f MB after the %s loop, over %.1f min: %+.2f MB/min\n", growth, after, minutes,
                minutes > 0 ? growth / minutes : 0);
}

// The resident memory at the end of each loop of the show, and its growth after the first two.
void PrintMemory(const std::vector<TMemorySample>& samples, double showLength) {
    if (samples.empty())
        return;
    std::printf("resident memory    start %.1f MB, end %.1f MB\n", samples.front().Megabytes, samples.back().Megabytes);
    std::vector<const TMemorySample*> loopEnds;
    const TMemorySample* previous = &samples.front();
    for (const TMemorySample& s : samples) {
        if (s.ShowTime < double(loopEnds.size() + 1) * showLength)
            continue;
        std::printf("  loop %2zu ended by %5.0f s: %7.1f MB (%+.1f MB)\n", loopEnds.size() + 1, s.Seconds, s.Megabytes,
                    s.Megabytes - previous->Megabytes);
        loopEnds.resize(size_t(s.ShowTime / showLength), &s);
        previous = &s;
    }
    if (loopEnds.empty())
        std::printf("growth             the run did not pass the first loop\n");
    for (size_t i = 0; i < std::min<size_t>(loopEnds.size(), 2); ++i)
        PrintGrowth(i == 0 ? "first" : "second", *loopEnds[i], samples.back());
}

class TPlayback {
public:
    // Room for the frames of the given seconds of playback and of the Right keys after them.
    explicit TPlayback(double seconds) : FLog(seconds + 120) {
        EnginePassObserver() = [this](double time, bool presented) { FLog.Add(time, presented); };
        FPlayer.emplace();
        FForm = FPlayer->Form();
    }
    ~TPlayback() {
        FPlayer.reset();
        EnginePassObserver() = nullptr;
    }
    TPlayback(const TPlayback&) = delete;
    TPlayback& operator=(const TPlayback&) = delete;

    // The first frame is shown and the show time moves.
    bool Started() {
        if (!PumpUntil([&] { return FForm->Visible(); }))
            return false;
        // The null backend has no window manager: the window gets the focus as a desktop gives it
        // to a new window, else a show that pauses when inactive stands at its first picture.
        win::BackendWindowActivated(FForm->Controller()->Handle(), true);
        const auto shown = TClock::now();
        return PumpUntil([&] {
            const std::vector<TFrame> frames = FLog.Since(shown);
            return frames.size() > 2 && frames.back().ShowTime > frames.front().ShowTime;
        });
    }

    // Pumps for the given seconds; calls sample every sampleEvery seconds.
    template <class TSample> std::vector<TFrame> Play(double seconds, double sampleEvery, TSample sample) {
        const auto start = TClock::now();
        auto nextSample = start;
        PumpUntil(
            [&] {
                const auto now = TClock::now();
                if (now >= nextSample) {
                    sample(MsBetween(start, now) / 1000, FForm->Viewer()->CurrentTime());
                    nextSample += std::chrono::milliseconds(int64_t(sampleEvery * 1000));
                }
                return now - start >= std::chrono::duration<double>(seconds);
            },
            std::chrono::seconds(int64_t(seconds) + 60));
        return FLog.Since(start);
    }

    // Right keys pressed in the middle of a slide, when the next one is cached: the time from each
    // key to the first presented frame of the next slide, in ms; a key whose frame never came
    // gives none.
    std::vector<double> RightKeys(int32_t count, const TVrxSource* source) {
        std::vector<double> delays;
        for (int32_t i = 0; i < count; ++i) {
            WaitForMiddleOfSlide(source);
            const auto pressed = TClock::now();
            Key(win::VK_RIGHT);
            const double target = FForm->Viewer()->CurrentTime();
            std::optional<TFrame> frame;
            PumpUntil([&] { return bool(frame = FLog.FirstShowing(pressed, target, 1000)); }, std::chrono::seconds(10));
            if (frame)
                delays.push_back(MsBetween(pressed, frame->At));
            else
                std::printf("Right key %d: no frame of the next slide within 10 s\n", i + 1);
        }
        return delays;
    }

private:
    void Key(uint16_t key) {
        FForm->KeyEvent(0, key, kKeyDown);
        FForm->KeyEvent(0, key, kKeyUp);
    }
    // Plays on until the show stands between 40% and 60% of a slide that is not the last.
    void WaitForMiddleOfSlide(const TVrxSource* source) {
        PumpUntil([&] {
            const int32_t now = FForm->Viewer()->CurrentTime();
            const int32_t index = source->SlideIndexAtTime(now);
            TSlideTiming timing;
            source->GetSlideTiming(index, timing);
            const double fraction = (now - timing.Start) / (timing.End - timing.Start);
            return index % source->SlideCount() != source->SlideCount() - 1 && fraction > 0.4 && fraction < 0.6;
        });
    }

    SwitchScope FShow{u"exename", OSTextToWide(VRX_DEMO_SHOW)};
    TFrameLog FLog;
    std::optional<THeadlessPlayer> FPlayer;
    TMainForm* FForm = nullptr;
};

void PrintRightKeys(const std::vector<double>& delays, double period) {
    if (delays.empty())
        return;
    const double median = Percentile(delays, 0.5), longest = Percentile(delays, 1.0);
    std::printf("Right to next slide  %zu keys: median %.1f ms (%.1f frames), longest %.1f ms (%.1f frames)\n",
                delays.size(), median, median / period, longest, longest / period);
}

int Run(const TOptions& options) {
    TPlayback playback(options.Seconds);
    if (!playback.Started()) {
        std::printf("the demo show did not start playing\n");
        return 1;
    }
    const TVrxSource* source = CurrentShowLocator()->GetSource();
    const double period = 1000.0 / win::CurrentDisplay().RefreshRate;
    std::vector<TMemorySample> memory;
    const std::vector<TFrame> frames =
        playback.Play(options.Seconds, options.Soak ? 2 : options.Seconds, [&](double seconds, int32_t showTime) {
            if (options.Soak)
                memory.push_back({seconds, double(showTime), ResidentMegabytes()});
        });
    std::printf("%.0f s of the demo show (%.0f ms long), headless on the real clock\n", options.Seconds,
                source->ShowLength());
    PrintFrameTimes(frames, source, period);
    if (options.Soak)
        PrintMemory(memory, source->ShowLength());
    PrintRightKeys(playback.RightKeys(options.Rights, source), period);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<TOptions> options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s [--seconds N] [--rights N] | --soak [--seconds N]\n", argv[0]);
        return 2;
    }
    TUnitRunner units({BaseUnits(), PlatformUnits(), ImagingUnits(), TextUnits(), ShowUnits(), RenderUnits(),
                       AppUnits(), MediaUnits(), PlayerUnits()});
    return Run(*options);
}
