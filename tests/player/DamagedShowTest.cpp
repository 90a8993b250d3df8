// Damaged shows made by the show packer, opened the way the player opens a show: the locator,
// the show source, the slide producer and cache around the start, the middle and the end, and the
// soundtrack's source and channels where the show names a sound. Each one either names its error or plays
// what it can, within a time and a memory bound, and leaves no temporary folder behind.
#include "base/zpExceptions.h"
#include "base/zvTempFolders.h"
#include "media/MusicClasses.h"
#include "platform/winSoundBackend.h"
#include "player/zvVrxMusicLoader2.h"
#include "player/zvVrxMusicSource2.h"
#include "show/zvVrxLoader2.h"
#include "show/zvVrxSlideUtils3.h"
#include "tests/common/TempDir.h"
#include "tests/player/DamagedShows.h"
#include "tests/player/PlayerRun.h"
#include "tests/show/SlideCacheDrawing.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kTimeBound = std::chrono::seconds(20);
constexpr long kMemoryBoundKb = 768 * 1024;

// Ends the process when the body does not return within the bound: a hang fails the run.
class Watchdog {
public:
    explicit Watchdog(std::string name)
        : FName(std::move(name)), FThread([this] {
              std::unique_lock lock(FLock);
              if (!FDone.wait_for(lock, kTimeBound, [this] { return FFinished; })) {
                  std::fprintf(stderr, "The damaged show %s did not finish in time\n", FName.c_str());
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(FLock);
            FFinished = true;
        }
        FDone.notify_all();
        FThread.join();
    }

private:
    std::string FName;
    std::mutex FLock;
    std::condition_variable FDone;
    bool FFinished = false;
    std::thread FThread;
};

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::vector<std::string> TempFolderEntries() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(WideToOSText(GetVendorTempRoot()), error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What playing the show ended with: empty, or the error it raised.
std::string PlaySlides(TVrxSource* source) {
    TRef<TTiming> timing = MakeRef<TTiming>();
    TRef<TSlideProducer> producer = MakeRef<TSlideProducer>(source, TVrxSlideHost::TEffectResourceProc{}, nullptr);
    producer->CurrentTiming = timing;
    producer->Configure({320, 180}, false, 100, 100);
    TRef<TSlideCache> cache = MakeRef<TSlideCache>(producer.get(), 3);
    const double length = std::clamp(source->ShowLength(), 0.0, 1e9);
    try {
        for (int loop = 0; loop < 2; ++loop)
            for (double t : {0.0, length / 2, length, length + 1})
                DrawSlidesAround(cache.get(), loop * length + t);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// Opens the named sound through the soundtrack's loader and plays a little of it.
void PlaySound(TFileAccessor* accessor, const std::string& name) {
    ASSERT_TRUE(win::ds::SetSoundBackend(win::ds::ManualSoundBackend()));
    {
        TRef<TMusicPlayer> player = MusicPlayerFactory();
        ASSERT_TRUE(player);
        TRef<TMusicLoader> loader = MakeRef<TMusicLoader>(accessor, nullptr, player.get());
        TRef<TChannelOperator> op = MakeRef<TChannelOperator>();
        TRef<TVrxChannel> channel = MakeRef<TVrxChannel>(op.get(), 1, OSTextToWide(name), 0, 0.0, 4000.0);
        OpenVrxChannel(player.get(), *channel);
        if (channel->Channel) {
            EXPECT_LE(channel->End, 4000.0);
            channel->Channel->Play(0);
            win::ds::PumpSound(4410);
            channel->Stop();
        }
        loader->Dispose();
    }
    win::ds::ResetSoundBackend();
}

class DamagedShowTest : public testing::TestWithParam<TDamagedShow> {
protected:
    ~DamagedShowTest() override { PopShowLocator(); }
    TempDir FDir;
};

TEST_P(DamagedShowTest, NamesItsErrorOrPlaysWhatItCanWithinBounds) {
    const TDamagedShow& show = GetParam();
    const std::string path = FDir.path("Show.vxshow");
    show.Write({path, TShowForm::ShowFile, {}});
    const std::vector<std::string> tempBefore = TempFolderEntries();
    const long rssBefore = PeakRssKb();
    {
        Watchdog watchdog(show.Name);
        WideString error = u"unset";
        TRef<TVrxShowLocator> locator = OpenPackedShow(OSTextToWide(path), error);
        EXPECT_EQ(WideToOSText(error), show.Error);
        EXPECT_EQ(bool(locator), show.Error.empty() && show.Opens);
        if (locator) {
            SetCurrentShowLocator(locator);
            TVrxSource* source = locator->GetSource();
            ASSERT_TRUE(source);
            TRef<TVrxMusicSource> soundtrack = MakeRef<TVrxMusicSource>(source);
            const std::string playError = PlaySlides(source);
            if (source->SlideCount() == 0)
                EXPECT_NE(playError.find("No Slides in Presentation"), std::string::npos) << playError;
            else
                EXPECT_EQ(playError, "");
            if (!show.SoundName.empty())
                PlaySound(locator->Accessor(), show.SoundName);
            PopShowLocator();
        }
    }
    EXPECT_LT(PeakRssKb() - rssBefore, kMemoryBoundKb * SanitizerMemoryFactor());
    EXPECT_EQ(TempFolderEntries(), tempBefore);
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedShowTest, testing::ValuesIn(DamagedShows()),
                         [](const testing::TestParamInfo<TDamagedShow>& info) { return info.param.Name; });

} // namespace
