#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

// The pages of PDF files joined into one: the first file is the base, whose catalogue and
// document information the result keeps; the pages of each later file are appended, their
// page streams copied as they are (no second compression). The files' bytes must outlive
// write(), which reads the streams from them.
class PdfJoin
{
public:
    PdfJoin();
    ~PdfJoin();
    PdfJoin(const PdfJoin &) = delete;
    PdfJoin &operator=(const PdfJoin &) = delete;

    // False with *error when the file cannot be read whole.
    bool append(const QByteArray &part, QString *error);
    // False with *error when there is no file or the device is not written.
    bool write(QIODevice *device, QString *error);

private:
    struct Files;
    std::unique_ptr<Files> m_files;
};
