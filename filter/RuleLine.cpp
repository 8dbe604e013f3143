/*
 * Reads one trimmed rule line into a RuleCondition or a plain reason it cannot be used. The key
 * part before the first '=' is lower-cased and may begin with "keep:". It is looked up in the name
 * table, which also says whether a header list follows a colon. The value is checked for the keys
 * that need a number or a regular expression. conditionText writes a condition back in the same
 * form, and headersTestedBy collects the header names the session must fetch beyond those every
 * record holds.
 */
#include "filter/RuleLine.h"

#include "filter/WholeNumber.h"
#include "filter/HeaderNumber.h"

#include <QRegularExpression>

#include <algorithm>

namespace {
// conditionText takes the first entry with the key, so each key must appear once here for its
// written form to be read back the same.
const struct { const char *name; RuleKey key; bool namesHeaders; } RuleKeyNames[] = {
    {"msgsubjectcontains", RuleKey::SubjectContains, false},
    {"msgfromcontains", RuleKey::FromContains, false},
    {"msgsubjectis", RuleKey::SubjectIs, false},
    {"msgfromis", RuleKey::FromIs, false},
    {"msgsizeisgreaterthan", RuleKey::SizeGreaterThan, false},
    {"msgsubjectmatches", RuleKey::SubjectMatches, false},
    {"msgfrommatches", RuleKey::FromMatches, false},
    {"headercontains", RuleKey::HeaderContains, true},
    {"headeris", RuleKey::HeaderIs, true},
    {"headermatches", RuleKey::HeaderMatches, true},
    {"headerisgreaterthan", RuleKey::HeaderGreaterThan, true},
    {"headerlacks", RuleKey::HeaderLacks, true},
};
// Compared with the lower-cased key. "KEEP:" counts, but "keep :" does not, so readRuleBlock
// treats that line as an unreadable keep rule.
const QString KeepPrefix = QStringLiteral("keep:");

// Depends on the enum order: the first five enumerators are exactly the old forms.
bool isFirstForm(RuleKey key) { return key <= RuleKey::SizeGreaterThan; }

// RFC 5322 field names: printable ASCII except the colon.
bool isHeaderName(const QString &name)
{
    // Codes 33 to 126 without ':' admit no space, tab or non-ASCII letter. An empty name, as in
    // "headeris:a,,b", is refused.
    if (name.isEmpty())
        return false;
    for (const QChar c : name)
        if (c.unicode() < 33 || c.unicode() > 126 || c == u':')
            return false;
    return true;
}

ConditionLine refuse(const QString &why) { return {std::nullopt, why}; }
} // namespace

