#include "app/AccountLogIn.h"

#include "app/OAuth2AccountStore.h"
#include "pop3/Pop3Client.h"

AccountLogIn::AccountLogIn(std::function<void(const QString &)> trouble) : m_trouble(std::move(trouble)) {}

AccountLogIn::~AccountLogIn() = default;

void AccountLogIn::forget()
{
    m_tokens.reset();
    m_account.clear();
}

bool AccountLogIn::prepare(Pop3Client &client, const QString &host, const QString &user)
{
    const std::optional<OAuth2Account> account = OAuth2AccountStore::load(host, user);
    if (!account) {
        forget();
        client.Method = Pop3Client::LogInMethod::Password;
        client.accessToken = nullptr;
        client.TokenMechanismWanted.reset();
        return false;
    }
    const QString key = user + u'@' + host;
    if (!m_tokens || m_account != key) {
        m_account = key;
        m_tokens = std::make_shared<AccessTokenKeeper>(account->provider(),
                                                       OAuth2AccountStore::keeperStore(host, user, m_trouble));
    }
    client.Method = Pop3Client::LogInMethod::OAuth2;
    client.TokenMechanismWanted = account->mechanism();
    client.accessToken = [keeper = m_tokens](bool lastRefused) { return keeper->accessToken(lastRefused); };
    return true;
}
