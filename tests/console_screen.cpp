// console_screen FILE: writes the characters that the console it runs on
// holds, row by row down to the cursor's, trailing blanks cut, to FILE in
// UTF-8. Run after a program on the same console, it shows what that program
// left on the screen, as the console has it rather than as a terminal draws
// it. A test tool for the Windows build, run under Wine.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: console_screen FILE\n", stderr);
    return 2;
  }
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
    std::fputs("console_screen: no console\n", stderr);
    return 1;
  }
  std::wstring text;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    if (!ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &read)) {
      std::fputs("console_screen: cannot read the screen\n", stderr);
      return 1;
    }
    line.resize(read);
    line.erase(line.find_last_not_of(L' ') + 1);
    text += line + L"\n";
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
  std::FILE* file = _wfopen(argv[1], L"wb");
  if (file == nullptr || std::fwrite(utf8.data(), 1, utf8.size(), file) != utf8.size() || std::fclose(file) != 0) {
    std::fputs("console_screen: cannot write the file\n", stderr);
    return 1;
  }
  return 0;
}
