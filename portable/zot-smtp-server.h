#pragma once
// The SMTP server settings that the synchronisation engine keeps with its
// global job settings and hands to the SMTP sender (zot-smtp.h).

#include <cstdint>

#include "zot-string.h"

/** Where and how a job's report mail is submitted. */
struct CZotSmtpServer
{
    CStringW m_sHost;           // host name or address
    int32_t m_nPort = 587;      // only the low 16 bits count; 0 is "not set"
    bool m_bImplicitTls = false; // TLS from the first byte, before the greeting
    bool m_bStartTls = false;    // upgrade the plain connection after EHLO
    CStringW m_sUser;           // AUTH LOGIN name; empty: no authentication
    CStringW m_sPassword;
    /** "Display Name <address>" or a bare address: the From header and, by
     *  default, the envelope sender. */
    CStringW m_sSender;
    /** Same form; its address is the MAIL FROM address. Empty: the sender's. */
    CStringW m_sEnvelopeSender;
    /** Lets the user name and password go over a connection without TLS.
     *  Off by default: a login is sent only over implicit TLS or STARTTLS. */
    bool m_bAllowPlainTextAuth = false;
};
