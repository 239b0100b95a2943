// Internal links between the POSIX platform files.
#pragma once

void posix_console_flush();
void posix_console_restore();
// The screen's text could not be written: the run ends at the next poll as
// by a break, with status 3 (and a run that was to end with 0 ends with 3).
void posix_output_failed();
// Tells the console which of descriptors 0 to 2 were closed when the process
// started (bit n for descriptor n), so it neither reads keys from nor writes
// its text to the null device put in their place.
void posix_console_note_closed(unsigned mask);
