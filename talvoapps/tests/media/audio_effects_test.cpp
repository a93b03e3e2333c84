/*
 * Checks the WAV reader and writer, the effects that work on decoded samples, and the calls that
 * read a take from disk and write a result. The in-memory tests compare output sample for sample,
 * so their tables pin down rounding, clamping and default arguments. The file tests share a
 * fixture with a temporary folder: they write a take, pass its path to applyNow or apply, and look
 * at the returned path and the file behind it.
 */
#include "talvoapps/src/media/audio_effects.h"

#include "base/task.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace talvoapps {
namespace {

using Samples = std::vector<std::int16_t>;
using namespace std::string_literals;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

WavFile wavOf(Samples samples, int rate = 44100) {
    WavFile wav;
    wav.sampleRate = rate;
    wav.channels = 1;
    wav.samples = std::move(samples);
    return wav;
}

/// A RIFF/WAVE file of the given chunks (id, body), each padded to an even length.
std::string riff(const std::vector<std::pair<std::string, std::string>>& chunks) {
    std::string body = "WAVE";
    for (const auto& [id, content] : chunks) {
        body += id;
        // Sizes are little-endian and leave out the padding: "abc" is stored with size 3 but takes
        // four bytes, so a reader has to skip the extra one to find the next chunk.
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>(content.size() >> (8 * i) & 0xFF));
        body += content;
        if (content.size() % 2 == 1) body.push_back('\0');
    }
    std::string out = "RIFF";
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(body.size() >> (8 * i) & 0xFF));
    return out + body;
}

// Builds the 16-byte body of a PCM fmt chunk. Byte rate and block align, bytes 8 to 13, stay zero,
// so a row that parses also shows that the reader does not insist on them.
std::string fmt(int channels, int rate, int bits) {
    std::string out(16, '\0');
    out[0] = 1;
    out[2] = static_cast<char>(channels);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(rate >> (8 * i) & 0xFF);
    out[14] = static_cast<char>(bits);
    return out;
}

TEST(WavFileTest, ParsingEdgeCases) {
    struct Row {
        std::string name;
        std::string bytes;
        std::optional<std::size_t> samples; // none: not a WAV file
    };
    const std::string standard = wavOf({7}).toBytes();
    // The s suffix keeps the zero bytes in the data literals; without it, each would end after its
    // first byte. The row with empty data is a complete 12 + 24 + 8 = 44 bytes and still does not
    // count as a WAV file.
    std::vector<Row> rows = {
        {"43 bytes", standard.substr(0, 43), std::nullopt},
        {"46 bytes, one sample", standard, 1},
        {"44 bytes, empty data", riff({{"fmt ", fmt(1, 8000, 16)}, {"data", ""}}), std::nullopt},
        {"a LIST chunk first, odd sized", riff({{"LIST", "abc"}, {"fmt ", fmt(1, 8000, 16)}, {"data", "\1\0\2\0"s}}),
         2},
        {"24-bit", riff({{"fmt ", fmt(1, 8000, 24)}, {"data", "\1\0\2\0\3\0"s}}), std::nullopt},
        {"8-bit", riff({{"fmt ", fmt(1, 8000, 8)}, {"data", "\1\0\2\0"s}}), std::nullopt},
        {"rate 0", riff({{"fmt ", fmt(1, 0, 16)}, {"data", "\1\0\2\0"s}}), std::nullopt},
        {"channels 0", riff({{"fmt ", fmt(0, 8000, 16)}, {"data", "\1\0\2\0"s}}), std::nullopt},
        {"not RIFF", "RIFX" + standard.substr(4), std::nullopt},
        {"no data chunk", riff({{"fmt ", fmt(1, 8000, 16)}, {"LIST", "abcdefgh"}}), std::nullopt},
    };
    for (const Row& row : rows) {
        std::optional<WavFile> wav = WavFile::parse(bytesOf(row.bytes));
        // A mismatch has to stop the test, because the check below dereferences row.samples, which
        // is empty for the files that must not parse.
        ASSERT_EQ(wav.has_value(), row.samples.has_value()) << row.name;
        if (wav) {
            EXPECT_EQ(wav->samples.size(), *row.samples) << row.name;
        }
    }
    // A data chunk that claims more than the file holds is a failure, not a short read.
    std::string cut = riff({{"fmt ", fmt(1, 8000, 16)}, {"data", "\1\0\2\0\3\0\4\0"s}});
    cut.resize(cut.size() - 4);
    EXPECT_THROW(WavFile::parse(bytesOf(cut)), base::Exception);
}

