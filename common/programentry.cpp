#include "programentry.h"

#include "formtexts.h"

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ReportError(nullptr, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ReportError(nullptr, QStringLiteral("Unknown error"));
    }
    return false;
}
