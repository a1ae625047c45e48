// The system clipboard as plain text, and the conversion between the program's 8-bit code pages and the
// clipboard's UTF-8. Code pages are Windows numbers (1252, 932, ...).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the clipboard's text; false without a video system or when the system refuses.
bool SetClipboardUtf8(const std::string& utf8);
// The clipboard's text; false when there is none.
bool GetClipboardUtf8(std::string& utf8);

// Bytes of one code page (a double-byte character as lead and trail) as UTF-8; bytes the code page cannot
// hold are left out. False for an unknown code page.
bool CodePageToUtf8(std::string_view bytes, int codePage, std::string& utf8);

// Tells the input method where the entry line stands, in window pixels.
void SetTextInputArea(int x, int y, int width, int height);

}  // namespace platform
