#pragma once

#include "filter/RuleFile.h"
#include "messages/RecordStore.h"

#include <vector>

// A finished listing of a mailbox, as the window shows it: every message read,
// in the server's order, marked by the rules and by the person's own checks.
struct Listing
{
    QString mailbox;                    // whose messages these are (see mailboxName); "" for several
    QStringList mailboxes;              // the mailboxes listed, in their order
    RecordStore records;
    std::vector<qsizetype> numbers;     // the server's number of each record's message
    QString ruleFile;
    RuleBlock rules;                    // as read for this listing, with the lines it ignored
    qsizetype onServer = 0;             // messages in the mailbox, read or not
};
