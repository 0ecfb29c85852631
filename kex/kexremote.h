#pragma once

#include <QObject>
#include <QString>

class TfrmKex;

// What another process may ask of a running kex over the session bus: show a record by its
// key (the monitor's double-click, a second "kex --key KEY") and come to the front.
class KexRemote : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.equipmentsuite.kex")
public:
    explicit KexRemote(TfrmKex *window);

public slots:
    // True when the key is shown; false when it is not in the key list or the window holds a
    // new entry or a Collect, which a request from outside must not throw away.
    Q_SCRIPTABLE bool ShowKey(const QString &key);
    Q_SCRIPTABLE void Activate();
    // The key of the record shown, empty when none.
    Q_SCRIPTABLE QString CurrentKey() const;

private:
    TfrmKex *m_window;
};
