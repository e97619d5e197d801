#include "driver/console.h"

// windows.h before the headers that build on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "driver/windows/windows_system.h"

namespace quilvane {

namespace {

UINT originalOutputCodePage = 0;

void restoreOutputCodePage() { ::SetConsoleOutputCP(originalOutputCodePage); }

DWORD originalErrorMode = 0;

void restoreErrorMode() { ::SetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), originalErrorMode); }

}  // namespace

std::vector<std::string> commandLineArguments(int, char**) {
  // The narrow argv holds the arguments in the ANSI code page, where a name
  // in Japanese or with accents may not survive; the wide command line holds
  // them whole.
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int index = 1; index < count; ++index) arguments.push_back(utf8Text(wide[index]));
  ::LocalFree(wide);
  return arguments;
}

void prepareStandardStreams() {
  // Text mode would write every line feed as CR LF, and read CR LF as a line
  // feed: a song on standard input or output must keep its bytes.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Messages name files in UTF-8. The console's code page is the user's, so
  // it is put back when the program ends.
  originalOutputCodePage = ::GetConsoleOutputCP();
  if (originalOutputCodePage != 0 && originalOutputCodePage != CP_UTF8 &&
      ::SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(restoreOutputCodePage);
  }
}

int standardErrorTerminalWidth() {
  // A console (not a file or a pipe) has a mode; it shows colours once it
  // is asked to read escape sequences, which consoles before Windows 10 refuse.
  const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (errors == nullptr || errors == INVALID_HANDLE_VALUE || !::GetConsoleMode(errors, &mode))
    return 0;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    if (!::SetConsoleMode(errors, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return 0;
    // The console is the user's: its mode is put back when the program ends.
    originalErrorMode = mode;
    std::atexit(restoreErrorMode);
  }
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!::GetConsoleScreenBufferInfo(errors, &screen)) return 80;
  const int width = screen.srWindow.Right - screen.srWindow.Left + 1;
  return width > 0 ? width : 80;
}

bool standardOutputIsClosed() {
  // A process started without a standard output has no handle for it.
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  return output == nullptr || output == INVALID_HANDLE_VALUE;
}

}  // namespace quilvane
