/*
 * Applies a named sound effect to a recorded take and writes the result as a new 16-bit WAV file
 * beside it. The apply method packs its arguments into a message for one shared worker, whose
 * handler runs applyNow: it reads the file, decodes it if it is not RIFF, parses it, runs
 * processEffect, and writes the bytes under a free name. The effects take samples and return a new
 * vector, saturating through clamp16. Problems on the way surface as exceptions or empty results,
 * and applyNow turns both into an empty result.
 */
#include "talvoapps/src/media/audio_effects.h"

#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/media/gst_audio_recorder.h"

#include "base/error.h"
#include "base/log.h"
#include "base/value.h"
#include "base/worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

namespace talvoapps {

namespace {

using Samples = std::vector<std::int16_t>;

constexpr double kPi = 3.14159265358979323846;

/// Half away from zero, as std::round, for the values a sample operation makes (well inside 64 bits).
std::int64_t roundHalfAway(double value) {
    // The cast truncates toward zero, so negative values are mirrored first: -2.5 becomes -(3) =
    // -3.
    return value >= 0 ? static_cast<std::int64_t>(value + 0.5) : -static_cast<std::int64_t>(-value + 0.5);
}

// The range is tested before the conversion, because casting a double that does not fit the
// integer type is undefined. NaN is the one value unequal to itself and becomes silence.
std::int16_t clamp16(double value) {
    if (!(value == value)) return 0;
    if (value >= 32767) return 32767;
    if (value <= -32768) return -32768;
    return static_cast<std::int16_t>(roundHalfAway(value));
}

// For sums that are already whole numbers: 30000 + 10000 saturates at 32767 and does not wrap to a
// negative sample.
std::int16_t clamp16(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767));
}

// Little-endian, as RIFF stores its numbers. Each byte is widened before the shift, since shifting
// a plain int by 24 could reach its sign bit. The caller makes sure that four bytes are there.
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Compares exactly four bytes without a bounds check, so the caller must have checked the length
// and id must have four characters.
bool isId(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view id) {
    return std::memcmp(bytes.data() + at, id.data(), 4) == 0;
}

// Low byte first: 0x12345678 is written as 78 56 34 12.
void put32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

// Both a missing argument and one that does not read as a number give the fallback; limits are up
// to the caller.
double argument(const std::optional<std::string>& text, double fallback) {
    if (!text) return fallback;
    return StyleNumbers::decimal(*text).value_or(fallback);
}

// The RC constant of a one-pole filter in seconds; a cutoff of 300 Hz gives about 0.00053.
double timeConstant(double cutoff) { return 1 / (2 * kPi * cutoff); }

/// The one-pole low-pass of x, from 0.
std::vector<double> lowPass(const Samples& x, int rate, double cutoff) {
    const double dt = 1.0 / rate;
    const double a = dt / (timeConstant(cutoff) + dt);
    std::vector<double> out(x.size());
    double last = 0;
    // Each output moves the fraction a of the way from the last output to the input. At 48000 Hz
    // and a 300 Hz cutoff, a is about 0.038, so fast swings are averaged out while slow ones are
    // followed.
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = last = last + a * (x[i] - last);
    return out;
}

/// The one-pole high-pass of any series, from 0 with x[-1] = 0.
template <typename Series>
std::vector<double> highPass(const Series& x, int rate, double cutoff) {
    const double dt = 1.0 / rate;
    const double rc = timeConstant(cutoff);
    const double a = rc / (rc + dt);
    std::vector<double> out(x.size());
    double last = 0;
    double before = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Only the change between neighbouring inputs feeds the output, so a constant offset fades
        // to 0. It is a template because bandPass passes in the doubles of lowPass.
        last = a * (last + x[i] - before);
        before = x[i];
        out[i] = last;
    }
    return out;
}

Samples volume(const Samples& x, double gain) {
    Samples y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = clamp16(x[i] * gain);
    return y;
}