ConditionLine readConditionLine(const QString &line)
{
    // Only the first '=' splits key from value, so the value may hold more of them.
    const qsizetype firstEquals = line.indexOf(u'=');
    // Catches "[RFEND]" and the like: markers are matched exactly before this, so a wrongly cased
    // one arrives here.
    if (firstEquals < 0 && line.startsWith(u'['))
        return refuse(QStringLiteral("\"%1\" is no marker: the markers are \"[rfstart]\" and \"[rfend]\", in small letters").arg(line));
    if (firstEquals < 0)
        return refuse(QStringLiteral("\"%1\" is not a rule: it has no \"=\" between a rule and its value").arg(line));
    // Lower-casing the whole key part is also what lower-cases the header names taken from it.
    QString keyText = line.left(firstEquals).toLower();
    RuleCondition condition(RuleKey::SubjectContains, QString());
    if (keyText.startsWith(KeepPrefix)) {
        condition.keep = true;
        keyText.remove(0, KeepPrefix.size());
    }
    // After a keep prefix is removed, the first colon separates the rule name from its header
    // list.
    const qsizetype colon = keyText.indexOf(u':');
    const QString keyName = colon < 0 ? keyText : keyText.left(colon);
    const auto known = std::find_if(std::begin(RuleKeyNames), std::end(RuleKeyNames),
                                    [&](const auto &k) { return keyName == QLatin1String(k.name); });
    if (known == std::end(RuleKeyNames))
        return refuse(QStringLiteral("\"%1\" is not a rule").arg(line.left(firstEquals)));
    condition.key = known->key;
    if (known->namesHeaders) {
        if (colon < 0)
            return refuse(QStringLiteral("%1 needs the header it tests, as in %1:x-spam-flag=").arg(keyName));
        // "headercontains:X-Spam-Flag, x-mailer=yes" gives headers ["x-spam-flag", "x-mailer"],
        // each trimmed of spaces.
        for (const QString &name : keyText.mid(colon + 1).split(u',')) {
            const QString trimmed = trimSpaces(name);
            if (!isHeaderName(trimmed))
                return refuse(QStringLiteral("\"%1\" is not a header name").arg(trimmed));
            condition.headers.append(trimmed);
        }
    } else if (colon >= 0) {
        return refuse(QStringLiteral("%1 tests no header, so \"%2\" after it is not understood")
                          .arg(keyName, keyText.mid(colon)));
    }

    // The first five forms keep their old reading, in which a value ends at a
    // second '='; every newer form may hold '=' (a regular expression may).
    qsizetype valueEnd = line.size();
    // "msgsubjectis=a=b" gives the value "a". "keep:msgsubjectis=a=b" and "headeris:x=a=b" both
    // give "a=b". An empty value is accepted.
    if (isFirstForm(condition.key) && !condition.keep)
        if (const qsizetype second = line.indexOf(u'=', firstEquals + 1); second >= 0)
            valueEnd = second;
    condition.value = line.mid(firstEquals + 1, valueEnd - firstEquals - 1);

    switch (condition.key) {
    case RuleKey::SizeGreaterThan:
        // The size is only validated here, and the value stays stored as text.
        if (!parseWholeNumber(condition.value))
            return refuse(QStringLiteral("the size \"%1\" is not a whole number of bytes").arg(condition.value));
        break;
    case RuleKey::HeaderGreaterThan:
        if (!parseHeaderNumber(condition.value))
            return refuse(QStringLiteral("\"%1\" is not a number").arg(condition.value));
        break;
    case RuleKey::SubjectMatches:
    case RuleKey::FromMatches:
    case RuleKey::HeaderMatches: {
        // The pattern is compiled with default options only to check it. The stored value stays
        // the text.
        const QRegularExpression expression(condition.value);
        if (!expression.isValid())
            return refuse(QStringLiteral("the regular expression \"%1\" is not valid: %2 at character %3")
                              .arg(condition.value, expression.errorString())
                              .arg(expression.patternErrorOffset() + 1));
        break;
    }
    default:
        break;
    }
    return {condition, QString()};
}

QString conditionText(const RuleCondition &condition)
{
    // Writes the canonical lower-case form with a comma-joined header list, as in
    // "keep:headeris:x-a,x-b=yes".
    for (const auto &k : RuleKeyNames)
        if (k.key == condition.key) {
            QString text = condition.keep ? KeepPrefix : QString();
            text += QLatin1String(k.name);
            if (k.namesHeaders)
                text += u':' + condition.headers.join(u',');
            return text + u'=' + condition.value;
        }
    // Only a key missing from the table ends here, leaving the bare value.
    return condition.value;
}

QStringList headersTestedBy(const QList<RuleCondition> &conditions)
{
    // From, Subject, Date and Message-ID are in every record already.
    static const QStringList held = {QStringLiteral("from"), QStringLiteral("subject"), QStringLiteral("date"),
                                     QStringLiteral("message-id")};
    // Names come in first-seen order without repeats, already lower-case from readConditionLine,
    // so the comparison with held is exact.
    QStringList names;
    for (const RuleCondition &condition : conditions)
        for (const QString &name : condition.headers)
            if (!held.contains(name) && !names.contains(name))
                names.append(name);
    return names;
}
