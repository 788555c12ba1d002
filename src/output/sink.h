// sink.h -- where a document's bytes go: standard output for the
// executables, a string for the tests and for a caller that runs the sensor
// as a function.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tolvimark {

/// Takes the bytes of a document, each write as it comes.
class Sink {
 public:
  /// Writes `bytes` at once; throws platform::IoError when it cannot.
  virtual void Write(std::string_view bytes) = 0;
  /// Pushes out what a buffer below holds; never throws.
  virtual void Flush() noexcept {}

 protected:
  ~Sink() = default;
};

/// Keeps every byte written, in order.
class StringSink final : public Sink {
 public:
  void Write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& Text() const { return text_; }
  /// The bytes written since the last Take().
  std::string Take() { return std::exchange(text_, {}); }

 private:
  std::string text_;
};

/// The process's standard output, flushed after every write.
class StandardOutputSink final : public Sink {
 public:
  void Write(std::string_view bytes) override;
  void Flush() noexcept override;
};

/// The process's standard error; a failure to write there is ignored.
class StandardErrorSink final : public Sink {
 public:
  void Write(std::string_view bytes) override;
};

}  // namespace tolvimark
