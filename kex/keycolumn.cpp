/*
 * Holds keys as one block of characters plus a list of start offsets. The block is one byte per
 * character while every key is Latin-1, and UTF-16 from the first key that is not. A picked column
 * keeps only positions into another column's block. Each append, reserve, range append and widen
 * calls ownBlock first, so a picked column copies its keys into a block of its own before it
 * changes. indexOf searches a Latin-1 block with memmem and maps each find to a key through the
 * starts; writeTo and readFrom carry the flag, the block and the starts, and readFrom shares a
 * likely column's arrays where the bytes agree.
 */
#include "keycolumn.h"
#include "rawio.h"

#include <algorithm>
#include <string.h>

#include <cstring>
#include <type_traits>

namespace {
// True for empty text; a UTF-16 unit below 0x100 fits, so any surrogate half fails.
bool fitsLatin1(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}
} // namespace

// Sums the lengths first so that the starts and the block are each reserved once; keys "ab" and
// "c" reserve room for 2 keys and 3 characters.
KeyColumn KeyColumn::fromList(const QStringList &keys)
{
    KeyColumn column;
    qsizetype chars = 0;
    for (const QString &key : keys)
        chars += key.size();
    column.reserve(keys.size(), chars);
    for (const QString &key : keys)
        column.append(key);
    return column;
}

// Positions must lie in [0, from.size()). When from is picked, they are mapped through its picks,
// so the result points straight into the block and no chain of picks forms; picks {5, 9} with
// positions {1} give {9}.
KeyColumn KeyColumn::picked(const KeyColumn &from, QList<qint32> positions)
{
    KeyColumn column = from;
    if (column.m_picked) {
        // Positions among the keys picked: made positions in the block.
        for (qint32 &p : positions)
            p = from.m_picks[p];
    }
    column.m_picks = std::move(positions);
    column.m_picked = true;
    return column;
}

qsizetype KeyColumn::indexOf(QAnyStringView key) const
{
    if (size() == 0)
        return -1;
    // A few keys picked from a large block are compared one by one.
    const bool fewPicked = m_picked && m_picks.size() < (m_starts.size() - 1) / 4;
    if (!m_wide && !key.isEmpty() && !fewPicked) {
        // A Latin-1 block is searched for the key's bytes at once (a million keys in a few ms
        // rather than key by key); a find counts where a key of its own starts and ends.
        const QString text = key.toString();
        // A key with a character beyond Latin-1 cannot be in a Latin-1 block.
        if (!fitsLatin1(text))
            return -1;
        const QByteArray bytes = text.toLatin1();
        const char *const block = m_latin.constData();
        const char *const end = block + m_latin.size();
        QList<qint32> whole; // the keys in the block that are this one
        for (const char *from = block; from < end;) {
            const auto *at = static_cast<const char *>(
                memmem(from, size_t(end - from), bytes.constData(), size_t(bytes.size())));
            if (!at)
                break;
            const quint32 offset = quint32(at - block);
            // Empty keys share their start offset, so several starts may equal offset; each one is
            // checked.
            auto k = std::lower_bound(m_starts.cbegin(), m_starts.cend() - 1, offset);
            for (; k != m_starts.cend() - 1 && *k == offset; ++k) {
                // The find counts only if it spans a key exactly. For block "abcab" with starts
                // {0,3,5}, "ab" found at 0 fails, since 3 ≠ 2; found at 3, it ends at 5 and gives
                // key 1.
                if (*(k + 1) == offset + quint32(bytes.size())) {
                    const qint32 found = qint32(k - m_starts.cbegin());
                    if (!m_picked)
                        return found; // the block is in the column's order: the first is it
                    whole << found;
                }
            }
            // Stepping one byte, not past the find, keeps finds that overlap.
            from = at + 1;
        }
        // The block positions found are matched against the picks in the column's order, so the
        // lowest column index wins.
        for (qsizetype i = 0; i < m_picks.size() && !whole.isEmpty(); ++i) {
            if (whole.contains(m_picks[i]))
                return i;
        }
        return -1;
    }
    // A wide block, an empty key or few picks: keys are compared one by one, length first, so that
    // most are rejected without a string compare.
    const qsizetype n = size();
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype k = m_picked ? m_picks[i] : i;
        if (qsizetype(m_starts[k + 1] - m_starts[k]) == key.size() && at(i) == key)
            return i;
    }
    return -1;
}

