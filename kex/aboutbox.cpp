/*
 * Builds a fixed-size modal About dialog with the program's name, version and contact details. The
 * labels for e-mail and web are LinkLabels that call a handler on mouse release, and those
 * handlers open the mail client or the browser through QDesktopServices. The mail, web and
 * telephone values come from static accessors, so the labels and the click handlers share one
 * value. setVisible fills the icon and centres the dialog each time it is shown.
 */
#include "aboutbox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Gives each label an object name, so it can be found with findChild.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// A label that reads as a link and runs a handler when clicked.
class LinkLabel : public QLabel
{
public:
    // The style sheet only makes the text look like a link. The click behaviour comes from
    // mouseReleaseEvent.
    LinkLabel(const QString &text, QWidget *parent, std::function<void()> onClick)
        : QLabel(text, parent), m_onClick(std::move(onClick))
    {
        setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The base class runs first, then the handler, so QLabel's own release handling still
        // takes place.
        QLabel::mouseReleaseEvent(event);
        m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

QString TAboutBox::mailAddress()
{
    return QStringLiteral("kex@example.org");
}

QString TAboutBox::webAddress()
{
    return QStringLiteral("https://example.org/kex");
}

QString TAboutBox::telephoneNumber()
{
    return QStringLiteral("+44 20 7946 0321");
}

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Info"));
    // No maximise or minimise buttons. SetFixedSize on the layout at the end keeps the size fixed.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);

    ProgramIcon = makeLabel(this, "ProgramIcon", QString());
    // 48 by 48 pixels. setVisible later scales the icon to this size.
    ProgramIcon->setFixedSize(48, 48);
    T = makeLabel(this, "T", QStringLiteral("Zazedevizovez"));
    QFont big = T->font();
    // 1.4 times the label's normal point size, in bold, for the program name.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    T->setFont(big);
    Label1 = makeLabel(this, "Label1", QStringLiteral("Administration"));
    Version = makeLabel(this, "Version", QStringLiteral("Version 2.32"));

    Label3 = makeLabel(this, "Label3", QStringLiteral("Contact "));
    Label10 = makeLabel(this, "Label10", QStringLiteral("Zazedevizovez project"));
    Label12 = makeLabel(this, "Label12", QStringLiteral("Laboratory IT"));
    Label4 = makeLabel(this, "Label4", QString());
    Label5 = makeLabel(this, "Label5", QString());
    Label8 = makeLabel(this, "Label8", QStringLiteral("Tel."));
    Label9 = makeLabel(this, "Label9", telephoneNumber());
    // The "E-Mail" caption and the address beside it (Label11) both run Label6Click, so clicking
    // either one starts a mail.
    Label6 = new LinkLabel(QStringLiteral("E-Mail"), this, [this] { Label6Click(); });
    Label6->setObjectName(QStringLiteral("Label6"));
    Label11 = new LinkLabel(mailAddress(), this, [this] { Label6Click(); });
    Label11->setObjectName(QStringLiteral("Label11"));
    Label2 = makeLabel(this, "Label2", QStringLiteral("Web"));
    Label7 = new LinkLabel(webAddress(), this, [this] { Label7Click(); });
    Label7->setObjectName(QStringLiteral("Label7"));
    // Empty and hidden, though they keep their places in rows 2 and 3 of the contact grid.
    Label4->hide();
    Label5->hide();

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    // The OK button is the default button, so Enter also accepts the dialog.
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    auto *head = new QVBoxLayout;
    head->addWidget(T);
    head->addWidget(Label1);
    head->addWidget(Version);
    auto *top = new QHBoxLayout;
    top->addWidget(ProgramIcon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(head, 1);

    // Column 0 holds the captions and column 1 holds the values. "Contact" is aligned to the top
    // so it sits beside the first of the lines that follow it.
    auto *contact = new QGridLayout;
    contact->setHorizontalSpacing(16);
    contact->addWidget(Label3, 0, 0, Qt::AlignTop);
    contact->addWidget(Label10, 0, 1);
    contact->addWidget(Label12, 1, 1);
    contact->addWidget(Label4, 2, 1);
    contact->addWidget(Label5, 3, 1);
    contact->addWidget(Label8, 4, 0);
    contact->addWidget(Label9, 4, 1);
    contact->addWidget(Label6, 5, 0);
    contact->addWidget(Label11, 5, 1);
    contact->addWidget(Label2, 6, 0);
    contact->addWidget(Label7, 6, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 12);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(contact);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Uses the icon of the parent's top-level window, or the application icon if there is no parent.
// If that is null, it uses the theme icon, and then the style's computer icon.
QIcon TAboutBox::programIcon() const
{
    // A window without an icon of its own carries the application's.
    const QIcon icon = parentWidget() ? parentWidget()->window()->windowIcon()
                                      : QApplication::windowIcon();
    if (!icon.isNull())
        return icon;
    return QIcon::fromTheme(QStringLiteral("accessories-dictionary"),
                            style()->standardIcon(QStyle::SP_ComputerIcon));
}

void TAboutBox::setVisible(bool visible)
{
    if (visible) {
        // The icon is taken when shown: the program sets it after its windows exist.
        ProgramIcon->setPixmap(programIcon().pixmap(ProgramIcon->size()));
        // adjustSize runs before size() is read, so the centring uses the dialog's final size.
        adjustSize();
        // Centred on the screen the main window is on, not on the main window.
        QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        // The move is skipped when no screen is known. Centring uses availableGeometry, so panels
        // and task bars are left out.
        if (screen)
            move(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, size(),
                                     screen->availableGeometry())
                     .topLeft());
    }
    // The base class is called last, so the dialog first appears already placed and with its icon.
    QDialog::setVisible(visible);
}

void TAboutBox::OKButtonClick()
{
    accept();
}

void TAboutBox::Label6Click()
{
    // The same address that Label11 shows, with the mailto: scheme in front.
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + mailAddress()));
}

void TAboutBox::Label7Click()
{
    QDesktopServices::openUrl(QUrl(webAddress()));
}
