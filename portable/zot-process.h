#pragma once
// Small answers about the running process that the trace, the log files,
// the temporary-file names and the path variables need. Every answer is
// read anew from the system on each call; nothing is cached, nothing fails,
// and every function may be called from any thread.

#include "zot-string.h"

/** The process id. */
int ZotGetProcessId();

/** The calling thread's kernel thread id (equal to the process id on the
 *  main thread); unique among the threads running at the same time. */
int ZotGetCurrThreadId();

/**
 * The login name of the user: the environment variable "USER" decoded from
 * UTF-8 (invalid bytes become U+FFFD), empty when it is not set.
 * @return true; errText is never touched
 */
bool XwGetSysUserName(CStringW& name, CStringW& errText);
/** The same name: this platform has no separate domain account name. */
bool XwGetDomainUserName(CStringW& name, CStringW& errText);

CStringW XwSysUserName();
CStringW XwDomainUserName();
