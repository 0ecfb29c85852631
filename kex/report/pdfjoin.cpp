#include "pdfjoin.h"

// qpdf 11's headers do not build as C++20 under clang 14 (a vector of a class not yet
// complete): this file alone is built as C++17, and keeps qpdf out of every other header.
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QIODevice>

#include <exception>
#include <vector>

namespace {
// What qpdf writes, passed on to the file in large pieces: it writes token by token, and the
// file is unbuffered so that each write reports its own failure. qpdf finishes its pipelines
// where an exception ends the program: a failed write is remembered and the rest dropped.
class DevicePipeline : public Pipeline
{
public:
    explicit DevicePipeline(QIODevice *device) : Pipeline("report file", nullptr), m_device(device)
    {
        m_pending.reserve(kChunk);
    }
    void write(unsigned char const *data, size_t len) override
    {
        if (!m_error.isEmpty())
            return;
        m_pending.append(reinterpret_cast<const char *>(data), qsizetype(len));
        if (m_pending.size() >= kChunk)
            flush();
    }
    void finish() override { flush(); }
    // Empty while every byte reached the device.
    QString error() const { return m_error; }

private:
    static constexpr qsizetype kChunk = 1 << 20;
    void flush()
    {
        if (m_error.isEmpty() && !m_pending.isEmpty() &&
            m_device->write(m_pending) != m_pending.size()) {
            m_error = m_device->errorString();
            if (m_error.isEmpty())
                m_error = QStringLiteral("the disk took only part of it");
        }
        m_pending.clear();
    }
    QIODevice *m_device;
    QByteArray m_pending;
    QString m_error;
};
} // namespace

struct PdfJoin::Files
{
    std::vector<std::unique_ptr<QPDF>> pdfs;

    // qpdf mends what it can read only in part: a part it had to mend is not the report.
    bool mended(QString *error) const
    {
        for (const auto &pdf : pdfs) {
            if (pdf->anyWarnings()) {
                *error = QString::fromStdString(pdf->getWarnings().front().what());
                return true;
            }
        }
        return false;
    }
};

PdfJoin::PdfJoin() : m_files(std::make_unique<Files>()) {}

PdfJoin::~PdfJoin() = default;

bool PdfJoin::append(const QByteArray &part, QString *error)
{
    try {
        auto pdf = std::make_unique<QPDF>();
        pdf->setSuppressWarnings(true);
        pdf->processMemoryFile("report part", part.constData(), size_t(part.size()));
        if (!m_files->pdfs.empty()) {
            QPDFPageDocumentHelper pages(*m_files->pdfs.front());
            for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(*pdf).getAllPages())
                pages.addPage(page, false);
        }
        m_files->pdfs.push_back(std::move(pdf));
        return !m_files->mended(error);
    } catch (const std::exception &e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
}

bool PdfJoin::write(QIODevice *device, QString *error)
{
    if (m_files->pdfs.empty()) {
        *error = QStringLiteral("there is no page to write");
        return false;
    }
    try {
        DevicePipeline out(device);
        QPDFWriter writer(*m_files->pdfs.front());
        writer.setOutputPipeline(&out);
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
        if (!out.error().isEmpty()) {
            *error = out.error();
            return false;
        }
        return !m_files->mended(error);
    } catch (const std::exception &e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
}