Samples normalize(const Samples& x) {
    int peak = 0;
    // The peak is an int because the magnitude of -32768 does not fit 16 bits.
    for (std::int16_t s : x) peak = std::max(peak, std::abs(static_cast<int>(s)));
    // Silence has no peak to scale by, and the division below would be by zero.
    if (peak == 0) return x;
    // A peak of 32768 gives a gain just under 1, which brings -32768 to -32767.
    return volume(x, 32767.0 / peak);
}

// The fade is cut to the length of the take: 2 seconds at 48000 Hz ask for 96000 samples, but a
// take of 60000 fades over all 60000.
std::size_t fadeLength(std::size_t n, int rate, double seconds) {
    const double m = std::round(rate * seconds);
    return static_cast<std::size_t>(std::clamp(m, 0.0, static_cast<double>(n)));
}

Samples fadeIn(const Samples& x, int rate, double seconds) {
    const std::size_t m = fadeLength(x.size(), rate, seconds);
    Samples y = x;
    // With m = 4 the factors are 0, 0.25, 0.5 and 0.75, and the next sample is untouched. When m
    // is 0 the loop does not run, so nothing is divided by zero.
    for (std::size_t i = 0; i < m; ++i) y[i] = clamp16(x[i] * (static_cast<double>(i) / m));
    return y;
}

Samples fadeOut(const Samples& x, int rate, double seconds) {
    const std::size_t n = x.size();
    const std::size_t m = fadeLength(n, rate, seconds);
    Samples y = x;
    // With m = 4 the last four samples get 1, 0.75, 0.5 and 0.25, so the final sample is quiet but
    // not forced to zero.
    for (std::size_t i = 0; i < m; ++i) y[n - m + i] = clamp16(x[n - m + i] * (1 - static_cast<double>(i) / m));
    return y;
}

// Linear interpolation at steps of factor, so a factor above 1 shortens the sound. Six samples at
// 1.5 give four, read at positions 0, 1.5, 3 and 4.5; the second is half x[1] and half x[2]. The
// factor must be above 0.
Samples resample(const Samples& x, double factor) {
    const std::size_t n = x.size();
    // With no samples, n - 1 below would wrap round.
    if (n == 0) return {};
    const auto m = static_cast<std::size_t>(std::round(n / factor));
    const auto last = static_cast<double>(n - 1);
    Samples y(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double p = static_cast<double>(i) * factor;
        const double i0 = std::clamp(std::floor(p), 0.0, last);
        // Past the last sample both neighbours are the last one: four samples at 0.5 end at
        // position 3.5, which repeats x[3].
        const double i1 = std::clamp(i0 + 1, 0.0, last);
        const double t = p - i0;
        y[i] = clamp16(x[static_cast<std::size_t>(i0)] * (1 - t) + x[static_cast<std::size_t>(i1)] * t);
    }
    return y;
}

Samples echo(const Samples& x, int rate, double delayMs, double decay) {
    const double d = std::round(rate * delayMs / 1000);
    // Checked before the cast, as a negative double has no defined value as a size_t.
    if (d < 0) throw base::Exception("the echo delay is negative");
    const auto delay = static_cast<std::size_t>(d);
    // The result is longer by the delay so the repeat can ring out: 400 ms at 48000 Hz adds 19200
    // samples.
    Samples y(x.size() + delay, 0);
    std::copy(x.begin(), x.end(), y.begin());
    for (std::size_t i = 0; i < x.size(); ++i)
        y[delay + i] = clamp16(static_cast<std::int64_t>(y[delay + i]) + roundHalfAway(x[i] * decay));
    return y;
}

