#include "inifile.h"

#include "programdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; its five unassigned bytes map to the
// control characters of the same number, as the Windows conversion routines do.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        text[i] = (b >= 0x80 && b <= 0x9F) ? QChar(kWindows1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

bool toWindows1252(const QString &text, QByteArray *bytes, QChar *missing)
{
    bytes->clear();
    bytes->reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes->append(char(u));
            continue;
        }
        const auto *end = std::end(kWindows1252High);
        const auto *found = std::find(std::begin(kWindows1252High), end, u);
        if (found == end) {
            *missing = c;
            return false;
        }
        bytes->append(char(0x80 + (found - std::begin(kWindows1252High))));
    }
    return true;
}

bool decodesCleanly(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    (void)decoder.decode(bytes).operator QString();
    return !decoder.hasError();
}

// The file as the profile routines see it: its encoding, its line-end style and its lines with
// their byte positions, so that a write can change the bytes of one key and nothing else.
struct IniText
{
    enum Encoding
    {
        Utf8,
        Utf16LE,
        Utf16BE,
        Windows1252
    };
    struct Line
    {
        qsizetype start = 0; // first byte of the line
        qsizetype end = 0;   // first byte of its line end
        qsizetype next = 0;  // first byte of the following line
        QString text;
    };

    QByteArray bytes;
    Encoding encoding = Utf8;
    qsizetype bomSize = 0;
    qsizetype contentEnd = 0; // before a trailing end-of-file mark (^Z)
    QString newLine = QStringLiteral("\n");
    QList<Line> lines;

    explicit IniText(const QByteArray &data = {});
    QString decode(QByteArrayView part) const;
    bool encode(const QString &text, QByteArray *out, QChar *missing) const;
    QString encodingName() const;

private:
    int unitSize() const { return encoding == Utf16LE || encoding == Utf16BE ? 2 : 1; }
    char16_t unitAt(qsizetype pos) const
    {
        if (encoding == Utf16LE)
            return char16_t(uchar(bytes[pos]) | (uchar(bytes[pos + 1]) << 8));
        if (encoding == Utf16BE)
            return char16_t((uchar(bytes[pos]) << 8) | uchar(bytes[pos + 1]));
        return uchar(bytes[pos]);
    }
};

IniText::IniText(const QByteArray &data) : bytes(data)
{
    const QByteArrayView all(bytes);
    // A byte-order mark alone does not make a file UTF-16: its body must be UTF-16 too.
    if (all.startsWith("\xFF\xFE") && all.size() % 2 == 0 &&
        decodesCleanly(QStringConverter::Utf16LE, all.sliced(2))) {
        encoding = Utf16LE;
        bomSize = 2;
    } else if (all.startsWith("\xFE\xFF") && all.size() % 2 == 0 &&
               decodesCleanly(QStringConverter::Utf16BE, all.sliced(2))) {
        encoding = Utf16BE;
        bomSize = 2;
    } else if (decodesCleanly(QStringConverter::Utf8, all)) {
        encoding = Utf8;
        bomSize = all.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    } else {
        encoding = Windows1252; // what Windows editors save as "ANSI"
    }

    const int unit = unitSize();
    // A DOS end-of-file mark after the last line ends the text, as it does for Windows.
    contentEnd = bytes.size();
    qsizetype mark = -1;
    for (qsizetype pos = contentEnd - unit; pos >= bomSize; pos -= unit) {
        const char16_t u = unitAt(pos);
        if (u == 0x1A)
            mark = pos;
        else if (u != u'\r' && u != u'\n')
            break;
    }
    if (mark >= 0)
        contentEnd = mark;

    // Lines end at CR LF, LF or a bare CR; the first line end found is the file's style.
    bool styleFound = false;
    qsizetype start = bomSize;
    qsizetype pos = bomSize;
    while (pos < contentEnd) {
        const char16_t u = unitAt(pos);
        if (u != u'\r' && u != u'\n') {
            pos += unit;
            continue;
        }
        qsizetype next = pos + unit;
        if (u == u'\r' && next < contentEnd && unitAt(next) == u'\n')
            next += unit;
        if (!styleFound) {
            styleFound = true;
            newLine = next - pos == 2 * unit ? QStringLiteral("\r\n") : QString(QChar(u));
        }
        lines.append({start, pos, next, decode(all.sliced(start, pos - start))});
        start = pos = next;
    }
    if (start < contentEnd)
        lines.append(
            {start, contentEnd, contentEnd, decode(all.sliced(start, contentEnd - start))});
}

