// Leaves the temporaries of a run that is killed half way: "replace DEST"
// writes part of DEST the way an unpack does, "pack ARCHIVE" writes part of
// an archive the way packing does. Prints "ready" once the temporary exists
// and waits for its kill.
#include "CopyFile.h"

#include <QByteArray>
#include <QFile>

#include <zip.h>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

void readyAndWait() {
    std::puts("ready");
    std::fflush(stdout);
    for (;;) ::pause();
}

void onProgress(zip_t*, double Done, void*) {
    if (Done > 0) readyAndWait();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    if (std::strcmp(argv[1], "replace") == 0) {
        TReplaceFile out(QFile::decodeName(argv[2]));
        out.Write("partial", 7);
        readyAndWait();
    }
    if (std::strcmp(argv[1], "pack") == 0) {
        int err = 0;
        zip_t* za = zip_open(argv[2], ZIP_CREATE | ZIP_TRUNCATE, &err);
        // Large enough for libzip to report progress while it writes.
        static const QByteArray data(8 << 20, 'x');
        zip_source_t* src = za ? zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0) : nullptr;
        if (!src || zip_file_add(za, "partial.bin", src, 0) < 0) return 1;
        zip_set_file_compression(za, 0, ZIP_CM_STORE, 0);
        zip_register_progress_callback_with_state(za, 0.01, onProgress, nullptr, nullptr);
        zip_close(za);
    }
    return 1;
}
