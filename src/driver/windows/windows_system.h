#ifndef QUILVANE_DRIVER_WINDOWS_WINDOWS_SYSTEM_H
#define QUILVANE_DRIVER_WINDOWS_WINDOWS_SYSTEM_H

#include <windows.h>

#include <string>

namespace quilvane {

// What the Windows implementations of the driver's interfaces share. Inside
// quilvane a file name is UTF-8; Windows takes it as UTF-16.

// `text` (UTF-8) as UTF-16. Bytes that are no UTF-8 become U+FFFD.
std::wstring wideText(const std::string& text);

// `text` (UTF-16) as UTF-8.
std::string utf8Text(const std::wstring& text);

// A system error code as the reason in a message, worded as on Linux where
// both systems know the failure ("Permission denied"), else in the system's
// words.
std::string errorReason(DWORD error);

}  // namespace quilvane

#endif
