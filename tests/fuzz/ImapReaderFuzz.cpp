// The IMAP reply reader: whatever the server sends, in whatever pieces, the
// same responses come out, none holds more than the limits allow, and every
// FETCH answer can be taken apart.
#include "imap/ImapListing.h"
#include "imap/ImapReader.h"
#include "tests/fuzz/FuzzTargets.h"

#include <vector>

namespace {

// Compares every field and recurses into list items, so two values are the same only if their
// nested lists match at every level.
bool sameValue(const ImapValue &a, const ImapValue &b)
{
    if (a.kind != b.kind || a.text != b.text || a.truncated != b.truncated || a.items.size() != b.items.size())
        return false;
    for (qsizetype i = 0; i < a.items.size(); ++i)
        if (!sameValue(a.items[i], b.items[i]))
            return false;
    return true;
}

bool sameValues(const QList<ImapValue> &a, const QList<ImapValue> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameValue(a[i], b[i]))
            return false;
    return true;
}

bool same(const ImapResponse &a, const ImapResponse &b)
{
    return a.kind == b.kind && a.tag == b.tag && a.number == b.number && a.name == b.name && a.code == b.code &&
           a.text == b.text && sameValues(a.codeArguments, b.codeArguments) && sameValues(a.data, b.data);
}

// Counts nested List levels: an atom gives 0, "(a b)" gives 1, "(a (b))" gives 2, because the
// inner list gives 1 and the outer list adds 1.
int depth(const ImapValue &v)
{
    int deepest = 0;
    for (const ImapValue &item : v.items)
        deepest = std::max(deepest, depth(item));
    return deepest + (v.kind == ImapValue::Kind::List ? 1 : 0);
}

} // namespace

void fuzz::imapReader(const uint8_t *data, size_t size)
{
    // The first byte says where the stream is cut into pieces.
    if (size < 1)
        return;
    // Pieces are 1 to 23 bytes long: a first byte of 0 gives 1, 22 gives 23, and 23 wraps back to
    // 1.
    const size_t step = 1 + data[0] % 23;
    const char *stream = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    auto run = [&](bool pieces) {
        ImapReader reader;
        std::vector<ImapResponse> out;
        // When pieces is false the step is the whole length, so the stream is fed once. An empty
        // stream is never fed, and both runs then return nothing.
        for (qsizetype at = 0; at < length; at += pieces ? qsizetype(step) : length) {
            reader.feed(stream + at, pieces ? std::min<qsizetype>(qsizetype(step), length - at) : length);
            while (reader.hasResponse())
                out.push_back(reader.takeResponse());
        }
        // The failed state is read only after all input has been fed.
        return std::pair{out, reader.failed()};
    };
    const auto [whole, wholeFailed] = run(false);
    const auto [split, splitFailed] = run(true);
    // Both runs must agree on failure and on every response, so the way the bytes arrive cannot
    // change what the reader produces.
    FUZZ_CHECK(wholeFailed == splitFailed);
    FUZZ_CHECK(whole.size() == split.size());
    ImapListing listing;
    listing.open(64, 1);
    for (size_t i = 0; i < whole.size(); ++i) {
        FUZZ_CHECK(same(whole[i], split[i]));
        const ImapResponse &r = whole[i];
        FUZZ_CHECK(r.text.size() <= ImapReader::MaxResponseText);
        for (const ImapValue &v : r.data) {
            // Nesting may reach one level more than MaxDepth, and no top-level value may hold more
            // than MaxResponseText of text.
            FUZZ_CHECK(depth(v) <= ImapReader::MaxDepth + 1);
            FUZZ_CHECK(v.text.size() <= ImapReader::MaxResponseText);
        }
        // Every response is offered to the listing, unsolicited ones included, and whatever it
        // receives must not push its count past the 64 passed to open.
        listing.take(r, {QStringLiteral("x-spam-flag")});
        FUZZ_CHECK(listing.count() <= 64);
    }
}
