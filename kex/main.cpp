#include "frmkex.h"

#include "instancebus.h"
#include "programentry.h"

namespace {
// "kex --key KEY" (or --key=KEY) opens the editor at that record.
QString keyArgument(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--key") && i + 1 < argc)
            return QString::fromLocal8Bit(argv[i + 1]);
        if (arg.startsWith(QLatin1String("--key=")))
            return arg.mid(6);
    }
    return QString();
}
} // namespace

int main(int argc, char **argv)
{
    const QString key = keyArgument(argc, argv);
    TfrmKex::setStartKey(key);
    // A second start hands its key to the running editor, then ends as before.
    return RunProgram<TfrmKex>(
        argc, argv, "KEX Menu",
        {"kex", "kex, the equipment editor of the Zazedevizovez suite: devices, accessories and "
                "reagents\nwith their master data and scheduled checks."},
        [key] {
            if (key.isEmpty())
                InstanceBus::call(QStringLiteral("kex"), QStringLiteral("Activate"));
            else
                InstanceBus::call(QStringLiteral("kex"), QStringLiteral("ShowKey"), {key});
        });
}
