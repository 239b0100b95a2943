// Internal links between the POSIX platform files.
#pragma once

void posix_console_flush();
void posix_console_restore();
// Tells the console which of descriptors 0 to 2 were closed when the process
// started (bit n for descriptor n), so it neither reads keys from nor writes
// its text to the null device put in their place.
void posix_console_note_closed(unsigned mask);
// The current directory has changed: the name cache finds its key again.
void posix_folder_changed();
