#pragma once
// A new mail message, with recipient, subject, body and attached files,
// handed to the desktop's mail program for the user to send: xdg-email is
// started with an argument vector (never a shell), so a subject, body or
// file name reaches it exactly as given. Nothing is sent by this program.

#include <string>
#include <vector>

#include "zot-string.h"

class QVSendMail
{
public:
    /** The recipient's address; may be empty (the message then has none). */
    const CStringW& to() const { return m_to; }
    void setTo(const CStringW& to) { m_to = to; }
    const CStringW& subject() const { return m_subject; }
    void setSubject(const CStringW& subject) { m_subject = subject; }
    const CStringW& body() const { return m_body; }
    void setBody(const CStringW& body) { m_body = body; }

    /** Attaches a file by its path, as it is (names are not normalised here). */
    void addAttachment(const CStringW& path) { m_attachments.push_back(path); }
    const std::vector<CStringW>& attachments() const { return m_attachments; }

    /** The program's arguments: "--utf8", the subject, the body followed by two line ends, each file, the recipient. */
    std::vector<std::string> commandLine() const;

    /**
     * Opens the message in the desktop's mail program.
     * @return false with the reason when xdg-email cannot be started or
     *         reports a failure; a mail program that is still running after
     *         a few seconds is left to the user and counts as success
     */
    bool sendMessage(CStringW& errText);

private:
    CStringW m_to;
    CStringW m_subject;
    CStringW m_body;
    std::vector<CStringW> m_attachments;
};
