#include "talvoapps/src/controls/transitions/flow_field.h"
#include "toolkit/painting/display_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace talvoapps {
namespace {

FlowImage flat(int w, int h, std::uint8_t value) {
    FlowImage image{w, h, {}};
    for (int i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), {value, value, value, 255});
    return image;
}

/// A blocky random texture, shifted `dx` pixels to the right.
FlowImage texture(int w, int h, int dx) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>((w / 4 + 4) * (h / 4 + 4)));
    for (auto& block : blocks) block = static_cast<std::uint8_t>(random() % 256);
    FlowImage image{w, h, {}};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sx = std::max(0, x - dx);
            const std::uint8_t v = blocks[static_cast<std::size_t>((y / 4) * (w / 4 + 4) + sx / 4)];
            image.rgba.insert(image.rgba.end(), {v, static_cast<std::uint8_t>(255 - v), v, 255});
        }
    }
    return image;
}

const std::uint8_t* pixel(const FlowImage& image, int x, int y) {
    return &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
}

TEST(FlowFieldTest, FlatImagesKeepTheFirstCandidate) {
    auto result = FlowFieldComputer::compute(flat(16, 16, 90), flat(16, 16, 90));
    ASSERT_TRUE(result.ok());
    const std::uint8_t* middle = pixel(result.value().forwardFlow, 8, 8);
    // Motion (-4, -4) of 16 pixels: (-0.25 + 0.5) · 255 = 63.75 → 64; confidence 1.
    EXPECT_EQ(middle[0], 64);
    EXPECT_EQ(middle[1], 64);
    EXPECT_EQ(middle[2], 255);
    EXPECT_EQ(middle[3], 255);
}

TEST(FlowFieldTest, FindsWhereTheContentWent) {
    for (auto [w, h] : {std::pair{64, 64}, std::pair{17, 17}, std::pair{16, 100}}) {
        const int shift = w >= 64 ? 4 : 2;
        auto result = FlowFieldComputer::compute(texture(w, h, 0), texture(w, h, shift));
        ASSERT_TRUE(result.ok()) << w << "x" << h;
        const FlowImage& forward = result.value().forwardFlow;
        const FlowImage& backward = result.value().backwardFlow;
        ASSERT_EQ(forward.width, w);
        ASSERT_EQ(forward.height, h);
        const double expected = (static_cast<double>(shift) / w + 0.5) * 255;
        const std::uint8_t* there = pixel(forward, w / 2, h / 2);
        const std::uint8_t* back = pixel(backward, w / 2, h / 2);
        EXPECT_NEAR(there[0], expected, 4) << w << "x" << h;
        EXPECT_NEAR(there[1], 128, 4) << w << "x" << h;
        EXPECT_NEAR(back[0], 255 - expected, 4) << w << "x" << h;
    }
}

TEST(FlowFieldTest, RefusesImagesItCannotRead) {
    EXPECT_EQ(FlowFieldComputer::compute(FlowImage{}, flat(4, 4, 0)).error().message, "Failed to get image byte data");
    EXPECT_EQ(FlowFieldComputer::compute(flat(4, 4, 0), FlowImage{4, 4, {}}).error().message,
              "Failed to get image byte data");
    // An after image with fewer rows fails instead of being read past its end.
    auto shorter = FlowFieldComputer::compute(flat(40, 40, 0), flat(40, 39, 0));
    ASSERT_FALSE(shorter.ok());
    EXPECT_EQ(shorter.error().message, "The after image (40\u00d739) is smaller than the before image (40\u00d740).");
    // One with more rows takes part with its top rows.
    EXPECT_TRUE(FlowFieldComputer::compute(flat(40, 40, 0), flat(40, 41, 0)).ok());
}

