#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QComboBox;
class QLineEdit;
class QTableWidget;

// Whether what a window shows differs from what was loaded into it. Each part (the record
// form, the schedule grid) is a snapshot of its values; the snapshot taken when the part was
// loaded is compared with the one of now, so typing a value back as it was is no change.
class FormChanges : public QObject
{
    Q_OBJECT
public:
    using Snapshot = std::function<QStringList()>;

    explicit FormChanges(QObject *parent = nullptr);

    // Returns the part's number.
    int addPart(Snapshot snapshot);
    // Editing signals of these widgets report a possible change.
    void watch(QLineEdit *edit);
    void watch(QComboBox *box);
    void watch(QTableWidget *table);

    // While paused (a part being filled), edits are not reported one by one.
    void setPaused(bool paused) { m_paused = paused; }

    // What the part shows now is what is stored; -1: every part.
    void setBaseline(int part = -1);
    bool isModified(int part = -1) const;

signals:
    // A watched widget was edited; isModified() may have changed.
    void edited();

private:
    struct Part
    {
        Snapshot snapshot;
        QStringList baseline;
    };
    void report();

    QList<Part> m_parts;
    bool m_paused = false;
};
