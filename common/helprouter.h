#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QMouseEvent;
class QTextBrowser;
class QWidget;

// Opens the configured help file at a numbered context and serves the pop-up texts of the
// What's-this help. A help file is an HTML document with an anchor <a name="N"> per context;
// a pop-up topic file holds ".topic N" lines, each followed by the text of that topic.
// Relative names are taken from the program's folder; names match without regard to case.
class HelpRouter : public QObject
{
    Q_OBJECT
public:
    explicit HelpRouter(QObject *parent = nullptr);

    void setHelpFile(const QString &file) { m_helpFile = file; }
    QString helpFile() const { return m_helpFile; }
    void setPopupFile(const QString &file) { m_popupFile = file; }
    QString popupFile() const { return m_popupFile; }

    // The resolved path of a help or topic file name.
    static QString resolve(const QString &file);

    // Shows the help window at the context; returns false (after a message) when the help
    // file cannot be found.
    bool showContext(int context, QWidget *parent = nullptr);
    // The pop-up text of a context, empty when the topic file or the topic is missing.
    QString popupText(int context) const;

    QTextBrowser *browser() const;

private:
    QString m_helpFile;
    QString m_popupFile;
    QPointer<QWidget> m_window;
    QTextBrowser *m_browser = nullptr;
};

// What's-this mode: the next click on a control or a menu item shows the pop-up of its help
// context (a click on a menu title opens the menu, so that its items can be asked about). A
// right click on a control offers "What's this?" in place of the control's own context menu.
// F1 shows the help topic of the control that has the focus. The context of a control is its
// own "HelpContext" property or, when 0, that of the nearest enclosing control or window.
class WhatsThis : public QObject
{
    Q_OBJECT
public:
    using ContextHook = std::function<void(QObject *item, int &context)>;

    WhatsThis(QWidget *window, HelpRouter *router, ContextHook hook);

    static int inheritedContext(QObject *item);
    // The context the pop-up would use for this item (inherited, then the window's hook).
    int contextFor(QObject *item) const;
    bool active() const { return m_active; }

public slots:
    void enterMode();
    void leaveMode();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPopup(QObject *item, const QPoint &globalPos);
    void offerPopup(QWidget *control, const QPoint &globalPos);
    bool modeMousePress(QObject *watched, QMouseEvent *mouse);

    QWidget *m_window;
    HelpRouter *m_router;
    ContextHook m_hook;
    bool m_active = false;
    // The right click that asked in What's-this mode brings a context-menu event after it.
    bool m_swallowContextMenu = false;
};
