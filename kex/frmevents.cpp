/*
 * Two dialogs for an item's event log: TfrmEvents lists the events of one key in a read-only table
 * and drives add, edit and remove, and TfrmEventEdit edits the values of one event. Each change
 * goes straight to EventStore, and after every store call, successful or not, the list is read
 * again from the database. The event passed into the editor keeps its number and stamp, which
 * update and remove need for their conflict check. Buttons follow m_canEdit and the selection, and
 * the click handlers check m_canEdit again.
 */
#include "frmevents.h"

#include "daynumber.h"
#include "formtexts.h"
#include "history.h"
#include "historyview.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace EventTexts;

namespace {

// Items are enabled and selectable but never editable, on top of the table's NoEditTriggers.
QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

// ---- TfrmEventEdit ----

TfrmEventEdit::TfrmEventEdit(const QHash<int, QString> &texts, const QSqlDatabase &db,
                             const QString &language, QWidget *parent)
    : QDialog(parent), m_db(db), m_language(language)
{
    setObjectName(QStringLiteral("frmEventEdit"));
    setWindowTitle(texts.value(EditTitle));
    dtpEventDate = new QDateEdit(QDate::currentDate(), this);
    dtpEventDate->setObjectName(QStringLiteral("dtpEventDate"));
    dtpEventDate->setCalendarPopup(true);
    dtpEventDate->setDisplayFormat(DayNumber::shortDateFormat());
    cboEventKind = new QComboBox(this);
    cboEventKind->setObjectName(QStringLiteral("cboEventKind"));
    // Each item's data is the stored code and its text the translated name, so event() reads the
    // code back through currentData.
    for (const QString &kind : EventStore::kinds())
        cboEventKind->addItem(kindName(texts, kind), kind);
    memEventText = new QPlainTextEdit(this);
    memEventText->setObjectName(QStringLiteral("memEventText"));
    edtEventUser = new QLineEdit(History::loginName(), this);
    edtEventUser->setObjectName(QStringLiteral("edtEventUser"));
    // The name is limited while typing, but the text is not, so an overlong text is caught by
    // invalidReason on accept.
    edtEventUser->setMaxLength(EventStore::MaxUserLength);

    auto *form = new QFormLayout;
    form->addRow(texts.value(DateColumn), dtpEventDate);
    form->addRow(texts.value(KindColumn), cboEventKind);
    form->addRow(texts.value(TextColumn), memEventText);
    form->addRow(texts.value(UserColumn), edtEventUser);
    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(texts.value(OkButton), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnEventOk"));
    ok->setDefault(true);
    auto *cancel = buttons->addButton(texts.value(CancelButton), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnEventCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmEventEdit::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(480, 320);
}

void TfrmEventEdit::setEvent(const EquipmentEvent &event)
{
    // The whole event is kept so that event() returns its number and stamp unchanged along with
    // the edited values.
    m_event = event;
    dtpEventDate->setDate(event.date.isValid() ? event.date : QDate::currentDate());
    const int kind = cboEventKind->findData(event.kind);
    // An unknown stored kind selects the first entry, so saving would replace the stored code with
    // "D".
    cboEventKind->setCurrentIndex(kind < 0 ? 0 : kind);
    memEventText->setPlainText(event.text);
    edtEventUser->setText(event.user);
}

EquipmentEvent TfrmEventEdit::event() const
{
    EquipmentEvent event = m_event;
    event.date = dtpEventDate->date();
    event.kind = cboEventKind->currentData().toString();
    event.text = memEventText->toPlainText();
    // The name is trimmed, the text is kept as typed.
    event.user = edtEventUser->text().trimmed();
    return event;
}

void TfrmEventEdit::accept()
{
    // Empty text gets its own message and the focus before the general check, which would refuse
    // it too.
    if (memEventText->toPlainText().trimmed().isEmpty()) {
        ShowMessage(this, m_db, m_language, MessageKind::Error, QStringLiteral("mtError"),
                    QStringLiteral("EVENTNOTEXT"));
        memEventText->setFocus();
        return;
    }
    if (const QString reason = EventStore::invalidReason(event()); !reason.isEmpty()) {
        ShowMessage(this, m_db, m_language, MessageKind::Error, QStringLiteral("mtError"),
                    QStringLiteral("EVENTERR"), {reason});
        return;
    }
    QDialog::accept();
}

// ---- TfrmEvents ----

TfrmEvents::TfrmEvents(const QSqlDatabase &db, const QString &language, const QString &key,
                       bool canEdit, QWidget *parent)
    : QDialog(parent), m_db(db), m_language(language), m_key(key), m_canEdit(canEdit)
{
    setObjectName(QStringLiteral("frmEvents"));
    // Texts of the kexevents module in the chosen language, with fallback() passed for missing
    // entries.
    m_texts = ModuleTexts(db, QLatin1String(kModule), language, fallback());
    setWindowTitle(QStringLiteral("%1 - %2").arg(m_texts.value(Title), key));

    lstEvents = new QTableWidget(0, 4, this);
    lstEvents->setObjectName(QStringLiteral("lstEvents"));
    lstEvents->setHorizontalHeaderLabels({m_texts.value(DateColumn), m_texts.value(KindColumn),
                                          m_texts.value(TextColumn), m_texts.value(UserColumn)});
    lstEvents->verticalHeader()->hide();
    lstEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstEvents->setSelectionMode(QAbstractItemView::SingleSelection);
    lstEvents->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    connect(lstEvents, &QTableWidget::cellDoubleClicked, this, &TfrmEvents::lstEventsDblClick);
    connect(lstEvents, &QTableWidget::itemSelectionChanged, this, &TfrmEvents::updateButtons);

    auto *note = new QLabel(m_texts.value(StoredAtOnce), this);
    note->setObjectName(QStringLiteral("lblEventsStored"));
    note->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(this);
    auto button = [&](const char *name, int text) {
        auto *b = buttons->addButton(m_texts.value(text), QDialogButtonBox::ActionRole);
        b->setObjectName(QLatin1String(name));
        // Not auto-default, so these buttons do not become the default button when they take
        // focus.
        b->setAutoDefault(false);
        return b;
    };
    btnEventAdd = button("btnEventAdd", AddButton);
    btnEventEdit = button("btnEventEdit", EditButton);
    btnEventRemove = button("btnEventRemove", RemoveButton);
    // Close has the reject role, so it closes the dialog through the rejected connection below.
    btnEventClose = buttons->addButton(m_texts.value(CloseButton), QDialogButtonBox::RejectRole);
    btnEventClose->setObjectName(QStringLiteral("btnEventClose"));
    connect(btnEventAdd, &QPushButton::clicked, this, &TfrmEvents::btnEventAddClick);
    connect(btnEventEdit, &QPushButton::clicked, this, &TfrmEvents::btnEventEditClick);
    connect(btnEventRemove, &QPushButton::clicked, this, &TfrmEvents::btnEventRemoveClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lstEvents);
    layout->addWidget(note);
    layout->addWidget(buttons);
    resize(760, 420);
    reload();
}

bool TfrmEvents::reload()
{
    // The selected event's number is taken before m_events is replaced, so the same event is
    // selected again after reading; 0 matches no stored event because numbers start at 1.
    const int previous = currentIndex() >= 0 ? m_events.value(currentIndex()).number : 0;
    QString error;
    const bool ok = EventStore(m_db).read(m_key, &m_events, &error);
    // On failure the table is still rebuilt, from the empty list that read leaves behind.
    if (!ok)
        ReportError(this, error);
    // Dropping to zero rows first discards every old item before the new rows are filled.
    lstEvents->setRowCount(0);
    lstEvents->setRowCount(int(m_events.size()));
    for (int r = 0; r < m_events.size(); ++r) {
        const EquipmentEvent &e = m_events.at(r);
        lstEvents->setItem(r, 0, cell(DayNumber::formatDate(e.date)));
        lstEvents->setItem(r, 1, cell(kindName(m_texts, e.kind)));
        // One line in the list; the whole text in the tool tip and the editor.
        QTableWidgetItem *text = cell(QString(e.text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        text->setToolTip(PlainToolTip(e.text));
        lstEvents->setItem(r, 2, text);
        lstEvents->setItem(r, 3, cell(e.user));
        if (e.number == previous)
            lstEvents->selectRow(r);
    }
    lstEvents->resizeColumnToContents(0);
    lstEvents->resizeColumnToContents(1);
    updateButtons();
    return ok;
}

int TfrmEvents::currentIndex() const
{
    const QList<QTableWidgetSelectionRange> ranges = lstEvents->selectedRanges();
    if (ranges.isEmpty())
        return -1;
    const int row = ranges.first().topRow();
    // A row outside m_events gives -1, so callers can index m_events directly with any result that
    // is not negative.
    return row < m_events.size() ? row : -1;
}

void TfrmEvents::updateButtons()
{
    const bool chosen = currentIndex() >= 0;
    btnEventAdd->setEnabled(m_canEdit);
    btnEventEdit->setEnabled(m_canEdit && chosen);
    btnEventRemove->setEnabled(m_canEdit && chosen);
}

void TfrmEvents::reportFailure(EventStore::Result result, const QString &error)
{
    // Conflict gets its own message; the reload after it shows the current state, so an event
    // another user removed disappears from the list.
    ShowMessage(this, m_db, m_language, MessageKind::Error, QStringLiteral("mtError"),
                result == EventStore::Result::Conflict ? QStringLiteral("EVENTCONFLICT")
                                                       : QStringLiteral("EVENTERR"),
                {error});
    reload();
}

void TfrmEvents::btnEventAddClick()
{
    if (!m_canEdit)
        return;
    TfrmEventEdit editor(m_texts, m_db, m_language, this);
    EquipmentEvent fresh;
    fresh.date = QDate::currentDate();
    // A new event starts as today's, of the first kind, entered by the login name.
    fresh.kind = EventStore::kinds().first();
    fresh.user = History::loginName();
    editor.setEvent(fresh);
    if (editor.exec() != QDialog::Accepted)
        return;
    EquipmentEvent event = editor.event();
    QString error;
    const EventStore::Result result = EventStore(m_db).add(m_key, &event, &error);
    if (result != EventStore::Result::Ok) {
        reportFailure(result, error);
        return;
    }
    reload();
    // The new event is found again by its number, since sorting by date may put it on any row.
    for (int r = 0; r < m_events.size(); ++r) {
        if (m_events.at(r).number == event.number)
            lstEvents->selectRow(r);
    }
}

void TfrmEvents::btnEventEditClick()
{
    const int index = currentIndex();
    if (!m_canEdit || index < 0)
        return;
    TfrmEventEdit editor(m_texts, m_db, m_language, this);
    editor.setEvent(m_events.at(index));
    if (editor.exec() != QDialog::Accepted)
        return;
    EquipmentEvent event = editor.event();
    QString error;
    const EventStore::Result result = EventStore(m_db).update(m_key, &event, &error);
    if (result != EventStore::Result::Ok) {
        reportFailure(result, error);
        return;
    }
    reload();
}

void TfrmEvents::btnEventRemoveClick()
{
    const int index = currentIndex();
    if (!m_canEdit || index < 0)
        return;
    // A copy, because reload replaces m_events before the removal is reported.
    const EquipmentEvent event = m_events.at(index);
    // When the confirmation is declined nothing is removed and the list stays as it is.
    if (!ShowMessage(this, m_db, m_language, MessageKind::Confirmation,
                     QStringLiteral("mtConfirmation"), QStringLiteral("EVENTREMOVE"),
                     {DayNumber::formatDate(event.date), kindName(m_texts, event.kind)}))
        return;
    QString error;
    const EventStore::Result result = EventStore(m_db).remove(m_key, event, &error);
    if (result != EventStore::Result::Ok) {
        reportFailure(result, error);
        return;
    }
    reload();
}

void TfrmEvents::lstEventsDblClick()
{
    // Double-clicking does nothing for a user who may not edit.
    if (m_canEdit)
        btnEventEditClick();
}
