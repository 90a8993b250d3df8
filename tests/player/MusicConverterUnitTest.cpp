/*
 * Checks how a project's music tree and slide times become flat lists of sound items, and which
 * video clips add their sound to a slide. Most reader tests write a small project as text;
 * ReadMain loads it, runs the reader and returns its main and slide results. The reader gives each
 * result as one composite name, which Dump decodes into a readable line per item. The clip test
 * leaves the reader out and looks at the collected extras, the same type the reader accepts as
 * input. Volumes in the dumped lines are in thousandths, so 1000 is full volume.
 */
#include "player/MusicConverterUnit.h"

#include "base/zpStringUtils.h"
#include "player/MusicConverterUtils.h"
#include "show/VrxEffManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using testing::ElementsAre;

// Parses the project from memory, so the tests need no project file on disk.
TRef<TIniFile> Project(const std::string& text) {
    TRef<TIniFile> file = MakeRef<TIniFile>();
    file->LoadFromText(TByteString(text));
    return file;
}

// Narrows each UTF-16 unit to one char, which keeps the text intact only for ASCII, as in the file
// names used here.
std::string Utf8(const WideString& text) {
    return std::string(text.begin(), text.end());
}

// "file@timeline begin+duration" and each envelope with points as " [time:volume ...]".
std::vector<std::string> Dump(const WideString& name) {
    // The name is itself the encoded item list, so it has to be decoded before single items can be
    // compared.
    TCompositeParams params;
    params.LoadFromName(name);
    std::vector<std::string> lines;
    for (const auto& item : params.Items) {
        std::string line = Utf8(item->FileName) + "@" + std::to_string(item->TimeLine) + " " +
                           std::to_string(item->BeginTime) + "+" + std::to_string(item->Duration);
        for (const auto& envelope : item->Envelopes.Envelopes) {
            // Envelopes without points leave no trace, so the line of an item with unchanged
            // volume ends at its duration.
            if (envelope->Points.empty())
                continue;
            line += " [";
            // A space goes before each point but the first, which is recognised by the bracket
            // just written.
            for (const TVolumeItem& point : envelope->Points)
                line +=
                    (line.back() == '[' ? "" : " ") + std::to_string(point.Time) + ":" + std::to_string(point.Volume);
            line += "]";
        }
        lines.push_back(line);
    }
    return lines;
}

// ReadMain fills this by position, so the field order must match its return statement.
struct TReadResult {
    std::vector<std::string> Main;
    int32_t MainDuration;
    std::vector<std::string> Slide;
    int32_t SlideDuration;
};

// Runs the reader over the Music object of [Main]. The text must hold that section, because the
// lookup result is used directly. An itemLimit of 0 leaves the slide items at their own length.
TReadResult ReadMain(const std::string& text, const TExtraMusicItems& extras = {}, int32_t itemLimit = 0) {
    TRef<TIniFile> project = Project(text);
    TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(project.get());
    // The limit and the length lookup are set before ReadMusic, since the results are built during
    // that call.
    reader->SlideItemLimit = itemLimit;
    // Replaces measuring real files: only long.mp3 has a length, and any other file gives 0 for
    // unknown.
    reader->LengthLookup = [](const WideString& file) { return file == u"long.mp3" ? 42000 : 0; };
    reader->ReadMusic(project->FindSection(u"Main")->FindObject(u"Music"), extras, true);
    // The dumps are plain strings, so the result stays valid after the reader and the project are
    // released on return.
    return {Dump(reader->MainName), reader->MainDuration, Dump(reader->SlideName), reader->SlideDuration};
}

// Cross=2000 starts b 2000 before a ends, at 10000 - 2000 = 8000. During the overlap a falls from
// 1000 to 0 while b rises from 0 to 1000; the point times count from the start of each item, so
// b's fade begins at 0 and not at 8000. The whole lasts 8000 + 8000 = 16000. The type of b is
// written in lower case to show that type names match in either case.
TEST(MusicOptionsReaderTest, CrossFadeOverlapsTheNextItemWithTheEndOfThePreviousOne) {
    const TReadResult result = ReadMain("[Main]\n"
                                        "object Music:Music\n"
                                        "  object t:TMusicTrack\n"
                                        "    object a:TMusicItem\n"
                                        "      FileName=a.mp3\n"
                                        "      Duration=10000\n"
                                        "    end\n"
                                        "    object b:tmusicitem\n"
                                        "      FileName=b.mp3\n"
                                        "      Duration=8000\n"
                                        "      CrossMode=0\n"
                                        "      Cross=2000\n"
                                        "    end\n"
                                        "  end\n"
                                        "end\n");
    EXPECT_THAT(result.Main, ElementsAre("a.mp3@0 0+10000 [8000:1000 10000:0]", "b.mp3@8000 0+8000 [0:0 2000:1000]"));
    EXPECT_EQ(result.MainDuration, 16000);
}

