#include "ClockSounds.h"
#include "MarkedSongs.h"
#include "OggVorbisCodec.h"
#include "TestTones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace SoundGen;

namespace
{
// What the renderer gets: the mastered sound through the encoder and back.
struct Shipped
{
    const ClockSound* sound;
    DecodedSound decoded;
};

const std::vector<Shipped>& ShippedSounds()
{
    static const std::vector<Shipped> shipped = [] {
        std::vector<Shipped> out;
        for (const ClockSound& sound : ClockSounds())
        {
            Pcm pcm = sound.make();
            NormalisePeak(pcm, sound.peak);
            out.push_back({&sound, DecodeOggVorbis(EncodeOggVorbis(pcm, 0.6f, sound.serial))});
        }
        return out;
    }();
    return shipped;
}

const Pcm& ShippedPcm(int resourceId)
{
    for (const Shipped& s : ShippedSounds())
        if (s.sound->resourceId == resourceId)
            return s.decoded.pcm;
    throw std::runtime_error("no sound " + std::to_string(resourceId));
}

double MaxAbs(const Pcm& pcm, double from, double to)
{
    double peak = 0.0;
    const auto begin = static_cast<std::size_t>(from * pcm.sampleRate);
    const auto end = std::min(pcm.samples.size(), static_cast<std::size_t>(to * pcm.sampleRate));
    for (std::size_t i = begin; i < end; ++i)
        peak = std::max(peak, static_cast<double>(std::fabs(pcm.samples[i])));
    return peak;
}

double Db(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

// The first time the sound rises above a tenth of its peak.
double OnsetSeconds(const Pcm& pcm)
{
    const double threshold = Peak(pcm) * 0.1;
    for (std::size_t i = 0; i < pcm.samples.size(); ++i)
        if (std::fabs(pcm.samples[i]) > threshold)
            return static_cast<double>(i) / pcm.sampleRate;
    return pcm.Seconds();
}
}

// Every sound starts and ends on silence (no click), stays clear of full
// scale after decoding, and keeps the level it was mastered to.
TEST(ClockSoundsTest, LevelsAndEdgesSurviveEncoding)
{
    for (const Shipped& s : ShippedSounds())
    {
        SCOPED_TRACE(s.sound->fileName);
        const Pcm& pcm = s.decoded.pcm;
        EXPECT_EQ(s.decoded.channels, 1);
        EXPECT_EQ(pcm.sampleRate, 44100);
        EXPECT_LT(Peak(pcm), 0.95);
        EXPECT_GT(Peak(pcm), s.sound->peak * 0.85);
        EXPECT_LT(MaxAbs(pcm, 0.0, 0.002), 0.01) << "the sound must open on silence";
        EXPECT_LT(Rms(pcm, pcm.Seconds() - 0.02, pcm.Seconds()), 1e-3) << "the sound must end on silence";
        EXPECT_LT(std::fabs(pcm.samples.back()), 2e-3);
    }
}

// The loading screen counts one step per 100000 PCM bytes of each sound and
// is laid out for 13 steps in all.
TEST(ClockSoundsTest, LoadingBlocksAddUpToThirteen)
{
    std::size_t blocks = 0;
    for (const Shipped& s : ShippedSounds())
        blocks += static_cast<std::size_t>((s.decoded.pcmBytes + kLoadingBlockBytes - 1) / kLoadingBlockBytes);
    EXPECT_EQ(blocks, 13u);
    std::size_t synthesised = 0;
    for (const ClockSound& sound : ClockSounds())
        synthesised += LoadingBlocks(sound.make());
    EXPECT_EQ(synthesised, 13u);
}

// The bells are struck softly: the hammer's onset takes a few milliseconds,
// it does not jump to full level.
TEST(ClockSoundsTest, BellsHaveSoftAttack)
{
    for (int id : {202, 203})
    {
        SCOPED_TRACE(id);
        const Pcm& pcm = ShippedPcm(id);
        const double onset = OnsetSeconds(pcm);
        EXPECT_LT(MaxAbs(pcm, onset - 0.003, onset + 0.0015), Peak(pcm) * 0.6);
    }
}

// A struck bell, not a test tone: the strike carries the bell's partial
// series (hum, prime, minor-third tierce, quint, nominal), and each partial
// dies away at its own rate, the upper ones faster than the hum.
TEST(ClockSoundsTest, HourStrikeHasBellPartialsWithTheirOwnDecays)
{
    const Pcm& pcm = ShippedPcm(203);
    const double pitch = 440.0 * std::pow(2.0, (48 - 69) / 12.0);
    struct Partial
    {
        const char* name;
        double ratio;
    };
    const Partial partials[] = {{"hum", 0.5}, {"prime", 1.0}, {"tierce", 1.19}, {"quint", 1.5}, {"nominal", 2.0},
                                {"upper", 3.01}};
    double strongest = 0.0;
    for (const Partial& p : partials)
        strongest = std::max(strongest, ToneLevel(pcm, pitch * p.ratio, 0.05, 0.30));
    std::vector<double> decayDb;
    for (const Partial& p : partials)
    {
        SCOPED_TRACE(p.name);
        const double early = ToneLevel(pcm, pitch * p.ratio, 0.05, 0.30);
        EXPECT_GT(Db(early / strongest), -30.0) << "partial missing";
        decayDb.push_back(Db(ToneLevel(pcm, pitch * p.ratio, 0.80, 1.05) / early));
    }
    // A major third between prime and quint would be a chord, not a bell.
    EXPECT_LT(ToneLevel(pcm, pitch * 1.26, 0.05, 0.30), ToneLevel(pcm, pitch * 1.19, 0.05, 0.30) * 0.2);
    EXPECT_GT(decayDb.front(), decayDb.back() + 6.0) << "the hum must outlast the upper partials";
    EXPECT_GT(decayDb[0], decayDb[4]) << "the hum must outlast the nominal";
}

// The melody: eight bell strokes, the last on the tonic (C5), which rings on
// to the end.
TEST(ClockSoundsTest, ChimeMelodyStrikesEightNotesAndEndsOnTheTonic)
{
    const Pcm& pcm = ShippedPcm(202);
    // A stroke: the bright upper partials (the first difference of the
    // signal stresses them) jump well above their quietest level of the
    // 100 ms before; the earlier notes' low partials still ring underneath.
    Pcm bright = pcm;
    for (std::size_t i = bright.samples.size() - 1; i > 0; --i)
        bright.samples[i] -= bright.samples[i - 1];
    std::vector<double> levels;
    for (double t = 0.0; t + 0.02 <= bright.Seconds(); t += 0.01)
        levels.push_back(Rms(bright, t, t + 0.02));
    int strokes = 0;
    std::size_t lastStroke = 0;
    for (std::size_t i = 10; i < levels.size(); ++i)
    {
        const double before = *std::min_element(levels.begin() + static_cast<std::ptrdiff_t>(i - 10),
                                                levels.begin() + static_cast<std::ptrdiff_t>(i));
        if (levels[i] > before * 1.5 + 0.002 && (strokes == 0 || i - lastStroke > 30))
        {
            ++strokes;
            lastStroke = i;
        }
    }
    EXPECT_EQ(strokes, 8);
    const double tonic = ToneLevel(pcm, 523.25, 6.0, 7.5);
    for (double other : {587.33, 659.26, 698.46, 783.99})
        EXPECT_GT(tonic, ToneLevel(pcm, other, 6.0, 7.5) * 1.5) << other;
}

// The tick is a short, bright mechanical click well under a second, gone
// long before the next one.
TEST(ClockSoundsTest, TickIsShortAndBright)
{
    const Pcm& pcm = ShippedPcm(200);
    EXPECT_LT(pcm.Seconds(), 1.0);
    EXPECT_LT(Db(Rms(pcm, 0.12, pcm.Seconds()) / Rms(pcm, 0.0, 0.03)), -50.0);
    double bright = 0.0, dull = 0.0;
    for (double f : {1870.0, 3150.0, 4720.0})
        bright += ToneLevel(pcm, f, 0.0, 0.05);
    for (double f : {100.0, 200.0})
        dull += ToneLevel(pcm, f, 0.0, 0.05);
    EXPECT_GT(bright, dull * 4.0);
}

TEST(ClockSoundsTest, EncodingIsRepeatable)
{
    Pcm pcm = MakeTick();
    NormalisePeak(pcm, 0.35);
    EXPECT_EQ(EncodeOggVorbis(pcm, 0.6f, 200), EncodeOggVorbis(pcm, 0.6f, 200));
}

TEST(SynthesisTest, FadeOutEndsOnExactSilenceAndKeepsTheRest)
{
    Pcm pcm = Silence(1000);
    std::fill(pcm.samples.begin(), pcm.samples.end(), 0.5f);
    FadeOutTail(pcm, 100.0 / pcm.sampleRate);
    EXPECT_FLOAT_EQ(pcm.samples[899], 0.5f);
    EXPECT_FLOAT_EQ(pcm.samples[900], 0.5f);
    EXPECT_LT(pcm.samples[950], 0.5f);
    EXPECT_EQ(pcm.samples.back(), 0.0f);
}

TEST(SynthesisTest, ToneLevelReadsHalfTheAmplitudeOfASine)
{
    Pcm pcm = Silence(44100);
    for (std::size_t i = 0; i < pcm.samples.size(); ++i)
        pcm.samples[i] = static_cast<float>(0.8 * std::sin(2.0 * 3.14159265358979 * 1000.0 * i / 44100.0));
    EXPECT_NEAR(ToneLevel(pcm, 1000.0, 0.1, 0.9), 0.4, 0.01);
    EXPECT_LT(ToneLevel(pcm, 1300.0, 0.1, 0.9), 0.01);
}

TEST(OggVorbisCodecTest, DamagedStreamIsRefused)
{
    std::vector<std::uint8_t> bytes(200, 0x55);
    EXPECT_THROW(DecodeOggVorbis(bytes), std::runtime_error);
}

// The renderer's sound tests count on each tone's rate, channels and
// length, and on the damaged one failing exactly at its damage.
TEST(TestTonesTest, TonesDecodeAtTheirRatesAndChannels)
{
    std::vector<TestTone> tones = TestTones();
    tones.push_back(Song());
    for (const TestTone& tone : tones)
    {
        if (tone.damagedPage)
            continue;
        SCOPED_TRACE(tone.fileName);
        const DecodedSound decoded = DecodeOggVorbis(MakeTestTone(tone));
        EXPECT_EQ(decoded.channels, tone.channels);
        EXPECT_EQ(decoded.pcm.sampleRate, tone.sampleRate);
        EXPECT_NEAR(decoded.pcm.Seconds(), tone.seconds, 0.01);
    }
}

TEST(TestTonesTest, DamagedPageIsAGapInAnOtherwiseWholeFile)
{
    const TestTone* damaged = nullptr;
    for (const TestTone& tone : TestTones())
        if (tone.damagedPage)
            damaged = &tone;
    ASSERT_NE(damaged, nullptr);
    const std::vector<std::uint8_t> good = EncodeTestTone(*damaged);
    const std::vector<std::uint8_t> bad = MakeTestTone(*damaged);
    ASSERT_EQ(bad.size(), good.size());
    EXPECT_EQ(OggPageOffsets(bad), OggPageOffsets(good));
    EXPECT_NO_THROW(DecodeOggVorbis(good));
    EXPECT_THROW(DecodeOggVorbis(bad), std::runtime_error);
    // Headers, first and last audio pages are untouched.
    const std::vector<std::size_t> pages = OggPageOffsets(good);
    EXPECT_TRUE(std::equal(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(pages[3]), bad.begin()));
    EXPECT_TRUE(std::equal(good.begin() + static_cast<std::ptrdiff_t>(pages.back()), good.end(),
                           bad.begin() + static_cast<std::ptrdiff_t>(pages.back())));
}

// The listening benchmark's lists: each song its own marks and a file name
// that says what it is; a malformed entry is refused whole.
TEST(MarkedSongsTest, ListsNameTheirEntriesAndRefuseWhatTheyCannotMake)
{
    const std::vector<ListenEntry> list = ParseListenList("ogg:75,bad,mp3:0.5");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].fileName, "e01-song00-75s.ogg");
    EXPECT_EQ(list[1].fileName, "e02-unplayable.mp3");
    EXPECT_EQ(list[1].kind, ListenEntry::Kind::Unplayable);
    EXPECT_EQ(list[2].fileName, "e03-song01-0.5s.mp3");
    EXPECT_EQ(list[2].songId, 1);
    for (const char* bad : {"", "ogg", "ogg:", "ogg:0", "ogg:601", "ogg:5x", "wav:5", "ogg:5,,bad"})
        EXPECT_THROW(ParseListenList(bad), std::invalid_argument) << bad;
    EXPECT_THROW(ParseListenList("ogg:1,ogg:1,ogg:1,ogg:1,ogg:1,ogg:1,ogg:1,ogg:1,ogg:1,ogg:1,ogg:1,ogg:1,ogg:1,ogg:1,"
                                 "ogg:1,ogg:1,ogg:1"),
                 std::invalid_argument);
}

