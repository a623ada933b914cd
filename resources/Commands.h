// The commands the windows have beyond their templates' controls: their
// ids, menu texts and shortcuts, one spelling for the windows and their
// tests. They live in the picture's context menu and in the standard keys.
#pragma once

#include "platform/dialog.h"

namespace resources::commands {

// Ids apart from every control id of the templates.
constexpr int kCopyPicture = 2001;
constexpr int kCopyLocation = 2002;
constexpr int kPasteLocation = 2003;
constexpr int kBack = 2004;
constexpr int kForward = 2005;
constexpr int kSavePng = 2006;
constexpr int kRenderAtSize = 2007;

inline constexpr char kCopyPictureText[] = "&Copy Picture";
inline constexpr char kCopyLocationText[] = "Copy &Location";
inline constexpr char kPasteLocationText[] = "&Go to Copied Location";
inline constexpr char kBackText[] = "&Back";
inline constexpr char kForwardText[] = "&Forward";
inline constexpr char kSavePngText[] = "Save as &PNG...";
inline constexpr char kRenderAtSizeText[] = "&Render at Size...";

inline const platform::KeyChord kCopyPictureKey{'C', true};
inline const platform::KeyChord kCopyLocationKey{'C', true, true};
inline const platform::KeyChord kPasteLocationKey{'V', true, true};
inline const platform::KeyChord kBackKey{platform::KeyChord::Left, false, false, true};
inline const platform::KeyChord kForwardKey{platform::KeyChord::Right, false, false, true};
inline const platform::KeyChord kSavePngKey{'S', true, true};
inline const platform::KeyChord kRenderAtSizeKey{'R', true};

}  // namespace resources::commands