Samples reverb(const Samples& x, int rate, double mix) {
    // Pairs of delay in milliseconds and gain, one for each delayed copy.
    static constexpr std::array<std::pair<double, double>, 6> kTaps = {
        {{53, 0.7}, {79, 0.6}, {107, 0.5}, {139, 0.4}, {173, 0.3}, {211, 0.2}}};
    const std::size_t n = x.size();
    // The tail is as long as the longest tap, which keeps out[j] inside y for every tap. A longer
    // tap needs this number raised with it.
    const auto tail = static_cast<std::size_t>(std::round(rate * 211.0 / 1000));
    Samples y(n + tail, 0);
    // A mix of 0.5 leaves the dry sound at 0.75 and the first tap at 0.35; a mix of 0 gives the
    // original followed by a silent tail.
    const double dry = 1 - mix * 0.5;
    for (std::size_t i = 0; i < n; ++i) y[i] = clamp16(x[i] * dry);
    for (const auto& [delayMs, gain] : kTaps) {
        const auto d = static_cast<std::size_t>(std::round(rate * delayMs / 1000));
        const double scale = gain * mix;
        std::int16_t* out = y.data() + d;
        for (std::size_t j = 0; j < n; ++j)
            out[j] = clamp16(static_cast<std::int64_t>(out[j]) + roundHalfAway(scale * x[j]));
    }
    return y;
}

Samples lowPassEmphasis(const Samples& x, int rate, double db) {
    const double g = std::pow(10, db / 20);
    std::vector<double> lp = lowPass(x, rate, 300);
    Samples y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = clamp16(x[i] + (lp[i] - x[i]) * (g - 1));
    return y;
}

Samples highPassEmphasis(const Samples& x, int rate, double db) {
    // Decibels to an amplitude ratio: 6 dB is about 1.995, so the part above the 3000 Hz cutoff is
    // added once more, nearly doubling it. At 0 dB the ratio is 1 and the samples stay as they
    // are.
    const double g = std::pow(10, db / 20);
    std::vector<double> hp = highPass(x, rate, 3000);
    Samples y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = clamp16(x[i] + hp[i] * (g - 1));
    return y;
}

Samples distortion(const Samples& x, double drive) {
    // The clipping level falls as the drive rises. At drive 3 it is 10922: a sample of 2000
    // becomes 6000 and is scaled to 18000, while 5000 reaches the level and comes out at 32767.
    // The caller's limit of 20 keeps t at 1638 or more, so the division is never by zero.
    const auto t = static_cast<std::int64_t>(std::round(32767 / drive));
    Samples y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::int64_t c = std::clamp(static_cast<std::int64_t>(std::round(x[i] * drive)), -t, t);
        y[i] = clamp16(c * 32767 / t);
    }
    return y;
}

Samples bandPass(const Samples& x, int rate) {
    // The low-pass runs first and the high-pass takes its result, leaving mostly the band from 300
    // to 3400 Hz.
    std::vector<double> h = highPass(lowPass(x, rate, 3400), rate, 300);
    Samples y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = clamp16(h[i] * 1.5);
    return y;
}

Samples robot(const Samples& x, int rate) {
    // At least one sample a block, whatever the rate.
    const auto block = std::max<std::size_t>(1, static_cast<std::size_t>(std::round(rate / 100.0)));
    Samples y(x.size());
    for (std::size_t k = 0; k < x.size(); k += block) {
        const double held = x[k];
        const std::size_t end = std::min(x.size(), k + block);
        // The block's first sample sets the sign and level and the current sample's magnitude
        // shapes it: a held 16384 with x[j] = -8192 gives 4096.
        for (std::size_t j = k; j < end; ++j) y[j] = clamp16(held * std::abs(static_cast<double>(x[j])) / 32768);
    }
    return y;
}

Samples whisper(const Samples& x, int rate) {
    std::vector<double> hp = highPass(x, rate, 500);
    // The fixed seed makes the noise repeat, so the same take gives the same result each time.
    std::mt19937_64 random(42);
    Samples y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Keeps the top 53 bits, as many as a double holds exactly, and scales them to the range
        // from 0 up to but not including 1.
        const double u = static_cast<double>(random() >> 11) * 0x1.0p-53;
        // The noise follows the loudness of the current sample: at full scale it reaches about
        // 11469 either way, and where the sample is 0 there is none.
        y[i] = clamp16(hp[i] * 0.3 + (2 * u - 1) * 16384 * (std::abs(static_cast<double>(x[i])) / 32768) * 0.7);
    }
    return y;
}

