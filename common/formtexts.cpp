#include "formtexts.h"

#include "database.h"
#include "schema.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolButton>
#include <QWidget>

namespace {

// Windowed controls take at most 255 characters through the caption buffer.
constexpr int kWindowTextLimit = 255;

void applyText(QObject *component, const QString &text, bool menuItems)
{
    if (auto *action = qobject_cast<QAction *>(component)) {
        if (menuItems)
            action->setText(text);
    } else if (auto *toolButton = qobject_cast<QToolButton *>(component)) {
        toolButton->setToolTip(PlainToolTip(text));
    } else if (auto *label = qobject_cast<QLabel *>(component)) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (auto *button = qobject_cast<QAbstractButton *>(component)) {
        button->setText(text.left(kWindowTextLimit));
    } else if (auto *group = qobject_cast<QGroupBox *>(component)) {
        group->setTitle(text.left(kWindowTextLimit));
    } else if (auto *widget = qobject_cast<QWidget *>(component)) {
        // A panel, picker or navigator keeps its text as its window text.
        widget->setWindowTitle(text.left(kWindowTextLimit));
        widget->setProperty("Caption", text.left(kWindowTextLimit));
    }
}

// The messages that ship with the suite, for when the database cannot give them.
QString builtInMessage(const QString &language, const QString &key)
{
    static const QHash<QString, QStringList> messages = [] {
        QHash<QString, QStringList> byKey;
        for (const QStringList &row : Schema::readTsv(QStringLiteral(":/data/messages.tsv"))) {
            if (row.size() >= 3)
                byKey.insert(row[0], {row[1], row[2]});
        }
        return byKey;
    }();
    const auto it = messages.constFind(key);
    if (it == messages.constEnd())
        return {};
    if (language.compare(QLatin1String("GERMAN"), Qt::CaseInsensitive) == 0)
        return it->at(1);
    if (language.compare(QLatin1String("ENGLISH"), Qt::CaseInsensitive) == 0)
        return it->at(0);
    return {};
}

} // namespace

QString PlainToolTip(const QString &text)
{
    // Tool tips take markup whenever a text looks like it; such a text is shown escaped.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

bool LoadFormTexts(QWidget *window, const QSqlDatabase &db, const QString &language,
                   bool menuItems)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!Database::exec(query, QStringLiteral("select * from QCTEXT where QCMODUL=:A"),
                        {window->windowTitle()})) {
        ReportError(window, Database::errorText(query));
        return false;
    }
    const int textColumn = query.record().indexOf(language);
    const int idColumn = query.record().indexOf(QStringLiteral("QCID"));
    if (textColumn < 0 || idColumn < 0) {
        ReportError(window, QStringLiteral("Field '%1' not found").arg(textColumn < 0 ? language : QStringLiteral("QCID")));
        return false;
    }

    // Components in the window's order, looked up once instead of per row.
    QMultiHash<int, QObject *> byTag;
    QList<QObject *> ordered = window->findChildren<QObject *>();
    for (QObject *o : std::as_const(ordered)) {
        const QVariant tag = o->property(kTagProperty);
        if (tag.isValid() && tag.toInt() != 0)
            byTag.insert(tag.toInt(), o);
    }

    while (query.next()) {
        const QString text = query.value(textColumn).toString();
        const int id = query.value(idColumn).toInt();
        if (id == 0) {
            window->setWindowTitle(text);
            continue;
        }
        QList<QObject *> matches = byTag.values(id);
        // QMultiHash returns the most recently inserted first: restore the window's order.
        std::reverse(matches.begin(), matches.end());
        for (QObject *o : std::as_const(matches))
            applyText(o, text, menuItems);
    }
    return true;
}

QString GetMessageText(const QSqlDatabase &db, const QString &language, const QString &key)
{
    // A database that cannot be read, or that lacks the row, gives the shipped text: a message
    // box is never blank. A language the suite does not know still gives an empty text.
    if (!db.isOpen())
        return builtInMessage(language, key);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!Database::exec(query, QStringLiteral("SELECT * FROM MESSAGES WHERE SKEY=?"), {key}))
        return builtInMessage(language, key);
    const int column = query.record().indexOf(language);
    if (column < 0)
        return builtInMessage(language, key);
    while (query.next()) {
        // The database may compare without regard to case: keys match only as a whole.
        if (query.value(QStringLiteral("SKEY")).toString() == key)
            return query.value(column).toString();
    }
    return builtInMessage(language, key);
}

bool ShowMessageBox(QWidget *parent, MessageKind kind, const QString &title, const QString &text)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    // Texts come from the database: what was typed is shown, never interpreted as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (kind) {
    case MessageKind::Error:
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        break;
    case MessageKind::Information:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageKind::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    const int answer = box.exec();
    return kind != MessageKind::Confirmation || answer == QMessageBox::Yes;
}

bool ShowMessage(QWidget *parent, const QSqlDatabase &db, const QString &language,
                 MessageKind kind, const QString &titleKey, const QString &bodyKey,
                 const QStringList &args)
{
    QString body = GetMessageText(db, language, bodyKey);
    for (const QString &arg : args)
        body = body.arg(arg);
    return ShowMessageBox(parent, kind, GetMessageText(db, language, titleKey), body);
}

QMessageBox::StandardButton AskMessage(QWidget *parent, const QSqlDatabase &db,
                                       const QString &language, const QString &titleKey,
                                       const QString &bodyKey, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton,
                                       const QStringList &args)
{
    QString body = GetMessageText(db, language, bodyKey);
    for (const QString &arg : args)
        body = body.arg(arg);
    QMessageBox box(parent);
    box.setWindowTitle(GetMessageText(db, language, titleKey));
    box.setTextFormat(Qt::PlainText);
    box.setText(body);
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(buttons);
    box.setDefaultButton(defaultButton);
    if (buttons.testFlag(QMessageBox::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    // Closing the box without a button counts as its escape button.
    if (!(buttons & QMessageBox::StandardButton(answer)))
        return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::No;
    return QMessageBox::StandardButton(answer);
}

void ReportError(QWidget *parent, const QString &text)
{
    ShowMessageBox(parent, MessageKind::Error, QStringLiteral("Error"), text);
}
