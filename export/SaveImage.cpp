#include "export/SaveImage.h"

#include <new>
#include <string>

#include "export/SaveBMP.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "resources/Messages.h"

namespace {

namespace messages = resources::messages;

using platform::Report;

// A block copy that fails, rather than crashes, on a surface never created.
bool Blit(platform::DC& to, const platform::DC* from, int width, int height) {
    return from != nullptr && to.BitBlt(0, 0, width, height, *from, 0, 0);
}

}  // namespace

std::string ReplaceQuestion(const std::string& finalName) {
    return finalName + " already exists.\nDo you want to replace it?";
}

namespace {

void Save(platform::DC& areaDC, platform::MemorySurface& mem, bool capture) {
    int width = 0;
    int height = 0;
    platform::BITMAP description{};
    if (platform::GetObjectA(mem.bitmap(), sizeof description, &description) == 0) {
        Report(messages::kBitmapInfoError);
    } else {
        width = description.bmWidth;
        height = description.bmHeight;
    }

    platform::DC* memDC = mem.Valid() ? &mem.Dc() : nullptr;
    if (capture && (memDC == nullptr || !memDC->BitBlt(0, 0, width, height, areaDC, 0, 0)))
        Report(messages::kScreenToMemoryFailed);

    platform::SaveAsRequest request;
    request.filter = "BMP files (*.bmp)|*.bmp||";
    request.hideReadOnly = true;
    request.confirmOverwrite = true;
    const std::optional<std::string> chosen = platform::CurrentPrompts().SaveAs(request);

    // Repaint what the dialog covered, whatever was chosen.
    if (!Blit(areaDC, memDC, width, height)) Report(messages::kMemoryToScreenFailed);

    if (!chosen) return;  // cancelled: nothing to write, nothing to say

    BmpSaver saver;
    const std::string name = *chosen + ".bmp";

    // The dialog asked about replacing the name as chosen; the name written
    // has ".bmp" added, so a file there has not been confirmed yet.
    if (platform::NameTaken(name.c_str()) && !platform::CurrentPrompts().AskYesNo(ReplaceQuestion(name)))
        return;

    bmp::BitmapInfo info = saver.MakeBitmapInfo(mem.bitmap());
    platform::DC none;  // the conversion only needs the bitmap; this keeps the shape
    if (saver.WriteBmpFile(name.c_str(), info, mem.bitmap(), memDC ? *memDC : none))
        platform::CurrentPrompts().Saved(name);
}

}  // namespace

void SaveImage(platform::DC& areaDC, platform::MemorySurface& mem, bool capture) {
    // Memory the save needs beyond the pixel buffer (names, records) is
    // small, but a process at its limit may not have it either: the save
    // is refused with a message and the window stays as it was.
    try {
        Save(areaDC, mem, capture);
    } catch (const std::bad_alloc&) {
        Report(bmp::kNoMemoryToSave);
    }
}
