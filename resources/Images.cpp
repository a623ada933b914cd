#include "resources/Images.h"

#include "platform/check.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "resources/ImageData.h"
#include "resources/ImageDrawing.h"

namespace resources {
namespace {

using platform::Bitmap;

std::shared_ptr<const Bitmap> Load(const stored::Image& image) {
    auto bitmap = std::make_shared<Bitmap>(image.width, image.height);
    const std::uint8_t* index = image.indices;
    for (int y = 0; y < image.height; ++y) {
        std::uint32_t* row = bitmap->Row(y);
        for (int x = 0; x < image.width; ++x) row[x] = image.palette[*index++];
    }
    return bitmap;
}

}  // namespace

std::shared_ptr<const platform::Bitmap> DecorativePicture() {
    static const std::shared_ptr<const Bitmap> kPicture = Load(stored::kDecorativePicture);
    return kPicture;
}

std::shared_ptr<const platform::Bitmap> AppIcon(int size) {
    QUORBIN_CHECK(size > 0);
    if (size < 1) size = 1;
    static std::mutex mutex;
    static std::map<int, std::shared_ptr<const Bitmap>> cache;
    const std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<const Bitmap>& icon = cache[size];
    if (icon) return icon;
    for (int i = 0; i < stored::kIconCount; ++i) {
        if (stored::kIcons[i].width == size) return icon = Load(stored::kIcons[i]);
    }
    // A size the build did not draw.
    return icon = DrawAppIcon(size);
}

}  // namespace resources
