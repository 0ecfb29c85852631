#include "keylistitem.h"

#include <QList>

#include <algorithm>
#include <cstring>

static_assert(sizeof(KeyListItem) <= sizeof(QListWidgetItem) + 16,
              "a key list item must stay small: a list holds a million of them");

namespace {
// Items of the key list are made and deleted on the GUI thread only. The blocks go back when
// the last item is gone, which is what a list made anew (a search, a Collect) does first.
class ItemBlocks
{
public:
    void *take()
    {
        ++m_live;
        if (m_free) {
            void *slot = m_free;
            m_free = *static_cast<void **>(slot);
            return slot;
        }
        if (m_blocks.isEmpty() || m_used == kPerBlock) {
            m_blocks.append(static_cast<char *>(::operator new(kPerBlock * kSlot)));
            m_used = 0;
        }
        return m_blocks.constLast() + kSlot * m_used++;
    }
    void give(void *slot)
    {
        *static_cast<void **>(slot) = m_free;
        m_free = slot;
        if (--m_live == 0) {
            for (char *block : std::as_const(m_blocks))
                ::operator delete(block);
            m_blocks.clear();
            m_free = nullptr;
            m_used = 0;
        }
    }

    static constexpr size_t kSlot = (sizeof(KeyListItem) + alignof(KeyListItem) - 1)
                                    / alignof(KeyListItem) * alignof(KeyListItem);

private:
    static constexpr size_t kPerBlock = 8192;
    QList<char *> m_blocks;
    void *m_free = nullptr;
    size_t m_used = 0;
    qsizetype m_live = 0;
};

ItemBlocks &itemBlocks()
{
    // Never destroyed: an item deleted late at exit still has its blocks.
    static auto *blocks = new ItemBlocks;
    return *blocks;
}
} // namespace

void *KeyListItem::operator new(size_t size)
{
    // A class derived from this one is bigger than a slot.
    if (size != sizeof(KeyListItem))
        return ::operator new(size);
    return itemBlocks().take();
}

void KeyListItem::operator delete(void *item, size_t size)
{
    if (size != sizeof(KeyListItem)) {
        ::operator delete(item);
        return;
    }
    itemBlocks().give(item);
}

KeyListItem::KeyListItem(QAnyStringView key) : QListWidgetItem(nullptr, ItemType)
{
    assign(key);
}

void KeyListItem::setKey(QAnyStringView key)
{
    if (m_bytes[kSmall] == kOnHeap)
        delete[] heap();
    std::fill(std::begin(m_bytes), std::end(m_bytes), char(0));
    assign(key);
}

void KeyListItem::assign(QAnyStringView key)
{
    // Most keys are short and plain ASCII: copied as they are, without a conversion.
    const bool copied = key.size() <= kSmall && key.visit([this](auto text) {
        if constexpr (std::is_same_v<decltype(text), QUtf8StringView>) {
            return false;
        } else {
            for (qsizetype i = 0; i < text.size(); ++i) {
                const char16_t c = QChar(text[i]).unicode();
                if (c >= 0x80)
                    return false;
                m_bytes[i] = char(c);
            }
            m_bytes[kSmall] = char(text.size());
            return true;
        }
    });
    if (copied)
        return;
    std::fill(std::begin(m_bytes), std::end(m_bytes), char(0));
    const QByteArray utf8 = key.toString().toUtf8();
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

QUtf8StringView KeyListItem::utf8() const
{
    if (m_bytes[kSmall] == kOnHeap) {
        quint32 length;
        std::memcpy(&length, heap(), sizeof length);
        return QUtf8StringView(heap() + sizeof length, qsizetype(length));
    }
    return QUtf8StringView(m_bytes, qsizetype(quint8(m_bytes[kSmall])));
}

QString KeyListItem::key() const
{
    return utf8().toString();
}

bool KeyListItem::holds(QAnyStringView key) const
{
    return QAnyStringView::equal(utf8(), key);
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