std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

/// Writes a new file; a name already taken moves on to the next millisecond.
std::string writeNew(const std::string& take, std::int64_t nowMs, const std::string& bytes) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string path = AudioEffects::outputPath(take, nowMs + attempt);
        // O_EXCL makes the check for an existing name and the creation one step, so a file that is
        // already there is not overwritten. Mode 0600 gives access to the owner alone.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) throw base::Exception("cannot write " + path + ": " + std::strerror(errno));
        std::size_t done = 0;
        while (done < bytes.size()) {
            // One write may take just part of the bytes or be interrupted by a signal, so the loop
            // goes on from where it stopped.
            ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                // Saved first, because close may change errno.
                const std::string reason = std::strerror(errno);
                ::close(fd);
                throw base::Exception("cannot write " + path + ": " + reason);
            }
            done += static_cast<std::size_t>(wrote);
        }
        // Some file systems report a failed write as late as close, so its result counts too.
        if (::close(fd) != 0) throw base::Exception("cannot write " + path + ": " + std::strerror(errno));
        return path;
    }
    throw base::Exception("no free name for the result beside " + take);
}

// Runs on the worker's side of apply. The message must be a map with the keys that apply sets, and
// an empty value stands for "no result".
class EffectsHandler final : public base::WorkerHandler {
public:
    base::Value handle(const base::Value& message) override {
        const base::ValueMap& fields = *message.asMap();
        std::optional<std::string> result =
            AudioEffects::applyNow(fields.get("path").asString(), fields.get("name").asString(), fields.textAt("first"),
                                   fields.textAt("second"), fields.get("now").asInt());
        return result ? base::Value(*result) : base::Value();
    }
    bool freshReplies() const override { return true; }
};

base::Worker& effectsWorker() {
    // Started at the first effect and shared by later ones; the language makes the initialisation
    // of a local static happen once even with concurrent callers.
    static std::unique_ptr<base::Worker> worker =
        base::Worker::start("audio effects", [] { return std::make_unique<EffectsHandler>(); });
    return *worker;
}

} // namespace

// Walks the chunks after the 12-byte RIFF header and notes the format and the place of the data,
// so other chunks and their order do not matter. It returns nothing for input that is not a usable
// 16-bit WAV, and throws when a needed chunk is cut short.
std::optional<WavFile> WavFile::parse(std::span<const std::uint8_t> bytes) {
    const std::size_t length = bytes.size();
    // The minimum length also keeps length - 8 below from wrapping.
    if (length < 44 || !isId(bytes, 0, "RIFF") || !isId(bytes, 8, "WAVE")) return std::nullopt;
    std::optional<int> channels;
    std::optional<int> rate;
    std::optional<int> bits;
    std::optional<std::uint64_t> dataSize;
    std::uint64_t dataStart = 0;
    std::uint64_t offset = 12;
    // Leaves room for a chunk's eight-byte header, an id and a size.
    while (offset < length - 8) {
        const std::uint32_t size = u32(bytes, offset + 4);
        if (isId(bytes, offset, "fmt ")) {
            if (offset + 24 > length) throw base::Exception("the format chunk runs past the end of the file");
            channels = u16(bytes, offset + 10);
            // Capped at the largest int so that a huge rate does not turn negative.
            rate = static_cast<int>(std::min<std::uint32_t>(u32(bytes, offset + 12), 0x7FFFFFFF));
            bits = u16(bytes, offset + 22);
        } else if (isId(bytes, offset, "data")) {
            dataSize = size;
            dataStart = offset + 8;
        }
        // The offset has 64 bits, so a size close to the 32-bit limit moves it past the end and
        // does not wrap it back into the file.
        offset += 8 + static_cast<std::uint64_t>(size);
        // RIFF pads chunks to an even length without counting the pad byte in the size.
        if (offset % 2 == 1) ++offset;
    }
    // A rate or channel count of 0 describes no sound.
    if (!channels || !rate || !bits || !dataSize || *channels == 0 || *rate == 0) return std::nullopt;
    if (*bits != 16) {
        base::logLine("[WavFile] Only 16-bit PCM supported, got " + std::to_string(*bits));
        return std::nullopt;
    }
    if (dataStart + *dataSize > length) throw base::Exception("the data chunk runs past the end of the file");
    WavFile out;
    out.sampleRate = *rate;
    out.channels = *channels;
    // An odd last byte is half a sample and is dropped.
    out.samples.resize(*dataSize / 2);
    const std::uint8_t* data = bytes.data() + dataStart;
    for (std::size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8));
    return out;
}

