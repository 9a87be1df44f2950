// The values an administrator sets by hand in the admin key: each one's kind,
// range and default, defined once for halvard (which refuses what is out of
// range), the daemon and the shared layer (which read them).
#pragma once

#include <QList>
#include <QString>

class THVCommon;

namespace AdminSettings {

enum class TKind { Number, Flag, Folder, Name, Secret };

struct TSetting {
    QString Name;
    TKind Kind;
    int Min = 0, Max = 0;   // a number's or flag's range
    int Default = 0;        // a number's or flag's default
    QString DefaultText;    // the default as shown
    QString Unit;           // what a number counts ("ms", "seconds", ...)
    QString About;
};

// Every setting, in the order shown.
const QList<TSetting>& All();
// The setting of the name (any letter case); nullptr for none.
const TSetting* Find(const QString& Name);

// The stored value of a number or flag setting; its default when it is not
// set, not a whole number or out of its range (a value set by hand that
// halvard would refuse).
int Number(const THVCommon& Common, const QString& Name);

}  // namespace AdminSettings