// The link is found in LinkedAudio of [Slide3], a run of GUIDs in which {B} comes second. The
// opt_synchpos entries give the starts of the slides after the first, so slide 3 begins at
// opt_synchpos2, 12000. Cross=1000 pulls b forward to 11000, and a is cut there from its 30000.
// The total is 11000 + 5000 = 16000. Without a CrossMode entry the overlap brings no fade points.
TEST(MusicOptionsReaderTest, ItemLinkedToASlideStartsThereAndCutsTheItemsBeforeIt) {
    const TReadResult result = ReadMain("[Main]\n"
                                        "object Music:Music\n"
                                        "  object t:TMusicTrack\n"
                                        "    object a:TMusicItem\n"
                                        "      FileName=a.mp3\n"
                                        "      Duration=30000\n"
                                        "    end\n"
                                        "    object b:TMusicItem\n"
                                        "      FileName=b.mp3\n"
                                        "      GUID={B}\n"
                                        "      Duration=5000\n"
                                        "      Cross=1000\n"
                                        "    end\n"
                                        "  end\n"
                                        "end\n"
                                        "[Times]\n"
                                        "opt_slidescount=4\n"
                                        "opt_synchpos1=5000\n"
                                        "opt_synchpos2=12000\n"
                                        "opt_synchpos3=20000\n"
                                        "[Slide3]\n"
                                        "LinkedAudio={X}{B}\n");
    EXPECT_THAT(result.Main, ElementsAre("a.mp3@0 0+11000", "b.mp3@11000 0+5000"));
    EXPECT_EQ(result.MainDuration, 16000);
}

// Tracks run side by side, each from time 0, while the items within a track follow one another.
// The track with IsMute=1 adds neither an item nor its 500000 to the duration, and IsRepeat=1 does
// not make a.mp3 appear twice.
TEST(MusicOptionsReaderTest, VolumeFadesAndParallelTracks) {
    const TReadResult result = ReadMain("[Main]\n"
                                        "object Music:Music\n"
                                        "  object t1:TMusicTrack\n"
                                        "    object a:TMusicItem\n"
                                        "      FileName=a.mp3\n"
                                        "      Duration=60000\n"
                                        "      Volume=50\n"
                                        "    end\n"
                                        "  end\n"
                                        "  object t2:TMusicTrack\n"
                                        "    object b:TMusicItem\n"
                                        "      FileName=b.mp3\n"
                                        "      StartTime=1000\n"
                                        "      Duration=90000\n"
                                        "      FadeIn=500\n"
                                        "      FadeOut=700\n"
                                        "    end\n"
                                        "    object silent:TMusicItem\n"
                                        "      FileName=c.mp3\n"
                                        "      Duration=1000\n"
                                        "      CrossMode=1\n"
                                        "      Pause=250\n"
                                        "      Volume=0\n"
                                        "    end\n"
                                        "  end\n"
                                        "  object muted:TMusicTrack\n"
                                        "    IsMute=1\n"
                                        "    object m:TMusicItem\n"
                                        "      FileName=m.mp3\n"
                                        "      Duration=500000\n"
                                        "    end\n"
                                        "  end\n"
                                        "  object o:TMusicOptions\n"
                                        "    IsRepeat=1\n"
                                        "  end\n"
                                        "end\n");
    // Volume=50 becomes a flat line at 500 across the item. The fade-out of b begins at 90000 -
    // 700 = 89300, counted from the item's start and not from its file offset of 1000.
    EXPECT_THAT(result.Main, ElementsAre("a.mp3@0 0+60000 [0:500 60000:500]",
                                         "b.mp3@0 1000+90000 [0:0 500:1000 89300:1000 90000:0]"));
    // The longer track decides. The item with volume 0 is not listed but still takes up its time:
    // 90000 + a pause of 250 + 1000 = 91250.
    EXPECT_EQ(result.MainDuration, 91250);
}

// The lookup gives 42000 for long.mp3, less the StartTime of 2000 makes 40000. A file of unknown
// length is left out and adds no time. The items sit directly in Music here, so a track around
// them is not required.
TEST(MusicOptionsReaderTest, ItemWithoutDurationTakesTheFileLengthLessItsStart) {
    const TReadResult result = ReadMain("[Main]\n"
                                        "object Music:Music\n"
                                        "  object a:TMusicItem\n"
                                        "    FileName=long.mp3\n"
                                        "    StartTime=2000\n"
                                        "  end\n"
                                        "  object b:TMusicItem\n"
                                        "    FileName=unknown.mp3\n"
                                        "  end\n"
                                        "end\n");
    EXPECT_THAT(result.Main, ElementsAre("long.mp3@0 2000+40000"));
    EXPECT_EQ(result.MainDuration, 40000);
}