// Keeps the channel count, and the sample rate too unless a new one is given.
WavFile WavFile::withSamples(std::vector<std::int16_t> replaced, std::optional<int> rate) const {
    WavFile out;
    out.sampleRate = rate.value_or(sampleRate);
    out.channels = channels;
    out.samples = std::move(replaced);
    return out;
}

std::string WavFile::toBytes() const {
    const auto dataLength = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + dataLength);
    out += "RIFF";
    // The RIFF size leaves out its own first eight bytes: the 44-byte header less 8 is 36, so 1000
    // samples give 2036 here and 2000 in the data chunk.
    put32(out, dataLength + 36);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, static_cast<std::uint32_t>(sampleRate));
    // Bytes per second, at two bytes a sample: mono at 48000 Hz gives 96000.
    put32(out, static_cast<std::uint32_t>(channels) * static_cast<std::uint32_t>(sampleRate) * 2);
    put16(out, static_cast<std::uint16_t>(channels * 2));
    put16(out, 16);
    out += "data";
    put32(out, dataLength);
    // The unsigned cast keeps the bit pattern of negative samples: -2 is written as FE FF.
    for (std::int16_t sample : samples) put16(out, static_cast<std::uint16_t>(sample));
    return out;
}

// Picks the effect by its exact, case-sensitive name. Arguments are limited here, so the effect
// functions rely on ranges they do not check themselves.
std::optional<WavFile> AudioEffects::processEffect(const WavFile& wav, std::string_view name,
                                                   const std::optional<std::string>& first,
                                                   const std::optional<std::string>& second) {
    const Samples& x = wav.samples;
    const int rate = wav.sampleRate;
    // The lower limit keeps the factor off zero, by which resample divides.
    auto factor = [&] { return std::clamp(argument(first, 1.5), 0.25, 4.0); };
    if (name == "reverse") return wav.withSamples(Samples(x.rbegin(), x.rend()));
    if (name == "speed") return wav.withSamples(resample(x, factor()));
    if (name == "pitch") {
        const double f = factor();
        return wav.withSamples(resample(x, f), static_cast<int>(std::round(rate * f)));
    }
    if (name == "chipmunk") return wav.withSamples(resample(x, 1.5), static_cast<int>(std::round(rate * 1.5)));
    if (name == "deep") return wav.withSamples(resample(x, 0.7), static_cast<int>(std::round(rate * 0.7)));
    if (name == "echo") {
        double delay = argument(first, 400);
        if (!std::isfinite(delay)) throw base::Exception("the echo delay is not a number of milliseconds");
        // The cap bounds the memory the echo's tail can take. A negative delay passes through here
        // and is refused by echo.
        delay = std::min(std::trunc(delay), kMaxEchoDelayMs);
        return wav.withSamples(echo(x, rate, delay, std::clamp(argument(second, 0.5), 0.0, 0.95)));
    }
    if (name == "reverb") return wav.withSamples(reverb(x, rate, std::clamp(argument(first, 0.5), 0.0, 1.0)));
    if (name == "bass") return wav.withSamples(lowPassEmphasis(x, rate, argument(first, 6)));
    if (name == "treble") return wav.withSamples(highPassEmphasis(x, rate, argument(first, 6)));
    if (name == "distortion" || name == "overdrive")
        return wav.withSamples(distortion(x, std::clamp(argument(first, 3), 1.0, 20.0)));
    if (name == "telephone") return wav.withSamples(bandPass(x, rate));
    if (name == "robot") return wav.withSamples(robot(x, rate));
    if (name == "whisper") return wav.withSamples(whisper(x, rate));
    if (name == "fadein") return wav.withSamples(fadeIn(x, rate, std::clamp(argument(first, 2), 0.1, 30.0)));
    if (name == "fadeout") return wav.withSamples(fadeOut(x, rate, std::clamp(argument(first, 2), 0.1, 30.0)));
    if (name == "normalize") return wav.withSamples(normalize(x));
    if (name == "volume") return wav.withSamples(volume(x, std::clamp(argument(first, 1.5), 0.0, 10.0)));
    base::logLine("[AudioEffects] Unknown effect: " + std::string(name));
    return std::nullopt;
}

