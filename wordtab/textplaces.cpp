/*
 * Answers where a QCTEXT row shows up, from a table of module, Tag number and control names kept
 * in the source. all() turns the table into a map from module to Tag to names, and controls()
 * builds that map once and looks it up. program() maps a module to the program that reads it.
 * describe() joins the program name with the controls, the window title or a text number, and
 * takes its fixed words from message texts in the chosen language.
 */
#include "textplaces.h"

#include "formtexts.h"

#include <QSqlDatabase>

namespace {

// One entry of the table: a module, a Tag number and the controls that carry that Tag.
struct Place
{
    // Becomes the outer key of all() and is matched exactly against the module given to controls()
    // and describe().
    const char *module;
    // Numbers may be negative, as with the kexdef menu entries; a later entry with the same module
    // and number would replace an earlier one in all().
    int tag;
    const char *controls; // objectNames, separated by blanks
};

// The Tags of the three main windows.
const Place kPlaces[] = {
    {"duewatcher", 1, "GroupBox1"},
    {"duewatcher", 2, "GroupBox2"},
    {"duewatcher", 3, "GroupBox3"},
    {"duewatcher", 4, "mcol1"},
    {"duewatcher", 5, "mcol2"},
    {"duewatcher", 6, "mcol3"},
    {"duewatcher", 7, "mcol4"},
    {"duewatcher", 8, "mcol5"},
    {"duewatcher", 9, "mcol6"},
    {"duewatcher", 10, "mcol7"},
    {"duewatcher", 11, "mcol8"},
    {"duewatcher", 12, "mcol9"},
    {"duewatcher", 13, "mcol10"},
    {"duewatcher", 14, "mcol11"},
    {"duewatcher", 15, "mcol12"},
    {"duewatcher", 16, "mcol13"},
    {"duewatcher", 17, "mcol14"},
    {"duewatcher", 18, "mcol15"},
    {"duewatcher", 23, "Label8"},
    {"duewatcher", 24, "Label9"},
    {"duewatcher", 30, "SpeedButton1"},
    {"duewatcher", 41, "SpeedButton7"},
    {"duewatcher", 42, "SpeedButton8"},
    {"duewatcher", 49, "SpeedButton2"},
    {"duewatcher", 85, "SpeedButton5"},
    {"kexdef", -48, "mnuLang"},
    {"kexdef", -47, "mnuMaskcopy"},
    {"kexdef", -46, "mnuSelection"},
    {"kexdef", -45, "mnucurrent"},
    {"kexdef", -40, "mnuPrint"},
    {"kexdef", -23, "mnuPop"},
    {"kexdef", -22, "mnuContent"},
    {"kexdef", -21, "About1"},
    {"kexdef", 1, "mnuDatei"},
    {"kexdef", 2, "mnuende"},
    {"kexdef", 3, "mnudata"},
    {"kexdef", 4, "mnuNewEntry"},
    {"kexdef", 5, "mnuCopy"},
    {"kexdef", 6, "mnuReset"},
    {"kexdef", 7, "mnuDelete"},
    {"kexdef", 8, "mnuSave"},
    {"kexdef", 9, "mnuQuery"},
    {"kexdef", 10, "mnuFirst"},
    {"kexdef", 11, "mnuPrev"},
    {"kexdef", 12, "mnuCollect"},
    {"kexdef", 13, "mnunext"},
    {"kexdef", 14, "mnuLast"},
    {"kexdef", 18, "mnuTool"},
    {"kexdef", 19, "mnuToolEnde"},
    {"kexdef", 20, "mnuToolData"},
    {"kexdef", 21, "mnuToolQuery"},
    {"kexdef", 22, "mnuToolHelp"},
    {"kexdef", 23, "mnuToolKalender Label1"},
    {"kexdef", 24, "mnuToolOben"},
    {"kexdef", 25, "mnuToolAus"},
    {"kexdef", 26, "mnuHelp"},
    {"kexdef", 29, "Panel5"},
    {"kexdef", 30, "ToolSchliessen"},
    {"kexdef", 31, "ToolNew"},
    {"kexdef", 32, "ToolCopy"},
    {"kexdef", 33, "ToolReset"},
    {"kexdef", 34, "ToolDelete"},
    {"kexdef", 35, "ToolSave"},
    {"kexdef", 36, "ToolFirst"},
    {"kexdef", 37, "ToolPrevious"},
    {"kexdef", 38, "ToolCollect"},
    {"kexdef", 39, "ToolNext"},
    {"kexdef", 40, "ToolLast"},
    {"kexdef", 41, "ToolHelp"},
    {"kexdef", 42, "ToolPop"},
    {"kexdef", 43, "cboDatum"},
    {"kexdef", 45, "tbncurrent"},
    {"kexdef", 46, "tbnSelection"},
    {"kexdef", 47, "ToolButton2"},
    {"kexdef", 48, "toollang"},
    {"kexdef", 101, "lbl101"},
    {"kexdef", 102, "lbl102"},
    {"kexdef", 103, "lbl103"},
    {"kexdef", 104, "lbl104"},
    {"kexdef", 105, "lbl105"},
    {"kexdef", 106, "lbl106"},
    {"kexdef", 107, "lbl107"},
    {"kexdef", 108, "lbl108"},
    {"kexdef", 109, "lbl109"},
    {"kexdef", 110, "lbl110"},
    {"kexdef", 111, "lbl111"},
    {"kexdef", 112, "lbl112"},
    {"kexdef", 113, "GroupBox1"},
    {"kexdef", 114, "lbl114"},
    {"kexdef", 115, "lbl115"},
    {"kexdef", 116, "lbl116"},
    {"kexdef", 117, "lbl117"},
    {"kexdef", 118, "lbl118"},
    {"kexdef", 119, "lbl119"},
    {"kexdef", 120, "DetailDel"},
    {"kexdef", 121, "DetailAdd"},
    {"kexdef", 122, "coltext1"},
    {"kexdef", 123, "coltext2"},
    {"kexdef", 124, "coltext3"},
    {"kexdef", 125, "coltext4"},
    {"kexdef", 126, "coltext5"},
    {"kexdef", 127, "coltext6"},
    {"kexdef", 128, "coltext7"},
    {"kexdef", 129, "coltext8"},
    {"kexdef", 130, "mnuHistory"},
    {"kexdef", 131, "mnuDeleted"},
    {"kexdef", 240, "lblAttachments"},
    {"kexdef", 241, "btnAttachAdd"},
    {"kexdef", 242, "btnAttachOpen"},
    {"kexdef", 243, "btnAttachSave"},
    {"kexdef", 244, "btnAttachRemove"},
    {"kexdef", 245, "lblAttachTarget"},
    {"kexdef", 246, "attcoltext1"},
    {"kexdef", 247, "attcoltext2"},
    {"kexdef", 248, "attcoltext3"},
    {"kexdef", 249, "attcoltext4"},
    {"kexdef", 250, "attcoltext5"},
    {"kexdef", 251, "attRecordText"},
    {"kexdef", 252, "attRowText"},
    {"wordtab", 30, "SpeedButton1"},
    {"wordtab", 41, "SpeedButton7"},
    {"wordtab", 42, "SpeedButton8"},
    {"wordtab", 101, "DBNavigator Label1"},
    {"wordtab", 102, "Label2"},
    {"wordtab", 103, "lblSearch"},
    {"wordtab", 104, "lblPlaceCaption"},
};

// Views of kex that take their texts by number rather than by the Tags of controls.
bool isKexView(const QString &module)
{
    // Only these two names count, compared exactly and case-sensitively.
    return module == QLatin1String("kexhistory") || module == QLatin1String("kexdeleted");
}

} // namespace

