// The pictures are drawn at build time and loaded, so their size, palette
// and caching can go wrong, and so can the loading: what the program shows
// must be, pixel for pixel, what the drawing code draws, and that is the
// picture the program has always shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "platform/gdi.h"
#include "resources/ImageDrawing.h"
#include "resources/Images.h"
#include "tests/support/Pixels.h"

namespace {

std::set<std::uint32_t> DistinctPixels(const platform::Bitmap& bitmap) {
    std::set<std::uint32_t> colours;
    for (int y = 0; y < bitmap.height(); ++y) {
        const std::uint32_t* row = bitmap.Row(y);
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
    const std::uint32_t background = picture->Row(0)[0];
    EXPECT_EQ(picture->Row(0)[355], background);
    EXPECT_EQ(picture->Row(151)[0], background);
    EXPECT_EQ(picture->Row(151)[355], background);
    EXPECT_NE(picture->Row(76)[178], background);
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
        EXPECT_NE(icon->Row(size / 2)[size / 2], icon->Row(0)[0]);
        EXPECT_EQ(icon->Row(0)[0], icon->Row(size - 1)[size - 1]);
    }
    EXPECT_NE(resources::AppIcon(32), resources::AppIcon(16));
}

TEST(StoredPictures, AreWhatTheDrawingCodeDraws) {
    const auto loaded = resources::DecorativePicture();
    const auto drawn = resources::DrawDecorativePicture();
    ASSERT_EQ(loaded->width(), drawn->width());
    ASSERT_EQ(loaded->height(), drawn->height());
    EXPECT_TRUE(testing_support::SamePixels(*loaded, *drawn, drawn->width(), drawn->height()));
    // The sizes the build drew, and one it did not.
    for (int size : {16, 32, 48, 64, 20}) {
        SCOPED_TRACE(size);
        const auto icon = resources::AppIcon(size);
        ASSERT_EQ(icon->width(), size);
        ASSERT_EQ(icon->height(), size);
        EXPECT_TRUE(testing_support::SamePixels(*icon, *resources::DrawAppIcon(size), size, size));
    }
}

// FNV-1a over the pixel words, row after row.
std::uint64_t PixelHash(const platform::Bitmap& bitmap) {
    std::uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < bitmap.height(); ++y) {
        const std::uint32_t* row = bitmap.Row(y);
        for (int x = 0; x < bitmap.width(); ++x) {
            hash ^= row[x];
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// The pictures as the program has always drawn them, on Linux and Windows
// alike: a change to the drawing code shows here, not only on screen.
TEST(StoredPictures, AreThePicturesTheProgramHasAlwaysShown) {
    EXPECT_EQ(PixelHash(*resources::DecorativePicture()), 0xa57a446f3d1bdcc3ull);
    const struct {
        int size;
        std::uint64_t hash;
    } kIcons[] = {{16, 0x39140b5ce9b138a3ull},
                  {32, 0x683e8134b0cabaf7ull},
                  {48, 0xbc7172cc60a5d15bull},
                  {64, 0x934bb8ef0e2d1defull}};
    for (const auto& icon : kIcons) {
        EXPECT_EQ(PixelHash(*resources::AppIcon(icon.size)), icon.hash) << icon.size << " x " << icon.size;
    }
}

}  // namespace
