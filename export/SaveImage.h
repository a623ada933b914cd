// The sequence behind both Save buttons: ask for a name, restore the screen
// under the dialog, write the window's memory surface as a .bmp file.
#pragma once

#include <string>

#include "platform/gdi.h"
#include "resources/Messages.h"

// The question asked before an existing final name is replaced.
std::string ReplaceQuestion(const std::string& finalName);

// capture first copies what the drawing area shows into the memory surface
// (the Koch window); without it the memory surface is saved as it is.
void SaveImage(platform::DC& areaDC, platform::MemorySurface& mem, bool capture);