/// Blocks of random colours, moved by (dx, dy) and, when wavy, by a row-dependent sway, so that
/// the motion varies over the image and the search meets edges, ties and far priors.
FlowImage wavyPicture(int w, int h, int dx, int dy, bool wavy) {
    std::mt19937 random(5);
    const int columns = w / 4 + 8;
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(columns * (h / 4 + 8)));
    for (auto& block : blocks) block = static_cast<std::uint8_t>(random() % 256);
    FlowImage image{w, h, {}};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sway = wavy ? static_cast<int>(std::lround(5 * std::sin(y * 0.1))) : 0;
            const int sx = std::clamp(x - dx + sway, 0, w - 1);
            const int sy = std::clamp(y - dy, 0, h - 1);
            const std::uint8_t v = blocks[static_cast<std::size_t>((sy / 4) * columns + sx / 4)];
            image.rgba.insert(image.rgba.end(),
                              {v, static_cast<std::uint8_t>(v * 7), static_cast<std::uint8_t>(255 - v), 255});
        }
    }
    return image;
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes, std::uint64_t hash = 1469598103934665603ull) {
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

TEST(FlowFieldTest, GivesTheFieldsOfTheFullSearchByteForByte) {
    // The digests of both encoded fields as trying every candidate of every cell gives them: the
    // search's shortcuts must not change a byte.
    struct Row {
        int w, h, dx, dy;
        bool wavy;
        std::uint64_t digest;
    };
    const Row rows[] = {
        {64, 48, 3, -2, true, 0xe6b085e7d603236eull},
        {120, 90, -20, 12, true, 0xcc8491b2225509cbull},
        {40, 100, 2, 1, false, 0xe02e1969f8485719ull},
        // One level matched at full size, a patch taller than the image, a single 8 × 8 level.
        {16, 100, 2, -1, true, 0x6890b61cc445d2b4ull},
        {23, 9, 1, 0, true, 0x7cc209bed994907aull},
        {3, 2, 0, 0, true, 0x0e9ba066eb206a0bull},
        {17, 17, 1, 1, true, 0xa3feea65d89af8a7ull},
        // Motion beyond the search, so that priors differ widely between neighbours.
        {200, 150, -37, 25, true, 0x0be149b3b9829f4cull},
        // A phone-width element: six levels.
        {393, 400, 6, 3, true, 0x2009a4895fc7d2f3ull},
    };
    for (const Row& row : rows) {
        auto result = FlowFieldComputer::compute(wavyPicture(row.w, row.h, 0, 0, false),
                                                 wavyPicture(row.w, row.h, row.dx, row.dy, row.wavy));
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(fnv1a(result.value().backwardFlow.rgba, fnv1a(result.value().forwardFlow.rgba)), row.digest)
            << row.w << "x" << row.h;
    }
}

/// The motion fields worked out the plain way, one candidate after another, with the same
/// arithmetic in the same order: what the searches' shortcuts are held to.
namespace plain {

struct Level {
    int width, height;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

struct Field {
    int width, height;
    std::vector<float> cells; // dx, dy, confidence
    float* at(int x, int y) { return &cells[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

std::vector<Level> pyramid(const std::uint8_t* pixels, int w, int h) {
    std::vector<Level> levels{{w, h, std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(w) * h * 4)}};
    while (w > 16 && h > 16) {
        const Level& from = levels.back();
        Level next{w / 2, h / 2, std::vector<std::uint8_t>(static_cast<std::size_t>(w / 2) * (h / 2) * 4)};
        for (int y = 0; y < next.height; ++y)
            for (int x = 0; x < next.width; ++x)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0, count = 0;
                    for (int k = 0; k < 2; ++k)
                        for (int m = 0; m < 2; ++m)
                            if (2 * x + m < w && 2 * y + k < h) {
                                sum += from.at(2 * x + m, 2 * y + k)[c];
                                ++count;
                            }
                    next.rgba[(static_cast<std::size_t>(y) * next.width + x) * 4 + c] =
                        static_cast<std::uint8_t>(sum / count);
                }
        w = next.width;
        h = next.height;
        levels.push_back(std::move(next));
    }
    return levels;
}

float patchCost(const Level& a, int x, int y, const Level& b, int tx, int ty) {
    int sum = 0, count = 0;
    for (int v = -2; v <= 2; ++v)
        for (int u = -2; u <= 2; ++u) {
            if (x + u < 0 || x + u >= a.width || y + v < 0 || y + v >= a.height) continue;
            if (tx + u < 0 || tx + u >= b.width || ty + v < 0 || ty + v >= b.height) continue;
            const std::uint8_t* p = a.at(x + u, y + v);
            const std::uint8_t* q = b.at(tx + u, ty + v);
            for (int c = 0; c < 3; ++c) sum += (p[c] - q[c]) * (p[c] - q[c]);
            ++count;
        }
    return count == 0 ? std::numeric_limits<float>::infinity() : static_cast<float>(sum) / static_cast<float>(count);
}

void match(const Level& a, const Level& b, Field& field, bool withPrior) {
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            float* cell = field.at(x, y);
            const float px = withPrior ? cell[0] : 0.0f;
            const float py = withPrior ? cell[1] : 0.0f;
            float best = std::numeric_limits<float>::infinity();
            int chosen = -1;
            for (int oy = -4; oy <= 4; ++oy)
                for (int ox = -4; ox <= 4; ++ox) {
                    const int tx = static_cast<int>(std::round(static_cast<double>(x) + (px + static_cast<float>(ox))));
                    const int ty = static_cast<int>(std::round(static_cast<double>(y) + (py + static_cast<float>(oy))));
                    const float cost = patchCost(a, x, y, b, tx, ty);
                    if (cost < best) {
                        best = cost;
                        chosen = (oy + 4) * 9 + ox + 4;
                    }
                }
            if (chosen < 0) {
                cell[0] = cell[1] = cell[2] = 0;
                continue;
            }
            cell[0] = px + static_cast<float>(chosen % 9 - 4);
            cell[1] = py + static_cast<float>(chosen / 9 - 4);
            cell[2] = std::clamp(std::exp(-best / 3000.0f), 0.0f, 1.0f);
        }
}

Field upsample(Field& field, int w2, int h2) {
    Field out{w2, h2, std::vector<float>(static_cast<std::size_t>(w2) * h2 * 3)};
    for (int y = 0; y < h2; ++y)
        for (int x = 0; x < w2; ++x) {
            const double sx = static_cast<double>(field.width) / w2 * x;
            const double sy = static_cast<double>(field.height) / h2 * y;
            const int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, field.width - 1);
            const int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, field.height - 1);
            const int x1 = std::clamp(x0 + 1, 0, field.width - 1);
            const int y1 = std::clamp(y0 + 1, 0, field.height - 1);
            const double fx = sx - x0, fy = sy - y0;
            for (int k = 0; k < 3; ++k) {
                const double value = field.at(x0, y0)[k] * (1 - fx) * (1 - fy) + field.at(x1, y0)[k] * fx * (1 - fy) +
                                     field.at(x0, y1)[k] * (1 - fx) * fy + field.at(x1, y1)[k] * fx * fy;
                out.at(x, y)[k] = static_cast<float>(k < 2 ? value * 2 : value);
            }
        }
    return out;
}

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0)); }

