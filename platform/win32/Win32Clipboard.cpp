// The system's clipboard: a device-independent bitmap (CF_DIB), which
// every program that pastes pictures takes, and Unicode text.
#include "platform/win32/Win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/clipboard.h"

namespace platform {

namespace {

// Opens the clipboard for the program's own window (none is needed), and
// closes it again on every path.
class OpenClipboardScope {
public:
    OpenClipboardScope() : open_(::OpenClipboard(win32::ActiveDialogWindow()) != 0) {}
    ~OpenClipboardScope() {
        if (open_) ::CloseClipboard();
    }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
    bool Open() const { return open_; }

private:
    bool open_;
};

// Moveable global memory holding `bytes`, as the clipboard takes it;
// nullptr when there is none.
HGLOBAL GlobalCopy(const void* data, std::size_t bytes) {
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return nullptr;
    void* target = ::GlobalLock(memory);
    if (!target) {
        ::GlobalFree(memory);
        return nullptr;
    }
    std::memcpy(target, data, bytes);
    ::GlobalUnlock(memory);
    return memory;
}

bool Put(UINT format, HGLOBAL memory) {
    if (!memory) return false;
    OpenClipboardScope clipboard;
    if (!clipboard.Open() || !::EmptyClipboard() || !::SetClipboardData(format, memory)) {
        ::GlobalFree(memory);
        return false;
    }
    return true;  // the clipboard owns it now
}

}  // namespace

bool CopyPicture(const Bitmap& bitmap, int width, int height) {
    width = std::min(width, bitmap.width());
    height = std::min(height, bitmap.height());
    if (width <= 0 || height <= 0) return false;
    // A bottom-up 32-bit DIB: a header, then the rows from the last up.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<unsigned char> dib(sizeof header + rowBytes * static_cast<std::size_t>(height));
    std::memcpy(dib.data(), &header, sizeof header);
    for (int y = 0; y < height; ++y)
        std::memcpy(dib.data() + sizeof header + rowBytes * static_cast<std::size_t>(height - 1 - y),
                    bitmap.Row(y), rowBytes);
    return Put(CF_DIB, GlobalCopy(dib.data(), dib.size()));
}

bool CopyText(const std::string& text) {
    const std::wstring wide = win32::Widen(text);
    return Put(CF_UNICODETEXT, GlobalCopy(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t)));
}

std::optional<std::string> PastedText() {
    OpenClipboardScope clipboard;
    if (!clipboard.Open()) return std::nullopt;
    HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    if (!data) return std::nullopt;
    const auto* text = static_cast<const wchar_t*>(::GlobalLock(data));
    if (!text) return std::nullopt;
    const std::size_t limit = ::GlobalSize(data) / sizeof(wchar_t);
    const std::wstring wide(text, std::find(text, text + limit, L'\0'));
    ::GlobalUnlock(data);
    return win32::Narrow(wide);
}

}  // namespace platform
