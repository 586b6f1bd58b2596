#pragma once
// The names under which this machine is known to the user and on the local
// network. Both are read anew on each call and never fail: a missing name
// gives an empty text.
//
// This platform has no separate user-chosen computer name, so both come
// from the kernel's host name, taken as UTF-8.

#include "zot-string.h"

/** The computer name: the whole host name ("desk.example.org"). */
CStringW MacComputerName();

/** The local host name: the host name up to its first "." ("desk"). */
CStringW MacHostName();