FlowImage flow(const std::vector<Level>& p, const std::vector<Level>& q) {
    const std::size_t n = std::min(p.size(), q.size());
    Field field{p[n - 1].width, p[n - 1].height, std::vector<float>(p[n - 1].rgba.size() / 4 * 3, 0.0f)};
    match(p[n - 1], q[n - 1], field, false);
    for (std::size_t i = n - 1; i-- > 1;) {
        field = upsample(field, p[i].width, p[i].height);
        match(p[i], q[i], field, true);
    }
    const int w = p[0].width, h = p[0].height;
    if (field.width != w || field.height != h) field = upsample(field, w, h);
    FlowImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int l = std::max(x - 1, 0), r = std::min(x + 1, w - 1);
            const int t = std::max(y - 1, 0), b = std::min(y + 1, h - 1);
            float smooth[3];
            for (int k = 0; k < 3; ++k) {
                const float sum = field.at(l, t)[k] + field.at(x, t)[k] + field.at(r, t)[k] + field.at(l, y)[k] +
                                  4.0f * field.at(x, y)[k] + field.at(r, y)[k] + field.at(l, b)[k] + field.at(x, b)[k] +
                                  field.at(r, b)[k];
                smooth[k] = sum / 12.0f;
            }
            std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            out[0] = channel((std::clamp(static_cast<double>(smooth[0]) / w, -0.5, 0.5) + 0.5) * 255);
            out[1] = channel((std::clamp(static_cast<double>(smooth[1]) / h, -0.5, 0.5) + 0.5) * 255);
            out[2] = channel(static_cast<double>(smooth[2]) * 255);
            out[3] = 255;
        }
    return image;
}

} // namespace plain

