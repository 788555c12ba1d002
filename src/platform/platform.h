// platform.h -- the few things that differ between Windows and POSIX: the
// working directory, paths, files with their sharing rules, pauses, window
// messages, standard output and the local clock. Everything else in the
// sensor is the same code on both.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/text.h"

namespace tolvimark {

namespace platform {

/// An input or output failure; it ends the process on the unhandled-failure
/// path.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

#ifdef _WIN32
inline constexpr std::string_view kPathSeparator = "\\";
#else
inline constexpr std::string_view kPathSeparator = "/";
#endif

/// True when `path` names a file whatever the working directory: on Windows
/// a drive and its root (C:\..., C:/...) or a share (\\server\share\...);
/// elsewhere a path from the root ("/etc/...").
inline bool IsAbsolutePath(std::string_view path) {
#ifdef _WIN32
  const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && isSeparator(path[2]);
  return drive || (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]));
#else
  return path.starts_with('/');
#endif
}

/// The process's working directory as the operating system reports it.
std::string CurrentDirectory();

/// True when `path` names an existing regular file (a directory does not count).
bool IsRegularFile(const std::string& path);

/// Waits `milliseconds`.
void Pause(int milliseconds);

/// Lets the process handle the window messages pending right now (Windows);
/// nothing elsewhere.
void DispatchPendingMessages();

/// Puts standard output and standard error into binary mode, so CR LF goes
/// out unchanged.
void PrepareStandardOutput();

/// Writes `bytes` to standard output and flushes them; throws IoError.
void WriteStandardOutput(std::string_view bytes);

/// Writes `bytes` to standard error, ignoring failures: it is the last resort.
void WriteStandardError(std::string_view bytes) noexcept;

/// The code of the socket error "connection timed out" (ETIMEDOUT, or
/// Windows' WSAETIMEDOUT), as the PLC library returns it for a reply that
/// did not come in time.
int SocketTimedOutCode();

/// The local date and time now.
DateTime LocalTimeNow();

/// The local date and time now, and the milliseconds of its second.
DateTime LocalTimeNow(int& milliseconds);

/// The local date and time for many readings in a row, each without the C
/// library's lock of the time zone, which every thread shares: on POSIX the
/// real clock and the offset from UTC taken when the LocalClock is made (a
/// change to or from daylight saving time meanwhile is not seen); on Windows
/// the system's local time, which takes no such lock.
class LocalClock {
 public:
  LocalClock();
  /// The local date and time now, as LocalTimeNow() gives it.
  DateTime Now() const;

 private:
  long long utcOffsetSeconds_ = 0;  // POSIX only
};

/// A file created (or emptied) for writing and held while it is open: a second
/// ExclusiveFile on the same path, in this or another process, cannot be
/// created until it is closed; other processes may read it meanwhile. On
/// Windows the share mode keeps every other writer out as well. On POSIX the
/// hold is an advisory lock (flock): only another ExclusiveFile honours it, a
/// plain open for writing is not stopped.
class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;
  ~ExclusiveFile();

  /// Creates or empties the file; false when it cannot, for instance because
  /// another ExclusiveFile holds it, which leaves the file untouched. On
  /// Windows any other process with the file open without sharing it for
  /// writing (a SharedReadFile, say) holds it too.
  bool Create(const std::string& path);
  /// Writes all of `bytes` at once; throws IoError.
  void Write(std::string_view bytes);
  /// Closes the file; throws IoError when closing fails.
  void Close();

 private:
  std::string path_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

/// A file opened for reading. On Windows other processes may read it but not
/// write it while it is open (the share mode); on POSIX it takes no lock, and
/// others may write it meanwhile.
class SharedReadFile {
 public:
  SharedReadFile() = default;
  SharedReadFile(const SharedReadFile&) = delete;
  SharedReadFile& operator=(const SharedReadFile&) = delete;
  ~SharedReadFile();

  /// Opens the file; throws IoError.
  void Open(const std::string& path);
  /// Reads up to `size` bytes; 0 at the end of the file. Throws IoError.
  std::size_t Read(char* buffer, std::size_t size);
  /// Closes the file.
  void Close() noexcept;

 private:
  std::string path_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace platform

}  // namespace tolvimark
