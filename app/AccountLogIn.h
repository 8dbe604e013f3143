#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>

class AccessTokenKeeper;
class MailboxSession;

// How a session logs in to an account, the same for the window and the
// command line, POP3 and IMAP: with the account's OAuth2 sign-in when one is
// kept, else with the password. The access-token keeper of the account is
// kept between sessions; the tokens themselves live in the secret store.
class AccountLogIn
{
public:
    // trouble: told when the secret store cannot keep a renewed sign-in.
    explicit AccountLogIn(std::function<void(const QString &)> trouble);
    ~AccountLogIn();

    // Sets the session up for the account; true when it logs in with OAuth2.
    bool prepare(MailboxSession &session, const QString &host, const QString &user);
    // A sign-in changed: the next prepare reads it anew.
    void forget();

private:
    std::function<void(const QString &)> m_trouble;
    // By account: each keeps its access token between sessions.
    std::map<QString, std::shared_ptr<AccessTokenKeeper>> m_tokens;
};
