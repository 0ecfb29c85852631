#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <type_traits>

// Plain values and arrays written as they lie in memory, with a running CRC-32, for a file
// this program writes and reads back on the same machine (the search's words between
// sessions). The reader checks every size against what is left of the file.
class RawWriter
{
public:
    // Without a device the bytes are only summed.
    explicit RawWriter(QIODevice *out) : m_out(out) {}
    bool ok() const { return m_ok; }
    quint32 crc() const { return m_crc; }
    // Bytes written while off are left out of the sum.
    void setSumming(bool on) { m_summing = on; }
    void bytes(const void *data, qint64 size);
    template <class T> void value(T v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&v, sizeof v);
    }
    // A size, then the items.
    template <class T> void array(const T *data, qint64 count)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        value<qint64>(count);
        bytes(data, count * qint64(sizeof(T)));
    }
    // A QList, QByteArray or QString as its size, then its items.
    template <class Items> void items(const Items &items) { array(items.constData(), items.size()); }

private:
    QIODevice *m_out;
    quint32 m_crc = 0;
    bool m_ok = true;
    bool m_summing = true;
};

class RawReader
{
public:
    explicit RawReader(QIODevice *in);
    bool ok() const { return m_ok; }
    quint32 crc() const { return m_crc; }
    void setSumming(bool on) { m_summing = on; }
    void fail() { m_ok = false; }
    void bytes(void *data, qint64 size);
    template <class T> bool value(T *v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(v, sizeof *v);
        return m_ok;
    }
    // A count written by RawWriter::array, refused when its items would not fit in the rest.
    qint64 count(qint64 itemSize);
    // What RawWriter::items wrote, into a QList, QByteArray or QString.
    template <class Items> bool items(Items *items)
    {
        using T = std::remove_pointer_t<decltype(items->data())>;
        static_assert(std::is_trivially_copyable_v<T>);
        const qint64 n = count(sizeof(T));
        if (!m_ok)
            return false;
        items->resize(n);
        bytes(items->data(), n * qint64(sizeof(T)));
        return m_ok;
    }

private:
    QIODevice *m_in;
    qint64 m_left;
    quint32 m_crc = 0;
    bool m_ok = true;
    bool m_summing = true;
};
