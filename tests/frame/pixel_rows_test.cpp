// The image goes into the mapped texture row by row, honouring the row pitch and leaving the
// padding and everything after the last row untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "raytrace/pixel_rows.h"

namespace {

TEST(CopyPixelRows, HonoursThePitchAndLeavesPaddingAlone) {
    struct Case {
        int width, height;
        UINT rowPitch;
    } cases[] = {
        {5, 3, 5 * 4},       // tight rows
        {5, 3, 5 * 4 + 12},  // padded rows
        {5, 3, 64},
        {3, 2, 3 * 4 + 6},  // a pitch that is no whole number of words: rounded down
        {1, 1, 256},
    };
    constexpr uint8_t kSentinel = 0xA5;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << ", pitch " << c.rowPitch);
        std::vector<UINT> words(static_cast<size_t>(c.width) * c.height);
        for (size_t i = 0; i < words.size(); ++i) words[i] = 0xff000000u | static_cast<UINT>(i + 1);
        const size_t pitchWords = c.rowPitch / 4;
        // Room for every row plus a trailing guard band.
        std::vector<uint8_t> texture(pitchWords * 4 * c.height + 32, kSentinel);
        CopyPixelRows(words.data(), c.width, c.height, texture.data(), c.rowPitch);

        for (size_t offset = 0; offset < texture.size(); ++offset) {
            const size_t row = offset / (pitchWords * 4);
            const size_t column = (offset % (pitchWords * 4)) / 4;
            const bool inImage =
                row < static_cast<size_t>(c.height) && column < static_cast<size_t>(c.width);
            if (inImage) {
                UINT word;
                std::memcpy(&word, texture.data() + row * pitchWords * 4 + column * 4, 4);
                ASSERT_EQ(word, words[row * c.width + column])
                    << "row " << row << " column " << column;
                offset += 3;
            } else {
                ASSERT_EQ(texture[offset], kSentinel) << "byte " << offset << " was written";
            }
        }
    }
}

}  // namespace
