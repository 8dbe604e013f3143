/*
 * Keeps the path and block from one reading, so apply marks with those rules and names that file
 * in its notice.
 */
#include "filter/ListingRules.h"

#include "filter/FilterPass.h"
#include "filter/RuleLine.h"

QStringList ListingRules::read(const QString &path)
{
    m_path = path;
    m_block = readRuleFile(path);
    return headersTestedBy(m_block.conditions);
}

QString ListingRules::apply(RecordStore &records, MessageListSink &list) const
{
    runFilterPass(records, list, m_block);
    return ruleNotice(m_block, m_path);
}
