// process-win32.cpp -- child processes on Windows: CreateProcess with two
// pipes, each drained by a thread of its own so neither can fill up.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "support/process.h"

using namespace tolvimark;

namespace tolvimark::testing_support {

// `out` and `err` are the read ends, which Drain() closes. A null `process` means that there is
// nothing left to collect.
struct ChildProcess::Impl {
  HANDLE process = nullptr;
  HANDLE out = nullptr;
  HANDLE err = nullptr;
};

namespace {

void MakePipe(HANDLE& readEnd, HANDLE& writeEnd) {
  // TRUE makes both ends inheritable, and the child needs that for the write end. The read end is
  // taken back below so that it stays with the parent.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
}

void Drain(HANDLE pipe, std::string& sink) {
  // ReadFile fails once every write handle is closed and the pipe is empty, which ends the loop.
  // The handle is closed here, so each pipe can be drained only once.
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
  CloseHandle(pipe);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& directory)
    : impl_(std::make_unique<Impl>()) {
  HANDLE outWrite = nullptr;
  HANDLE errWrite = nullptr;
  MakePipe(impl_->out, outWrite);
  MakePipe(impl_->err, errWrite);
  // Windows passes one command line instead of an argument array, so each part is quoted: `a b`
  // becomes `"a b"` and stays one argument.
  std::string commandLine = QuoteWindowsArgument(program);
  for (const std::string& argument : arguments) commandLine += " " + QuoteWindowsArgument(argument);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // With this flag all three standard handles are taken from `startup`, so the input has to be set
  // as well. The child shares the parent's.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  // Under Wine on a busy machine a start now and then fails on its own and
  // succeeds when tried again: a few tries before the test is told.
  constexpr int kTries = 3;
  BOOL started = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < kTries && !started; ++attempt) {
    // The pause comes only before the second and third try, so a start that keeps failing costs
    // half a second more.
    if (attempt > 0) Sleep(250);
    // The first TRUE lets the child inherit handles, without which it could not use the pipes'
    // write ends.
    started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             directory.c_str(), &startup, &info);
    // Read at once, because later system calls may overwrite the last error.
    if (!started) error = GetLastError();
  }
  // While the parent holds a write end, Drain() never sees the end of the output. Both are closed
  // whether or not the start succeeded.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!started) {
    throw std::runtime_error("CreateProcess failed for " + program + " (error " + std::to_string(error) + ")");
  }
  CloseHandle(info.hThread);
  impl_->process = info.hProcess;
}

ChildProcess::~ChildProcess() {
  if (impl_->process != nullptr) Wait();
}

ProcessResult ChildProcess::Wait() {
  ProcessResult result;
  if (impl_->process == nullptr) return result;
  // One pipe is read on a second thread and the other on this one. `result.err` may be used only
  // after the join.
  std::thread errReader(Drain, impl_->err, std::ref(result.err));
  Drain(impl_->out, result.out);
  errReader.join();
  WaitForSingleObject(impl_->process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(impl_->process, &code);
  CloseHandle(impl_->process);
  impl_->process = nullptr;
  // Exit codes are unsigned on Windows. A crash code such as 0xC0000005 becomes the negative
  // number -1073741819 here.
  result.exitCode = static_cast<int>(code);
  return result;
}

}  // namespace tolvimark::testing_support
