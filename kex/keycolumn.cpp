#include "keycolumn.h"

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

qsizetype KeyColumn::indexOf(QStringView key) const
{
    const qsizetype n = size();
    for (qsizetype i = 0; i < n; ++i) {
        if (m_starts[i + 1] - m_starts[i] == key.size() && at(i) == key)
            return i;
    }
    return -1;
}

void KeyColumn::append(QStringView key)
{
    if (m_starts.isEmpty())
        m_starts.append(0);
    m_chars.append(key);
    m_starts.append(m_chars.size());
}

void KeyColumn::appendUtf8(const char *bytes, qsizetype size)
{
    // Keys are mostly plain ASCII: widened in place, without a string made for each.
    bool ascii = true;
    for (qsizetype i = 0; i < size; ++i)
        ascii &= static_cast<unsigned char>(bytes[i]) < 0x80;
    if (!ascii) {
        append(QString::fromUtf8(bytes, size));
        return;
    }
    if (m_starts.isEmpty())
        m_starts.append(0);
    const qsizetype at = m_chars.size();
    m_chars.resize(at + size);
    char16_t *out = reinterpret_cast<char16_t *>(m_chars.data()) + at;
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char16_t(static_cast<unsigned char>(bytes[i]));
    m_starts.append(quint32(m_chars.size()));
}

void KeyColumn::reserve(qsizetype keys, qsizetype chars)
{
    m_starts.reserve(keys + 1);
    m_chars.reserve(chars);
}

void KeyColumn::squeeze()
{
    m_starts.squeeze();
    m_chars.squeeze();
}

void KeyColumn::clear()
{
    m_starts.clear();
    m_chars.clear();
}

QStringList KeyColumn::toList() const
{
    QStringList list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list << at(i).toString();
    return list;
}

KeyColumn KeyColumn::left(qsizetype count) const
{
    if (count >= size())
        return *this;
    KeyColumn column;
    if (count <= 0)
        return column;
    column.m_starts = m_starts.first(count + 1);
    column.m_chars = m_chars.left(m_starts[count]);
    return column;
}

void KeyColumn::appendFirst(const KeyColumn &other, qsizetype count)
{
    count = qMin(count, other.size());
    if (count <= 0)
        return;
    if (m_starts.isEmpty())
        m_starts.append(0);
    const quint32 base = quint32(m_chars.size());
    m_chars.append(QStringView(other.m_chars).first(other.m_starts[count]));
    for (qsizetype i = 1; i <= count; ++i)
        m_starts.append(base + other.m_starts[i]);
}
