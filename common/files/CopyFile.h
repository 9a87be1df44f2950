// TcopyFile: block copy of one file, written through TReplaceFile.
#pragma once

#include "ReplaceFile.h"

#include <QString>

#include <functional>

class TcopyFile {
public:
    static constexpr qint64 BlockSize = 64000;

    QString Forigin;       // full path of the file to copy
    QString Fdestination;  // full path of the copy
    bool Warning = false;  // ask before replacing an existing destination
    // Asked "Replace existing file <Fdestination> ?" when Warning is on and the
    // destination exists; true replaces it. Without one nothing is replaced.
    std::function<bool(const QString& Question)> AskReplace;

    // 0 at creation; after a copy: 0 done, 2 origin file missing. A declined
    // replacement leaves it unchanged.
    int Result() const { return FResult; }

    // Copies Forigin to Fdestination in blocks of BlockSize bytes. The copy
    // appears under its name only when complete; the origin is never changed.
    // Throws TFileError on any read, write or rename failure.
    void CopyFile();
    // Copies Forigin into Out, which is neither finished nor committed.
    // Throws TFileError on a read or write failure.
    void CopyInto(TReplaceFile& Out) const;

private:
    int FResult = 0;
};
