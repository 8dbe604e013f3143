#include "app/AccountLogIn.h"

#include "app/OAuth2AccountStore.h"
#include "flows/MailboxSession.h"

AccountLogIn::AccountLogIn(std::function<void(const QString &)> trouble) : m_trouble(std::move(trouble)) {}

AccountLogIn::~AccountLogIn() = default;

void AccountLogIn::forget()
{
    m_tokens.reset();
    m_account.clear();
}

bool AccountLogIn::prepare(MailboxSession &session, const QString &host, const QString &user)
{
    const std::optional<OAuth2Account> account = OAuth2AccountStore::load(host, user);
    if (!account) {
        forget();
        session.setTokenLogIn(nullptr, std::nullopt);
        return false;
    }
    const QString key = user + u'@' + host;
    if (!m_tokens || m_account != key) {
        m_account = key;
        m_tokens = std::make_shared<AccessTokenKeeper>(account->provider(),
                                                       OAuth2AccountStore::keeperStore(host, user, m_trouble));
    }
    session.setTokenLogIn([keeper = m_tokens](bool lastRefused) { return keeper->accessToken(lastRefused); }, account->mechanism());
    return true;
}