// The comment named Error has no file to play, so its item has an empty file name. It starts after
// its pause of 500 and gets a length of 4000 + 500 = 4500. Sound comments go to the slide result,
// together with the extras, and leave the main one empty. The extra's volume factor of 0.5 becomes
// a flat line at 500.
TEST(MusicOptionsReaderTest, ErrorCommentKeepsItsPlaceAndLengthBesideTheClips) {
    TExtraMusicItems extras{{u"clip.avi", 1000, 300, 2000, 0.5f}};
    const std::string music = "[Main]\n"
                              "object Music:Music\n"
                              "  object c:TSoundComment\n"
                              "    FileName=Error\n"
                              "    Duration=4000\n"
                              "    Pause=500\n"
                              "  end\n"
                              "end\n";
    const TReadResult result = ReadMain(music, extras);
    EXPECT_THAT(result.Slide, ElementsAre("@500 0+4500", "clip.avi@1000 300+2000 [0:500 2000:500]"));
    EXPECT_EQ(result.SlideDuration, 4500);
    EXPECT_TRUE(result.Main.empty());

    // The limit cuts the comment and the total from 4500 to 3000. The clip is only 2000 long and
    // stays as it was.
    const TReadResult limited = ReadMain(music, extras, 3000);
    EXPECT_THAT(limited.Slide, ElementsAre("@500 0+3000", "clip.avi@1000 300+2000 [0:500 2000:500]"));
    EXPECT_EQ(limited.SlideDuration, 3000);
}

// The keys depend on the position alone, so a reader without a project will do.
TEST(MusicOptionsReaderTest, RandomKeysAreStablePerPosition) {
    TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(nullptr);
    const uint32_t first = reader->NextRandomKey();
    const uint32_t second = reader->NextRandomKey();
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, 16776960u);
    // The sequence starts over at position 256: the next two keys equal the first two of a new
    // reader.
    reader->RandomIndex = 256;
    EXPECT_EQ(reader->NextRandomKey(), first);
    EXPECT_EQ(reader->NextRandomKey(), second);
}

// Slide 2 holds seven videos, of which two come out. The others fall away for their changed speed
// (slow.avi), their GIF extension even in upper case, their Mute entry, or for lying inside a key
// point and not directly in the slide. v5 names no file: its ClipGUID leads to the clip in
// [Tracks]. v6 differs from v5 only in the case of its GUID and adds no second entry.
TEST(CollectClipAudioTest, OnlyAudibleClipsAtNormalSpeedBecomeExtras) {
    TRef<TIniFile> project = Project("[Main]\n"
                                     "[Times]\n"
                                     "opt_slidescount=2\n"
                                     "opt_synchpos1=5000\n"
                                     "opt_synchpos2=9000\n"
                                     "[Tracks]\n"
                                     "object c:VideoClip\n"
                                     "  ClipGUID={C1}\n"
                                     "  FileName=track.mp4\n"
                                     "  Duration=7000\n"
                                     "  StartVideoTime=100\n"
                                     "  StartSlideIdx=1\n"
                                     "  LoadFromDisk=1\n"
                                     "end\n"
                                     "[Slide2]\n"
                                     "object v1:Video\n"
                                     "  FileName=own.avi\n"
                                     "  StartVRXTime=1000\n"
                                     "  Duration=60000\n"
                                     "end\n"
                                     "object v2:Video\n"
                                     "  FileName=slow.avi\n"
                                     "  FPSMultiplier=0.5\n"
                                     "end\n"
                                     "object v3:Video\n"
                                     "  FileName=anim.GIF\n"
                                     "end\n"
                                     "object k:KeyPoint\n"
                                     "  object v4:Video\n"
                                     "    FileName=hidden.avi\n"
                                     "  end\n"
                                     "end\n"
                                     "object v5:Video\n"
                                     "  ClipGUID={C1}\n"
                                     "end\n"
                                     "object v6:Video\n"
                                     "  ClipGUID={c1}\n"
                                     "end\n"
                                     "object v7:Video\n"
                                     "  FileName=quiet.avi\n"
                                     "  Mute=1\n"
                                     "end\n");
    TRef<TVRXEffectManager> effects = MakeRef<TVRXEffectManager>(project.get(), 0, 0);
    TExtraMusicItems extras;
    // The slide lasts 9000 - 5000 = 4000 and own.avi starts 1000 into it, so 3000 of its 60000
    // remain. The track clip keeps its full 7000 although the slide is shorter, and its
    // StartVideoTime of 100 becomes the file start. LoadFromDisk=1 shows as a prefix of the file
    // name.
    CollectClipAudio(project.get(), effects.get(), project->FindSection(u"Slide2"), extras);
    std::vector<std::string> taken;
    for (const TExtraMusicItem& extra : extras)
        taken.push_back(Utf8(extra.FileName) + "@" + std::to_string(extra.Start) + " " +
                        std::to_string(extra.FileStart) + "+" + std::to_string(extra.Duration));
    // Slide 2 runs from 5000 to 9000: the free video is cut there; the clip starts with the slide.
    EXPECT_THAT(taken, ElementsAre("own.avi@1000 0+3000", "LoadFromDisk:track.mp4@0 100+7000"));
}

} // namespace
