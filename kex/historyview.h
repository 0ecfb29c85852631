#pragma once

#include "history.h"

#include <QDialog>
#include <QHash>
#include <QSqlDatabase>

class QPushButton;
class QTableWidget;
class QTextDocument;

// The texts of one module of QCTEXT in a language, by QCID, with English fallbacks for a
// database that lacks them.
QHash<int, QString> ModuleTexts(const QSqlDatabase &db, const QString &module,
                                const QString &language, const QHash<int, QString> &fallback);

// The history of one equipment record and its scheduled checks: when, who, with which
// program, which row, what kind of change, and each field's old and new value, in the
// language of the program; dates as dates. It prints and exports to PDF.
class THistoryView : public QDialog
{
    Q_OBJECT
public:
    THistoryView(const QSqlDatabase &db, const QString &language, const QString &key,
                 QWidget *parent = nullptr);

    // Reads the history; false and *error when it cannot be read.
    bool load(QString *error);
    QTableWidget *grid() const { return grdHistory; }
    // The history as a printable document.
    std::unique_ptr<QTextDocument> document() const;
    // Writes the document as a PDF file; false and *error when the file cannot be written.
    bool exportPdf(const QString &fileName, QString *error) const;

public slots:
    void btnPrintClick();
    void btnPdfClick();

private:
    QString fieldLabel(const QString &column) const;
    QString valueText(const QString &column, const QVariant &value) const;
    QString rowLabel(const HistoryEntry &entry) const;
    QString actionLabel(const QString &action) const;

    QSqlDatabase m_db;
    QString m_language;
    QString m_key;
    QHash<int, QString> m_texts;
    QHash<int, QString> m_formTexts;
    QHash<int, QString> m_equipmentTypes;
    QHash<int, QString> m_detailTypes;
    QTableWidget *grdHistory = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnPdf = nullptr;
    QPushButton *btnClose = nullptr;
};

// The records deleted and not created again, with who deleted them and when; the chosen one
// can be restored as a new current record.
class TDeletedRecords : public QDialog
{
    Q_OBJECT
public:
    TDeletedRecords(const QSqlDatabase &db, const QString &language, bool canRestore,
                    QWidget *parent = nullptr);

    bool load(QString *error);
    QTableWidget *grid() const { return grdDeleted; }
    // The key restored last, empty when none.
    QString restoredKey() const { return m_restored; }

public slots:
    void btnRestoreClick();

private:
    QSqlDatabase m_db;
    QString m_language;
    bool m_canRestore;
    QString m_restored;
    QHash<int, QString> m_texts;
    QTableWidget *grdDeleted = nullptr;
    QPushButton *btnRestore = nullptr;
    QPushButton *btnClose = nullptr;
};