TEST(WavFileTest, WritesTheStandardHeaderByteForByte) {
    WavFile wav = wavOf({1, -2, 32767, -32768}, 44100);
    wav.channels = 2;
    const std::string bytes = wav.toBytes();
    ASSERT_EQ(bytes.size(), 52u);
    // The pieces hold zero bytes, so their lengths are given. The RIFF size is 52 - 8 = 44 (2c),
    // the byte rate 44100 × 2 channels × 2 bytes = 176400 (10 b1 02 00), and block align is 4.
    // Samples are little-endian two's complement, so -2 is fe ff.
    const std::string expected = std::string("RIFF") + std::string("\x2c\0\0\0", 4) + "WAVEfmt " +
                                 std::string("\x10\0\0\0\1\0\2\0", 8) + std::string("\x44\xac\0\0", 4) +
                                 std::string("\x10\xb1\x02\0", 4) + std::string("\4\0\x10\0", 4) + "data" +
                                 std::string("\x08\0\0\0", 4) + std::string("\x01\x00\xfe\xff\xff\x7f\x00\x80", 8);
    EXPECT_EQ(bytes, expected);
    std::optional<WavFile> back = WavFile::parse(bytesOf(bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->samples, wav.samples);
    EXPECT_EQ(back->channels, 2);
}

std::optional<WavFile> effect(const WavFile& wav, const char* name, std::optional<std::string> first = std::nullopt,
                              std::optional<std::string> second = std::nullopt) {
    return AudioEffects::processEffect(wav, name, first, second);
}

TEST(AudioEffectsTest, SamplesOfEachEffect) {
    struct Row {
        std::string name;
        WavFile in;
        std::optional<std::string> first;
        std::optional<std::string> second;
        // Resampling interpolates between neighbours: speed reads 6 samples in steps of 1.5, at
        // positions 0, 1.5, 3 and 4.5. Deep steps by 0.7 and makes 4 samples of 3; its last
        // position, 2.1, lies past the end and takes the final 1400.
        Samples out;
        int rate;
    };
    const WavFile ramp = wavOf({1000, 2000, 3000, 4000}, 100);
    // With an argument of 0 the take comes out unchanged, but the tail is still appended, as
    // silence.
    Samples dryThenTail(2 + 21, 0); // round(100 × 211 / 1000) samples after the take
    dryThenTail[0] = 1000;
    dryThenTail[1] = -1000;
    // Volume stops at 10 times, so 99 also gives 1000, and results clamp to 16 bits. Normalize
    // leaves silence alone and otherwise brings the peak to 32767: 16384 × 32767 / 32768 =
    // 16383.5, rounded to 16384. Echo turns its delay into whole samples, so 2.9 ms at 1000 Hz is
    // 2, and a decay of 1 is held at 0.95. A fade longer than the take is cut to it, so 30 s over
    // 4 samples rises by a quarter each.
    std::vector<Row> rows = {
        {"reverse", ramp, {}, {}, {4000, 3000, 2000, 1000}, 100},
        {"volume", wavOf({100, -32768, 32767}), "0", {}, {0, 0, 0}, 44100},
        {"volume", wavOf({100, -32768, 32767}), "10", {}, {1000, -32768, 32767}, 44100},
        {"volume", wavOf({100}), "99", {}, {1000}, 44100},
        {"normalize", wavOf({0, 0}), {}, {}, {0, 0}, 44100},
        {"normalize", wavOf({-32768, 16384}), {}, {}, {-32767, 16384}, 44100},
        {"speed", wavOf({0, 300, 600, 900, 1200, 1500}), {}, {}, {0, 450, 900, 1350}, 44100},
        {"pitch", wavOf({0, 100, 200, 300}), "2", {}, {0, 200}, 88200},
        {"deep", wavOf({0, 700, 1400}, 1000), {}, {}, {0, 490, 980, 1400}, 700},
        {"echo", wavOf({1000, 2000}, 1000), "0", {}, {1500, 3000}, 1000},
        {"echo", wavOf({1000, 2000}, 1000), "2", "1", {1000, 2000, 950, 1900}, 1000},
        {"echo", wavOf({1000}, 1000), "2.9", "0.5", {1000, 0, 500}, 1000},
        {"reverb", wavOf({1000, -1000}, 100), "0", {}, dryThenTail, 100},
        {"distortion", wavOf({-32768, 5, 32767}), "1", {}, {-32767, 5, 32767}, 44100},
        {"distortion", wavOf({1000, -1000}), "20", {}, {32767, -32767}, 44100},
        {"fadein", wavOf({1000, 1000, 1000, 1000}, 2), "30", {}, {0, 250, 500, 750}, 2},
        {"fadeout", wavOf({1000, 1000, 1000, 1000}, 2), "1", {}, {1000, 1000, 1000, 500}, 2},
        {"robot", wavOf({16384, 32767, -16384, 8192}, 200), {}, {}, {8192, 16384, -8192, -4096}, 200},
        {"robot", wavOf({16384, 32767}, 10), {}, {}, {8192, 32766}, 10},
    };
    for (const Row& row : rows) {
        std::optional<WavFile> out = effect(row.in, row.name.c_str(), row.first, row.second);
        ASSERT_TRUE(out) << row.name;
        EXPECT_EQ(out->samples, row.out) << row.name << " " << row.first.value_or("");
        EXPECT_EQ(out->sampleRate, row.rate) << row.name;
        EXPECT_EQ(out->channels, row.in.channels) << row.name;
    }
}

TEST(AudioEffectsTest, LengthsAndRatesOfTheResamplingEffects) {
    const WavFile take = wavOf(Samples(44100, 1000));
    EXPECT_EQ(effect(take, "speed")->samples.size(), 29400u);
    EXPECT_EQ(effect(take, "speed")->sampleRate, 44100);
    EXPECT_EQ(effect(take, "pitch", "2")->samples.size(), 22050u);
    EXPECT_EQ(effect(take, "pitch", "2")->sampleRate, 88200);
    EXPECT_EQ(effect(take, "chipmunk")->sampleRate, 66150);
    EXPECT_EQ(effect(take, "reverb", "0")->samples.size(), 44100u + 9305u);
    // A delay of 1000 ms adds 44100 samples. Index 44100 is the first one past the take and holds
    // the echo alone, which shows the decay directly: 1000 × 0.95.
    EXPECT_EQ(effect(take, "echo", "1000", "1")->samples.size(), 88200u);
    EXPECT_EQ(effect(take, "echo", "1000", "1")->samples[44100], 950) << "decay is clamped to 0.95";
}

TEST(AudioEffectsTest, HostileArgumentsAreBounded) {
    const WavFile take = wavOf(Samples(100, 1000), 1000);
    EXPECT_EQ(effect(take, "echo", "1e12")->samples.size(), 100u + 10000u) << "the delay stops at 10 s";
    EXPECT_THROW(effect(take, "echo", "-5"), base::Exception);
    // The default delay is 400 ms, hence 100 + 400 samples at 1000 Hz.
    EXPECT_EQ(effect(take, "echo", "Infinity")->samples.size(), 500u) << "a delay that is no number takes the default";
    EXPECT_FALSE(effect(take, "sparkle"));
    // The filters and the whisper keep the length; the whisper is the same on every call.
    for (const char* name : {"bass", "treble", "telephone", "whisper"})
        EXPECT_EQ(effect(take, name)->samples.size(), 100u);
    EXPECT_EQ(effect(take, "whisper")->samples, effect(take, "whisper")->samples);
}

TEST(AudioEffectsTest, TheFiltersFollowTheirOnePoleRecurrences) {
    const WavFile step = wavOf({10000, 10000, 10000}, 1000);
    // Bass at 6 dB: close to the low-passed step, a = dt / (RC + dt) at 300 Hz.
    const double a = 0.001 / (1 / (2 * 3.14159265358979323846 * 300) + 0.001);
    const double g = std::pow(10, 6.0 / 20);
    double lp = 0;
    Samples bass;
    for (int i = 0; i < 3; ++i) {
        // The low-pass starts from 0, not from the first sample. With a = 0.6534 the first pass
        // gives lp = 6533.7 and an output of 10000 - 3466.3 × 0.9953, about 6550.
        lp = lp + a * (10000 - lp);
        bass.push_back(static_cast<std::int16_t>(std::round(10000 + (lp - 10000) * (g - 1))));
    }
    EXPECT_EQ(effect(step, "bass")->samples, bass);
}

class AudioEffectsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "effects-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs a writable buffer, and folder
        // can be set only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = (folder / name).string();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path folder;
};

