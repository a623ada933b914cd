/*
 * Exchanges pictures and text with the desktop through Qt's clipboard, keeping no state between
 * calls and reporting a missing clipboard in the return value.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>

#include "platform/clipboard.h"

namespace platform {

bool CopyPicture(const Bitmap& bitmap, int width, int height) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Cuts an oversized request to the bitmap: 500 x 300 asked of 400 x 350 copies 400 x 300.
    width = std::min(width, bitmap.width());
    height = std::min(height, bitmap.height());
    if (!clipboard || width <= 0 || height <= 0) return false;
    // The store is BGRX with X = 0xFF: Qt's RGB32. The clipboard keeps its
    // own copy.
    const QImage view(reinterpret_cast<const uchar*>(bitmap.data()), bitmap.width(), bitmap.height(),
                      bitmap.BytesPerRow(), QImage::Format_RGB32);
    // The view only borrows the bitmap's pixels; copy() detaches them, so later drawing cannot
    // change what was copied.
    clipboard->setImage(view.copy(0, 0, width, height));
    return true;
}

bool CopyText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(QString::fromStdString(text));
    return true;
}

std::optional<std::string> PastedText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // Data without text, such as a lone picture, gives nullopt rather than an empty string.
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

}  // namespace platform
