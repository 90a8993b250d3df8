/*
 * Opens channels on a fake audio player and follows them through starting and stopping. Start
 * merely queues an opened channel with the operator, and StartAll later begins the audio, so the
 * tests check the state on both sides of that call.
 */
#include "player/zvVrxMusicLoader2.h"

#include "tests/player/FakeMusicPlayer.h"

#include <gtest/gtest.h>

namespace {

TEST(VrxChannelTest, OpensShortenedToTheFileAndStartsAtTheEndOfThePass) {
    TRef<TFakeMusicPlayer> player = MakeRef<TFakeMusicPlayer>();
    player->FileDuration = 8000;
    TRef<TChannelOperator> op = MakeRef<TChannelOperator>();
    // 3000 ms into the file from show time 10000: the file ends at 15000, before the asked 20000.
    TRef<TVrxChannel> channel = MakeRef<TVrxChannel>(op.get(), 7, u"song.mp3", 3000, 10000.0, 20000.0);
    OpenVrxChannel(player.get(), *channel);
    ASSERT_EQ(player->Channels.size(), 1u);
    EXPECT_EQ(player->Channels[0].Start, 3000);
    EXPECT_EQ(channel->End, 15000);

    channel->Start();
    EXPECT_FALSE(channel->Playing) << "not opened yet";
    // Set by hand here, because OpenVrxChannel leaves the flag unset and Start does nothing
    // without it.
    channel->Opened = true;
    channel->Start();
    TFakeChannel* audio = player->Channels[0].Channel;
    EXPECT_FALSE(audio->Playing);
    op->StartAll();
    EXPECT_TRUE(audio->Playing);

    channel->Stop();
    EXPECT_FALSE(audio->Playing);
    EXPECT_TRUE(channel->Stopped);

    // Stopped while still queued: it never reaches the audio channel.
    channel->Start();
    channel->Stop();
    op->StartAll();
    EXPECT_FALSE(audio->Playing);
    // Still 1 from the first stop: the second one only took the channel out of the queue.
    EXPECT_EQ(audio->Stops, 1);
}

TEST(VrxChannelTest, OrphanedOrUnplayableChannelsStayWithoutAudio) {
    TRef<TFakeMusicPlayer> player = MakeRef<TFakeMusicPlayer>();
    TRef<TChannelOperator> op = MakeRef<TChannelOperator>();
    TRef<TVrxChannel> bad = MakeRef<TVrxChannel>(op.get(), 1, u"bad.mp3", 0, 0.0, 5000.0);
    OpenVrxChannel(player.get(), *bad);
    EXPECT_FALSE(bad->Channel);
    // A file that cannot be opened gives no length to clip to, so the asked end stays.
    EXPECT_EQ(bad->End, 5000);

    TRef<TVrxChannel> orphan = MakeRef<TVrxChannel>(op.get(), -1, u"song.mp3", 0, 0.0, 5000.0);
    OpenVrxChannel(player.get(), *orphan);
    OpenVrxChannel(nullptr, *bad);
    // The one entry is the failed attempt for bad.mp3; the channel numbered -1 and the null player
    // added no request.
    EXPECT_EQ(player->Channels.size(), 1u);
}

} // namespace
