// SIGINT and SIGTERM while work must be completed first (a recording's file): caught, the
// signal is only noted, and the frame loop is woken to complete the work and then pass the
// signal on to its former handling, which by default ends the process by that signal.
//
// The handler is async-signal-safe: it sets a flag and writes a byte to a pipe. A second
// signal while one is pending gets the former handling at once, so two Ctrl-C always end a
// program whose frame loop is stuck. A signal that was ignored when catching began stays
// ignored. Call everything but the handler from the host's thread.
#pragma once

//------------------------------------------------------------------------------------------
// Catching
//------------------------------------------------------------------------------------------
void catchStopSignals();   // from now on SIGINT and SIGTERM are noted (no-op when caught)
void releaseStopSignals(); // their former handling again; a signal noted stays noted

//------------------------------------------------------------------------------------------
// The frame loop's side
//------------------------------------------------------------------------------------------
// Readable once a signal has been noted, for poll() beside the X connection; -1 before the
// first catchStopSignals().
int stopSignalWakeFd();
// The signal noted and not yet taken (then cleared), or 0.
int takeStopSignal();
// Gives the signal its former handling and raises it again: by default the process ends by
// it. Returns only when that handling lets the process go on.
void passOnStopSignal(int signal);