qsizetype KeyColumn::charCount() const
{
    if (!m_picked)
        return m_wide ? m_wideChars.size() : m_latin.size();
    qsizetype chars = 0;
    for (qint32 k : m_picks)
        chars += m_starts[k + 1] - m_starts[k];
    return chars;
}

// Copies the picked keys in column order into a new block of the same width. Afterwards the column
// is an ordinary one, and the shared block stays with its other holders.
void KeyColumn::ownBlock()
{
    if (!m_picked)
        return;
    KeyColumn own;
    if (m_wide)
        own.widen();
    own.reserve(size(), charCount());
    for (qsizetype i = 0; i < size(); ++i)
        own.append(at(i));
    *this = std::move(own);
}

// Used when either side is picked, since their starts say nothing about the keys they stand for.
bool KeyColumn::equalKeys(const KeyColumn &a, const KeyColumn &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i))
            return false;
    }
    return true;
}

void KeyColumn::appendLatin1(QLatin1StringView key)
{
    ownBlock();
    // The first key needs the leading offset 0 before its end is appended.
    if (m_starts.isEmpty())
        m_starts.append(0);
    // A wide block takes Latin-1 keys as UTF-16; the block is never narrowed again.
    if (m_wide)
        m_wideChars.append(key);
    else
        m_latin.append(key.data(), key.size());
    endKey();
}

void KeyColumn::appendWide(QStringView key)
{
    ownBlock();
    // Latin-1 text goes in byte by byte. Only a key beyond Latin-1 widens the whole block, and
    // from then on every key is UTF-16.
    if (!m_wide && fitsLatin1(key)) {
        if (m_starts.isEmpty())
            m_starts.append(0);
        const qsizetype at = m_latin.size();
        m_latin.resize(at + key.size());
        char *out = m_latin.data() + at;
        for (qsizetype i = 0; i < key.size(); ++i)
            out[i] = char(key[i].unicode());
        endKey();
        return;
    }
    widen();
    if (m_starts.isEmpty())
        m_starts.append(0);
    m_wideChars.append(key);
    endKey();
}

void KeyColumn::append(QAnyStringView key)
{
    // UTF-8 views go through a QString, since they may hold characters beyond Latin-1.
    key.visit([this](auto text) {
        using View = decltype(text);
        if constexpr (std::is_same_v<View, QLatin1StringView>)
            appendLatin1(text);
        else if constexpr (std::is_same_v<View, QStringView>)
            appendWide(text);
        else
            appendWide(text.toString());
    });
}

// ASCII bytes equal their Latin-1 characters and are copied directly. Any byte of 0x80 or above
// needs decoding: "é" is two bytes in UTF-8 but one character.
void KeyColumn::appendUtf8(const char *bytes, qsizetype size)
{
    // Keys are mostly plain ASCII: copied as they are, without a string made for each.
    bool ascii = true;
    for (qsizetype i = 0; i < size; ++i)
        ascii &= static_cast<unsigned char>(bytes[i]) < 0x80;
    if (ascii)
        appendLatin1(QLatin1StringView(bytes, size));
    else
        appendWide(QString::fromUtf8(bytes, size));
}