/// Random blocks of random sizes, a part of them flat (ties), the second image the first moved
/// by a random shift with a differently moving square on top, so that the priors scatter, reach
/// past the edges and point far outside.
std::pair<FlowImage, FlowImage> randomPair(std::mt19937& random, int w, int h) {
    const int block = 1 + static_cast<int>(random() % 6);
    const int columns = w / block + 2;
    std::vector<std::array<std::uint8_t, 3>> colours(static_cast<std::size_t>(columns) * (h / block + 2));
    const bool flatPatches = random() % 2 == 0;
    for (auto& colour : colours)
        for (auto& value : colour)
            value = static_cast<std::uint8_t>(flatPatches && random() % 3 == 0 ? 90 : random() % 256);
    auto colourAt = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return colours[static_cast<std::size_t>(y / block) * columns + x / block];
    };
    const int dx = static_cast<int>(random() % 25) - 12, dy = static_cast<int>(random() % 25) - 12;
    const int side = std::max(2, std::min(w, h) / 3);
    const int sqx = static_cast<int>(random() % static_cast<unsigned>(w)),
              sqy = static_cast<int>(random() % static_cast<unsigned>(h));
    const int sdx = static_cast<int>(random() % 41) - 20, sdy = static_cast<int>(random() % 41) - 20;
    FlowImage before{w, h, {}}, after{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto c = colourAt(x, y);
            before.rgba.insert(before.rgba.end(), {c[0], c[1], c[2], 255});
            const bool onSquare = x >= sqx + sdx && x < sqx + sdx + side && y >= sqy + sdy && y < sqy + sdy + side;
            const auto d = onSquare ? colourAt(x - sdx, y - sdy) : colourAt(x - dx, y - dy);
            after.rgba.insert(after.rgba.end(), {d[0], d[1], d[2], static_cast<std::uint8_t>(random() % 256)});
        }
    return {before, after};
}

/// Both fields of the pair as the plain search gives them, on one painting thread and on four,
/// which share the bands out differently.
void expectThePlainFields(const FlowImage& before, const FlowImage& after, const std::string& label) {
    const int w = before.width;
    const int h = before.height;
    const std::vector<plain::Level> a = plain::pyramid(before.rgba.data(), w, h);
    const std::vector<plain::Level> b = plain::pyramid(after.rgba.data(), w, h);
    const FlowImage forward = plain::flow(a, b);
    const FlowImage backward = plain::flow(b, a);
    for (int threads : {1, 4}) {
        toolkit::DisplayList::setMaxThreads(threads);
        auto result = FlowFieldComputer::compute(before, after);
        toolkit::DisplayList::setMaxThreads(0);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value().forwardFlow.rgba, forward.rgba)
            << "forward, " << w << "x" << h << " " << label << ", " << threads << " threads";
        EXPECT_EQ(result.value().backwardFlow.rgba, backward.rgba)
            << "backward, " << w << "x" << h << " " << label << ", " << threads << " threads";
    }
}

