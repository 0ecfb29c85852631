/*
 * Shows the configured HTML help in one reused window and pulls pop-up texts out of a topic file,
 * and turns F1, right clicks and clicks in What's-this mode into help for the control or menu item
 * under them. WhatsThis filters the events of the whole application and acts only on widgets of
 * its own window, plus that window's menus while the mode is on. Every request first finds a
 * context number: the nearest non-zero "HelpContext" property, then whatever the hook makes of it.
 * F1 passes that number to showContext, and a pop-up passes it to popupText. m_active holds the
 * mode and its override cursor, and m_swallowContextMenu carries a right click that already asked
 * over to the context-menu event that follows it.
 */
#include "helprouter.h"

#include "configlocation.h"
#include "formtexts.h"
#include "programdir.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>

HelpRouter::HelpRouter(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("HelpRouter1"));
}

// An empty name gives an empty path without any lookup, which callers treat as a file that cannot
// be found.
QString HelpRouter::resolve(const QString &file)
{
    if (file.isEmpty())
        return {};
    // Beside the program first; an installed suite keeps its help in share/.
    return ConfigLocation::findDataFile(file);
}

QTextBrowser *HelpRouter::browser() const
{
    return m_browser;
}

// The file is read anew on every call, so a help file that is edited between calls shows its new
// content. The error message names the resolved path, or the configured name when nothing was
// resolved.
bool HelpRouter::showContext(int context, QWidget *parent)
{
    const QString path = resolve(m_helpFile);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        ReportError(parent, QStringLiteral("The help file %1 cannot be opened.")
                                .arg(path.isEmpty() ? m_helpFile : path));
        return false;
    }
    // One window is built and then reused; WA_DeleteOnClose destroys it when closed, the QPointer
    // in m_window becomes null, and the next call builds a fresh one.
    if (!m_window) {
        auto *dialog = new QDialog(parent, Qt::Window);
        dialog->setObjectName(QStringLiteral("HelpWindow"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->resize(720, 560);
        auto *layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        m_browser = new QTextBrowser(dialog);
        m_browser->setObjectName(QStringLiteral("HelpBrowser"));
        m_browser->setOpenExternalLinks(true);
        layout->addWidget(m_browser);
        m_window = dialog;
        // m_browser is a plain pointer, so it must be cleared along with the dialog; otherwise
        // browser() and the next setHtml would use a deleted widget.
        connect(dialog, &QObject::destroyed, this, [this] { m_browser = nullptr; });
    }
    // The file names end in .chm for history; the content is HTML.
    m_browser->setHtml(QString::fromUtf8(file.readAll()));
    // The caption comes from the document's HTML title.
    m_window->setWindowTitle(m_browser->documentTitle());
    // Anchors are named by the decimal number, so context 120 scrolls to <a name="120">; context 0
    // asks for no anchor.
    if (context != 0)
        m_browser->scrollToAnchor(QString::number(context));
    // The three calls bring back a window that is already open behind others, not only a new one.
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return true;
}

// Every line is trimmed. A ".topic" line, matched without regard to case, opens a topic, and the
// text after its six characters is compared with the number. Example: ".topic 12", "Saves the
// record.", ".topic 13" gives "Saves the record." for context 12. The first matching topic wins,
// and an unreadable file gives an empty text.
QString HelpRouter::popupText(int context) const
{
    QFile file(resolve(m_popupFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QString wanted = QString::number(context);
    QStringList text;
    bool inTopic = false;
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1String(".topic"), Qt::CaseInsensitive)) {
            // The first ".topic" line after the wanted one ends its text.
            if (inTopic)
                break;
            inTopic = t.mid(6).trimmed() == wanted;
            continue;
        }
        if (inTopic)
            text << t;
    }
    return text.join(QLatin1Char('\n')).trimmed();
}

// Parented to the window, so the filter goes away with it. The filter sits on qApp because menus
// are top-level windows that a filter on the window alone would not see.
WhatsThis::WhatsThis(QWidget *window, HelpRouter *router, ContextHook hook)
    : QObject(window), m_window(window), m_router(router), m_hook(std::move(hook))
{
    setObjectName(QStringLiteral("WhatsThis1"));
    qApp->installEventFilter(this);
}

// Actions have no widget parents, so they climb through the menuAction of each enclosing menu
// instead. Other objects climb their parent chain up to and including the first window. A missing
// property reads as 0, and 0 comes back when nothing on the way has a context.
int WhatsThis::inheritedContext(QObject *item)
{
    // Menu items ask their own menu item, then the one they belong to.
    if (auto *action = qobject_cast<QAction *>(item)) {
        for (QAction *a = action; a; ) {
            const int ctx = a->property("HelpContext").toInt();
            if (ctx != 0)
                return ctx;
            QMenu *menu = qobject_cast<QMenu *>(a->parent());
            a = menu ? menu->menuAction() : nullptr;
            // Stops a menu chain that leads back to the starting action.
            if (a == action)
                break;
        }
        return 0;
    }
    for (QObject *o = item; o; o = o->parent()) {
        const int ctx = o->property("HelpContext").toInt();
        if (ctx != 0)
            return ctx;
        if (auto *w = qobject_cast<QWidget *>(o); w && w->isWindow())
            break;
    }
    return 0;
}

