#pragma once

// What kind of failure the last call of the POP3 client met; ErrorText says
// it in words for the user. Callers decide by the kind, never by the words.
enum class Pop3Failure {
    None,
    Stopped,              // the user stopped the log-in
    CertificateDeclined,  // the user did not accept the server's certificate
    Other,
};
