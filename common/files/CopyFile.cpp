#include "CopyFile.h"

#include <QFile>
#include <QFileInfo>

void TcopyFile::CopyFile() {
    if (!QFileInfo(Forigin).isFile()) {
        FResult = 2;
        return;
    }
    const QFileInfo dest(Fdestination);
    if (Warning && (dest.exists() || dest.isSymLink())) {
        if (!AskReplace || !AskReplace("Replace existing file " + Fdestination + " ?")) return;
    }

    TReplaceFile out(Fdestination);
    CopyInto(out);
    out.Commit();
    FResult = 0;
}

void TcopyFile::CopyInto(TReplaceFile& Out) const {
    QFile in(Forigin);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw TFileError(("Cannot open " + Forigin + ": " + in.errorString()).toStdString());
    // Read to the end rather than to the size seen at the start, so a file
    // that grows while it is copied is still copied whole.
    QByteArray buffer(BlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), BlockSize);
        if (n < 0) throw TFileError(("Cannot read " + Forigin + ": " + in.errorString()).toStdString());
        if (n == 0) break;
        Out.Write(buffer.constData(), n);
    }
}