QString IniText::decode(QByteArrayView part) const
{
    switch (encoding) {
    case Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE).decode(part);
    case Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE).decode(part);
    case Windows1252:
        return fromWindows1252(part);
    case Utf8:
        break;
    }
    return QString::fromUtf8(part);
}

bool IniText::encode(const QString &text, QByteArray *out, QChar *missing) const
{
    switch (encoding) {
    case Utf16LE:
        *out = QStringEncoder(QStringConverter::Utf16LE).encode(text);
        return true;
    case Utf16BE:
        *out = QStringEncoder(QStringConverter::Utf16BE).encode(text);
        return true;
    case Windows1252:
        return toWindows1252(text, out, missing);
    case Utf8:
        break;
    }
    *out = text.toUtf8();
    return true;
}

QString IniText::encodingName() const
{
    switch (encoding) {
    case Utf16LE:
        return QStringLiteral("UTF-16LE");
    case Utf16BE:
        return QStringLiteral("UTF-16BE");
    case Windows1252:
        return QStringLiteral("Windows-1252");
    case Utf8:
        break;
    }
    return QStringLiteral("UTF-8");
}

bool isSectionLine(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    const int close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

bool isKeyLine(const QString &line, QString *key, QString *value)
{
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    const QString k = line.left(eq).trimmed();
    if (k.isEmpty() || k.startsWith(QLatin1Char(';')))
        return false;
    *key = k;
    *value = line.mid(eq + 1).trimmed();
    return true;
}

// Reads a whole file from a descriptor; false with errno set when a read fails.
bool readAll(int fd, QByteArray *bytes)
{
    bytes->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes->append(buffer, n);
    }
}

bool writeAll(int fd, const char *data, qsizetype size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Holds an exclusive lock on a companion file for as long as it lives. The configuration file
// itself is replaced on each write, so the lock cannot live on it. Users of one group share
// the file, so the lock file takes the configuration file's mode and group; a lock file that
// is not writable for this user still locks when opened for reading.
class FileLock
{
public:
    FileLock(const QString &path, const struct stat *like)
    {
        const QByteArray name = QFile::encodeName(path);
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0 && like) {
            if (::fchown(m_fd, uid_t(-1), like->st_gid) != 0) {
                // not a member of the file's group: the lock keeps this user's group
            }
            ::fchmod(m_fd, (like->st_mode & 0666) | S_IRUSR | S_IWUSR);
        }
        if (m_fd < 0)
            m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0)
            m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
    }
    bool locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Writes the new file beside the old one and renames it over it, so that a failure at any
// point leaves the old file as it was. The new file takes the old one's owner, group and
// mode; *keepsOwner turns false when that cannot be done and nothing was changed.
bool replaceFile(const QString &path, const QByteArray &bytes, const struct stat *like,
                 bool *keepsOwner, QString *error)
{
    *keepsOwner = true;
    QByteArray tempName;
    Descriptor temp;
    for (int attempt = 0; attempt < 100 && temp.get() < 0; ++attempt) {
        tempName = QFile::encodeName(path) + ".tmp" +
                   QByteArray::number(QRandomGenerator::global()->generate(), 36);
        temp.reset(::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (temp.get() < 0 && errno != EEXIST)
            break;
    }
    if (temp.get() < 0) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, systemError(errno));
        return false;
    }
    auto fail = [&](int code) {
        ::unlink(tempName.constData());
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, systemError(code));
        return false;
    };
    if (like) {
        if ((like->st_uid != ::geteuid() || like->st_gid != ::getegid()) &&
            ::fchown(temp.get(), like->st_uid, like->st_gid) != 0) {
            *keepsOwner = false;
            ::unlink(tempName.constData());
            return false;
        }
        if (::fchmod(temp.get(), like->st_mode & 07777) != 0)
            return fail(errno);
    }
    if (!writeAll(temp.get(), bytes.constData(), bytes.size(), 0) || ::fsync(temp.get()) != 0)
        return fail(errno);
    if (::close(temp.release()) != 0)
        return fail(errno);
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errno);
    return true;
}

