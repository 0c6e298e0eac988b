#pragma once

namespace velkaro::platform {

// Turns the signals that ask a program to end (SIGINT from a terminal's Ctrl+C, SIGTERM
// from a service manager; Ctrl+C and Ctrl+Break in a Windows console) into a request that
// a run reads between two files, so that a move under way is never cut off. Once caught,
// they no longer end the process: the run stops at its next safe point and the program
// ends itself.
void catch_stop_signals();

// The number of the first such signal that arrived since catch_stop_signals (SIGINT or
// SIGTERM, also for their Windows counterparts), or 0. Safe from any thread.
int stop_signal_received();

}  // namespace velkaro::platform