/// `rounds` random pairs from `seed`, the first sixth of them of one level, the rest of up to four.
void expectThePlainFieldsOnRandomPairs(std::uint32_t seed, int rounds, const std::string& label) {
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        const bool small = round < rounds / 6;
        const int w = small ? 3 + static_cast<int>(random() % 14) : 17 + static_cast<int>(random() % 90);
        const int h = small ? 3 + static_cast<int>(random() % 30) : 17 + static_cast<int>(random() % 90);
        const auto [before, after] = randomPair(random, w, h);
        expectThePlainFields(before, after, label + "round " + std::to_string(round));
    }
}

TEST(FlowFieldTest, GivesThePlainSearchsFieldsOnRandomPairs) {
    // Every cell's window searched candidate by candidate, against the search's shared blocks,
    // zero-padded windows and edge energies, on sizes from one level to four; on one painting
    // thread and on four, which share the bands out differently.
    expectThePlainFieldsOnRandomPairs(20261220, 24, "");
}

/// Pictures built so that many candidates cost the same: stripes and checks of a short period
/// (every period-long step ties), a flat field with one dot, and two flat halves (the partial
/// patches at the edges tie with whole ones as means over fewer pixels), the second picture the
/// first moved, so that the ties fall inside, at the edges and across different counts.
std::pair<FlowImage, FlowImage> tiedPair(int kind, int w, int h, int dx, int dy) {
    auto colourAt = [&](int x, int y) -> std::array<std::uint8_t, 3> {
        switch (kind) {
        case 0: return x % 2 == 0 ? std::array<std::uint8_t, 3>{200, 40, 90} : std::array<std::uint8_t, 3>{10, 220, 90};
        case 1:
            return (x / 3 + y / 3) % 2 == 0 ? std::array<std::uint8_t, 3>{255, 255, 255}
                                            : std::array<std::uint8_t, 3>{0, 0, 0};
        case 2:
            return x == w / 2 && y == h / 2 ? std::array<std::uint8_t, 3>{250, 0, 0}
                                            : std::array<std::uint8_t, 3>{90, 90, 90};
        default: return x < w / 2 ? std::array<std::uint8_t, 3>{30, 60, 90} : std::array<std::uint8_t, 3>{90, 60, 30};
        }
    };
    FlowImage before{w, h, {}}, after{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto c = colourAt(x, y);
            before.rgba.insert(before.rgba.end(), {c[0], c[1], c[2], 255});
            const auto d = colourAt(std::clamp(x - dx, 0, w - 1), std::clamp(y - dy, 0, h - 1));
            after.rgba.insert(after.rgba.end(), {d[0], d[1], d[2], 255});
        }
    return {before, after};
}

TEST(FlowFieldTest, BreaksTiesAsThePlainSearchDoes) {
    // Equal costs everywhere: the first candidate in search order must win in every shortcut,
    // whole or partial patches, in blocks and cell by cell.
    struct Case {
        int kind, w, h, dx, dy;
    };
    const Case cases[] = {
        {0, 40, 30, 1, 0}, {0, 70, 66, 3, -2}, {1, 48, 48, 2, 2}, {1, 90, 37, -4, 1},
        {2, 33, 40, 0, 0}, {2, 64, 64, 5, -3}, {3, 50, 20, 2, 0}, {3, 100, 80, -7, 4},
    };
    for (const Case& c : cases) {
        const auto [before, after] = tiedPair(c.kind, c.w, c.h, c.dx, c.dy);
        expectThePlainFields(before, after, "kind " + std::to_string(c.kind));
    }
}

/// The plain search's fields on 12 random pairs from `seed` and on the four pictures built to tie.
void expectThePlainFieldsOnRandomAndTiedPairs(std::uint32_t seed, const std::string& label) {
    expectThePlainFieldsOnRandomPairs(seed, 12, label + ", ");
    for (int kind = 0; kind < 4; ++kind) {
        const auto [before, after] = tiedPair(kind, 64, 48, 3, -2);
        expectThePlainFields(before, after, label + ", kind " + std::to_string(kind));
    }
}

