#pragma once

#include <QDialog>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// The words of check results in one language (QCTEXT module "kexresult"): the names of the
// results, their short marks in the grid, the grid's column title and the dialog's labels.
struct ResultTexts
{
    QHash<int, QString> texts; // by QCID

    static ResultTexts load(const QSqlDatabase &db, const QString &language);
    // The stored codes in the order the dialog offers them.
    static const QStringList &codes();
    // The name and the mark of a stored code; an unknown code stands for itself.
    QString name(const QString &code) const;
    QString mark(const QString &code) const;
    QString columnTitle() const;
    QString text(int id) const { return texts.value(id); }
};

// The result of one scheduled check, entered beside the grid so the grid keeps its columns:
// the outcome (passed, failed, adjusted, limited use), who performed the check, the number of
// its certificate or report, the acceptance criteria, the deviation found and a remark. The
// values are those of KEX_DETAIL's columns of the same names; the dialog only edits them, the
// record's save writes them.
class ResultDialog : public QDialog
{
    Q_OBJECT
public:
    ResultDialog(const ResultTexts &texts, QWidget *parent = nullptr);

    // By column name (RESULT, PERFORMEDBY, CERTIFICATE, CRITERIA, DEVIATION, RESULTREMARK);
    // values() gives every column, null where empty.
    void setValues(const QVariantMap &values);
    QVariantMap values() const;
    // The title names the row: "Check result: row 2, Calibration".
    void setRowName(const QString &name);
    QString rowText(int row) const;
    // Shows the values only: nothing can be changed and OK is off.
    void setReadOnly(bool readOnly);

    QComboBox *dbeRESULT;
    QLineEdit *dbePERFORMEDBY;
    QLineEdit *dbeCERTIFICATE;
    QPlainTextEdit *dbeCRITERIA;
    QPlainTextEdit *dbeDEVIATION;
    QPlainTextEdit *dbeRESULTREMARK;

private:
    ResultTexts m_texts;
};
