#pragma once

#include "filter/RuleFile.h"

class RecordStore;

// The filter pass: marks every record "DOFILTER" when a rule of the block
// holds for it and "NOFILTER" otherwise, naming the rule that decided. A
// block that cannot be used marks nothing; the caller tells the person once.
void markRecords(RecordStore &records, const RuleBlock &rules);