void KeyColumn::appendRange(const KeyColumn &other, qsizetype from, qsizetype count)
{
    // With 5 keys in other, from 3 and count 10 give count 2; from at or beyond the end, or a
    // count of 0 or less, appends nothing.
    from = qBound<qsizetype>(0, from, other.size());
    count = qMin(count, other.size() - from);
    if (count <= 0)
        return;
    ownBlock();
    // A picked column's keys are not contiguous in its block, so they are appended one by one.
    if (other.m_picked) {
        for (qsizetype i = from; i < from + count; ++i)
            append(other.at(i));
        return;
    }
    // After this step a wide block accepts Latin-1 bytes by conversion, and a Latin-1 one only
    // ever receives Latin-1 bytes.
    if (other.m_wide)
        widen();
    if (m_starts.isEmpty())
        m_starts.append(0);
    const qsizetype first = other.m_starts[from];
    const qsizetype chars = other.m_starts[from + count] - first;
    // Where the other column's keys start in this one's block.
    const quint32 base = quint32(charCount() - first);
    if (m_wide && other.m_wide)
        m_wideChars.append(QStringView(other.m_wideChars).sliced(first, chars));
    else if (m_wide)
        m_wideChars.append(QLatin1StringView(other.m_latin.constData() + first, chars));
    else
        m_latin.append(other.m_latin.constData() + first, chars);
    // The start of key from already equals this block's current end, so only the ends are added.
    for (qsizetype i = 1; i <= count; ++i)
        m_starts.append(base + other.m_starts[from + i]);
}

void KeyColumn::widen()
{
    // A shared block must not be converted in place.
    ownBlock();
    if (m_wide)
        return;
    // Latin-1 to UTF-16 keeps one unit per character, so the starts stay valid.
    m_wideChars = QString::fromLatin1(m_latin);
    m_latin = QByteArray();
    m_wide = true;
}

void KeyColumn::reserve(qsizetype keys, qsizetype chars)
{
    // Called before reserving, so that the room goes to the column's own block.
    ownBlock();
    m_starts.reserve(keys + 1);
    if (m_wide)
        m_wideChars.reserve(chars);
    else
        m_latin.reserve(chars);
}

void KeyColumn::squeeze()
{
    // The block belongs to other columns too; only the picks are this column's.
    if (m_picked) {
        m_picks.squeeze();
        return;
    }
    m_starts.squeeze();
    m_latin.squeeze();
    m_wideChars.squeeze();
}

void KeyColumn::clear()
{
    m_picked = false;
    m_picks.clear();
    m_starts.clear();
    m_latin.clear();
    m_wideChars.clear();
    m_wide = false;
}

QStringList KeyColumn::toList() const
{
    QStringList list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list << at(i).toString();
    return list;
}

// A count at or beyond size returns a copy that shares the block; a negative count gives an empty
// column.
KeyColumn KeyColumn::left(qsizetype count) const
{
    if (count >= size())
        return *this;
    KeyColumn column;
    column.appendFirst(*this, count);
    return column;
}

void KeyColumn::writeTo(RawWriter &out) const
{
    // The file holds plain blocks only: picks are resolved into an own block first.
    if (m_picked) {
        KeyColumn own = *this;
        own.ownBlock();
        own.writeTo(out);
        return;
    }
    out.value<quint8>(m_wide ? 1 : 0);
    if (m_wide)
        out.items(m_wideChars);
    else
        out.items(m_latin);
    out.items(m_starts);
}

