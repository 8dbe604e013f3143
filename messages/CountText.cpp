/*
 * Formats counts with thousands grouping in the user's locale, using US English under the C
 * locale, and words them as messages.
 */
#include "messages/CountText.h"

#include <QLocale>

QString countText(qint64 n)
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(n);
}

QString messagesText(qint64 n)
{
    return n == 1 ? QStringLiteral("1 message") : QStringLiteral("%1 messages").arg(countText(n));
}
