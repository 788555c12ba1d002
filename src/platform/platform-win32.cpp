// platform-win32.cpp -- the platform layer for Windows, where the monitor's
// probe runs the sensor.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace tolvimark {

namespace platform {

namespace {

// Carries out the platform calls with the ANSI Win32 functions, and with C stdio for the standard
// streams. A failed Win32 call hands GetLastError() to Fail, which throws an IoError worded by
// SystemMessage; ExclusiveFile::Create returns false instead. Each file class owns one handle,
// null meaning none, so Create or Open has to succeed before Write or Read.
std::string SystemMessage(DWORD error) {
  char text[512] = {};
  // No arguments are passed, so IGNORE_INSERTS is needed to leave placeholders such as %1 in the
  // message alone.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                text, sizeof text, nullptr);
  std::string message(text, length);
  // A code without a system text has length 0 and is shown as its number.
  return message.empty() ? "error " + std::to_string(error) : TrimText(message);
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, DWORD error) {
  throw IoError(what + " " + path + ": " + SystemMessage(error));
}

}  // namespace

std::string CurrentDirectory() {
  // Asked with size 0, the call returns the room needed including the null; the second call
  // returns the length without it. For C:\plc that is 7, then 6, and the resize drops the spare
  // character.
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  std::string directory(size, '\0');
  DWORD length = GetCurrentDirectoryA(size, directory.data());
  if (length == 0 || length >= size) Fail("cannot read the working directory", ".", GetLastError());
  directory.resize(length);
  return directory;
}

bool IsRegularFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void Pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void DispatchPendingMessages() {
  MSG message;
  // PeekMessageA returns at once when the queue is empty, so the loop ends instead of waiting for
  // another message.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void PrepareStandardOutput() {
  // Binary mode: the sensor writes CR LF itself, text mode would make it CR CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void WriteStandardOutput(std::string_view bytes) {
  // The C runtime reports a failed write in errno, mapped from the system
  // error of its WriteFile; GetLastError() may by then describe a later call.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0) return;
  // Copied before the message is built, since building strings may change errno.
  const int error = errno;
  throw IoError(std::string("cannot write to standard output: ") +
                (error != 0 ? std::strerror(error) : "the C runtime reported a write error"));
}

void WriteStandardError(std::string_view bytes) noexcept {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

DateTime LocalTimeNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

// winsock2.h is not included for this one number.
int SocketTimedOutCode() { return 10060; }

DateTime LocalTimeNow(int& milliseconds) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // Taken from the same reading as the date and time, so the milliseconds belong to the second
  // returned.
  milliseconds = now.wMilliseconds;
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

LocalClock::LocalClock() = default;

DateTime LocalClock::Now() const { return LocalTimeNow(); }

ExclusiveFile::~ExclusiveFile() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

bool ExclusiveFile::Create(const std::string& path) {
  // Sharing for reading only: while this run holds the file, a second run
  // cannot open it for writing, so it cannot empty it either.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null; stored in handle_, it would
  // pass the null checks as an open file.
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = handle;
  path_ = path;
  return true;
}

void ExclusiveFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      Fail("cannot write to", path_, GetLastError());
    }
    bytes.remove_prefix(written);
  }
}

void ExclusiveFile::Close() {
  HANDLE handle = handle_;
  // Cleared before closing, so a throw here leaves the destructor nothing to close twice.
  handle_ = nullptr;
  if (handle != nullptr && !CloseHandle(handle)) Fail("cannot close", path_, GetLastError());
}

SharedReadFile::~SharedReadFile() { Close(); }

void SharedReadFile::Open(const std::string& path) {
  path_ = path;
  // Sharing only reading makes this open fail while an ExclusiveFile holds the file for writing,
  // and keeps new writers out until Close.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) Fail("cannot open", path, GetLastError());
  handle_ = handle;
}

std::size_t SharedReadFile::Read(char* buffer, std::size_t size) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count. Without the cap a size of 0x100000000 would be cut to 0, and
  // the empty read would look like the end of the file.
  DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(handle_, buffer, wanted, &got, nullptr)) Fail("cannot read", path_, GetLastError());
  return got;
}

void SharedReadFile::Close() noexcept {
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace platform

}  // namespace tolvimark