namespace {

// Reads count items into *into, or, while they are likely's, compares them with likely's and
// shares its data: true when every item was likely's.
template <class Array>
bool readLike(RawReader &in, qint64 count, Array *into, const Array &likely)
{
    using Item = std::remove_cv_t<std::remove_reference_t<decltype(*likely.constData())>>;
    // Compared in 64 KB pieces on the stack; for quint32 that is 16384 items a piece.
    constexpr qint64 kPiece = (1 << 16) / qint64(sizeof(Item));
    qint64 done = 0;
    // Only with equal counts can the data be likely's; otherwise it is read straight in.
    if (likely.size() == count) {
        Item piece[kPiece];
        while (done < count && in.ok()) {
            const qint64 n = std::min(kPiece, count - done);
            in.bytes(piece, n * qint64(sizeof(Item)));
            if (!in.ok())
                return false;
            // At the first difference, the prefix already matched is copied from likely, then this
            // piece, and the rest is read below.
            if (std::memcmp(piece, likely.constData() + done, size_t(n) * sizeof(Item)) != 0) {
                // From here on the items are read as they come.
                into->resize(count);
                std::memcpy(into->data(), likely.constData(), size_t(done) * sizeof(Item));
                std::memcpy(into->data() + done, piece, size_t(n) * sizeof(Item));
                done += n;
                break;
            }
            done += n;
        }
        // Everything matched: into shares likely's data instead of holding a copy.
        if (done == count && into->size() != count) {
            *into = likely;
            return in.ok();
        }
    } else {
        into->resize(count);
    }
    in.bytes(into->data() + done, (count - done) * qint64(sizeof(Item)));
    return in.ok();
}

} // namespace

bool KeyColumn::readFrom(RawReader &in)
{
    return readFrom(in, KeyColumn());
}

bool KeyColumn::readFrom(RawReader &in, const KeyColumn &likely, bool *wasLikely)
{
    if (wasLikely)
        *wasLikely = false;
    clear();
    // Starts at 2 so that a failed read of the flag fails the check wide <= 1.
    quint8 wide = 2;
    in.value(&wide);
    KeyColumn read;
    read.m_wide = wide == 1;
    // Only a plain column of the same width can share its arrays.
    const KeyColumn *like = likely.m_picked || likely.m_wide != read.m_wide ? nullptr : &likely;
    const qint64 chars = in.count(read.m_wide ? 2 : 1);
    bool readOk = wide <= 1 && in.ok();
    if (readOk && read.m_wide)
        readOk = readLike(in, chars, &read.m_wideChars, like ? like->m_wideChars : QString());
    else if (readOk)
        readOk = readLike(in, chars, &read.m_latin, like ? like->m_latin : QByteArray());
    const qint64 starts = readOk ? in.count(sizeof(quint32)) : 0;
    // On any failure the column stays as clear() left it, empty.
    if (!readOk || !in.ok() || !readLike(in, starts, &read.m_starts, like ? like->m_starts : QList<quint32>())) {
        in.fail();
        return false;
    }
    // Each key starts where the one before ended, and the last ends with the block.
    const qsizetype blockSize = read.m_wide ? read.m_wideChars.size() : read.m_latin.size();
    // A block of 5 characters with starts {0,3,5} is sound; {0,3,4} is not, and no starts require
    // an empty block.
    bool sound = read.m_starts.isEmpty() ? blockSize == 0
                                         : read.m_starts.constFirst() == 0
                                               && read.m_starts.constLast() == quint32(blockSize);
    // Read through a const pointer: the starts may be likely's, shared, not to be copied.
    const quint32 *at = read.m_starts.constData();
    for (qsizetype i = 1; sound && i < read.m_starts.size(); ++i)
        sound = at[i - 1] <= at[i];
    if (!sound) {
        in.fail();
        return false;
    }
    // True only when both the starts and the block are likely's own data, so nothing read
    // differed.
    if (wasLikely && like)
        *wasLikely = read.m_starts.constData() == like->m_starts.constData() && read.m_starts.size() == like->m_starts.size()
                     && (read.m_wide ? read.m_wideChars.constData() == like->m_wideChars.constData()
                                     : read.m_latin.constData() == like->m_latin.constData());
    *this = std::move(read);
    return true;
}

// Strict order: two equal keys in a row make the column unsorted.
bool KeyColumn::isSorted() const
{
    for (qsizetype i = 1; i < size(); ++i) {
        if (QAnyStringView::compare(at(i - 1), at(i)) >= 0)
            return false;
    }
    return true;
}
