/*
 * Builds the dialog that edits the result of one check, and supplies the words of check results in
 * one language. ResultTexts::load reads the texts of module kexresult and passes in built-in
 * English texts as the fallback. name and mark turn a stored code into its word through the code's
 * position in codes(). ResultDialog shows one labelled field per result column; setValues fills
 * the fields from a map keyed by column name, and values() returns the same keys for the record's
 * save.
 */
#include "resultdialog.h"

#include "historyview.h"
#include "recordstore.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// QCID of the texts of module "kexresult".
enum ResultText {
    // The names and the marks run in the same order as codes(): name and mark add a code's
    // position to PassedName or PassedMark, so putting a new id between them would shift every
    // lookup.
    TitleText = 0, ResultLabel, PerformedByLabel, CertificateLabel, CriteriaLabel, DeviationLabel,
    RemarkLabel, PassedName, FailedName, AdjustedName, LimitedName, PassedMark, FailedMark,
    AdjustedMark, LimitedMark, ColumnTitle, OkButton, CancelButton, RowText
};

const QHash<int, QString> &fallback()
{
    // Used when the database has no text for an id, and as the whole table when the loaded texts
    // are empty; RowText holds a %1 that rowText fills with a row number.
    static const QHash<int, QString> texts = {
        {TitleText, QStringLiteral("Check result")},
        {ResultLabel, QStringLiteral("&Result:")},
        {PerformedByLabel, QStringLiteral("&Performed by:")},
        {CertificateLabel, QStringLiteral("&Certificate / report no.:")},
        {CriteriaLabel, QStringLiteral("&Acceptance criteria:")},
        {DeviationLabel, QStringLiteral("De&viation found:")},
        {RemarkLabel, QStringLiteral("Re&marks:")},
        {PassedName, QStringLiteral("passed")},
        {FailedName, QStringLiteral("failed")},
        {AdjustedName, QStringLiteral("adjusted")},
        {LimitedName, QStringLiteral("limited use")},
        {PassedMark, QStringLiteral("P")},
        {FailedMark, QStringLiteral("F")},
        {AdjustedMark, QStringLiteral("A")},
        {LimitedMark, QStringLiteral("L")},
        {ColumnTitle, QStringLiteral("Res.")},
        {OkButton, QStringLiteral("OK")},
        {CancelButton, QStringLiteral("Cancel")},
        {RowText, QStringLiteral("row %1")},
    };
    return texts;
}

// The columns' sizes in the database: longer text would be refused by PostgreSQL at the save.
constexpr int kNameLength = 80;
constexpr int kTextLength = 2000;

// Makes a multi-line field in which Tab moves to the next field instead of being typed, and whose
// text is cut to kTextLength on every change.
QPlainTextEdit *textEdit(QWidget *parent, const char *name)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setTabChangesFocus(true);
    edit->setMinimumHeight(60);
    // A plain text edit has no maximum length of its own: what goes beyond is not taken.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] {
        const QString text = edit->toPlainText();
        if (text.size() <= kTextLength)
            return;
        // The blocker stops the shortened text from running this handler again; setPlainText puts
        // the cursor at the start, hence the move to the end. Pasting 2100 characters keeps the
        // first 2000.
        const QSignalBlocker blocker(edit);
        edit->setPlainText(text.left(kTextLength));
        edit->moveCursor(QTextCursor::End);
    });
    return edit;
}

QLineEdit *lineEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // The line edit itself refuses typing past 80 characters.
    edit->setMaxLength(kNameLength);
    return edit;
}

QVariant textValue(const QString &text)
{
    // An empty text becomes a null string variant, so an empty field is written as no value rather
    // than as an empty string.
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

} // namespace

ResultTexts ResultTexts::load(const QSqlDatabase &db, const QString &language)
{
    ResultTexts t;
    t.texts = ModuleTexts(db, QStringLiteral("kexresult"), language, fallback());
    return t;
}

const QStringList &ResultTexts::codes()
{
    static const QStringList list = {QStringLiteral("P"), QStringLiteral("F"), QStringLiteral("A"),
                                     QStringLiteral("L")};
    return list;
}

QString ResultTexts::name(const QString &code) const
{
    const qsizetype i = codes().indexOf(code);
    // The code's position picks the id: "A" is at index 2, so it gives AdjustedName, "adjusted"
    // unless the database has another word for it; a code outside codes(), such as "X", is
    // returned as it is.
    return i < 0 ? code : texts.value(PassedName + int(i), fallback().value(PassedName + int(i)));
}

QString ResultTexts::mark(const QString &code) const
{
    const qsizetype i = codes().indexOf(code);
    // Same lookup as name(), counted from PassedMark: "F" gives FailedMark, shown as "F" unless
    // the database has another word for it.
    return i < 0 ? code : texts.value(PassedMark + int(i), fallback().value(PassedMark + int(i)));
}

QString ResultTexts::columnTitle() const
{
    return texts.value(ColumnTitle, fallback().value(ColumnTitle));
}

