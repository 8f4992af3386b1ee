// Windows only: UTF-8 <-> UTF-16 conversion and the system's message text
// for an error code. The program keeps every text in UTF-8; the wide forms
// exist only at the boundary of Windows calls.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace vorn::windows {

// Invalid UTF-8 becomes U+FFFD rather than failing: a path the user typed
// must reach the system so that its own error can be reported.
inline std::wstring Utf8ToWide(std::string_view s) {
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string WideToUtf8(std::wstring_view w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}

// FormatMessage's text for err without the trailing ".", spaces and line
// end, so that it reads well after "Call: ".
inline std::string SystemMessage(DWORD err) {
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w(buf != nullptr ? buf : L"", n);
  if (buf != nullptr) ::LocalFree(buf);
  while (!w.empty() &&
         (w.back() == L'.' || w.back() == L' ' || w.back() == L'\r' || w.back() == L'\n')) {
    w.pop_back();
  }
  if (w.empty()) return "error " + std::to_string(err);
  return WideToUtf8(w);
}

}  // namespace vorn::windows

#endif  // _WIN32
