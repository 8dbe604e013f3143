/*
 * Judges each record in store order and writes back whether a rule marked it and the text of the
 * deciding rule. An unusable block gives a matcher with no conditions.
 */
#include "filter/FilterPass.h"

#include "filter/RuleLine.h"
#include "filter/RuleMatcher.h"
#include "messages/RecordStore.h"

void markRecords(RecordStore &records, const RuleBlock &rules)
{
    // The matcher is built once, so every record is judged by the same conditions.
    const RuleMatcher matcher(rules.usable() ? rules.conditions : QList<RuleCondition>());
    for (qsizetype i = 0; i < records.count(); ++i) {
        MessageRecord record = records.read(i);
        const RuleMatcher::Verdict verdict = matcher.judge(record);
        record.setVerdict(verdict.marked, verdict.rule ? conditionText(*verdict.rule) : QString());
        records.rewrite(i, record);
    }
}
