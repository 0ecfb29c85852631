#include "wholefile.h"

namespace WholeFile {

namespace {
QString failure(const QSaveFile &file)
{
    return QStringLiteral("%1 cannot be written: %2").arg(file.fileName(), file.errorString());
}
} // namespace

bool open(QSaveFile &file, QString *error)
{
    // Buffered data would only reach the file at commit, where a failed flush goes unnoticed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = failure(file);
        return false;
    }
    return true;
}

bool commit(QSaveFile &file, QString *error)
{
    if (file.error() != QFileDevice::NoError) {
        *error = failure(file);
        file.cancelWriting();
        file.commit(); // removes the temporary file; the old file stays
        return false;
    }
    if (!file.commit()) {
        *error = failure(file);
        return false;
    }
    return true;
}

bool write(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!open(file, error))
        return false;
    if (file.write(bytes) != bytes.size()) {
        *error = failure(file);
        if (file.error() == QFileDevice::NoError)
            *error =
                QStringLiteral("%1 cannot be written: the disk took only part of it").arg(path);
        file.cancelWriting();
        file.commit();
        return false;
    }
    return commit(file, error);
}

} // namespace WholeFile
