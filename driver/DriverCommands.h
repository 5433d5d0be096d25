// vocaryx-driver status and vocaryx-driver stop: looking at and ending the
// driver of this user from another process. Main thread only.
#pragma once

// Prints the shared record and whether a driver answers identification;
// 0 when one answers, 1 when none does.
int RunDriverStatus();
// Asks the running driver to end and waits for it; 0 when it ended, 1 when
// none runs or it did not end in time.
int RunDriverStop();
