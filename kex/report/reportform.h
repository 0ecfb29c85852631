#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// What the two report layouts share: the captions of their labels by field name
// ("QRLabel101", "QRcoltext1", "QRSys125" ...) and the language of the preview's messages.
class ReportForm : public QObject
{
    Q_OBJECT
public:
    ReportForm(QHash<QString, QString> builtInCaptions, QObject *parent)
        : QObject(parent), m_captions(std::move(builtInCaptions))
    {
    }

    void setCaption(const QString &field, const QString &text) { m_captions.insert(field, text); }
    QString caption(const QString &field) const { return m_captions.value(field); }
    QHash<QString, QString> captions() const { return m_captions; }

    // The language of the messages the preview shows ("ENGLISH" unless set).
    void setLanguage(const QString &language) { m_language = language; }
    QString language() const { return m_language; }

private:
    QHash<QString, QString> m_captions;
    QString m_language = QStringLiteral("ENGLISH");
};