TEST_F(AudioEffectsFiles, OutputNamesAndFiles) {
    EXPECT_EQ(AudioEffects::outputPath("/tmp/mic_1.wav", 77), "/tmp/mic_1_fx_77.wav");
    EXPECT_EQ(AudioEffects::outputPath("/tmp/a.wav.d/take", 77), "/tmp/a.wav.d/take_fx_77.wav");
    const std::string take = write("mic_1.wav", wavOf({1, 2, 3}).toBytes());
    std::optional<std::string> first = AudioEffects::applyNow(take, "reverse", {}, {}, 5);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (folder / "mic_1_fx_5.wav").string());
    // The same stamp leads to the same name, which is now taken, so another one has to be found.
    std::optional<std::string> second = AudioEffects::applyNow(take, "reverse", {}, {}, 5);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first) << "an existing result is never written over";
    EXPECT_FALSE(AudioEffects::applyNow((folder / "none.wav").string(), "reverse", {}, {}, 5));
    EXPECT_FALSE(AudioEffects::applyNow(write("x.wav", "RIFF....WAVE not much"), "reverse", {}, {}, 5));
    EXPECT_FALSE(AudioEffects::applyNow(take, "sparkle", {}, {}, 9));
    EXPECT_FALSE(std::filesystem::exists(folder / "mic_1_fx_9.wav"));
}