// The hook receives the inherited number by reference and may change it, even from 0 to a real
// context.
int WhatsThis::contextFor(QObject *item) const
{
    int context = inheritedContext(item);
    if (m_hook)
        m_hook(item, context);
    return context;
}

// setOverrideCursor stacks, so both guards keep each set matched by exactly one restore.
void WhatsThis::enterMode()
{
    if (m_active)
        return;
    m_active = true;
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
}

void WhatsThis::leaveMode()
{
    if (!m_active)
        return;
    m_active = false;
    QApplication::restoreOverrideCursor();
}

// Context 0 shows nothing. A missing topic shows the bare number, and topic text is HTML-escaped
// with its line breaks turned into <br> because QWhatsThis renders rich text.
void WhatsThis::showPopup(QObject *item, const QPoint &globalPos)
{
    const int context = contextFor(item);
    if (context == 0)
        return;
    const QString text = m_router->popupText(context);
    // The pop-up carries the caption of the What's-this help above its topic.
    const QString body = text.isEmpty() ? QString::number(context)
                                        : text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
    QWhatsThis::showText(globalPos, QStringLiteral("<b>What's this?</b><br>") + body, m_window);
}

// popup() does not block; the menu deletes itself once it hides. The control is held through a
// QPointer so that one deleted while the menu is open is not asked about.
void WhatsThis::offerPopup(QWidget *control, const QPoint &globalPos)
{
    auto *offer = new QMenu(m_window);
    offer->setObjectName(QStringLiteral("WhatsThisMenu"));
    connect(offer, &QMenu::aboutToHide, offer, &QObject::deleteLater);
    QAction *ask = offer->addAction(QStringLiteral("What's this?"));
    ask->setObjectName(QStringLiteral("WhatsThisItem"));
    const QPointer<QWidget> target(control);
    connect(ask, &QAction::triggered, this, [this, target, globalPos] {
        if (target)
            showPopup(target, globalPos);
    });
    offer->popup(globalPos);
}

namespace {

// Closes the open menus, submenus first.
void closeMenus()
{
    // Limited to 16 rounds so that a popup which stays the active one after close cannot loop
    // forever.
    for (int i = 0; i < 16 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
}

} // namespace

// A mouse press while the mode waits for the item to ask about; true when it was taken.
bool WhatsThis::modeMousePress(QObject *watched, QMouseEvent *mouse)
{
    const QPoint pos = mouse->position().toPoint();
    QObject *item = watched;
    if (auto *bar = qobject_cast<QMenuBar *>(watched)) {
        // A menu title opens its menu as usual; the item is asked about in the menu.
        if (QAction *title = bar->actionAt(pos); title && title->menu())
            return false;
    } else if (auto *menu = qobject_cast<QMenu *>(watched)) {
        // Outside the menu the press closes it or moves to another title, as usual.
        if (!menu->rect().contains(pos))
            return false;
        // A press on a separator or on empty space inside the menu is swallowed, and the mode
        // stays on for another try.
        QAction *action = menu->actionAt(pos);
        if (!action || action->isSeparator())
            return true;
        item = action;
    }
    // The menus close and the cursor is restored before the pop-up shows, so the pop-up is not
    // drawn under the What's-this cursor.
    closeMenus();
    leaveMode();
    // A right click is followed by a context-menu event, which this flag makes the filter swallow.
    m_swallowContextMenu = mouse->button() == Qt::RightButton;
    showPopup(item, mouse->globalPosition().toPoint());
    return true;
}

bool WhatsThis::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    auto *menu = qobject_cast<QMenu *>(watched);
    // Events of other windows and their widgets pass untouched.
    const bool inWindow = widget && widget->window() == m_window;
    // The menus of the window are windows of their own; they count while the mode is on.
    if (!inWindow && !(m_active && menu))
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // In a menu the Escape goes through as well, so the menu closes.
        if (key->key() == Qt::Key_Escape && m_active) {
            leaveMode();
            // Escape in an open menu closes it as well.
            return !menu;
        }
        // Choosing a menu item from the keyboard asks about it instead of running it.
        if (m_active && menu && menu->activeAction()
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                || key->key() == Qt::Key_Space)) {
            QAction *action = menu->activeAction();
            const QPoint pos = menu->mapToGlobal(menu->actionGeometry(action).center());
            closeMenus();
            leaveMode();
            showPopup(action, pos);
            return true;
        }
        // Plain F1 only, and not inside menus; with no focus widget the window's own context is
        // used.
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier && !menu) {
            QObject *focus = QApplication::focusWidget();
            m_router->showContext(contextFor(focus ? focus : m_window), m_window);
            return true;
        }
        return false;
    }
    case QEvent::ContextMenu: {
        // One case covers the context menu of a right click that asked, any context menu while the
        // mode is on, and a menu of the window. The flag is cleared, and only the window's own
        // events are consumed.
        if (m_swallowContextMenu || m_active || !inWindow) {
            m_swallowContextMenu = false;
            return inWindow;
        }
        offerPopup(widget, static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    // Any press clears a stale flag before mode handling may set it again.
    case QEvent::MouseButtonPress:
        m_swallowContextMenu = false;
        return m_active && modeMousePress(watched, static_cast<QMouseEvent *>(event));
    default:
        return false;
    }
}
