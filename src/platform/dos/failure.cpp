// DOS: the reasons for a failed open are not told apart yet; every failure
// reads as a refusal, which the commands report as before.
#include "platform/platform.h"

FileFailure file_last_failure() { return FILE_REFUSED; }
