#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The keys of a key list in one block of text instead of one string each, and copies share the
// block until one of them changes. While every key is Latin-1 (keys mostly are plain ASCII) the
// block holds a byte a character: a million keys take about 14 MB instead of 24 (and about 70
// as strings); the first key beyond Latin-1 turns the block into UTF-16.
class KeyColumn
{
public:
    KeyColumn() = default;
    static KeyColumn fromList(const QStringList &keys);
    // Some keys of another column, in the order of their positions there: the block is shared
    // and only the positions are held (a search's hits, at times most of a million keys, cost
    // 4 bytes each instead of a copy of their text). Changed, it takes a block of its own.
    static KeyColumn picked(const KeyColumn &from, QList<qint32> positions);

    qsizetype size() const
    {
        if (m_picked)
            return m_picks.size();
        return m_starts.isEmpty() ? 0 : m_starts.size() - 1;
    }
    bool isEmpty() const { return size() == 0; }
    // Valid while this column is not changed.
    QAnyStringView at(qsizetype i) const
    {
        const qsizetype k = m_picked ? m_picks[i] : i;
        const qsizetype from = m_starts[k];
        const qsizetype length = m_starts[k + 1] - from;
        if (m_wide)
            return QStringView(m_wideChars).mid(from, length);
        return QLatin1StringView(m_latin.constData() + from, length);
    }
    QString value(qsizetype i) const { return i >= 0 && i < size() ? at(i).toString() : QString(); }
    qsizetype indexOf(QAnyStringView key) const;
    bool contains(QAnyStringView key) const { return indexOf(key) >= 0; }
    // The characters of all keys together.
    qsizetype charCount() const;

    void append(QAnyStringView key);
    // A key in UTF-8, as a database hands it over.
    void appendUtf8(const char *bytes, qsizetype size);
    // Appends the first count keys of another column.
    void appendFirst(const KeyColumn &other, qsizetype count) { appendRange(other, 0, count); }
    // Appends count keys of another column from its key from on.
    void appendRange(const KeyColumn &other, qsizetype from, qsizetype count);
    void reserve(qsizetype keys, qsizetype chars);
    void squeeze();
    void clear();
    QStringList toList() const;
    // Each key after the one before in the order of QAnyStringView::compare.
    bool isSorted() const;
    // The keys as held, for a file read back by readFrom on this machine.
    void writeTo(class RawWriter &out) const;
    // False, with the column left empty, when what was read does not hold together. Keys the
    // same as likely's share its block: they are compared as read, not held twice.
    bool readFrom(class RawReader &in, const KeyColumn &likely, bool *wasLikely = nullptr);
    bool readFrom(class RawReader &in);
    // The first count keys.
    KeyColumn left(qsizetype count) const;

    friend bool operator==(const KeyColumn &a, const KeyColumn &b)
    {
        if (a.m_picked || b.m_picked)
            return equalKeys(a, b);
        // Two empty columns are equal whether or not either has taken room (QList compares
        // their memory even when empty).
        if (a.isEmpty() || b.isEmpty())
            return a.isEmpty() && b.isEmpty();
        return a.m_starts == b.m_starts && a.block() == b.block();
    }
    friend bool operator!=(const KeyColumn &a, const KeyColumn &b) { return !(a == b); }

private:
    QAnyStringView block() const
    {
        if (m_wide)
            return QStringView(m_wideChars);
        return QLatin1StringView(m_latin);
    }
    void appendLatin1(QLatin1StringView key);
    void appendWide(QStringView key);
    // Turns the Latin-1 block into UTF-16, for a key that Latin-1 cannot hold.
    void widen();
    void endKey() { m_starts.append(quint32(m_wide ? m_wideChars.size() : m_latin.size())); }
    // A picked column takes a block of its own before it is changed.
    void ownBlock();
    static bool equalKeys(const KeyColumn &a, const KeyColumn &b);

    QByteArray m_latin;    // the keys while all are Latin-1
    QString m_wideChars;   // the keys once one is not
    bool m_wide = false;
    QList<quint32> m_starts; // where key i starts in the block; one more at the end
    bool m_picked = false;   // the keys are those at m_picks of the block's
    QList<qint32> m_picks;
};