ResultDialog::ResultDialog(const ResultTexts &texts, QWidget *parent)
    : QDialog(parent), m_texts(texts)
{
    // text() has no default of its own, so with no loaded texts every label would be empty; the
    // built-in table takes their place.
    if (m_texts.texts.isEmpty())
        m_texts.texts = fallback();
    setObjectName(QStringLiteral("frmResult"));
    setWindowTitle(m_texts.text(TitleText));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    dbeRESULT = new QComboBox(this);
    dbeRESULT->setObjectName(QStringLiteral("dbeRESULT"));
    // The first item, with empty text and empty data, stands for no result yet; values() turns it
    // into a null RESULT.
    dbeRESULT->addItem(QString(), QString());
    for (const QString &code : ResultTexts::codes())
        dbeRESULT->addItem(m_texts.name(code), code);
    dbePERFORMEDBY = lineEdit(this, "dbePERFORMEDBY");
    dbeCERTIFICATE = lineEdit(this, "dbeCERTIFICATE");
    dbeCRITERIA = textEdit(this, "dbeCRITERIA");
    dbeDEVIATION = textEdit(this, "dbeDEVIATION");
    dbeRESULTREMARK = textEdit(this, "dbeRESULTREMARK");
    const std::pair<QWidget *, int> rows[] = {
        {dbeRESULT, ResultLabel},      {dbePERFORMEDBY, PerformedByLabel},
        {dbeCERTIFICATE, CertificateLabel}, {dbeCRITERIA, CriteriaLabel},
        {dbeDEVIATION, DeviationLabel}, {dbeRESULTREMARK, RemarkLabel},
    };
    for (const auto &[field, label] : rows) {
        auto *caption = new QLabel(m_texts.text(label), this);
        // Label names follow the field names, so dbeRESULT gets lblRESULT; the buddy makes the &
        // shortcut of each label move the focus to its field.
        caption->setObjectName(QStringLiteral("lbl") + field->objectName().mid(3));
        caption->setBuddy(field);
        form->addRow(caption, field);
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("btnBox"));
    // The buttons get object names and the module's words in place of the style's own labels;
    // setReadOnly finds the OK button again by the name btnOK.
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setText(m_texts.text(OkButton));
    QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setText(m_texts.text(CancelButton));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(480, 440);
}

void ResultDialog::setRowName(const QString &name)
{
    setWindowTitle(m_texts.text(TitleText) + QStringLiteral(": ") + name);
}

QString ResultDialog::rowText(int row) const
{
    return m_texts.text(RowText).arg(row);
}

void ResultDialog::setReadOnly(bool readOnly)
{
    // A combo box has no read-only mode, so it is disabled; the text fields are set read-only
    // instead.
    dbeRESULT->setEnabled(!readOnly);
    dbePERFORMEDBY->setReadOnly(readOnly);
    dbeCERTIFICATE->setReadOnly(readOnly);
    dbeCRITERIA->setReadOnly(readOnly);
    dbeDEVIATION->setReadOnly(readOnly);
    dbeRESULTREMARK->setReadOnly(readOnly);
    if (QPushButton *ok = findChild<QPushButton *>(QStringLiteral("btnOK")))
        ok->setEnabled(!readOnly);
}

void ResultDialog::setValues(const QVariantMap &values)
{
    // Trimmed so that a code stored with padding still matches its item; an empty code matches the
    // first, empty item.
    const QString code = values.value(QStringLiteral("RESULT")).toString().trimmed();
    int index = dbeRESULT->findData(code);
    if (index < 0) {
        // A code this program does not know stays as it was stored.
        dbeRESULT->addItem(code, code);
        index = dbeRESULT->count() - 1;
    }
    dbeRESULT->setCurrentIndex(index);
    dbePERFORMEDBY->setText(values.value(QStringLiteral("PERFORMEDBY")).toString());
    dbeCERTIFICATE->setText(values.value(QStringLiteral("CERTIFICATE")).toString());
    dbeCRITERIA->setPlainText(values.value(QStringLiteral("CRITERIA")).toString());
    dbeDEVIATION->setPlainText(values.value(QStringLiteral("DEVIATION")).toString());
    dbeRESULTREMARK->setPlainText(values.value(QStringLiteral("RESULTREMARK")).toString());
}

QVariantMap ResultDialog::values() const
{
    // All six columns are always present; the text edits are already cut to kTextLength and the
    // line edits to kNameLength, so the values fit their database columns.
    return {
        {QStringLiteral("RESULT"), textValue(dbeRESULT->currentData().toString())},
        {QStringLiteral("PERFORMEDBY"), textValue(dbePERFORMEDBY->text())},
        {QStringLiteral("CERTIFICATE"), textValue(dbeCERTIFICATE->text())},
        {QStringLiteral("CRITERIA"), textValue(dbeCRITERIA->toPlainText())},
        {QStringLiteral("DEVIATION"), textValue(dbeDEVIATION->toPlainText())},
        {QStringLiteral("RESULTREMARK"), textValue(dbeRESULTREMARK->toPlainText())},
    };
}
