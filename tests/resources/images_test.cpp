// The pictures are computed, not stored, so their size, palette and
// caching are what can go wrong.
#include <gtest/gtest.h>

#include <set>

#include "platform/gdi.h"
#include "resources/Images.h"

namespace {

std::set<std::uint32_t> DistinctPixels(const platform::Bitmap& bitmap) {
    std::set<std::uint32_t> colours;
    for (int y = 0; y < bitmap.height(); ++y) {
        const std::uint32_t* row = bitmap.row(y);
        colours.insert(row, row + bitmap.width());
    }
    return colours;
}

TEST(DecorativePicture, SizeAndPalette) {
    const auto picture = resources::DecorativePicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 356);
    EXPECT_EQ(picture->height(), 152);
    const std::set<std::uint32_t> colours = DistinctPixels(*picture);
    EXPECT_LE(colours.size(), 16u);
    // A picture, not a blank: most of the palette shows.
    EXPECT_GE(colours.size(), 12u);
    // The corners are background, the colour a transparent control leaves out.
    const std::uint32_t background = picture->row(0)[0];
    EXPECT_EQ(picture->row(0)[355], background);
    EXPECT_EQ(picture->row(151)[0], background);
    EXPECT_EQ(picture->row(151)[355], background);
    EXPECT_NE(picture->row(76)[178], background);
}

TEST(DecorativePicture, ComputedOnce) {
    EXPECT_EQ(resources::DecorativePicture(), resources::DecorativePicture());
}

TEST(AppIcon, SizesAndMotif) {
    for (int size : {32, 16}) {
        SCOPED_TRACE(size);
        const auto icon = resources::AppIcon(size);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->width(), size);
        EXPECT_EQ(icon->height(), size);
        EXPECT_EQ(resources::AppIcon(size), icon);
        // The flake in the middle stands out from the tile around it.
        EXPECT_NE(icon->row(size / 2)[size / 2], icon->row(0)[0]);
        EXPECT_EQ(icon->row(0)[0], icon->row(size - 1)[size - 1]);
    }
    EXPECT_NE(resources::AppIcon(32), resources::AppIcon(16));
}

}  // namespace
