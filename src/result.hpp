#pragma once
// How failures travel: as values, never as exceptions across modules. Each kind has one form:
// - Result<T>: an operation that can fail with a system error (every platform call, and what
//   hands such a failure on: send_all_with, bind_loopback).
// - A fail state that an object keeps, as a stream does, where a run of calls must stop at the
//   first failure and no caller has anything to tell anyone (http::Connection's sends).
// - std::optional<T>: a pure parser or check whose only failure is "not usable" (a port
//   number, a Range value, a request line, a path joined beneath the site root).
// - An outcome enum, where the caller must tell several endings apart and answer each its own
//   way (resolve::Outcome, http::RequestHead::Status).
// - std::expected<T, E> with an error type of its own, where the failure is no system error but
//   carries what the user must be shown (startup::InvalidArgument).
// - Ending the process, for start-up failures with no way forward and only at start-up
//   (startup::fatal_stop, startup::exit_with_line).
// - Running out of memory throws std::bad_alloc, as the standard library does; it is caught
//   where a worker is started (the accept loop) and at the edge of each worker (run_isolated).
// A failure dropped on purpose goes through ignore_failure, with the reason beside the call.

#include <expected>
#include <system_error>

namespace ombrix {

template <class T>
using Result = std::expected<T, std::error_code>;

// Drops a failure that nobody can act on; the caller says why.
template <class T>
constexpr void ignore_failure(const Result<T>&) noexcept
{
}

} // namespace ombrix
