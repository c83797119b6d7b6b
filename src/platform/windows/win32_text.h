// UTF-8 (our paths) to and from UTF-16 (the W functions), for the <windows.h> half.
#pragma once

#include <windows.h>

#include <string>

namespace win32 {

// Both conversions call Windows twice, first to measure and then to fill a string of that size; a
// failed measurement gives an empty string.
inline std::wstring wideFromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

inline std::string utf8FromWide(const wchar_t* wide) {
  if (wide == nullptr || *wide == L'\0') return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // Passing -1 makes the length count the closing NUL: L"é" measures 3, so the text holds 2 bytes.
  // A length of 0 means the conversion failed.
  if (length <= 1) return {};
  std::string text(static_cast<std::size_t>(length - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  return text;
}

}  // namespace win32
