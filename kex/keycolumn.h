#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The keys of a key list in one block of text instead of one string each: a million keys take
// about 24 MB instead of about 70, and copies share the block until one of them changes.
class KeyColumn
{
public:
    KeyColumn() = default;
    static KeyColumn fromList(const QStringList &keys);

    qsizetype size() const { return m_starts.isEmpty() ? 0 : m_starts.size() - 1; }
    bool isEmpty() const { return size() == 0; }
    // Valid while this column is not changed.
    QStringView at(qsizetype i) const
    {
        return QStringView(m_chars).mid(m_starts[i], m_starts[i + 1] - m_starts[i]);
    }
    QString value(qsizetype i) const { return i >= 0 && i < size() ? at(i).toString() : QString(); }
    qsizetype indexOf(QStringView key) const;
    bool contains(QStringView key) const { return indexOf(key) >= 0; }
    // The characters of all keys together.
    qsizetype charCount() const { return m_chars.size(); }

    void append(QStringView key);
    // A key in UTF-8, as a database hands it over.
    void appendUtf8(const char *bytes, qsizetype size);
    void reserve(qsizetype keys, qsizetype chars);
    void squeeze();
    void clear();
    QStringList toList() const;
    // The first count keys.
    KeyColumn left(qsizetype count) const;
    // Appends the first count keys of another column.
    void appendFirst(const KeyColumn &other, qsizetype count);

    friend bool operator==(const KeyColumn &a, const KeyColumn &b)
    {
        return a.m_starts == b.m_starts && a.m_chars == b.m_chars;
    }
    friend bool operator!=(const KeyColumn &a, const KeyColumn &b) { return !(a == b); }

private:
    QString m_chars;
    QList<quint32> m_starts; // where key i starts in m_chars; one more at the end
};
