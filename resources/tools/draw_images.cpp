// quorbin_draw_images OUTPUT.cpp SIZE...: draws the decorative picture and
// the application icon at each SIZE with the program's own drawing code
// and writes them as C++ definitions (resources/ImageData.h), so the
// program loads its pictures instead of drawing them at start.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "resources/ImageDrawing.h"

namespace {

// One image's palette and indices as C++ arrays named <name>Palette and
// <name>Indices; false when it has more than 256 colours.
bool WriteImage(std::ostream& out, const std::string& name, const platform::Bitmap& image) {
    std::map<std::uint32_t, int> slots;
    std::vector<std::uint32_t> palette;
    std::vector<int> indices;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint32_t* row = image.Row(y);
        for (int x = 0; x < image.width(); ++x) {
            const auto [slot, added] = slots.emplace(row[x], static_cast<int>(palette.size()));
            if (added) palette.push_back(row[x]);
            indices.push_back(slot->second);
        }
    }
    if (palette.size() > 256) return false;
    out << "constexpr std::uint32_t " << name << "Palette[] = {";
    for (std::size_t i = 0; i < palette.size(); ++i) out << (i % 8 ? " " : "\n    ") << palette[i] << "u,";
    out << "\n};\nconstexpr std::uint8_t " << name << "Indices[] = {";
    for (std::size_t i = 0; i < indices.size(); ++i) out << (i % 32 ? "" : "\n    ") << indices[i] << ',';
    out << "\n};\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: quorbin_draw_images OUTPUT.cpp SIZE...\n");
        return 2;
    }
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || size < 1 || size > 1024) {
            std::fprintf(stderr, "quorbin_draw_images: '%s' is not an icon size (1 to 1024)\n", argv[i]);
            return 2;
        }
        sizes.push_back(static_cast<int>(size));
    }

    std::ostringstream out;
    out << "// Drawn at build time by quorbin_draw_images from resources/ImageDrawing.cpp.\n"
           "#include <cstdint>\n\n#include \"resources/ImageData.h\"\n\nnamespace resources::stored {\nnamespace {\n\n";
    bool fits = WriteImage(out, "kPicture", *resources::DrawDecorativePicture());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        fits = fits && WriteImage(out, "kIcon" + std::to_string(i), *resources::DrawAppIcon(sizes[i]));
    if (!fits) {
        std::fprintf(stderr, "quorbin_draw_images: a picture has more than 256 colours\n");
        return 1;
    }
    out << "\n}  // namespace\n\n"
        << "const Image kDecorativePicture = {" << resources::DrawDecorativePicture()->width() << ", "
        << resources::DrawDecorativePicture()->height() << ", kPicturePalette, kPictureIndices};\n"
        << "const Image kIcons[] = {\n";
    for (std::size_t i = 0; i < sizes.size(); ++i)
        out << "    {" << sizes[i] << ", " << sizes[i] << ", kIcon" << i << "Palette, kIcon" << i << "Indices},\n";
    out << "};\nconst int kIconCount = " << sizes.size() << ";\n\n}  // namespace resources::stored\n";

    // Written whole or not at all: a half-written file must not look built.
    const std::string path = argv[1];
    const std::string temporary = path + ".part";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "quorbin_draw_images: cannot write %s\n", path.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
