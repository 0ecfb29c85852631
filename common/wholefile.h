#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Files the programs write are written whole or not at all: every write is checked and only a
// successful commit replaces the old file, so a full disk never leaves a truncated or empty
// file in its place and never reports success.
namespace WholeFile {

// Writes the bytes as the new content of the file; false with *error when it cannot.
bool write(const QString &path, const QByteArray &bytes, QString *error);

// For content that is streamed into the file: opens it without buffering, so that each write
// reports its own failure, which commit() then remembers.
bool open(QSaveFile &file, QString *error);
// Commits what was streamed; a failed write before it cancels the file instead.
bool commit(QSaveFile &file, QString *error);

} // namespace WholeFile
