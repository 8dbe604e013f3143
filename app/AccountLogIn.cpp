/*
 * Hands a mail session its way of logging in: when the OAuth2 store holds a sign-in for the
 * account, a token callback and mechanism; otherwise none, so it uses a password. One
 * AccessTokenKeeper per "user@host" key is kept between prepare calls and reused; forget drops
 * them all, so the next prepare builds new ones from the store.
 */
#include "app/AccountLogIn.h"

#include "app/OAuth2AccountStore.h"
#include "flows/MailboxSession.h"

AccountLogIn::AccountLogIn(std::function<void(const QString &)> trouble) : m_trouble(std::move(trouble)) {}

AccountLogIn::~AccountLogIn() = default;

void AccountLogIn::forget()
{
    m_tokens.clear();
}

bool AccountLogIn::prepare(MailboxSession &session, const QString &host, const QString &user)
{
    const std::optional<OAuth2Account> account = OAuth2AccountStore::load(host, user);
    const QString key = user + u'@' + host;
    // Without a stored sign-in the account's keeper is dropped and the session's token log-in
    // cleared.
    if (!account) {
        m_tokens.erase(key);
        session.setTokenLogIn(nullptr, std::nullopt);
        return false;
    }
    std::shared_ptr<AccessTokenKeeper> &keeper = m_tokens[key];
    if (!keeper)
        keeper = std::make_shared<AccessTokenKeeper>(account->provider(), OAuth2AccountStore::keeperStore(host, user, m_trouble));
    // The callback holds its own shared_ptr, so the keeper outlives forget() while a session still
    // uses it.
    session.setTokenLogIn([keeper](bool lastRefused) { return keeper->accessToken(lastRefused); }, account->mechanism());
    return true;
}
