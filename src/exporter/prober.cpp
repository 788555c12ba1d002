// prober.cpp -- one probe from its waits to its answer.
#include "exporter/prober.h"

#include <charconv>
#include <exception>

#include "core/dialect.h"
#include "exporter/probe_request.h"
#include "output/document_writer.h"
#include "output/prometheus_text.h"
#include "output/sink.h"

namespace tolvimark {

namespace exporter {

namespace {

using Clock = std::chrono::steady_clock;

// One run's result, handed from its worker to the probe that waits for it.
struct Job {
  std::mutex mutex;
  std::condition_variable over;
  bool done = false;
  RunOutcome outcome;
};

// The document of a probe that could not run its profile, with `message`
// as its one error record, as the sensor writes a start-up error.
std::string FailureDocument(const std::string& select, const std::string& message) {
  StringSink sink;
  const std::unique_ptr<DocumentWriter> writer = MakeWriter(OutputDialect::Prometheus, sink, {});
  writer->WithoutProfileLabel();
  writer->Selection(select);
  writer->StartupError(message);
  return sink.Take();
}

// The samples a probe's metrics end with: how long it took and the bound it
// ran under, in seconds.
std::string ProbeLines(Clock::duration duration, std::chrono::milliseconds bound) {
  const double seconds = std::chrono::duration_cast<std::chrono::microseconds>(duration).count() / 1e6;
  char value[32];
  const auto [end, error] = std::to_chars(value, value + sizeof value, seconds);
  return prometheus::SingleSample(prometheus::Family("tolvimark_probe_duration_seconds"),
                                  std::string_view(value, error == std::errc() ? end : value)) +
         prometheus::SingleSample(prometheus::Family("tolvimark_probe_timeout_seconds"), SecondsText(bound));
}

// The trace's CR LF line ends as LF.
std::string TraceText(const std::string& trace) {
  std::string text;
  text.reserve(trace.size());
  for (const char c : trace) {
    if (c != '\r') text += c;
  }
  return text;
}

ProbeAnswer Metrics(const std::string& document, const ProbeOrder& order, Clock::time_point start,
                    ProbeResult result) {
  return {200, std::string(kMetricsContentType), document + ProbeLines(Clock::now() - start, order.bound),
          result};
}

ProbeAnswer TimedOut(const ProbeOrder& order, Clock::time_point start) {
  const std::string message = "Probe: ran out of time after " + SecondsText(order.bound) + " s";
  if (order.debug) return {200, std::string(kTextContentType), message + "\n", ProbeResult::Timeout};
  return Metrics(TimeoutDocument(order.select, order.bound), order, start, ProbeResult::Timeout);
}

}  // namespace

std::string_view ResultLabel(ProbeResult result) {
  switch (result) {
    case ProbeResult::Success:
      return "success";
    case ProbeResult::PlcError:
      return "plc_error";
    case ProbeResult::BadRequest:
      return "bad_request";
    case ProbeResult::Timeout:
      return "timeout";
    case ProbeResult::Overloaded:
      break;
  }
  return "overloaded";
}

ProbeResult ResultOf(const RunSummary& summary) {
  return summary.Clean() ? ProbeResult::Success : ProbeResult::PlcError;
}

std::string TimeoutDocument(const std::string& select, std::chrono::milliseconds bound) {
  return FailureDocument(select, "Probe: ran out of time after " + SecondsText(bound) + " s");
}

RunOutcome RunProfile(const ProbeOrder& order, SensorRun run) {
  RunRequest request;
  request.dialect = OutputDialect::Prometheus;
  // As a monitor would start the sensor: the profile, then the selection.
  request.arguments = {order.module->name + ".prf", "Slct=" + order.select};
  request.baseDirectory = order.module->directory;
  request.profileText = order.module->profileText;
  request.target = PlcTarget{order.address, order.port};
  request.timeoutMs = ConnectionWaitMs(order.bound, order.module->timeoutMs);
  request.profileLabel = false;
  request.password = order.password;
  request.uaUser = order.uaUser;
  request.uaPassword = order.uaPassword;
  RunOutcome outcome;
  // The trace for debug=true or the history; none made otherwise.
  if (order.debug || order.keepTrace) {
    request.traceText = &outcome.trace;
  } else {
    request.noTrace = true;
  }
  StringSink out;
  StringSink errors;
  outcome.summary = run(request, out, errors).summary;
  outcome.document = out.Take();
  return outcome;
}

Prober::Prober(int maxConcurrent, RunFunction run, int maxQueued)
    : turns_(TargetTurns::Make()),
      limit_(ProbeLimit::Make(maxConcurrent)),
      waiting_(ProbeLimit::Make(maxQueued)),
      run_(std::move(run)),
      pool_(std::make_unique<RunPool>(maxConcurrent)) {}

ProbeAnswer TimedOutAnswer(const ProbeOrder& order) {
  return TimedOut(order, order.arrived == Clock::time_point{} ? Clock::now() : order.arrived);
}

ProbeAnswer Prober::Probe(const ProbeOrder& order) {
  const Clock::time_point start = order.arrived == Clock::time_point{} ? Clock::now() : order.arrived;
  const Deadline deadline = start + order.bound;
  // Queued behind other requests past its bound: its client has stopped
  // waiting, and the PLC is not asked.
  if (Clock::now() >= deadline) return TimedOut(order, start);
  const std::string target = order.address + ":" + std::to_string(order.port);
  // The turn and the place are taken at once when they are free. A probe that
  // has to wait for either holds a seat until it has both; with every seat
  // taken it is refused now, so that the probes waiting, each on its HTTP
  // connection, stay bounded however many come.
  std::unique_ptr<ProbeLimit::Place> seat;
  const auto seated = [&] { return seat || (seat = waiting_->Take(start)); };
  const auto queueFull = [&] {
    return ProbeAnswer{503, std::string(kTextContentType),
                       "too many probes waiting (" + std::to_string(waiting_->Max()) + "): try again later\n",
                       ProbeResult::Overloaded};
  };
  std::unique_ptr<TargetTurns::Turn> turn = turns_->Take(target, start);
  if (!turn) {
    if (!seated()) return queueFull();
    turn = turns_->Take(target, deadline);
    if (!turn) return TimedOut(order, start);
  }
  std::unique_ptr<ProbeLimit::Place> place = limit_->Take(start);
  if (!place) {
    if (!seated()) return queueFull();
    place = limit_->Take(deadline);
  }
  if (!place) {
    return {503, std::string(kTextContentType),
            "too many probes at once (" + std::to_string(limit_->Max()) + "): try again later\n",
            ProbeResult::Overloaded};
  }
  seat.reset();

  const auto job = std::make_shared<Job>();
  // The run owns the turn and the place: a run that outlives the answer
  // keeps its PLC until it is over. The pool has a thread for each place.
  pool_->Run([this, job, order, turn = std::move(turn), place = std::move(place)]() mutable {
    RunOutcome outcome;
    try {
      outcome = run_(order);
    } catch (const std::exception& failure) {
      outcome.document = FailureDocument(order.select, std::string("Probe: ") + failure.what());
      outcome.summary.failed = true;
    } catch (...) {
      outcome.document = FailureDocument(order.select, "Probe: unknown failure");
      outcome.summary.failed = true;
    }
    place.reset();
    turn.reset();
    {
      const std::lock_guard lock(job->mutex);
      job->outcome = std::move(outcome);
      job->done = true;
    }
    job->over.notify_all();
  });

  std::unique_lock lock(job->mutex);
  if (!job->over.wait_until(lock, deadline, [&] { return job->done; })) return TimedOut(order, start);
  if (order.debug) {
    return {200, std::string(kTextContentType), TraceText(job->outcome.trace), ProbeResult::Success};
  }
  return Metrics(job->outcome.document, order, start, ResultOf(job->outcome.summary));
}

}  // namespace exporter

}  // namespace tolvimark
