#pragma once
// The data model's side of the notification hub between the programs: what
// the hub asks of the data model, and the announcements the data model owes
// the other programs.

/** Gives the hub the data model's refresh, its options and its message box.
 *  Called by the data model's start; calling it again changes nothing. */
void QvConnectDataModelToHub();

/** Tells every program of the user that the log-on state changed. */
void QvAnnounceLogonStatus();