TEST_F(AudioEffectsFiles, ATakeOverTheLimitIsRefused) {
    const std::string take = write("big.wav", wavOf({1}).toBytes());
    // Growing the file leaves its header describing one valid sample, so the size is what sets
    // this take apart.
    std::filesystem::resize_file(take, AudioEffects::kMaxTakeBytes + 2);
    EXPECT_FALSE(AudioEffects::applyNow(take, "reverse", {}, {}, 1));
}

TEST_F(AudioEffectsFiles, ApplyWorksOffTheLoopWithTheSameResult) {
    const std::string take = write("mic_2.wav", wavOf({100, 200, 300, 400}, 1000).toBytes());
    // 2 ms at 1000 Hz is 2 samples: the third becomes 300 + 100 × 0.5 = 350, the fourth 400 + 200
    // × 0.5 = 500, and the tail is 150, 200.
    std::optional<std::string> out = base::runTask(AudioEffects::apply(take, "echo", "2", "0.5"));
    ASSERT_TRUE(out);
    std::ifstream in(*out, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<WavFile> wav = WavFile::parse(bytesOf(bytes));
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->samples, (Samples{100, 200, 350, 500, 150, 200}));
    base::runTask(AudioEffects::cleanup(*out));
    EXPECT_FALSE(std::filesystem::exists(*out));
    // Cleaning up a path that is already gone must finish without an error.
    base::runTask(AudioEffects::cleanup(*out));
}

} // namespace
} // namespace talvoapps
