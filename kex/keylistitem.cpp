#include "keylistitem.h"

#include <algorithm>
#include <cstring>

static_assert(sizeof(KeyListItem) <= sizeof(QListWidgetItem) + 16,
              "a key list item must stay small: a list holds a million of them");

KeyListItem::KeyListItem(QStringView key) : QListWidgetItem(nullptr, ItemType)
{
    // Most keys are short and plain ASCII: copied as they are, without a conversion.
    if (key.size() <= kSmall
        && std::all_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        for (qsizetype i = 0; i < key.size(); ++i)
            m_bytes[i] = char(key[i].unicode());
        m_bytes[kSmall] = char(key.size());
        return;
    }
    const QByteArray utf8 = key.toUtf8();
    if (utf8.size() <= kSmall) {
        std::memcpy(m_bytes, utf8.constData(), size_t(utf8.size()));
        m_bytes[kSmall] = char(utf8.size());
        return;
    }
    // The length goes in front of the bytes: the item has no room for it beside the pointer.
    const quint32 length = quint32(utf8.size());
    char *bytes = new char[sizeof length + length];
    std::memcpy(bytes, &length, sizeof length);
    std::memcpy(bytes + sizeof length, utf8.constData(), length);
    std::memcpy(m_bytes, &bytes, sizeof bytes);
    m_bytes[kSmall] = kOnHeap;
}

KeyListItem::~KeyListItem()
{
    if (m_bytes[kSmall] == kOnHeap)
        delete[] heap();
}

const char *KeyListItem::heap() const
{
    const char *bytes;
    std::memcpy(&bytes, m_bytes, sizeof bytes);
    return bytes;
}

QString KeyListItem::key() const
{
    if (m_bytes[kSmall] == kOnHeap) {
        quint32 length;
        std::memcpy(&length, heap(), sizeof length);
        return QString::fromUtf8(heap() + sizeof length, qsizetype(length));
    }
    return QString::fromUtf8(m_bytes, qsizetype(quint8(m_bytes[kSmall])));
}

QVariant KeyListItem::data(int role) const
{
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        // A text set on the item afterwards wins over the key it was made with.
        const QVariant set = QListWidgetItem::data(role);
        return set.isValid() ? set : QVariant(key());
    }
    return QListWidgetItem::data(role);
}
