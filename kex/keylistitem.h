#pragma once

#include <QAnyStringView>
#include <QListWidgetItem>

// An item of the key list that keeps its key in itself as UTF-8: short keys (up to 15 bytes)
// need no allocation of their own, so an item costs about half of a plain QListWidgetItem with
// its text, which is what decides the memory of a list of a million keys.
class KeyListItem : public QListWidgetItem
{
public:
    enum { ItemType = QListWidgetItem::UserType + 1 };

    explicit KeyListItem(QAnyStringView key);
    ~KeyListItem() override;
    KeyListItem(const KeyListItem &) = delete;
    KeyListItem &operator=(const KeyListItem &) = delete;

    QVariant data(int role) const override;
    QString key() const;
    // Gives the item another key (an item reused for another row of a list made anew).
    void setKey(QAnyStringView key);
    // The item's key is this one; compared without making a string.
    bool holds(QAnyStringView key) const;

    // Items come from blocks of their own: a million of them without malloc's bookkeeping
    // and rounding on each (about 8 MB).
    static void *operator new(size_t size);
    static void operator delete(void *item, size_t size);

private:
    static constexpr int kSmall = 15;
    static constexpr char kOnHeap = char(0xff);
    // Up to kSmall bytes of the key, and their count in the last byte; a longer key is on the
    // heap, its pointer in the first bytes and kOnHeap in the last.
    char m_bytes[kSmall + 1] = {};
    const char *heap() const;
    // The key's bytes, wherever they are kept.
    QUtf8StringView utf8() const;
    void assign(QAnyStringView key);
};
