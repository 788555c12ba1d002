// platform-posix.cpp -- the platform layer for Linux and other POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace tolvimark {

namespace platform {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw IoError(what + " " + path + ": " + std::strerror(error));
}

}  // namespace

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  // ERANGE means the path did not fit: the buffer doubles from 4096 to 8192 and so on until it
  // does. Any other error throws.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) Fail("cannot read the working directory", ".", errno);
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a regular file counts; a path that cannot be
  // examined gives false.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void DispatchPendingMessages() {}

void PrepareStandardOutput() {
  // A closed pipe must show as a failed write, not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);
}

void WriteStandardOutput(std::string_view bytes) {
  // The flush makes a failed write show here as an exception, not later when the stream is closed
  // at exit.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    Fail("cannot write to", "standard output", errno);
  }
}

void WriteStandardError(std::string_view bytes) noexcept {
  // Results are ignored, since a failure here has nowhere left to be reported and the function
  // must not throw.
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

DateTime LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 become 2024 and 3.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

int SocketTimedOutCode() { return ETIMEDOUT; }

DateTime LocalTimeNow(int& milliseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  // Whole milliseconds, cut and not rounded: 987654321 ns gives 987. They come from the same clock
  // reading as the seconds, so the two always belong together.
  milliseconds = static_cast<int>(now.tv_nsec / 1000000);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

LocalClock::LocalClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The offset is read once, here. Now() keeps using it, so a change to or from daylight saving
  // time during the object's life is not followed.
  if (localtime_r(&now, &local) != nullptr) utcOffsetSeconds_ = local.tm_gmtoff;
}

DateTime LocalClock::Now() const {
  using namespace std::chrono;
  // Shifting the UTC time by the offset lets plain calendar arithmetic yield local fields: with
  // 3600, 23:30:00 UTC becomes 00:30:00 on the next day.
  const sys_seconds local = floor<seconds>(system_clock::now()) + seconds(utcOffsetSeconds_);
  const sys_days day = floor<days>(local);
  const year_month_day date(day);
  const hh_mm_ss time(local - day);
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

ExclusiveFile::~ExclusiveFile() {
  // An error from close is lost here; call Close() first to have it reported.
  if (fd_ >= 0) ::close(fd_);
}

bool ExclusiveFile::Create(const std::string& path) {
  // Open without truncating, take the lock, and only then empty the file: a
  // second run that cannot get the lock leaves the first run's file whole.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // LOCK_NB makes a held lock fail at once instead of waiting. The lock lasts as long as the
  // descriptor stays open, so fd_ is kept until Close or the destructor.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void ExclusiveFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes: if 60 of 100 go out, the next round offers the
    // remaining 40. A call interrupted by a signal is repeated.
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write to", path_, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ExclusiveFile::Close() {
  int fd = fd_;
  // Cleared before closing, so that the destructor does not close the same number again when Fail
  // throws.
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) Fail("cannot close", path_, errno);
}

SharedReadFile::~SharedReadFile() { Close(); }

void SharedReadFile::Open(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) Fail("cannot open", path, errno);
}

std::size_t SharedReadFile::Read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd_, buffer, size);
    // May be fewer bytes than asked for; 0 means the end of the file when size is not 0.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) Fail("cannot read", path_, errno);
  }
}

void SharedReadFile::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  // Makes a repeated Close, such as the destructor's after an explicit one, do nothing.
  fd_ = -1;
}

}  // namespace platform

}  // namespace tolvimark
