#pragma once

#include <QString>
#include <QStringList>

// The shared configuration file with Windows profile semantics: section and key names are
// compared without regard to case, values are text, integers may be written in hexadecimal
// ("0x1F", "$1F"), booleans are integers, and an absent or unreadable value gives the default.
//
// A file brought from Windows reads as Windows reads it: UTF-16 with a byte-order mark, UTF-8
// with or without one, else Windows-1252; lines end at CR LF, LF or a bare CR; a trailing ^Z
// ends the text; a section that appears twice is read in its first copy.
//
// Nothing is cached: every read looks at the file as it is now. Every write takes a lock,
// re-reads the file, changes the bytes of the one key (in the file's own encoding and line
// ends; every other byte stays) and replaces the file atomically, keeping its owner, group and
// mode, so that two programs writing at once lose nothing and a crash or a full disk never
// leaves a truncated file. A file that cannot be read is never replaced, and a value the file's
// encoding cannot hold is refused.
class IniFile
{
public:
    // A name without a folder is the user's configuration file of that name (in the XDG
    // configuration folder); a file name is matched without regard to letter case.
    explicit IniFile(const QString &fileName);

    QString fileName() const { return m_path; }
    bool exists() const;

    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue) const;
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;

    // Returns false and fills error() when the file cannot be written.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value);

    QString error() const { return m_error; }

    // The value rules on their own, for the places that parse profile values.
    static bool parseInteger(const QString &text, int *value);
    // Where a bare file name is kept on this platform.
    static QString resolvePath(const QString &fileName);

    static constexpr int MaxValueLength = 2047;

private:
    bool readRaw(const QString &section, const QString &key, QString *value) const;

    QString m_path;
    QString m_error;
};
