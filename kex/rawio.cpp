/*
 * Moves raw bytes between memory and a device while folding them into a zlib CRC-32. Once a writer
 * or reader has failed, every later call does nothing, so callers need only check ok() at the end.
 */
#include "rawio.h"

#include <zlib.h>

#include <limits>

namespace {

quint32 crcOf(quint32 crc, const void *data, qint64 size)
{
    const auto *bytes = static_cast<const Bytef *>(data);
    // zlib takes at most 4 GB at a time.
    while (size > 0) {
        // Each part is capped at the largest uInt, so a size beyond that is summed over several
        // calls.
        const auto part = uInt(std::min<qint64>(size, std::numeric_limits<uInt>::max()));
        crc = quint32(crc32(crc, bytes, part));
        bytes += part;
        size -= part;
    }
    return crc;
}

} // namespace

void RawWriter::bytes(const void *data, qint64 size)
{
    if (!m_ok || size == 0)
        return;
    if (m_summing)
        m_crc = crcOf(m_crc, data, size);
    if (m_out)
        m_ok = m_out->write(static_cast<const char *>(data), size) == size;
}

RawReader::RawReader(QIODevice *in) : m_in(in), m_left(in->size() - in->pos()) {}

void RawReader::bytes(void *data, qint64 size)
{
    if (!m_ok || size == 0)
        return;
    if (size < 0 || size > m_left || m_in->read(static_cast<char *>(data), size) != size) {
        m_ok = false;
        return;
    }
    m_left -= size;
    if (m_summing)
        m_crc = crcOf(m_crc, data, size);
}

qint64 RawReader::count(qint64 itemSize)
{
    qint64 n = -1;
    // The count is checked against the bytes left after the count itself was read. Example: with
    // 80 bytes left and 8-byte items, 10 passes and 11 fails; dividing keeps a huge count from
    // overflowing.
    if (!value(&n) || n < 0 || (itemSize > 0 && n > m_left / itemSize)) {
        m_ok = false;
        return 0;
    }
    return n;
}
