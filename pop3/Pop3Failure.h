#pragma once

// What kind of failure the last call of a mail session (the POP3 client, and
// the IMAP client beside it) met; ErrorText says it in words for the user.
// Callers decide by the kind, never by the words.
enum class Pop3Failure {
    None,
    Stopped,              // the user stopped the log-in
    CertificateDeclined,  // the user did not accept the server's certificate
    BadAddress,           // the host box names no server
    BadCredentials,       // a user name or password POP3 cannot carry
    Unreachable,          // no connection: refused, unknown name, no route
    Refused,              // the server's greeting was "-ERR"
    InUse,                // [IN-USE]: another session holds the mailbox
    LogInDelay,           // [LOGIN-DELAY]: log-ins too soon after each other
    ServerTrouble,        // [SYS/TEMP] or [SYS/PERM]
    AuthFailed,           // user name or password refused
    TokenRefused,         // the OAuth2 access token was refused
    NoToken,              // no access token to offer (no sign-in, or it failed)
    NoOAuth2,             // the server offers no OAuth2 log-in (over TLS)
    Tls,                  // TLS promised or wanted but not set up
    Certificate,          // the certificate failed verification
    NoTop,                // the server cannot send headers alone
    NoFolder,             // IMAP: the folder named is not there
    NoTrash,              // IMAP: no folder to move deleted mail to
    FolderChanged,        // IMAP: the folder was rebuilt (UIDVALIDITY) since it was listed
    TimedOut,             // the server did not answer in time
    Lost,                 // the connection went
    OutOfStep,            // answers no longer match the commands
    BadListing,           // the message list could not be read
    MessageRefused,       // the server refused a command for one message
    NoSuchMessage,        // no such message, or none selected
    Unconfirmed,          // the end of the session was not confirmed
};

// The session's failures the user caused or chose, which need no box.
inline bool chosenByUser(Pop3Failure kind)
{
    return kind == Pop3Failure::Stopped || kind == Pop3Failure::CertificateDeclined;
}