// Where a song stands can be read back from its sweeps' pitches.
TEST(MarkedSongsTest, SweepsTellThePosition)
{
    for (double position : {0.0, 0.25, 0.999, 41.5, 89.9})
    {
        SCOPED_TRACE(position);
        EXPECT_NEAR(Marks::FinePositionOf(Marks::FineHz(position)), std::fmod(position, Marks::kFinePeriod), 1e-9);
        EXPECT_NEAR(Marks::CoarsePositionOf(Marks::CoarseHz(position, 90.0), 90.0), position, 1e-9);
    }
    const Pcm song = MakeMarkedSong(3, 2.0);
    EXPECT_EQ(song.samples.size(), 88200u);
    EXPECT_LT(Peak(song), 0.95);
    EXPECT_GT(ToneLevel(song, Marks::SongToneHz(3), 0.5, 1.5), 0.05);
    EXPECT_LT(ToneLevel(song, Marks::SongToneHz(4), 0.5, 1.5), 0.005);
}

// The quarter song's step in a twentieth of a second stands alone too, at
// both ends of a band, so that a reading of a twentieth tells the quarter.
TEST(TestTonesTest, QuarterSongSoundsTheStepOfEachQuarter)
{
    const double base = 3800.0;
    const Pcm song = QuarterSong(20.0, base);
    EXPECT_EQ(song.samples.size(), 20u * kSampleRate);
    EXPECT_LT(Peak(song), 0.95);
    for (int quarter : {0, 1, 41, 78})
    {
        SCOPED_TRACE(quarter);
        const double from = quarter * 0.25 + 0.1, to = from + 0.05;
        EXPECT_GT(ToneLevel(song, base + kQuarterSongStepHz * quarter, from, to), 0.15);
        EXPECT_LT(ToneLevel(song, base + kQuarterSongStepHz * (quarter + 1), from, to), 0.05);
    }
}
