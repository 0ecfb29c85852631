#pragma once

// Helpers the files of the main window share.

#include <QString>

class QDateTime;
class TfrmKex;

namespace FrmKexShared {

inline constexpr char kDataField[] = "DataField";
// The key list reads in key order on every backend, so a save or delete that rewrites a row
// does not move it within the list.
inline constexpr char kKeyOrder[] = "\nORDER BY SKEY";

QString plainCaption(QString caption);
QString stampText(const QDateTime &stamp);
void applyUiLanguage(TfrmKex *window, const QString &language);
void fitWindowToForm(TfrmKex *window);

} // namespace FrmKexShared
