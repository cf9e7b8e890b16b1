#pragma once
// Reading an Internet message (RFC 5322 with MIME) into MAPI properties.
//
// Properties made: the subject, sender and represented sender (name, address,
// "SMTP"), the To, Cc and Bcc display lists, the submit time (Date), the
// Internet message id, the transport headers (the message's header block as
// it stands), the plain-text body (PR_BODY_W, from the first text/plain part
// that is not an attachment, or from an HTML-only message's HTML part), the
// HTML body (PR_HTML, UTF-8) when there is one, the message class "IPM.Note"
// and PR_HASATTACH. Recipients: one row per address of To, Cc and Bcc (group
// members included) with type, name, address and "SMTP". Attachments: every
// other leaf part and every attached message, by value, with file name, MIME
// type and the decoded bytes.

#include <string>
#include <string_view>

#include "platform/mapi/MessageContent.h"

// False when the bytes cannot be read as a message at all.
bool ReadMimeMessage(const std::string& bytes, CMessageContent& out);
// The message in a file: 0, or MAPI_E_NOT_FOUND, MAPI_E_NO_ACCESS,
// MAPI_E_DISK_ERROR, MAPI_E_CORRUPT_DATA.
HRESULT ReadMimeFile(const std::string& path, CMessageContent& out);
// The decoded Subject of a header block ("" when there is none).
std::string ReadMimeSubject(const std::string& headerBlock);
// The header block of a message: everything before the first empty line.
std::string MimeHeaderBlock(std::string_view bytes);
