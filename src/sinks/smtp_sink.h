// The SMTP sink: the local mail server that an application's outbound mail reaches while a case
// runs. It records one effect entry per message and delivers nothing.
#pragma once

#include "http/stream.h"
#include "sinks/effect_sinks.h"

namespace zelvane::sinks {

/// Serves one SMTP connection: appends one entry per completed message to `captured`, the
/// message as received when `raw`, else its decoded summary. Reads and writes wait at most 5
/// seconds each; never fails.
void serve_smtp_sink(http::TcpStream connection, CapturedEffects& captured, bool raw);

/// Starts the SMTP sink of `sinks` on a port the system chooses, raw unless
/// `sinks.config.smtp_parts`. Throws the OS error of the bind.
void start_smtp_sink(EffectSinks& sinks);

}  // namespace zelvane::sinks