// For a file of another user in a folder this user may not write: the new bytes go into the
// file itself, under the lock. The room is taken first, so a full disk stops the write before
// any byte has changed.
bool writeInPlace(const QString &path, int fd, const QByteArray &old, const QByteArray &bytes,
                  qsizetype from, QString *error)
{
    if (bytes.size() > old.size() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes.size()) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, systemError(errno));
        return false;
    }
    if (!writeAll(fd, bytes.constData() + from, bytes.size() - from, from) ||
        ::ftruncate(fd, bytes.size()) != 0 || ::fsync(fd) != 0) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, systemError(errno));
        return false;
    }
    return true;
}

} // namespace

QString IniFile::resolvePath(const QString &fileName)
{
    QString path = fileName;
    if (!fileName.contains(QLatin1Char('/'))) {
        QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (dir.isEmpty())
            dir = QDir::homePath() + QLatin1String("/.config");
        path = dir + QLatin1Char('/') + fileName;
    }
    return ResolveCaseInsensitive(path);
}

IniFile::IniFile(const QString &fileName) : m_path(resolvePath(fileName)) {}

bool IniFile::exists() const
{
    return QFileInfo::exists(m_path);
}

bool IniFile::readRaw(const QString &section, const QString &key, QString *value) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const IniText text(file.readAll());
    bool inSection = false;
    for (const IniText::Line &line : text.lines) {
        QString name;
        if (isSectionLine(line.text, &name)) {
            if (inSection)
                return false; // a repeated section is not read: its first copy counts
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString k, v;
        if (inSection && isKeyLine(line.text, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            // The profile routines drop one pair of enclosing quotes.
            if (v.size() >= 2 &&
                (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
                v.back() == v.front())
                v = v.mid(1, v.size() - 2);
            *value = v.left(MaxValueLength);
            return true;
        }
    }
    return false;
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    QString value;
    return readRaw(section, key, &value) ? value : defaultValue.left(MaxValueLength);
}

bool IniFile::parseInteger(const QString &text, int *value)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    int base = 10;
    if (t.size() > 2 && (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))) {
        base = 16;
        t.remove(0, 2);
    } else if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    }
    if (t.isEmpty())
        return false;
    // Only a decimal number takes a sign: "-0x10" and "-$10" are no integers.
    bool negative = false;
    if (base == 10 && (t.front() == QLatin1Char('+') || t.front() == QLatin1Char('-'))) {
        negative = t.front() == QLatin1Char('-');
        t.remove(0, 1);
    }
    if (t.isEmpty())
        return false;
    for (QChar c : t) {
        const bool ok = base == 10 ? c.isDigit()
                                   : (c.isDigit() || (c.toLower() >= QLatin1Char('a') &&
                                                      c.toLower() <= QLatin1Char('f')));
        if (!ok || c.unicode() > 127)
            return false;
    }
    bool ok = false;
    const qlonglong magnitude = t.toLongLong(&ok, base);
    if (!ok)
        return false;
    // Hexadecimal values name the 32-bit pattern, as the profile routines read them.
    qlonglong result = negative ? -magnitude : magnitude;
    if (base == 16 && magnitude <= 0xFFFFFFFFLL)
        result = static_cast<qint32>(static_cast<quint32>(magnitude));
    if (result < INT_MIN || result > INT_MAX)
        return false;
    *value = static_cast<int>(result);
    return true;
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    QString text;
    int value = 0;
    if (readRaw(section, key, &text) && parseInteger(text, &value))
        return value;
    return defaultValue;
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    m_error.clear();
    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("Cannot create the folder %1").arg(folder);
        return false;
    }
    const QByteArray path = QFile::encodeName(m_path);
    struct stat before = {};
    const bool existed = ::stat(path.constData(), &before) == 0;
    if (existed && !S_ISREG(before.st_mode)) {
        m_error = QStringLiteral("%1 is not a file").arg(m_path);
        return false;
    }

    FileLock lock(m_path + QLatin1String(".lock"), existed ? &before : nullptr);
    // Without a lock file (a folder this user may not write) the file itself is locked; the
    // lock counts only if the name still leads to the file locked.
    Descriptor file;
    bool writable = false;
    int writeError = 0; // why the file could be opened only for reading
    struct stat st = {};
    bool exists = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        writable = fd >= 0;
        writeError = errno;
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) {
                m_error = QStringLiteral("%1 cannot be read: %2").arg(m_path, systemError(errno));
                return false;
            }
            exists = false;
            break;
        }
        file.reset(fd);
        exists = true;
        if (lock.locked())
            break;
        struct stat now = {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 &&
            ::stat(path.constData(), &now) == 0 && now.st_ino == st.st_ino &&
            now.st_dev == st.st_dev)
            break;
        file.reset();
        exists = false;
    }
    if (!lock.locked() && !exists) {
        m_error = QStringLiteral("Cannot lock %1").arg(m_path);
        return false;
    }
    if (exists && ::fstat(file.get(), &st) != 0) {
        m_error = QStringLiteral("%1 cannot be read: %2").arg(m_path, systemError(errno));
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("%1 is not a file").arg(m_path);
        return false;
    }

    // A file that cannot be read whole is never replaced: its other keys would be lost.
    QByteArray old;
    if (exists && !readAll(file.get(), &old)) {
        m_error = QStringLiteral("%1 cannot be read: %2").arg(m_path, systemError(errno));
        return false;
    }

    const IniText text(old);
    const QString nl = text.newLine;
    QString cleanValue = value;
    cleanValue.replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QString newLine = key + QLatin1Char('=') + cleanValue;

    // Where the change goes: the key's own line, the end of its section, or a new section.
    int sectionLine = -1;
    int lastLineOfSection = -1;
    int keyLine = -1;
    for (int i = 0; i < text.lines.size(); ++i) {
        const QString &line = text.lines[i].text;
        QString name, k, v;
        if (isSectionLine(line, &name)) {
            if (sectionLine >= 0)
                break; // the first matching section is the one the reads use
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                sectionLine = i;
                lastLineOfSection = i;
            }
            continue;
        }
        if (sectionLine >= 0) {
            if (!line.trimmed().isEmpty())
                lastLineOfSection = i;
            if (isKeyLine(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
                keyLine = i;
                break;
            }
        }
    }
    qsizetype from = 0;
    qsizetype removed = 0;
    QString inserted;
    if (keyLine >= 0) {
        const IniText::Line &line = text.lines[keyLine];
        from = line.start;
        removed = line.end - line.start;
        inserted = newLine;
    } else if (sectionLine >= 0) {
        const IniText::Line &line = text.lines[lastLineOfSection];
        if (line.next > line.end) {
            from = line.next;
            inserted = newLine + nl;
        } else {
            from = line.end;
            inserted = nl + newLine + nl;
        }
    } else {
        from = text.lines.isEmpty() ? qMax(text.contentEnd, text.bomSize) : text.lines.last().next;
        if (!text.lines.isEmpty() && text.lines.last().next == text.lines.last().end)
            inserted += nl;
        if (!text.lines.isEmpty() && !text.lines.last().text.trimmed().isEmpty())
            inserted += nl;
        inserted += QLatin1Char('[') + section + QLatin1Char(']') + nl + newLine + nl;
    }
    QByteArray encoded;
    QChar missing;
    if (!text.encode(inserted, &encoded, &missing)) {
        m_error = QStringLiteral("%1 is kept as %2, which has no character \"%3\" (U+%4): the "
                                 "value of %5 was not written")
                      .arg(m_path, text.encodingName(), QString(missing))
                      .arg(missing.unicode(), 4, 16, QLatin1Char('0'))
                      .arg(key);
        return false;
    }
    QByteArray result = old;
    result.replace(from, removed, encoded);
    if (exists && result == old)
        return true;

    if (exists && !writable) {
        m_error = QStringLiteral("%1 cannot be written: %2").arg(m_path, systemError(writeError));
        return false;
    }
    const bool folderWritable = ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
    if (!exists || folderWritable) {
        bool keepsOwner = true;
        if (replaceFile(m_path, result, exists ? &st : nullptr, &keepsOwner, &m_error))
            return true;
        if (keepsOwner)
            return false;
        m_error.clear(); // another user's file: change it where it is
    }
    return writeInPlace(m_path, file.get(), old, result, from, &m_error);
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
