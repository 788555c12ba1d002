// trace.cpp -- the trace of a run.
#include "core/trace.h"

namespace tolvimark {

std::string TraceLine(const DateTime& time, std::string_view message) {
  return FormatTime(time) + " " + std::string(message);
}

Trace::Trace() = default;
Trace::~Trace() = default;
Trace::Trace(Trace&&) noexcept = default;
Trace& Trace::operator=(Trace&&) noexcept = default;

Trace Trace::Buffered() {
  Trace trace;
  trace.mode_ = Mode::Buffer;
  trace.clock_.emplace();
  return trace;
}

bool Trace::OpenFile(const std::string& path) {
  auto file = std::make_unique<platform::ExclusiveFile>();
  if (!file->Create(path)) return false;
  file_ = std::move(file);
  mode_ = Mode::File;
  clock_.emplace();
  return true;
}

void Trace::Write(std::string_view message) {
  if (mode_ == Mode::Off) return;
  // The stamp is made again only when the second has changed.
  const DateTime now = clock_->Now();
  if (stamp_.empty() || !(now == stampTime_)) {
    stampTime_ = now;
    stamp_ = TraceLine(now, "");
  }
  if (mode_ == Mode::Buffer) {
    buffer_.append(stamp_).append(message).append("\r\n");
  } else {
    file_->Write(stamp_ + std::string(message) + "\r\n");
  }
}

void Trace::Close() {
  const Mode was = mode_;
  mode_ = Mode::Off;
  if (was != Mode::File) return;
  const std::unique_ptr<platform::ExclusiveFile> file = std::move(file_);
  file->Close();
}

}  // namespace tolvimark
