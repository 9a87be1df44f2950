// Watches folders as another user would: lists each one over and over and
// tries to open every file it sees, until its standard input ends. Prints
// "ready" once it watches, then, at the end, "seen FOLDER/NAME" for every
// name it saw and "opened FOLDER/NAME" for every file it could open.
#include <cstdio>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

bool inputEnded() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

void look(const std::string& Folder, std::set<std::string>& Seen, std::set<std::string>& Opened) {
    DIR* dir = ::opendir(Folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = Folder + "/" + name;
        Seen.insert(path);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        char byte;
        // A folder opens too; only what can be read counts.
        if (::read(fd, &byte, 1) >= 0) Opened.insert(path);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

int main(int argc, char** argv) {
    std::set<std::string> seen, opened;
    std::puts("ready");
    std::fflush(stdout);
    while (!inputEnded())
        for (int i = 1; i < argc; ++i) look(argv[i], seen, opened);
    for (const std::string& s : seen) std::printf("seen %s\n", s.c_str());
    for (const std::string& s : opened) std::printf("opened %s\n", s.c_str());
    return 0;
}