std::string AudioEffects::outputPath(std::string_view path, std::int64_t nowMs) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    // A dot in a folder name is no extension: "/a.b/take" at time 1000 gives
    // "/a.b/take_fx_1000.wav", while "/rec/take.ogg" gives "/rec/take_fx_1000.wav".
    if (dot == std::string_view::npos || dot < nameStart) dot = path.size();
    return std::string(path.substr(0, dot)) + "_fx_" + std::to_string(nowMs) + ".wav";
}

// Does the whole job on the calling thread. Standard exceptions are logged and become an empty
// result.
std::optional<std::string> AudioEffects::applyNow(const std::string& path, std::string_view name,
                                                  const std::optional<std::string>& first,
                                                  const std::optional<std::string>& second, std::int64_t nowMs) {
    try {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (error) throw base::Exception("cannot read " + path + ": " + error.message());
        // Checked before the buffer is allocated, since the size comes from the file.
        if (size > kMaxTakeBytes) throw base::Exception("the take is larger than 256 MiB");
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        std::ifstream in(path, std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
            throw base::Exception("cannot read " + path);
        // A take in another format (Opus, FLAC, AAC) is decoded to 16-bit samples first.
        const bool riff = bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0;
        if (!riff && !bytes.empty())
            if (std::optional<std::vector<std::uint8_t>> decoded = GstAudioRecorder::decodeToWav(path))
                bytes = std::move(*decoded);
        std::optional<WavFile> wav = WavFile::parse(bytes);
        if (!wav) {
            base::logLine("[AudioEffects] Not a valid WAV file");
            return std::nullopt;
        }
        std::optional<WavFile> result = processEffect(*wav, name, first, second);
        // An unknown effect ends here, before any file is created.
        if (!result) return std::nullopt;
        const std::string written = result->toBytes();
        std::string output = writeNew(path, nowMs, written);
        base::logLine("[AudioEffects] " + std::string(name) + " → " + output + " (" + std::to_string(written.size()) +
                      " bytes)");
        return output;
    } catch (const std::exception& error) {
        base::logLine("[AudioEffects] Error: " + std::string(error.what()));
        return std::nullopt;
    }
}

// The arguments are taken by value because a coroutine can outlive the caller's own strings.
base::Task<std::optional<std::string>> AudioEffects::apply(std::string path, std::string name,
                                                           std::optional<std::string> first,
                                                           std::optional<std::string> second) {
    base::ValueMap message;
    message.set("path", base::Value(path));
    message.set("name", base::Value(name));
    message.set("first", base::Value::textOrNone(first));
    message.set("second", base::Value::textOrNone(second));
    // The time is taken here and not on the worker, so a wait there does not change the name.
    message.set("now", base::Value(nowMilliseconds()));
    base::Value reply = co_await effectsWorker().call(base::Value::map(std::move(message)));
    // Any reply that is not text, such as the empty value, means there is no new file.
    if (!reply.isString()) co_return std::nullopt;
    co_return reply.asString();
}

base::Task<void> AudioEffects::cleanup(std::string path) {
    std::error_code ignored;
    // The error code overload does not throw on a file that is already gone or cannot be removed.
    std::filesystem::remove(path, ignored);
    co_return;
}

} // namespace talvoapps
