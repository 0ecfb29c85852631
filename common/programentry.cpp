#include "programentry.h"

#include "formtexts.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cstdio>
#include <cstring>

#ifndef KEX_VERSION
#define KEX_VERSION "0"
#endif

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

QString ProgramVersion()
{
    return QStringLiteral(KEX_VERSION);
}

QIcon ProgramIcon(const QString &name)
{
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    // Rendered once per size: no image-format plugin is needed at run time.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

int AnswerInfoOptions(int argc, char **argv, const ProgramAbout &about)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s (Zazedevizovez) %s\n", about.name, KEX_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            if (about.usage) {
                std::printf("%s\n\n%s\n", about.purpose, about.usage);
                std::printf("  --help     show this text and end\n"
                            "  --version  show the version and end\n");
                return 0;
            }
            std::printf("Usage: %s [--help] [--version]\n%s\n\n", about.name, about.purpose);
            std::printf(
                "Rorizu.INI is read from the folder of the program when it is there, else from\n"
                "$XDG_CONFIG_HOME/Rorizu.INI (usually ~/.config/Rorizu.INI), which starts as a\n"
                "copy of /etc/xdg/zazedevizovez/Rorizu.INI where an administrator put one.\n"
                "The key DBAlias of section [LoginInfo] names the database.\n\n"
                "  --help     show this text and end\n"
                "  --version  show the version and end\n");
            return 0;
        }
    }
    return -1;
}
