// Internal links between the POSIX platform files.
#pragma once

void posix_console_flush();
void posix_console_restore();
// Runs the break handler when the user has pressed Ctrl-C since the last call.
void posix_poll_break();
// True while the calling thread runs a job of the workers' batch.
bool posix_in_job();
