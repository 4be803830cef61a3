// The process's standard streams and the signals that writing can raise.
// The results of a run never depend on the screen: a closed or failing
// standard output costs the screen output only, and it is said so once.
#pragma once

namespace velix {

// SIGPIPE and SIGXFSZ are ignored, so that a write to a closed pipe or past
// the file-size limit fails and is reported as any write error is. A standard
// stream that is closed is opened on /dev/null, so that no result file gets
// its number (and the screen's lines).
void prepare_standard_streams();

// Flushes standard output; where any of it could not be written, says so in
// one warning on standard error. The exit status stays as the run left it.
void report_lost_screen_output();

}  // namespace velix
