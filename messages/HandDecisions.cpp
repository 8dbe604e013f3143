/*
 * Keeps the checks a person set, by mailbox and message identity, and lays them again over the
 * records of later listings. Marking by hand rewrites a record's rule to name the hand, carrying
 * along the rule that decided before.
 */
#include "messages/HandDecisions.h"

#include "messages/RecordStore.h"

void HandDecisions::markByHand(MessageRecord &record, bool checked)
{
    // The rule that would have decided stays in view (and in the search):
    // "unchecked by you (rule: msgsubjectcontains=offer)".
    QString rule = record.rule;
    // A rule that already names the hand is unwrapped first, so repeated checks never nest:
    // "unchecked by you (rule: a=b)" yields "a=b", and plain "checked by you" yields an empty
    // rule.
    if (const qsizetype open = rule.indexOf(RulePrefix); rule.startsWith(QLatin1String("checked by you")) ||
                                                          rule.startsWith(QLatin1String("unchecked by you")))
        rule = open < 0 ? QString() : rule.mid(open + RulePrefix.size()).chopped(1);
    const QString hand = checked ? CheckedByYou : UncheckedByYou;
    record.setVerdict(checked, rule.isEmpty() ? hand : hand + RulePrefix + rule + u')');
}

void HandDecisions::set(const MessageRecord &record, bool checked)
{
    // A later decision on the same identity in the same mailbox replaces the earlier one.
    m_decisions[record.mailbox].insert(messageIdentity(record), checked);
}

void HandDecisions::apply(RecordStore &records) const
{
    if (m_decisions.isEmpty())
        return;
    for (qsizetype k = 0; k < records.count(); ++k) {
        const auto decisions = m_decisions.constFind(records.read(k).mailbox);
        if (decisions == m_decisions.cend())
            continue;
        const auto decided = decisions->constFind(messageIdentity(records.read(k)));
        if (decided == decisions->cend())
            continue;
        MessageRecord record = records.read(k);
        markByHand(record, *decided);
        records.rewrite(k, record);
    }
}