namespace TextPlaces {

// Checks the known modules in turn; the empty result for any other module is what makes describe()
// fall back to its unknown-place text.
QString program(const QString &module)
{
    if (module == QLatin1String("kexdef"))
        return QStringLiteral("kex");
    if (module == QLatin1String("duewatcher"))
        return QStringLiteral("duewatch");
    if (module == QLatin1String("wordtab"))
        return QStringLiteral("wordtab");
    if (isKexView(module))
        return QStringLiteral("kex");
    return {};
}

// Builds a new map on every call; controls() keeps its own copy instead.
QMap<QString, QMap<int, QStringList>> all()
{
    QMap<QString, QMap<int, QStringList>> map;
    // Splitting at blanks gives "mnuToolKalender Label1" two names in table order, and
    // SkipEmptyParts drops the empty pieces that doubled blanks would leave.
    for (const Place &p : kPlaces)
        map[QLatin1String(p.module)][p.tag] =
            QString::fromLatin1(p.controls).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return map;
}

QStringList controls(const QString &module, int qcid)
{
    // The static map is filled on the first call only and reused afterwards.
    static const QMap<QString, QMap<int, QStringList>> map = all();
    // value() returns an empty map or list for a missing key without inserting it, so an unknown
    // module or number gives an empty list.
    return map.value(module).value(qcid);
}

QString describe(const QString &module, int qcid, const QString &language)
{
    const auto text = [&](const char *key) {
        // Passes a default-constructed QSqlDatabase together with the language and the message
        // key.
        return GetMessageText(QSqlDatabase(), language, QLatin1String(key));
    };
    const QString name = program(module);
    // An unknown module gets the WHEREUNKNOWN text alone, with no program name in front.
    if (name.isEmpty())
        return text("WHEREUNKNOWN");
    // For example, module "kexhistory" with number 3 gives "kex: kexhistory, " followed by the
    // WHERETEXTNO text, whose placeholder arg() fills with 3.
    if (isKexView(module)) {
        return name + QStringLiteral(": ") + module + QStringLiteral(", ")
               + (qcid == 0 ? text("WHERETITLE") : text("WHERETEXTNO").arg(qcid));
    }
    // Number 0 stands for the window's title in every module that has a program.
    if (qcid == 0)
        return name + QStringLiteral(": ") + text("WHERETITLE");
    // For example, kexdef 23 gives "kex: mnuToolKalender, Label1", while kexdef 15 has no entry
    // and gives "kex: " followed by the WHERENONE text.
    const QStringList names = controls(module, qcid);
    return name + QStringLiteral(": ")
           + (names.isEmpty() ? text("WHERENONE") : names.join(QStringLiteral(", ")));
}

} // namespace TextPlaces
