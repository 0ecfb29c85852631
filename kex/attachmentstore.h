#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class IniFile;

// One file stored with a record, as listed: everything but its content.
struct AttachmentInfo
{
    qint64 id = 0;          // ATTID
    QString key;            // SKEY
    QVariant row;           // SVER of the schedule row; null when attached to the record
    QString fileName;
    QString mimeType;
    qint64 size = 0;
    QString sha256;         // lower-case hex
    QString addedBy;
    QVariant addedAt;       // day number with the time of day

    bool onRecord() const { return row.isNull() || !row.isValid(); }
};

// Every statement on KEX_ATTACH: files (certificates, photos, manuals) kept in the database
// with a record or one of its schedule rows. Each add and remove is its own transaction,
// independent of the record's save. A list never reads the contents; they are read one file
// at a time when a file is opened or saved.
class AttachmentStore
{
public:
    enum class Result { Ok, TooBig, Unreadable, Failed };

    static constexpr int DefaultMaxMB = 20;

    explicit AttachmentStore(const QString &connectionName = QString());
    void setConnectionName(const QString &name) { m_connection = name; }
    QSqlDatabase db() const;

    // The largest file that may be attached, in bytes.
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }
    qint64 maxBytes() const { return m_maxBytes; }
    // The limit set in the configuration file ([kex] AttachmentMaxMB, whole megabytes);
    // the default where it is absent, not a number or not above zero.
    static int maxMegabytes(const IniFile &ini);

    // The statement list() runs: every column but the content.
    static QString listStatement();
    // The attachments of a key, record and schedule rows alike, in the order they were added.
    bool list(const QString &key, QList<AttachmentInfo> *items, QString *error) const;

    // Stores the file for the key (row null: for the record). The size is checked before the
    // file is read; TooBig leaves the database untouched and gives the size in *added.
    Result add(const QString &key, const QVariant &row, const QString &path,
               AttachmentInfo *added, QString *error) const;
    // The same for bytes already in memory, named fileName.
    Result addBytes(const QString &key, const QVariant &row, const QString &fileName,
                    const QByteArray &content, AttachmentInfo *added, QString *error) const;

    // The content of one file, checked against its stored SHA-256.
    bool readContent(qint64 id, QByteArray *content, QString *error) const;
    // Writes the content to path whole, or leaves path as it was.
    bool saveTo(qint64 id, const QString &path, QString *error) const;
    bool remove(qint64 id, QString *error) const;

    static QString sha256Hex(const QByteArray &content);

private:
    QString m_connection;
    qint64 m_maxBytes = qint64(DefaultMaxMB) * 1024 * 1024;
};