TEST(FlowFieldTest, TheSse2SearchesGiveThePlainSearchsFields) {
    // The searches for processors without AVX2 (run here even where it is there) against the
    // plain search, on random pairs and on pictures built to tie.
    FlowFieldComputer::setAvx2AllowedForTesting(false);
    expectThePlainFieldsOnRandomAndTiedPairs(20261221, "SSE2");
    FlowFieldComputer::setAvx2AllowedForTesting(true);
}

TEST(FlowFieldTest, TheAvx2WindowProductsGiveThePlainSearchsFields) {
    // The window products with 16-bit lanes (run here even where the byte products of AVX-512
    // VNNI are there) against the plain search, on random pairs and on pictures built to tie.
    FlowFieldComputer::setVnniAllowedForTesting(false);
    expectThePlainFieldsOnRandomAndTiedPairs(20261222, "AVX2");
    FlowFieldComputer::setVnniAllowedForTesting(true);
}

TEST(FlowFieldTest, ComputationsOneAfterAnotherAndSideBySideGiveTheSameFields) {
    // Each computation works in the storage the last one left where it can: sizes that grow,
    // shrink and change shape in turn, and two computations at once (one of them in storage of
    // its own), must each give the fields it gives alone.
    struct Size {
        int w, h, dx, dy;
    };
    const Size sizes[] = {{120, 90, -20, 12}, {40, 100, 2, 1}, {200, 150, -37, 25}, {23, 9, 1, 0}};
    std::vector<std::pair<FlowImage, FlowImage>> pairs;
    std::vector<FlowFieldResult> alone;
    for (const Size& size : sizes) {
        pairs.emplace_back(wavyPicture(size.w, size.h, 0, 0, false),
                           wavyPicture(size.w, size.h, size.dx, size.dy, true));
        auto result = FlowFieldComputer::compute(pairs.back().first, pairs.back().second);
        ASSERT_TRUE(result.ok());
        alone.push_back(std::move(result).value());
    }
    auto computeInTurn = [&](std::size_t first, std::vector<std::string>& failures) {
        for (std::size_t round = 0; round < 2 * pairs.size(); ++round) {
            const std::size_t i = (first + round) % pairs.size();
            auto result = FlowFieldComputer::compute(pairs[i].first, pairs[i].second);
            if (!result.ok() || result.value().forwardFlow.rgba != alone[i].forwardFlow.rgba ||
                result.value().backwardFlow.rgba != alone[i].backwardFlow.rgba)
                failures.push_back(std::to_string(sizes[i].w) + "x" + std::to_string(sizes[i].h) + ", round " +
                                   std::to_string(round));
        }
    };
    std::vector<std::string> inTurn;
    computeInTurn(1, inTurn);
    EXPECT_TRUE(inTurn.empty()) << inTurn.front();
    std::vector<std::string> sideBySide[2];
    std::thread other([&] { computeInTurn(2, sideBySide[1]); });
    computeInTurn(0, sideBySide[0]);
    other.join();
    for (const auto& failures : sideBySide) EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST(FlowFieldTest, ZeroFlowIsNoMotionAndNoConfidence) {
    const FlowFieldResult zero = FlowFieldComputer::createZeroFlow(3, 2);
    for (const FlowImage* image : {&zero.forwardFlow, &zero.backwardFlow}) {
        ASSERT_EQ(image->width, 3);
        ASSERT_EQ(image->height, 2);
        ASSERT_EQ(image->rgba.size(), 24u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(image->rgba[i * 4 + 0], 128);
            EXPECT_EQ(image->rgba[i * 4 + 1], 128);
            EXPECT_EQ(image->rgba[i * 4 + 2], 0);
            EXPECT_EQ(image->rgba[i * 4 + 3], 255);
        }
    }
}

} // namespace
} // namespace talvoapps
