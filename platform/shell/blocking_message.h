#pragma once
// interim: replaced by the shell interface's blocking-message state, set while
// a blocking message (such as an error report) waits for the user; the
// interpreter then returns from an error instead of ending the process.

inline bool BlockingMessageFlag = false;
